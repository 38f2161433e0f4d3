#include "platform/ui/WebPanel.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRegularExpression>

WebPanel::WebPanel(QWidget* parent) : QTextBrowser(parent) {
    setObjectName(QStringLiteral("webPanel"));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    document()->setDefaultFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    document()->setDocumentMargin(0);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (linkHandler_)
            linkHandler_(url);
        emit linkActivated(url);
    });
}

QString WebPanel::fallbackFamily() {
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

void WebPanel::loadHTMLString(const QString& html) {
    html_ = html;
    // Families the machine lacks would be matched to an arbitrary face; name the system one.
    static const QRegularExpression appleSystem(QStringLiteral("-apple-system|system-ui|BlinkMacSystemFont"),
                                                QRegularExpression::CaseInsensitiveOption);
    QString page = html;
    // Unquoted: the style attribute around it may use either quote.
    page.replace(appleSystem, fallbackFamily());
    setHtml(page);
    setAccessibleName(text());
}

void WebPanel::loadHTMLString(const QString& html, const QUrl& baseURL) {
    document()->setBaseUrl(baseURL);
    // The panel finds relative resources of a string through its search paths.
    setSearchPaths(baseURL.isLocalFile() ? QStringList{QFileInfo(baseURL.toLocalFile()).absolutePath()}
                                         : QStringList());
    loadHTMLString(html);
}

QString WebPanel::text() const {
    return toPlainText();
}

void WebPanel::setUserInteractionEnabled(bool enabled) {
    interactive_ = enabled;
    setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
    viewport()->setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
    setFocusPolicy(enabled ? Qt::TabFocus : Qt::NoFocus);
    setTextInteractionFlags(enabled ? Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard
                                    : Qt::NoTextInteraction);
}
