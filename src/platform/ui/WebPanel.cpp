/*
 * Shows an HTML string in a text browser whose links can be reached by mouse, by keyboard and by
 * assistive technology. links() rebuilds the list from the document on each call, and an index
 * into it stands for a link. The focused link is the one that the text selection covers exactly,
 * so no separate focus field exists. A click, Enter and the accessible press action all end in
 * anchorClicked, which the constructor forwards to the handler and then to linkActivated.
 */
#include "platform/ui/WebPanel.h"

#include "platform/ui/Accessibility.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QTextBlock>

namespace {

// One link of a panel, for assistive technology: a link object with the link's text as name, its
// address as value, and press (follow) and set-focus actions.
class WebLinkAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    // Keeps an index, not a copy of the link. After new HTML is loaded the same object describes
    // whichever link now has that index, and it is invalid once the index is past the end.
    WebLinkAccessible(WebPanel* panel, int index) : panel_(panel), index_(index) {}

    bool isValid() const override { return panel_ && index_ < panel_->links().size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return panel_ ? panel_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(panel_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Link; }
    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        const WebPanel::Link link = panel_->links().at(index_);
        if (t == QAccessible::Name)
            return link.text;
        // A relative address is resolved against the document's base: an href of b.html with a
        // base ending in docs/a.html is reported as ending in docs/b.html.
        if (t == QAccessible::Value)
            return panel_->document()->baseUrl().resolved(QUrl(link.href)).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        const WebPanel::Link link = panel_->links().at(index_);
        QTextCursor from(panel_->document());
        from.setPosition(link.position);
        QTextCursor to(panel_->document());
        to.setPosition(link.position + link.length);
        // Joins the caret boxes at both ends of the link; on one line, carets at x 20 and x 80
        // give a box from 20 to 80. cursorRect works in viewport coordinates, while accessibility
        // expects screen coordinates, hence the mapping.
        const QRect r = panel_->cursorRect(from).united(panel_->cursorRect(to));
        return QRect(panel_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        // Both tests are needed, because the selection that marks the link can remain after the
        // panel has lost the focus.
        s.focused = panel_->hasFocus() && panel_->focusedLink() == index_;
        s.linked = true;
        return s;
    }
    // Assistive technology finds the press and set-focus actions through this cast; the other
    // interface types are answered with null.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override {
        // The queued call may run after this object is gone, so the lambda captures copies and not
        // this.
        QPointer<WebPanel> panel = panel_;
        const int index = index_;
        if (name == pressAction())
            // Later, so the bus's call returns before screens change under it.
            QMetaObject::invokeMethod(
                panel,
                [panel, index] {
                    if (panel)
                        panel->followLink(index);
                },
                Qt::QueuedConnection);
        else if (name == setFocusAction() && panel) {
            // OtherFocusReason keeps focusInEvent from jumping to the first or last link before
            // focusLink selects the requested one.
            panel->setFocus(Qt::OtherFocusReason);
            panel->focusLink(index);
        }
    }

  private:
    QPointer<WebPanel> panel_;
    int index_;
};

// The panel: a document named by its text, whose children are its links.
class WebPanelAccessible : public QAccessibleWidget {
  public:
    explicit WebPanelAccessible(WebPanel* panel) : QAccessibleWidget(panel, QAccessible::Document) {}

    // The cast holds because webPanelFactory creates this class for WebPanel objects alone.
    WebPanel* panel() const { return static_cast<WebPanel*>(widget()); }
    int childCount() const override { return int(panel()->links().size()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Link objects are made on demand and in order, so position in ids_ equals link index:
        // asking for child 3 first registers 0 to 3. The list does not shrink when a page has
        // fewer links; the range check above hides the surplus.
        while (ids_.size() <= index)
            ids_.append(
                QAccessible::registerAccessibleInterface(new WebLinkAccessible(panel(), int(ids_.size()))));
        return QAccessible::accessibleInterface(ids_.at(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Compares identity, so a link is found only once child() has created its object.
        for (int i = 0; i < ids_.size(); ++i)
            if (QAccessible::accessibleInterface(ids_.at(i)) == child)
                return i;
        return -1;
    }
    QAccessibleInterface* focusChild() const override {
        const int focused = panel()->hasFocus() ? panel()->focusedLink() : -1;
        return focused >= 0 ? child(focused) : nullptr;
    }
    ~WebPanelAccessible() override {
        // Registered interfaces belong to Qt's accessibility cache, so they are removed by id and
        // not deleted directly.
        for (QAccessible::Id id : std::as_const(ids_))
            QAccessible::deleteAccessibleInterface(id);
    }

  private:
    mutable QList<QAccessible::Id> ids_;
};

// Returning null for other objects lets Qt go on to its remaining factories.
QAccessibleInterface* webPanelFactory(const QString&, QObject* object) {
    auto* panel = qobject_cast<WebPanel*>(object);
    return panel ? new WebPanelAccessible(panel) : nullptr;
}

} // namespace

WebPanel::WebPanel(QWidget* parent) : QTextBrowser(parent) {
    // The static makes the installation happen once, however many panels are created; the comma
    // expression merely gives it a value to store.
    static const bool factoryInstalled = (QAccessible::installFactory(&webPanelFactory), true);
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("webPanel"));
    // Keeps the browser from loading a link's target itself. anchorClicked is still emitted, and
    // the connection below decides what follows.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Selecting text by mouse is left out, which keeps the selection free to mark the focused
    // link.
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
    // Just this copy is altered; html_ keeps the string as the caller passed it.
    QString page = html;
    // Unquoted: the style attribute around it may use either quote.
    page.replace(appleSystem, fallbackFamily());
    setHtml(page);
    // A picture is one object character in the text, which a screen reader would read out.
    setAccessibleName(text().remove(QChar::ObjectReplacementCharacter).trimmed());
    // The links are new: a screen reader asks for them again.
    QAccessibleEvent changed(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&changed);
}

void WebPanel::loadHTMLString(const QString& html, const QUrl& baseURL) {
    // Base and search paths are set before the string is loaded, because pictures may be looked up
    // from then on. A local base of /docs/page.html gives the search path /docs. Any other base
    // empties the list, so a folder from an earlier page is not searched.
    document()->setBaseUrl(baseURL);
    // The panel finds relative resources of a string through its search paths.
    setSearchPaths(baseURL.isLocalFile() ? QStringList{QFileInfo(baseURL.toLocalFile()).absolutePath()}
                                         : QStringList());
    loadHTMLString(html);
}

QString WebPanel::text() const {
    return toPlainText();
}

QList<WebPanel::Link> WebPanel::links() const {
    QList<Link> found;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            // An anchor without an address is a named target in the page, not something to follow.
            if (!format.isAnchor() || format.anchorHref().isEmpty())
                continue;
            // A link drawn in several formats is several fragments side by side: one link.
            if (!found.isEmpty() && found.last().href == format.anchorHref() &&
                found.last().position + found.last().length == fragment.position()) {
                // For a link "read more" with "more" in bold, fragments at 10 (length 5) and 15
                // (length 4) become one link at 10 with length 9. A link that runs over a
                // paragraph break stays split, since the break takes up a position of its own.
                found.last().text += fragment.text();
                found.last().length += fragment.length();
                continue;
            }
            found.append({format.anchorHref(), fragment.text(), fragment.position(), fragment.length()});
        }
    }
    return found;
}

int WebPanel::focusedLink() const {
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return -1;
    const QList<Link> all = links();
    // The selection has to match a link's start and end exactly; a partial or wider one yields -1.
    for (int i = 0; i < all.size(); ++i)
        if (cursor.selectionStart() == all[i].position &&
            cursor.selectionEnd() == all[i].position + all[i].length)
            return i;
    return -1;
}

void WebPanel::focusLink(int index) {
    const QList<Link> all = links();
    if (index < 0 || index >= all.size())
        return;
    QTextCursor cursor(document());
    cursor.setPosition(all[index].position);
    // KeepAnchor leaves the start in place, so the selection now spans the link. That is what
    // focusedLink later recognises.
    cursor.setPosition(all[index].position + all[index].length, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
    viewport()->update();
    QAccessibleEvent focused(this, QAccessible::Focus);
    // Names the link as the focused child, so a screen reader announces it and not the whole
    // panel.
    focused.setChild(index);
    QAccessible::updateAccessibility(&focused);
}

bool WebPanel::moveLinkFocus(bool forward) {
    const int count = int(links().size());
    if (count == 0)
        return false;
    const int current = focusedLink();
    // With three links and none focused, forward gives 0 and backward gives 2. From link 2 forward
    // gives 3, which is rejected below: the focus does not wrap, and false tells the caller that
    // it did not move.
    const int next = current < 0 ? (forward ? 0 : count - 1) : current + (forward ? 1 : -1);
    if (next < 0 || next >= count)
        return false;
    focusLink(next);
    return true;
}

void WebPanel::followLink(int index) {
    const QList<Link> all = links();
    // The range is checked here because a queued press can arrive after the page has changed.
    // Emitting the browser's own signal sends the link down the same path as a mouse click.
    if (index >= 0 && index < all.size())
        emit anchorClicked(QUrl(all[index].href));
}

void WebPanel::focusInEvent(QFocusEvent* event) {
    QTextBrowser::focusInEvent(event);
    // Tab comes in on the first link, Shift+Tab on the last.
    if (event->reason() == Qt::TabFocusReason) {
        // Clearing the selection makes focusedLink return -1, so the move starts from the end of
        // the list that matches the direction of Tab.
        setTextCursor(QTextCursor(document()));
        moveLinkFocus(true);
    } else if (event->reason() == Qt::BacktabFocusReason) {
        setTextCursor(QTextCursor(document()));
        moveLinkFocus(false);
    }
}

void WebPanel::mousePressEvent(QMouseEvent* event) {
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
        cursor.clearSelection();
        // textCursor() returns a copy, so the cleared selection has to be set back. A click thus
        // removes the keyboard's mark before the browser handles it.
        setTextCursor(cursor);
    }
    QTextBrowser::mousePressEvent(event);
}

void WebPanel::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter is taken over just when a link is focused and interaction is on; other keys go to the
    // browser.
    if (enter && interactive_ && focusedLink() >= 0) {
        followLink(focusedLink());
        return;
    }
    QTextBrowser::keyPressEvent(event);
}

void WebPanel::setUserInteractionEnabled(bool enabled) {
    // keyPressEvent reads this flag, while the settings below turn off the mouse, Tab focus and
    // link handling. Enabling restores the same focus policy and link flags that the constructor
    // sets, so the two places have to agree.
    interactive_ = enabled;
    setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
    viewport()->setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
    setFocusPolicy(enabled ? Qt::TabFocus : Qt::NoFocus);
    setTextInteractionFlags(enabled ? Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard
                                    : Qt::NoTextInteraction);
}
