#pragma once

#include <QTextBrowser>
#include <QUrl>

#include <functional>

// A small panel of HTML (headings, spans with inline styles, line breaks, links) drawn by Qt's
// rich-text engine: no script, no network. A link the user follows is handed to the app (the
// linkActivated signal and the handler), never opened by the panel itself. A font family the
// machine does not have (the phone's "-apple-system") falls back to Qt's system font.
class WebPanel : public QTextBrowser {
    Q_OBJECT
  public:
    explicit WebPanel(QWidget* parent = nullptr);

    void loadHTMLString(const QString& html);
    // Relative images, style sheets and links resolve against baseURL (a file's address: the
    // folder the file is in).
    void loadHTMLString(const QString& html, const QUrl& baseURL);
    // The page last loaded, as given.
    QString html() const { return html_; }
    // Plain text of what is shown (for screen readers and tests).
    QString text() const;

    // A panel that takes no touches (userInteractionEnabled NO) lets clicks through and is no
    // Tab stop; one that does takes the focus by Tab when it has links.
    void setUserInteractionEnabled(bool enabled);
    bool isUserInteractionEnabled() const { return interactive_; }

    void setLinkHandler(std::function<void(const QUrl&)> handler) { linkHandler_ = std::move(handler); }

    // The family families fall back to: the system font's.
    static QString fallbackFamily();

  signals:
    void linkActivated(const QUrl& url);

  private:
    QString html_;
    bool interactive_ = true;
    std::function<void(const QUrl&)> linkHandler_;
};
