/*
 * Shows alerts and action sheets one after another and reports which button was pressed. An alert
 * from show or post goes through enqueue into queue(), and showNextIfIdle takes the next one out
 * when current() is empty. showNow then builds the card and either presents it over a view
 * controller or, without one, makes it a window of its own. A click, a key or answerTopAlert ends
 * in tapButtonAt, which logs the answer, dismisses the alert and then runs the button's handler.
 * finish empties current() and schedules the next alert, so the queue moves on only if a shown
 * alert reaches finish or is destroyed.
 */
#include "platform/ui/AlertController.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserAlerts.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Palette.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kAlertWidth = 270;
constexpr int kAlertButtonHeight = 44;
constexpr int kSheetButtonHeight = 57;
constexpr int kSheetMargin = 8;
// A run without spaces longer than this (a web address, a path) may wrap anywhere.
constexpr qsizetype kLongWord = 20;

// The text with a zero-width break between the characters of each long run without spaces, which
// a label would otherwise draw past both edges of the card.
QString wrappableAnywhere(const QString& text) {
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    const auto addWord = [&](qsizetype end) {
        const QStringView word = QStringView(text).mid(start, end - start);
        // Length is counted in UTF-16 units: a run of 20 is copied unchanged, while a run of 21
        // plain letters gets 20 breaks, one between each two letters.
        if (word.size() <= kLongWord) {
            out += word;
            return;
        }
        for (qsizetype i = 0; i < word.size(); ++i) {
            out += word[i];
            // A break inside a surrogate pair or in front of a combining mark would tear one
            // visible character apart, so both places are left out, as is the end of the run.
            if (i + 1 < word.size() && !word[i].isHighSurrogate() && !word[i + 1].isMark())
                out += QChar(0x200B);
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isSpace()) {
            addWord(i);
            out += text[i];
            start = i + 1;
        }
    }
    // The last run has no space after it to end it, so it is added here; after a trailing space it
    // is empty and adds nothing.
    addWord(text.size());
    return out;
}

// A white rounded card.
class Card : public QWidget {
  public:
    Card(QWidget* parent, int radius) : QWidget(parent), radius_(radius) {
        // The corners outside the rounded rectangle are not painted by this widget, so what lies
        // behind must show through there.
        setAttribute(Qt::WA_TranslucentBackground);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(250, 250, 250));
        p.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }

  private:
    int radius_;
};

// A button whose title shrinks to fit its width (down to a floor) rather than being cut off at
// both ends: long sheet titles such as "Save All Frames to Another Destination" must stay readable.
class FittingButton : public QPushButton {
  public:
    // "&" would mark the next letter as a shortcut: every one is shown as it is.
    FittingButton(const QString& title, const QFont& font)
        : QPushButton(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&"))), title_(title),
          baseFont_(font) {
        setFont(font);
    }

    // Whether a button width wide shows the whole title, made as small as it may be.
    bool titleFits(int width) const {
        QFont smallest = baseFont_;
        // A base font already smaller than the floor is measured at its own size, because fitTitle
        // never enlarges it either.
        smallest.setPixelSize(std::min(baseFont_.pixelSize(), kSmallestPixelSize));
        return QFontMetrics(smallest).horizontalAdvance(title_) <= width - 2 * kTitleInset;
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QPushButton::resizeEvent(event);
        fitTitle();
    }

  private:
    static constexpr int kTitleInset = 12;
    static constexpr int kSmallestPixelSize = 11;

    void fitTitle() {
        // Shrinking starts from the base font and not from the current one, so a title made
        // smaller for a narrow button grows back when the button widens. A 17 pixel title that
        // first fits at 15 takes two steps; one that does not fit at 11 stays at 11.
        QFont fitted = baseFont_;
        const int room = width() - 2 * kTitleInset;
        while (fitted.pixelSize() > kSmallestPixelSize &&
               QFontMetrics(fitted).horizontalAdvance(title_) > room)
            fitted.setPixelSize(fitted.pixelSize() - 1);
        if (fitted != font())
            setFont(fitted);
    }

    // The title as given, without the doubled "&" handed to QPushButton, so that the measured
    // width is that of the text drawn.
    QString title_;
    QFont baseFont_;
};

// A line one point thick across the orientation, as long as its layout makes it.
void orientHairline(QWidget* line, Qt::Orientation orientation) {
    // Both limits are set on both axes because arrangeButtonPair turns an existing line: a
    // vertical line has a maximum width of 1, which would keep it a dot if only its height were
    // changed.
    if (orientation == Qt::Horizontal) {
        line->setMinimumSize(0, 1);
        line->setMaximumSize(QWIDGETSIZE_MAX, 1);
    } else {
        line->setMinimumSize(1, 0);
        line->setMaximumSize(1, QWIDGETSIZE_MAX);
    }
}

QFrame* hairline(QWidget* parent, Qt::Orientation orientation) {
    auto* line = new QFrame(parent);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, Palette::separator());
    line->setPalette(pal);
    orientHairline(line, orientation);
    return line;
}

// An alert waiting its turn. The pointers are guarded since the alert or its presenter may be
// deleted during the wait: a lost alert is skipped, a lost presenter is replaced by
// defaultPresenter().
struct Queued {
    QPointer<AlertController> alert;
    QPointer<ViewController> presenter;
    ViewController::Completion completion;
};

// Waiting alerts, oldest first. There is no lock here; enqueue turns away calls from other
// threads.
QList<Queued>& queue() {
    static QList<Queued> q;
    return q;
}

// The alert whose turn it is, set before it is shown and emptied by finish. Being a QPointer, it
// also empties itself when that alert is deleted.
QPointer<AlertController>& current() {
    static QPointer<AlertController> c;
    return c;
}

// With no key window this is null, which makes showNow open the alert as a window of its own.
ViewController* defaultPresenter() {
    if (Window* w = Window::keyWindow())
        return w->topViewController();
    return nullptr;
}

} // namespace

AlertController::AlertController(const QString& title, const QString& message, Style style, QWidget* parent)
    : ViewController(parent), title_(title), message_(message), style_(style) {
    setObjectName(style == Style::Alert ? QStringLiteral("alert") : QStringLiteral("actionSheet"));
    setAccessibleName(title);
    setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    setBackgroundColor(Qt::transparent);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    // Being dismissed by any path that emits this signal counts as the end of the alert, even when
    // no button was pressed; otherwise current() would stay taken and hold up the queue.
    connect(this, &ViewController::dismissed, this, &AlertController::finish);
}

AlertController::~AlertController() {
    auto& q = queue();
    q.erase(
        std::remove_if(q.begin(), q.end(), [this](const Queued& e) { return e.alert == this || !e.alert; }),
        q.end());
    // Destroyed while still showing, so finish has not run. The next alert is started on a later
    // turn, when the guarded pointer in current() has emptied itself.
    if (shown_ && Dispatch::isMainThread())
        Dispatch::main(&AlertController::showNextIfIdle);
}

// Builds an alert without showing it. onButton receives the position of the pressed title in
// buttonTitles, or the number of titles for the cancel button: with "Copy" and "Move", 0 and 1 are
// those two and 2 is cancel. An empty cancelTitle adds no cancel button.
AlertController* AlertController::withButtons(const QString& title, const QString& message, Style style,
                                              const QStringList& buttonTitles, const QString& cancelTitle,
                                              const QList<int>& destructiveIndices,
                                              std::function<void(int)> onButton) {
    auto* alert = new AlertController(title, message, style);
    // The buttons share one copy of the callback, so state it carries is common to them. It may be
    // empty, which is why each handler tests it before the call.
    auto deliver = std::make_shared<std::function<void(int)>>(std::move(onButton));
    for (int i = 0; i < buttonTitles.size(); ++i) {
        AlertAction action;
        action.title = buttonTitles[i];
        action.style =
            destructiveIndices.contains(i) ? AlertAction::Style::Destructive : AlertAction::Style::Default;
        action.handler = [deliver, i] {
            if (*deliver)
                (*deliver)(i);
        };
        alert->addAction(action);
    }
    if (!cancelTitle.isEmpty()) {
        const int n = int(buttonTitles.size());
        alert->addAction({cancelTitle, AlertAction::Style::Cancel, [deliver, n] {
                              if (*deliver)
                                  (*deliver)(n);
                          }});
    }
    return alert;
}

void AlertController::post(Request request) {
    // Widgets may only be made on the main thread, so the request travels there as plain data and
    // the alert is created on arrival. The caller gets no pointer back, as the alert does not
    // exist yet.
    Dispatch::main([request = std::move(request)] {
        auto* alert = new AlertController(request.title, request.message, request.style);
        for (const auto& action : request.actions)
            alert->addAction(action);
        alert->show(nullptr);
    });
}

void AlertController::post(const QString& title, const QString& message) {
    post(Request{
        title, message, Style::Alert, {AlertAction{QStringLiteral("OK"), AlertAction::Style::Cancel, {}}}});
}

// Connects UserAlerts to this queue. Both callbacks go through post, so they do not rely on being
// called on the main thread.
void AlertController::presentUserAlerts() {
    UserAlerts::setPresenter(
        [](const QString& title, const QString& message, UserAlerts::Acknowledged acknowledged) {
            post(Request{
                title,
                message,
                Style::Alert,
                {AlertAction{QStringLiteral("OK"), AlertAction::Style::Cancel, std::move(acknowledged)}}});
        });
    UserAlerts::setAsker([](const QString& title, const QString& message, const QStringList& buttons,
                            std::function<void(int)> answer) {
        Request request{title, message, Style::Alert, {}};
        // The answer is the button's position in the list. No button has the Cancel style, so with
        // two or more of them there is no default button, and Escape and Return leave the question
        // open.
        for (int index = 0; index < buttons.size(); ++index)
            request.actions.append(
                {buttons[index], AlertAction::Style::Default, [answer, index] { answer(index); }});
        post(std::move(request));
    });
}

void AlertController::addAction(const AlertAction& action) {
    actions_.append(action);
    if (card_)
        buildCard();
}

QStringList AlertController::buttonTitles() const {
    QStringList out;
    for (const auto& a : actions_)
        out.append(a.title);
    return out;
}

QLineEdit* AlertController::addTextField(const std::function<void(QLineEdit*)>& configure) {
    auto* field = new QLineEdit(this);
    field->setObjectName(QStringLiteral("alertTextField%1").arg(textFields_.size()));
    // The field stays hidden until buildCard places it in the header. Only an alert does that; an
    // action sheet leaves its fields hidden.
    field->hide();
    textFields_.append(field);
    if (configure)
        configure(field);
    if (card_)
        buildCard();
    return field;
}

void AlertController::show(ViewController* presenter) {
    enqueue(this, presenter, {});
}

void AlertController::enqueue(AlertController* alert, ViewController* presenter, Completion completion) {
    if (!Dispatch::isMainThread()) {
        fdWarn("ui", QStringLiteral("alerts are shown from the main thread; use AlertController::post"));
        return;
    }
    // An alert that is showing or already waiting is not queued twice. The second call is dropped
    // along with its presenter and completion.
    if (alert->shown_ || alert == current())
        return;
    for (const auto& e : queue())
        if (e.alert == alert)
            return;
    queue().append({alert, presenter, std::move(completion)});
    showNextIfIdle();
}

// Starts the oldest waiting alert unless one is up. Calling it at any time on the main thread does
// no harm, so callers need not check first.
void AlertController::showNextIfIdle() {
    if (current())
        return;
    while (!queue().isEmpty()) {
        Queued next = queue().takeFirst();
        if (!next.alert)
            continue;
        // Set before showNow, so that a call coming back here while the alert is being shown finds
        // the place taken and does not open a second one.
        current() = next.alert;
        next.alert->showNow(next.presenter ? next.presenter.data() : defaultPresenter(), next.completion);
        return;
    }
}

AlertController* AlertController::topAlert() {
    return current();
}

// Counts only alerts still waiting: the one on screen has left the queue, and entries whose alert
// was deleted are passed over.
int AlertController::queuedAlertCount() {
    int n = 0;
    for (const auto& e : queue())
        if (e.alert)
            ++n;
    return n;
}

// Presses a button of the showing alert by its title. The result is false when no alert is up, no
// button has that title or the button is disabled.
bool AlertController::answerTopAlert(const QString& buttonTitle) {
    AlertController* alert = current();
    return alert && alert->tapButton(buttonTitle);
}

void AlertController::showNow(ViewController* presenter, const Completion& completion) {
    shown_ = true;
    // Recorded before the alert appears; tapButtonAt adds the answer to this same entry through
    // logId_. The entry holds the button titles as they are now.
    logId_ = AlertLog::shared().record(title_, message_, buttonTitles(), style_ == Style::ActionSheet);
    buildCard();
    if (presenter) {
        presenter->presentNow(this, true, completion);
    } else {
        // No window to lie over: the alert is a small window of its own.
        standalone_ = true;
        setWindowFlag(Qt::Dialog);
        setWindowTitle(title_);
        setBackgroundColor(Palette::groupedBackground());
        layoutCard();
        // The base class call is named in full because show in this class means queueing the
        // alert.
        QWidget::show();
        if (completion)
            completion();
    }
    raise();
    activateWindow();
    // A screen reader hears the alert at once; the focus goes to its first button.
    QString said = message_.isEmpty() ? title_ : title_ + QStringLiteral(". ") + message_;
    if (said.trimmed().isEmpty()) // a sheet without a title says its choices
        said = buttonTitles().join(QStringLiteral(", "));
    Accessibility::announce(this, said, Accessibility::Urgency::Assertive);
    emit appeared();
    if (standalone_) {
        // The cancel callback is kept by Accessibility until endModal, so it holds a guarded
        // pointer and does nothing once the alert is gone.
        QPointer<AlertController> guard(this);
        Accessibility::beginModal(this, [guard] {
            if (guard)
                guard->escapePressed();
        });
    }
    // The focus starts in the first text field, else on an alert's default button (an action
    // sheet is a menu: at its first choice).
    QWidget* start = nullptr;
    for (QLineEdit* field : std::as_const(textFields_))
        if (!start && field->isVisible() && field->isEnabled())
            start = field;
    // Finds the button by the object name that makeButton gives it, so the two names must stay
    // alike.
    if (const int index = defaultActionIndex(); !start && index >= 0 && style_ == Style::Alert)
        start = findChild<QWidget*>(QStringLiteral("alertAction%1").arg(index));
    // Covers a missing, hidden or disabled start widget, such as a default button that is switched
    // off, and also the action sheet, which has chosen none so far.
    if (!start || !start->isVisible() || !start->isEnabled())
        start = Keyboard::firstControl(this);
    if (start)
        start->setFocus(Qt::TabFocusReason);
}

// The first action of Cancel style wins; two actions without one give -1. Whether the action is
// enabled is left to tapButtonAt to check.
int AlertController::defaultActionIndex() const {
    // The cancel button, drawn bold, is the default; an alert of one button has only that one.
    for (int i = 0; i < actions_.size(); ++i)
        if (actions_[i].style == AlertAction::Style::Cancel)
            return i;
    return actions_.size() == 1 ? 0 : -1;
}

bool AlertController::escapePressed() {
    // Escape is the cancel button, or the only button of an alert that only tells something.
    const int index = defaultActionIndex();
    if (index >= 0)
        tapButtonAt(index);
    // The result is true even when there is no default button and the alert stays up.
    return true;
}

// When several buttons have the same title, the first one decides: if it is disabled the result is
// false and the others are not tried.
bool AlertController::tapButton(const QString& title) {
    for (int i = 0; i < actions_.size(); ++i)
        if (actions_[i].title == title)
            return tapButtonAt(i);
    return false;
}

bool AlertController::tapButtonAt(int index) {
    if (!shown_ || finished_ || index < 0 || index >= actions_.size() || !actions_[index].enabled)
        return false;
    // Set before anything else happens, so a second click or key press while the alert is closing
    // is refused and the handler runs at most once.
    finished_ = true;
    // A copy, because the handler is called after the alert has been dismissed and must not depend
    // on the controller's own list by then.
    const AlertAction action = actions_[index];
    AlertLog::shared().setAnswer(logId_, action.title);
    dismissAlert();
    if (action.handler)
        action.handler();
    return true;
}

void AlertController::dismissAlert() {
    // An alert still waiting is just taken out of the queue, and no handler runs. Without a parent
    // nothing else would delete it, so it deletes itself.
    if (!shown_) {
        auto& q = queue();
        q.erase(std::remove_if(q.begin(), q.end(), [this](const Queued& e) { return e.alert == this; }),
                q.end());
        if (!parent())
            deleteLater();
        return;
    }
    if (standalone_) {
        beginAppearanceTransition(false, false);
        Accessibility::endModal(this);
        hide();
        endAppearanceTransition();
        // This path hides the window itself instead of calling dismissViewController, so finish is
        // called directly. Deletion waits for the event loop, since tapButtonAt may still be
        // running below this call.
        finish();
        if (!parent())
            deleteLater();
        return;
    }
    dismissViewController(false);
}

void AlertController::finish() {
    // Lets only the first call through: a repeated one would schedule showNextIfIdle again.
    if (!shown_)
        return;
    shown_ = false;
    finished_ = true;
    if (current() == this)
        current() = nullptr;
    // The next alert comes up on a later turn, after the handler of this one has run.
    Dispatch::main(&AlertController::showNextIfIdle);
}

void AlertController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (!card_)
        buildCard();
    // Laid out again even if showNow has already built the card, because the size it was measured
    // against may have changed since.
    layoutCard();
}

QWidget* AlertController::makeButton(int index, bool inSheet) {
    const AlertAction& action = actions_[index];
    const bool cancel = action.style == AlertAction::Style::Cancel;
    // Made without a parent: the caller must put it into a layout, which makes it a child of the
    // card or row.
    auto* button = new FittingButton(
        action.title, Palette::font(inSheet ? 20 : 17, cancel ? QFont::DemiBold : QFont::Normal));
    button->setObjectName(QStringLiteral("alertAction%1").arg(index));
    button->setAccessibleName(action.title);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setEnabled(action.enabled);
    button->setFixedHeight(inSheet ? kSheetButtonHeight : kAlertButtonHeight);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QColor color =
        action.style == AlertAction::Style::Destructive ? Palette::systemRed() : Palette::systemBlue();
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }"
                                         "QPushButton:pressed { background: rgba(0, 0, 0, 20); }"
                                         "QPushButton:disabled { color: rgba(0, 0, 0, 60); }")
                              .arg(color.name()));
    // The click carries only the index, so actions_ must keep its order for as long as the button
    // exists.
    connect(button, &QPushButton::clicked, this, [this, index] { tapButtonAt(index); });
    return button;
}

void AlertController::buildCard() {
    delete card_;
    delete cancelCard_;
    card_ = nullptr;
    cancelCard_ = nullptr;
    // Both lived inside the deleted card. Left as they were, arrangeButtonPair would use freed
    // objects; only the branch for two buttons sets them again.
    pairLayout_ = nullptr;
    pairLine_ = nullptr;
    const bool sheet = style_ == Style::ActionSheet;
    card_ = new Card(this, sheet ? 13 : 14);
    card_->setObjectName(QStringLiteral("alertCard"));
    auto* v = new QVBoxLayout(card_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // Text fields count only for an alert, since an action sheet does not show them. Without a
    // header the first button has no line above it.
    const bool hasHeader = !title_.isEmpty() || !message_.isEmpty() || (!sheet && !textFields_.isEmpty());
    if (hasHeader) {
        auto* header = new QWidget(card_);
        auto* hv = new QVBoxLayout(header);
        hv->setContentsMargins(16, sheet ? 14 : 19, 16, sheet ? 14 : 19);
        hv->setSpacing(sheet ? 2 : 4);
        auto addLabel = [&](const QString& text, const QString& name, const QFont& font) {
            auto* label = new QLabel(wrappableAnywhere(text), header);
            label->setObjectName(name);
            label->setAccessibleName(text);
            // Messages carry names (of projects, reminders, files): shown as typed.
            label->setTextFormat(Qt::PlainText);
            label->setFont(font);
            label->setAlignment(Qt::AlignCenter);
            label->setWordWrap(true);
            label->setStyleSheet(
                QStringLiteral("color: %1;")
                    .arg(sheet ? Palette::secondaryLabel().name() : Palette::label().name()));
            hv->addWidget(label);
        };
        if (!title_.isEmpty())
            addLabel(title_, QStringLiteral("alertTitle"), Palette::font(sheet ? 13 : 17, QFont::DemiBold));
        if (!message_.isEmpty())
            addLabel(message_, QStringLiteral("alertMessage"), Palette::font(13));
        if (!sheet) {
            for (auto* field : textFields_) {
                field->setParent(header);
                field->setFont(Palette::font(13));
                field->setMinimumHeight(26);
                field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 5px;"
                                                    " background: white; padding: 2px 4px; }")
                                         .arg(Palette::separator().name()));
                hv->addSpacing(8);
                hv->addWidget(field);
                // Giving a widget a new parent hides it, so the field has to be shown again.
                field->show();
            }
        }
        v->addWidget(header);
    }

    QList<int> regular;
    QList<int> cancels;
    for (int i = 0; i < actions_.size(); ++i)
        (actions_[i].style == AlertAction::Style::Cancel ? cancels : regular).append(i);

    if (sheet) {
        bool first = !hasHeader;
        for (int i : regular) {
            if (!first)
                v->addWidget(hairline(card_, Qt::Horizontal));
            first = false;
            v->addWidget(makeButton(i, true));
        }
        // The sheet's cancel button gets a card of its own below the choices. Only the first
        // Cancel action has a button here.
        if (!cancels.isEmpty()) {
            cancelCard_ = new Card(this, 13);
            cancelCard_->setObjectName(QStringLiteral("alertCancelCard"));
            auto* cv = new QVBoxLayout(cancelCard_);
            cv->setContentsMargins(0, 0, 0, 0);
            cv->setSpacing(0);
            cv->addWidget(makeButton(cancels.first(), true));
        }
    } else if (actions_.size() == 2) {
        // Two buttons sit side by side, the cancel button on the left (layoutCard stacks them
        // when their titles do not fit).
        QList<int> order = cancels + regular;
        v->addWidget(hairline(card_, Qt::Horizontal));
        auto* row = new QWidget(card_);
        pairLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, row);
        pairLayout_->setContentsMargins(0, 0, 0, 0);
        pairLayout_->setSpacing(0);
        pairLayout_->addWidget(makeButton(order[0], false));
        pairLine_ = hairline(row, Qt::Vertical);
        pairLayout_->addWidget(pairLine_);
        pairLayout_->addWidget(makeButton(order[1], false));
        v->addWidget(row);
    } else {
        // Cancel buttons come last here, whatever order they were added in.
        for (int i : regular + cancels) {
            if (hasHeader || i != (regular + cancels).first())
                v->addWidget(hairline(card_, Qt::Horizontal));
            v->addWidget(makeButton(i, false));
        }
    }
    card_->show();
    if (cancelCard_)
        cancelCard_->show();
    layoutCard();
}

void AlertController::layoutCard() {
    if (!card_)
        return;
    const bool sheet = style_ == Style::ActionSheet;
    auto heightFor = [](QWidget* w, int width) {
        // Activating the layout first brings its sizes up to date. Wrapped labels make the height
        // depend on the width, so the plain size hint is used only when nothing wraps.
        w->layout()->activate();
        return w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
    };
    if (standalone_) {
        const int w = sheet ? 374 : kAlertWidth;
        // Must come before the card is measured, because stacking the buttons changes its height.
        arrangeButtonPair(w);
        const int h1 = heightFor(card_, w);
        const int h2 = cancelCard_ ? heightFor(cancelCard_, w) : 0;
        const int margin = kSheetMargin;
        card_->setGeometry(margin, margin, w, h1);
        if (cancelCard_)
            cancelCard_->setGeometry(margin, margin + h1 + kSheetMargin, w, h2);
        // The window is sized from its content: an alert card 270 wide and 150 high gives a window
        // of 286 by 166.
        setFixedSize(w + 2 * margin, h1 + (cancelCard_ ? h2 + kSheetMargin : 0) + 2 * margin);
        return;
    }
    if (sheet) {
        const int w = qMax(0, width() - 2 * kSheetMargin);
        // Works upwards from the bottom edge. In a view of 390 by 800 with a cancel card 57 high,
        // that card starts at 735 and the main card ends at 727, leaving a gap of 8.
        int y = height() - kSheetMargin;
        if (cancelCard_) {
            const int h2 = heightFor(cancelCard_, w);
            y -= h2;
            cancelCard_->setGeometry(kSheetMargin, y, w, h2);
            y -= kSheetMargin;
        }
        // A card too tall for the space is cut to it, so that a margin remains at the top.
        const int h1 = qMin(heightFor(card_, w), y - kSheetMargin);
        card_->setGeometry(kSheetMargin, y - h1, w, h1);
    } else {
        const int w = qMin(kAlertWidth, width() - 2 * kSheetMargin);
        arrangeButtonPair(w);
        const int h = qMin(heightFor(card_, w), height() - 2 * kSheetMargin);
        card_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    }
}

void AlertController::arrangeButtonPair(int cardWidth) {
    if (!pairLayout_)
        return;
    // Titles that do not fit half the card even made smaller get a row each, the cancel button
    // last.
    const QList<FittingButton*> buttons = pairLayout_->parentWidget()->findChildren<FittingButton*>();
    // A card 270 wide gives each button 134, of which 110 is left for the title after the insets.
    // One title too wide for that at the smallest size stacks both buttons.
    const bool sideBySide = std::all_of(buttons.begin(), buttons.end(), [&](const FittingButton* button) {
        return button->titleFits((cardWidth - 1) / 2);
    });
    const QBoxLayout::Direction direction = sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::BottomToTop;
    if (pairLayout_->direction() == direction)
        return;
    pairLayout_->setDirection(direction);
    orientHairline(pairLine_, sideBySide ? Qt::Vertical : Qt::Horizontal);
    // The sizes the card keeps for the pair are from before: measured anew.
    pairLayout_->parentWidget()->updateGeometry();
    card_->layout()->invalidate();
}

void AlertController::resizeEvent(QResizeEvent*) {
    // The window of a standalone alert takes its size from layoutCard, so laying out again in
    // answer to that size is not needed.
    if (!standalone_)
        layoutCard();
}

void AlertController::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (standalone_)
        p.fillRect(rect(), Palette::groupedBackground());
    else
        p.fillRect(rect(), Palette::dimming());
}

void AlertController::keyPressEvent(QKeyEvent* event) {
    QList<int> regular;
    for (int i = 0; i < actions_.size(); ++i)
        if (actions_[i].style != AlertAction::Style::Cancel)
            regular.append(i);
    if (event->key() == Qt::Key_Escape) {
        escapePressed();
        return;
    }
    // Having a text field at all decides this, not where the focus is. With a field, "Save" and a
    // cancel button, Return presses "Save"; without the field it presses cancel. If "Save" is
    // disabled, Return does nothing and does not fall back to cancel.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return in a text field takes the only choice there is; elsewhere the default button.
        if (regular.size() == 1 && !textFields_.isEmpty())
            tapButtonAt(regular.first());
        else if (const int index = defaultActionIndex(); index >= 0)
            tapButtonAt(index);
        return;
    }
    ViewController::keyPressEvent(event);
}

void AlertController::mousePressEvent(QMouseEvent* event) {
    // A tap beside an action sheet cancels it, as on the phone.
    if (style_ == Style::ActionSheet && !standalone_) {
        const QPoint pos = event->position().toPoint();
        const bool onCard = (card_ && card_->geometry().contains(pos)) ||
                            (cancelCard_ && cancelCard_->geometry().contains(pos));
        // A sheet without a Cancel action stays open when the tap lands beside it.
        if (!onCard) {
            for (int i = 0; i < actions_.size(); ++i)
                if (actions_[i].style == AlertAction::Style::Cancel) {
                    tapButtonAt(i);
                    return;
                }
        }
    }
    // Accepted so that the press does not travel on to the widget that contains the alert.
    event->accept();
}
