/*
 * Shows the adjustment buttons that suit the current guide and sends their commands to its host.
 * setCurrentMode() discards the old buttons, stores the new target and builds the new set from the
 * layout in buttonsForType(). A press performs its command at once and starts a one-shot delay; if
 * the button is still held when that ends, a second timer repeats the command until release or
 * until the repeat limit. buttonIsBeingPressed_ links these steps.
 */
#include "capture/guides/OverlayToolbar.h"

#include "capture/guides/GuideArtwork.h"
#include "capture/guides/ManipulatableTarget.h"
#include "capture/guides/OverlayWithManipulatableTarget.h"
#include "core/widgets/FauxBarButtonItem.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Symbols.h"

#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace {
constexpr double SIDE = FauxBarButtonItem::SIDE_WIDTH;
const QString LESS_OPAQUE = QStringLiteral("Less Opaque");
const QString MORE_OPAQUE = QStringLiteral("More Opaque");
} // namespace

OverlayToolbar::OverlayToolbar(QWidget* parent) : QWidget(parent) {
    GuideArtwork::registerImages();
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("overlayToolbar"));
    // Needed only for its size: the button is 2.5 times as large as the picture, so 16 points of
    // picture give 40 to press.
    const QImage image = Symbols::image(GuideArtwork::RESET, Qt::white, 16, 1.0);
    resetButton_ = new QPushButton(this);
    resetButton_->setObjectName(QStringLiteral("overlayResetButton"));
    resetButton_->setAccessibleName(QStringLiteral("Reset"));
    resetButton_->setFlat(true);
    resetButton_->setIcon(Symbols::icon(GuideArtwork::RESET, Qt::white, 16));
    resetButton_->setIconSize(QSize(16, 16));
    resetButton_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    resetButton_->setGeometry(0, 0, int(2.5 * image.width()), int(2.5 * image.height()));
    // Acts on the press and, unlike the other buttons, never repeats.
    connect(resetButton_, &QPushButton::pressed, this, &OverlayToolbar::reset);
}

// Both timers' callbacks hold this pointer, so neither may fire once the toolbar is gone.
OverlayToolbar::~OverlayToolbar() {
    if (delayTimer_)
        delayTimer_->invalidate();
    killTimer();
}

// Lays the buttons out from left to right in the holder's coordinates. The commands are general
// and each guide gives them its own meaning: ZoomIn shows the pitch dot on the level but picks the
// latest frame on the onion skin. An unlisted type gives an empty list, and dividers may be null.
QList<OverlayToolbar::ButtonPlace> OverlayToolbar::buttonsForType(int type, QList<double>* dividers) {
    const double S = BUTTON_GAP;
    QList<ButtonPlace> places;
    QList<double> lines;
    auto add = [&](const QString& image, const QString& name, unsigned command, double x,
                   double width = SIDE) {
        places.append({image, name, command, x, width});
    };
    // Right edge of the nth button, counted from 1; that button must already have been added.
    auto right = [&](int n) { return places[n - 1].x + places[n - 1].width; };
    switch (type) {
    case OverlayEyes:
        add(GuideArtwork::EYE_LARGE, QStringLiteral("Larger Eyes"), ZoomIn, 0, GuideArtwork::EYE_LARGE_WIDTH);
        add(GuideArtwork::EYE_SMALL, QStringLiteral("Smaller Eyes"), ZoomOut, right(1) + S - 6);
        lines.append(right(2) + S / 2 - 2);
        add(GuideArtwork::EYE_NARROW, QStringLiteral("Narrower Eyes"), AlphaDown, right(2) + S);
        add(GuideArtwork::EYE_WIDE, QStringLiteral("Wider Eyes"), AlphaUp, right(3) + S);
        // This gap is 6 wider than the usual one, S + 6, and the divider stands in its middle, at
        // S / 2 + 3.
        lines.append(right(4) + S / 2 + 3);
        add(GuideArtwork::EYE_ROTATED_IN, QStringLiteral("Tilt Eyes In"), APVariableDown, right(4) + S + 6);
        add(GuideArtwork::EYE_ROTATED_OUT, QStringLiteral("Tilt Eyes Out"), APVariableUp, right(5) + S);
        break;
    case OverlaySquareTarget:
        add(GuideArtwork::ALPHA_DOWN, LESS_OPAQUE, AlphaDown, 0);
        add(GuideArtwork::ALPHA_UP, MORE_OPAQUE, AlphaUp, right(1) + S);
        break;
    case OverlayGrid:
    case OverlayLevel: {
        const bool grid = type == OverlayGrid;
        add(GuideArtwork::ALPHA_DOWN, LESS_OPAQUE, AlphaDown, 0);
        add(GuideArtwork::ALPHA_UP, MORE_OPAQUE, AlphaUp, right(1) + S);
        lines.append(right(2) + S);
        add(grid ? GuideArtwork::GRID_LESS : GuideArtwork::PITCH_SHOW,
            grid ? QStringLiteral("Coarser Grid") : QStringLiteral("Show Pitch Indicator"), ZoomIn,
            right(2) + 2 * S);
        add(grid ? GuideArtwork::GRID_MORE : GuideArtwork::PITCH_HIDE,
            grid ? QStringLiteral("Finer Grid") : QStringLiteral("Hide Pitch Indicator"), ZoomOut,
            right(3) + S);
        break;
    }
    case OverlayOnionSkin:
        add(GuideArtwork::USE_FIRST, QStringLiteral("Use First Frame"), ZoomOut, 0);
        add(GuideArtwork::USE_MOST_RECENT, QStringLiteral("Use Most Recent Frame"), ZoomIn, right(1) + S);
        lines.append(right(2) + S + 2);
        add(GuideArtwork::ALPHA_DOWN, LESS_OPAQUE, AlphaDown, right(2) + 2 * S);
        add(GuideArtwork::ALPHA_UP, MORE_OPAQUE, AlphaUp, right(3) + S);
        break;
    default:
        break;
    }
    if (dividers)
        *dividers = lines;
    return places;
}

// The widget starts above the strip by the overhang, which makes room for the reset button; strip_
// keeps the strip alone.
void OverlayToolbar::placeStrip(double x, double top, double width) {
    strip_ = QRectF(x, top, width, HEIGHT);
    setGeometry(int(x), int(top - RESET_OVERHANG), int(width), int(HEIGHT + RESET_OVERHANG));
}

void OverlayToolbar::resizeEvent(QResizeEvent*) {
    if (toolsHolder_) {
        const int w = toolsHolder_->width();
        toolsHolder_->move((width() - w) / 2, int(RESET_OVERHANG + SHADED_BACKGROUND_Y));
    }
    updateMask();
}

// Run this again whenever the width or the reset button's position changes, since the mask is a
// fixed copy of both. It also limits what is visible, not just what can be touched.
void OverlayToolbar::updateMask() {
    // Only the strip and the reset button take touches; the picture above stays reachable.
    QRegion region(0, int(RESET_OVERHANG), width(), int(HEIGHT));
    region += resetButton_->geometry();
    setMask(region);
}

QList<FauxBarButtonItem*> OverlayToolbar::buttons() const {
    QList<FauxBarButtonItem*> list;
    if (!toolsHolder_)
        return list;
    for (QObject* child : toolsHolder_->children())
        if (auto* button = qobject_cast<FauxBarButtonItem*>(child))
            list.append(button);
    return list;
}

// A negative type only clears the buttons. Type 0 builds an empty holder but still places the
// reset button. The target may be null, in which case presses do nothing.
void OverlayToolbar::setCurrentMode(int type, OverlayWithManipulatableTarget* target) {
    killTimer();
    // The held button is about to go; it will never report its release.
    buttonIsBeingPressed_ = false;
    // A start still pending would carry the old button's command over to the new target.
    if (delayTimer_)
        delayTimer_->invalidate();
    killToolsHolder();
    currentTarget_ = target;
    if (type >= 0) {
        dividers_.clear();
        setButtonsBasedOnType(type);
    }
}

void OverlayToolbar::killToolsHolder() {
    if (toolsHolder_) {
        toolsHolder_->hide();
        // Deletion waits for the event loop, so the holder may be dropped while one of its buttons
        // is still delivering a signal. The buttons are its children and go with it.
        toolsHolder_->deleteLater();
        toolsHolder_ = nullptr;
    }
    dividers_.clear();
}

void OverlayToolbar::setButtonsBasedOnType(int type) {
    // The reset button sits at the far end in orientation 4.
    const QSizeF frame = applicationFrameSize();
    const double span =
        Screen::isLandscape(Screen::mainScreen()->interfaceOrientation()) ? frame.height() : frame.width();
    // With a 390 by 844 frame in landscape and a button 40 wide, this gives 844 - 40 - 4 = 800.
    const int resetX = currentOrientation_ == 4 ? int(span - resetButton_->width() - 4) : 4;
    resetButton_->move(resetX, 0);
    // In landscape every picture turns a quarter, in opposite senses for 3 and 4.
    const double turn = currentOrientation_ == 3 ? 90 : currentOrientation_ == 4 ? -90 : 0;
    resetButton_->setIcon(Symbols::icon(GuideArtwork::turnedImage(GuideArtwork::RESET, turn), Qt::white, 16));

    toolsHolder_ = new QWidget(this);
    toolsHolder_->setObjectName(QStringLiteral("overlayToolsHolder"));
    double holderWidth = 0;
    for (const ButtonPlace& place : buttonsForType(type, &dividers_)) {
        auto* button =
            new FauxBarButtonItem(QRect(int(place.x), 5, int(place.width), int(SIDE)), toolsHolder_);
        button->setImageName(GuideArtwork::turnedImage(place.image, turn));
        button->setObjectName(place.image);
        // A screen reader says what the button does, not which picture it shows.
        button->setAccessibleName(place.name);
        // Captured by value, because the lambda outlives the list that place refers to.
        const unsigned command = place.command;
        connect(button, &QAbstractButton::pressed, this, [this, command] { perform(command); });
        connect(button, &QAbstractButton::released, this, &OverlayToolbar::buttonWasReleased);
        holderWidth = std::max(holderWidth, place.x + place.width);
    }
    toolsHolder_->setGeometry(int((width() - holderWidth) / 2), int(RESET_OVERHANG + SHADED_BACKGROUND_Y),
                              int(holderWidth), int(SIDE + 5));
    // A child created after its parent is already visible stays hidden until it is shown
    // explicitly.
    toolsHolder_->show();
    updateMask();
    update();
}

void OverlayToolbar::reset() {
    if (currentTarget_)
        currentTarget_->performTargetManipulation(ResetTransformations);
}

// The command runs before any timer starts, so a short tap counts exactly once. If another button
// is already held, the repeat stays with that first button's command.
void OverlayToolbar::perform(unsigned command) {
    if (currentTarget_)
        currentTarget_->performTargetManipulation(command);
    if (!buttonIsBeingPressed_)
        delayAutoStart(command);
}

void OverlayToolbar::delayAutoStart(unsigned command) {
    buttonIsBeingPressed_ = true;
    // After a quick tap and a second press, the first delay would otherwise find the flag set
    // again and start repeating too early.
    if (delayTimer_)
        delayTimer_->invalidate();
    delayTimer_ =
        Timer::scheduled(AUTO_START_DELAY, false, [this, command](Timer&) { startAutoTimer(command); });
}

void OverlayToolbar::startAutoTimer(unsigned command) {
    killTimer();
    // A release does not cancel the delay timer, so a short tap is caught here.
    if (!buttonIsBeingPressed_)
        return;
    autoPressTimer_ = Timer::scheduled(AUTO_REPEAT_INTERVAL, true,
                                       [this, command](Timer&) { handleAutoTimerEvent(command); });
}

void OverlayToolbar::handleAutoTimerEvent(unsigned command) {
    // The limit counts repeats only, not the initial press. Once it is reached, the button must be
    // released and pressed again for more.
    if (!buttonIsBeingPressed_ || repeatCount_ >= MAX_AUTO_REPEATS) {
        killTimer();
        return;
    }
    if (currentTarget_)
        currentTarget_->performTargetManipulation(command);
    ++repeatCount_;
}

void OverlayToolbar::buttonWasReleased() {
    buttonIsBeingPressed_ = false;
    killTimer();
}

// Stops the repeat and gives the next hold a fresh count. The delay timer is left alone; callers
// that must stop it do so themselves.
void OverlayToolbar::killTimer() {
    if (autoPressTimer_)
        autoPressTimer_->invalidate();
    autoPressTimer_.reset();
    repeatCount_ = 0;
}

void OverlayToolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double top = RESET_OVERHANG + SHADED_BACKGROUND_Y;
    painter.fillRect(QRectF(0, top, width(), height() - top), QColor::fromRgbF(0, 0, 0, 0.7));
    if (toolsHolder_ && !dividers_.isEmpty()) {
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.3), 1));
        for (double x : dividers_) {
            // Dividers are stored in the holder's coordinates, so its position is added to keep
            // them between the buttons after recentring.
            const double at = toolsHolder_->x() + x;
            painter.drawLine(QLineF(at, top, at, height() + top));
        }
    }
}
