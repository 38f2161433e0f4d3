#pragma once

#include <QTextBrowser>
#include <QUrl>

#include <functional>

// A small panel of HTML (headings, spans with inline styles, line breaks, links) drawn by Qt's
// rich-text engine: no script, no network. A link the user follows is handed to the app (the
// linkActivated signal and the handler), never opened by the panel itself. A font family the
// machine does not have (the phone's "-apple-system") falls back to Qt's system font.
//
// By keyboard, each link of an interactive panel is a stop of its own: Tab and Shift+Tab go from
// link to link (the app's keyboard asks moveLinkFocus) and leave the panel after the last; Return
// follows the link. Assistive technology sees each link as a link object with its text, its
// address as value and a press action.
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

    // A link of the page: its address, its text and where it is in the document.
    struct Link {
        QString href;
        QString text;
        int position = 0;
        int length = 0;
    };
    // The links in reading order.
    QList<Link> links() const;
    // The link the keyboard is on (its text selected), or -1.
    int focusedLink() const;
    void focusLink(int index);
    // To the next (or previous) link; false, with nothing changed, when there is none that way.
    bool moveLinkFocus(bool forward);
    // Does what a click on the link does.
    void followLink(int index);

    // The family families fall back to: the system font's.
    static QString fallbackFamily();

  signals:
    void linkActivated(const QUrl& url);

  protected:
    // A press lets go of the link the keyboard is on: the text control follows a clicked link only
    // where nothing was selected when the button went down.
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QString html_;
    bool interactive_ = true;
    std::function<void(const QUrl&)> linkHandler_;
};
