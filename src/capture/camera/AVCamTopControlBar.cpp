/*
 * Draws the bar and its text buttons, spaces the row by hand and runs the drop-down menus. A tap
 * on a text button goes through showMenuButtonTapped to openMenu, which builds the scroll area and
 * has populateMenu fill it; a tap on an item comes back through dismissMenu to closeMenu, which
 * applies the choice before it takes the menu down. An item's tag carries the value to apply, or
 * -1 when the camera cannot serve it, and menuTag_ tells which setting the open menu is for.
 * Titles are read afresh from the project and the resolution handler after each close.
 */
#include "capture/camera/AVCamTopControlBar.h"

#include "camera_controls/models/DisplaySettingsSliderStateManager.h"
#include "capture/camera/AVCameraControls2.h"
#include "capture/camera/AVCameraView.h"
#include "capture/camera/CameraControlButtons.h"
#include "capture/camera/CameraSymbols.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "capture/engine/CaptureDevicePhotoResolutionDisplayHelper.h"
#include "capture/engine/CaptureSessionManager.h"
#include "capture/preview/AbstractViewForLiveCamera.h"
#include "capture/preview/ImageStreamPreviewLayer.h"
#include "core/analytics/Tracker.h"
#include "core/data/CaptureFormat.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/global/GlobalFunctions.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/EscapeLayer.h"
#include "platform/ui/Symbols.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// fitMenuToScreen works out the menu's height from the item and spacer heights instead of asking
// the layout, so the widgets must be given exactly these heights.
constexpr int MENU_ITEM_HEIGHT = 50;
constexpr int MENU_GAP = 5;
constexpr int MENU_SPACER = 9;
constexpr int SYMBOL_SIDE = 22;
// The least room a narrow window leaves at either end of the bar.
constexpr double kNarrowMargin = 4;
// What a narrow window still leaves beside a text button's title, where it can.
constexpr double kTitleSpare = 8;

// Marks the title of the button whose menu is open and the choice in force inside a menu.
// eventFilter compares title colours with this one to find the current choice, so a new highlight
// colour for items has to come from here too.
QColor yellow() {
    return QColor(255, 204, 0);
}

// Shortens the title on the bar only, where the format button is 66 wide; menu items and calls to
// the handlers keep the full label.
QString withoutApple(const QString& label) {
    QString text = label;
    return text.remove(QStringLiteral("Apple "));
}

} // namespace

// ---- text buttons

AVCamTopControlBarTextButton::AVCamTopControlBarTextButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::RichText);
    // The label lies over the button, so the mouse is passed through it and presses land on the
    // button itself.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = label_->font();
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    label_->setFont(font);
    label_->setAlignment(Qt::AlignCenter);
    // The button says its plain title; the label is only its styled drawing.
    Accessibility::hide(label_);
}

// The shown text goes into the label as markup, so plain words must be escaped by the caller. The
// colour is kept as well, because eventFilter reads it back through titleColor().
void AVCamTopControlBarTextButton::setTitle(const QString& plain, const QString& shown, const QColor& color) {
    plain_ = plain;
    shown_ = shown;
    color_ = color;
    // Giving both values to one arg() call fills them in a single pass, so a title that holds a
    // percent sign and a digit is not taken for a placeholder.
    label_->setText(QStringLiteral("<span style=\"color:%1\">%2</span>").arg(color.name(), shown));
    setAccessibleName(plain);
    updateGeometry();
    place();
}

// The label's rectangle depends on insets and symbol and not on the font, so a new size hint is
// enough and place() is not needed.
void AVCamTopControlBarTextButton::setTitleFontWeight(int weight) {
    QFont font = label_->font();
    font.setWeight(QFont::Weight(weight));
    label_->setFont(font);
    updateGeometry();
}

// An empty name removes the symbol and centres the title again. With a symbol the title is
// left-aligned so that it starts right after the image, which paintEvent draws, hence the
// update().
void AVCamTopControlBarTextButton::setSymbol(const QString& name, double turnDegrees, const QColor& tint) {
    symbol_ = name;
    symbolTurn_ = turnDegrees;
    symbolTint_ = tint;
    label_->setAlignment(name.isEmpty() ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
    updateGeometry();
    place();
    update();
}

// A menu item with insets 13 and 30, a symbol and a title 100 wide asks for 13 + 28 + 100 + 30 =
// 171. The bar's own two buttons have neither insets nor symbol, so their hint is the bare title
// width that layoutRow narrows them towards.
QSize AVCamTopControlBarTextButton::sizeHint() const {
    const int text = label_->sizeHint().width();
    const int symbol = symbol_.isEmpty() ? 0 : SYMBOL_SIDE + 6;
    return {insetLeft_ + symbol + text + insetRight_, MENU_ITEM_HEIGHT};
}

void AVCamTopControlBarTextButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    place();
}

// Takes off the same insets and symbol room that sizeHint() adds; if the two differed, a title
// would be cut at its hinted width. A button narrower than its insets gives the label width 0 and
// not a negative one.
void AVCamTopControlBarTextButton::place() {
    const int symbol = symbol_.isEmpty() ? 0 : SYMBOL_SIDE + 6;
    label_->setGeometry(insetLeft_ + symbol, 0, std::max(0, width() - insetLeft_ - symbol - insetRight_),
                        height());
}

void AVCamTopControlBarTextButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (isDown())
        p.fillRect(rect(), QColor(255, 255, 255, 30));
    if (!symbol_.isEmpty()) {
        const QImage image = Symbols::image(symbol_, symbolTint_, SYMBOL_SIDE);
        const QRectF box(insetLeft_, (height() - SYMBOL_SIDE) / 2.0, SYMBOL_SIDE, SYMBOL_SIDE);
        p.save();
        // Turning about the middle of the box keeps a symbol turned by 90 degrees inside the same
        // square.
        p.translate(box.center());
        p.rotate(symbolTurn_);
        p.translate(-box.center());
        p.drawImage(box, image);
        p.restore();
    }
    // The button paints itself without the style's focus frame, so this ring is what shows
    // keyboard focus; it is drawn one pixel in so that the line is not cut at the edge.
    if (hasFocus()) {
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
    }
}

AVCamTopControlBarMenuButton::AVCamTopControlBarMenuButton(QWidget* parent)
    : AVCamTopControlBarTextButton(parent) {
    setTitleFontWeight(QFont::Light);
    // These insets hold for items without a symbol; populateMenu makes the left one smaller where
    // an icon stands before the title.
    setContentInsets(30, 30);
}

// ---- the bar

AVCamTopControlBar::AVCamTopControlBar(AVCameraControls2& cameraControls,
                                       DisplaySettingsSliderStateManager& displaySliderManager)
    : QWidget(cameraControls.uiElementsContainer()), cameraControls_(cameraControls),
      displaySliderManager_(displaySliderManager) {
    setObjectName(QStringLiteral("topControlBar"));
    CameraSymbols::registerAll();

    // The overlay's orientation lock and flash move into the bar.
    CameraImageButton* lock = cameraControls_.lockOrientationButton();
    // setParent() hides a widget, so each button is shown again after its move.
    lock->setParent(this);
    lock->setFixedSize(32, 32);
    lock->show();
    CircularCamControlButtonWithLabel* flash = cameraControls_.flashButton();
    flash->setParent(this);
    flash->setBackgroundColor(Qt::transparent);
    flash->show();

    spacerViewLeft_ = new QWidget(this);
    spacerViewRight_ = new QWidget(this);
    captureResolutionButton_ = new AVCamTopControlBarTextButton(this);
    captureResolutionButton_->setObjectName(QStringLiteral("captureResolutionButton"));
    captureResolutionButton_->setTag(resolutionMenuTag);
    captureFormatButton_ = new AVCamTopControlBarTextButton(this);
    captureFormatButton_->setObjectName(QStringLiteral("captureFormatButton"));
    captureFormatButton_->setTag(formatMenuTag);
    for (AVCamTopControlBarTextButton* button : {captureResolutionButton_, captureFormatButton_}) {
        connect(button, &QAbstractButton::clicked, this, [this, button] { showMenuButtonTapped(button); });
        button->installEventFilter(this);
    }

    // Opening a dial closes the menu. The none value is let pass because openMenu sets it itself
    // to put a dial away. The text buttons have to exist before this point, since closeMenu ends
    // by setting their titles.
    cancellables_.push_back(
        displaySliderManager_.subscribeActiveViewTypeID([this](const SliderSettingsType& type) {
            if (type != SliderSettingsType::none)
                closeMenu(nullptr);
        }));
    refreshButtonTitles();
    // Goes beneath its siblings in the container, so the other overlay elements stay on top of the
    // strip.
    lower();
    layoutInContainer();
}

// The subscription is dropped first, as its callback uses the bar. The menu is a child of the
// container and not of the bar, so it would outlive the bar if it were not deleted here; the
// QPointer is null when it has gone already.
AVCamTopControlBar::~AVCamTopControlBar() {
    cancellables_.clear();
    if (menuScrollView_)
        delete menuScrollView_.data();
}

CameraCaptureDevices* AVCamTopControlBar::devices() const {
    return CaptureSessionManager::sharedCaptureSession()->captureDevices();
}

// Without a camera the answer is 1, which this file treats as portrait.
int AVCamTopControlBar::shootingOrientation() const {
    return cameraControls_.camera() ? cameraControls_.camera()->currentShootingOrientation() : 1;
}

void AVCamTopControlBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.6f));
}

// topConstant_ is 0 while the bar shows and -50 while it is slid away, which puts its lower edge
// exactly at the top of the container. The row is laid out in both states, so it is in place when
// the bar comes in.
void AVCamTopControlBar::layoutInContainer() {
    QWidget* container = parentWidget();
    if (!container)
        return;
    setGeometry(0, int(topConstant_), container->width(), int(toolbarHeight));
    // Slid away above the edge it cannot be seen: neither Tab nor a screen reader reaches it then.
    setVisible(barIsShown());
    layoutRow();
}

void AVCamTopControlBar::layoutRow() {
    CameraImageButton* lock = cameraControls_.lockOrientationButton();
    CircularCamControlButtonWithLabel* flash = cameraControls_.flashButton();
    // The positions below are in the bar's coordinates, so they suit the round buttons only while
    // these are its children.
    if (lock->parentWidget() != this || flash->parentWidget() != this)
        return;
    // Equal gaps between the visible items, as a stack with equal spacing.
    const double leftSpacer = std::max(0.0, captureFormatButtonWidth - lock->width() -
                                                (horizontalLeftMargin - horizontalRightMargin));
    struct Item {
        QWidget* view;
        double width;
    };
    // The left spacer keeps the resolution button in the middle when the flash is hidden. With a
    // lock 32 wide it is 66 - 32 - 7 = 27, and the widths add up to 235. In a window 375 wide the
    // room is 332 and each of the four gaps is 97 / 4 = 24.25, so the button runs from 132.5 to
    // 242.5, with its centre at 187.5.
    std::vector<Item> items{
        {lock, double(lock->width())}, {flash, double(flash->width())},
        {spacerViewLeft_, leftSpacer}, {captureResolutionButton_, captureResolutionButtonWidth},
        {spacerViewRight_, 0},         {captureFormatButton_, captureFormatButtonWidth}};
    // isHidden() asks about the item itself, so the row comes out right even while the whole bar
    // is out of view, when isVisible() would drop every item.
    std::erase_if(items, [](const Item& item) { return item.view->isHidden(); });
    double left = horizontalLeftMargin;
    double right = width() - horizontalRightMargin;
    double total = 0;
    for (const Item& item : items)
        total += item.width;
    if (total > right - left) {
        // A narrow window: the text buttons narrow to their titles (a few points to spare) and the
        // spacer goes, then the margins shrink, then the spare points go: the capture format stays
        // on the window.
        auto narrowTo = [&](double spare) {
            // A text button may go down to its title plus the spare, but is never widened by this;
            // the left spacer may vanish, and the round buttons keep their full width.
            auto least = [&](const Item& item) {
                if (item.view == captureResolutionButton_ || item.view == captureFormatButton_)
                    return std::min(item.width, item.view->sizeHint().width() + spare);
                return item.view == spacerViewLeft_ ? 0.0 : item.width;
            };
            double slack = 0;
            for (const Item& item : items)
                slack += item.width - least(item);
            const double excess = total - (right - left);
            if (slack <= 0 || excess <= 0)
                return;
            // Each item gives up the same part of its own slack. An excess of 30 over a slack of
            // 60 makes the share 0.5, so a button of 110 that could go down to 70 becomes 90.
            // Rounding down keeps the new total from ending above the room.
            const double share = std::min(1.0, excess / slack);
            total = 0;
            for (Item& item : items) {
                item.width = std::floor(item.width - (item.width - least(item)) * share);
                total += item.width;
            }
        };
        narrowTo(kTitleSpare);
        // The margins can give 21 on the left and 14 on the right, and they share the rest in that
        // ratio: if 10 is still missing, the left one gives 6 and the right one 4. Past 35 both
        // stand at kNarrowMargin.
        const double spareLeft = horizontalLeftMargin - kNarrowMargin;
        const double spareRight = horizontalRightMargin - kNarrowMargin;
        const double still = std::min(total - (right - left), spareLeft + spareRight);
        if (still > 0) {
            left -= still * spareLeft / (spareLeft + spareRight);
            right += still * spareRight / (spareLeft + spareRight);
        }
        // The lambda reads left, right and total by reference, so this pass counts only what the
        // smaller margins still lack and returns at once when the row fits.
        narrowTo(0);
    }
    // With no room left the items stand edge to edge, and a single item has no gap to divide by.
    const double gap =
        items.size() > 1 ? std::max(0.0, (right - left - total) / double(items.size() - 1)) : 0;
    double x = left;
    for (const Item& item : items) {
        const bool text = item.view == captureResolutionButton_ || item.view == captureFormatButton_;
        const int h = text ? int(toolbarHeight) : item.view->height();
        // x itself stays unrounded, so rounding errors do not add up along the row. Round buttons
        // are centred in the height: a lock 32 high starts at (50 - 32) / 2 = 9.
        item.view->setGeometry(int(std::lround(x)), int((toolbarHeight - h) / 2),
                               int(std::lround(item.width)), h);
        x += item.width + gap;
    }
}

// The spacers take part only while the flash button is hidden. Their state has to be set before
// layoutRow(), which leaves hidden items out.
void AVCamTopControlBar::updateFlashSpacers() {
    const bool flashShown = !cameraControls_.flashButton()->isHidden();
    spacerViewLeft_->setHidden(flashShown);
    spacerViewRight_->setHidden(flashShown);
    closeMenu(nullptr);
    refreshButtonTitles();
    layoutRow();
}

// Another camera can differ in flash, formats and resolutions, so the spacers, an open menu and
// the titles all have to follow; updateFlashSpacers() covers the three.
void AVCamTopControlBar::refreshForNewCamera() {
    updateFlashSpacers();
}

void AVCamTopControlBar::shootingOrientationChanged() {
    if (menu_)
        populateMenu();
}

// barIsShown() is derived from topConstant_, so the first line flips the state and the later calls
// already see the new one. Only bringing the bar in is tracked.
void AVCamTopControlBar::toggleShown() {
    topConstant_ = barIsShown() ? -toolbarHeight : 0;
    closeMenu(nullptr);
    layoutInContainer();
    cameraControls_.updateChevronImages();
    if (barIsShown())
        Tracker::trackEventWithCategory(Tracker::CameraAndShooting, QStringLiteral("Show Top Control Bar"),
                                        {});
}

// ---- titles

void AVCamTopControlBar::refreshButtonTitles() {
    // Sets both titles to white or to struck-through grey, which also ends the yellow of a button
    // whose menu was open. Without a project the format counts as 0.
    CaptureDeviceCaptureResolutionHandler* resolution = devices()->resolutionHandler();
    Project* project = Model::sharedModel()->currentProject();
    const int format = project ? project->photoCaptureFormat() : 0;
    const QString label = Snapshot::captureFormatLabelForCaptureFormat(format);
    const QString text = withoutApple(label);
    if (resolution->captureFormatSupportedOnCurrentCamera(format))
        captureFormatButton_->setTitle(text, text.toHtmlEscaped(), Qt::white);
    else
        captureFormatButton_->setTitle(
            text, CaptureDevicePhotoResolutionDisplayHelper::getStyledTextForDisabledStrikeThru(text),
            disabledButtonColor());
    const QString preset = resolution->descriptionForCurrentPreset();
    // The resolution is checked together with the format, under its full label and not the
    // shortened title.
    if (resolution->currentCameraSupportsCurrentResolutionWithResSettingName(preset, label))
        captureResolutionButton_->setTitle(preset, preset.toHtmlEscaped(), Qt::white);
    else
        captureResolutionButton_->setTitle(
            preset, CaptureDevicePhotoResolutionDisplayHelper::getStyledTextForDisabledStrikeThru(preset),
            disabledButtonColor());
    captureFormatButton_->setAccessibleDescription(QStringLiteral("Capture Format"));
    captureResolutionButton_->setAccessibleDescription(QStringLiteral("Resolution"));
}

// ---- menus

void AVCamTopControlBar::showMenuButtonTapped(AVCamTopControlBarTextButton* barButton) {
    // A tap during a photo burst is dropped, since a choice from the menu would change format or
    // resolution while it runs. The cast gives null for any other kind of camera view, and the
    // menu then opens without this check.
    auto* camera = qobject_cast<AVCameraView*>(cameraControls_.camera());
    if (camera && camera->isPerformingPhotoBurst())
        return;
    openMenu(barButton);
}

QList<AVCamTopControlBarMenuButton*> AVCamTopControlBar::menuItems() const {
    QList<AVCamTopControlBarMenuButton*> items;
    if (menu_)
        items = menu_->findChildren<AVCamTopControlBarMenuButton*>(QString(), Qt::FindDirectChildrenOnly);
    return items;
}

void AVCamTopControlBar::openMenu(AVCamTopControlBarTextButton* barButton) {
    if (menu_) {
        // closeMenu sets menuTag_ to -1, so the tag must be read before the call.
        const int open = menuTag_;
        closeMenu(nullptr);
        // A second tap on the same button closes its menu.
        if (open == barButton->tag())
            return;
    }
    displaySliderManager_.setActiveViewTypeID(SliderSettingsType::none);
    // This has to follow closeMenu, which would set the title back to its normal colour. Reusing
    // the shown markup keeps a struck-through title struck through.
    barButton->setTitle(barButton->plainTitle(), barButton->shownTitle(), yellow());

    // A child is clipped to its parent, so a menu hanging below the strip must belong to the
    // container and not to the bar.
    auto* scroll = new QScrollArea(parentWidget());
    scroll->setObjectName(QStringLiteral("topBarMenu"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(false);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea#topBarMenu { background: rgba(0, 0, 0, 204); border: 1px "
                       "solid rgb(89, 89, 89); border-radius: 6px; }"
                       "QScrollArea#topBarMenu > QWidget > QWidget { background: transparent; }"));
    auto* menu = new QWidget();
    menu->setObjectName(QStringLiteral("topBarMenuItems"));
    menuLayout_ = new QVBoxLayout(menu);
    menuLayout_->setContentsMargins(0, 0, 0, 0);
    menuLayout_->setSpacing(0);
    // From here on the scroll area owns the menu widget and deletes it along with itself.
    scroll->setWidget(menu);
    // These members have to be set before populateMenu(), which returns without menu_ and picks
    // its list by menuTag_.
    menuScrollView_ = scroll;
    menu_ = menu;
    menuTag_ = barButton == captureFormatButton_ ? formatMenuTag : resolutionMenuTag;
    // Escape closes the menu without a choice.
    EscapeLayer::attach(scroll, [this] { closeMenu(nullptr); });
    scroll->show();
    scroll->raise();
    populateMenu();
}

AVCamTopControlBarMenuButton* AVCamTopControlBar::addMenuItemButton() {
    auto* item = new AVCamTopControlBarMenuButton(menu_);
    item->setFixedHeight(MENU_ITEM_HEIGHT);
    menuLayout_->addWidget(item);
    // The menu is already on screen when items are added, and a child added to a visible parent
    // stays hidden until it is shown.
    item->show();
    connect(item, &QAbstractButton::clicked, this, [this, item] { dismissMenu(item); });
    item->installEventFilter(this);
    return item;
}

// The arrows move through an open menu as through a list, from its bar button into it too: the
// focus chain would take them on to the other camera controls.
bool AVCamTopControlBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !menu_)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Home && key != Qt::Key_End)
        return QWidget::eventFilter(watched, event);
    const QList<AVCamTopControlBarMenuButton*> items = menuItems();
    if (items.isEmpty())
        return QWidget::eventFilter(watched, event);
    const auto count = items.size();
    qsizetype target = -1;
    // For a bar button the cast gives null, which is not in the list, so the index is -1 and the
    // branch for the opener runs.
    const qsizetype at = items.indexOf(qobject_cast<AVCamTopControlBarMenuButton*>(watched));
    if (at >= 0) {
        // The list wraps around: of 4 items, Down on the last gives (3 + 1) % 4 = 0 and Up on the
        // first gives (0 + 4 - 1) % 4 = 3. Adding count first keeps the remainder from going
        // negative.
        if (key == Qt::Key_Down)
            target = (at + 1) % count;
        else if (key == Qt::Key_Up)
            target = (at + count - 1) % count;
        else
            target = key == Qt::Key_Home ? 0 : count - 1;
    } else {
        QAbstractButton* opener = menuTag_ == formatMenuTag ? captureFormatButton_ : captureResolutionButton_;
        // Only the button that opened the menu leads into it; on the other one the keys do what
        // they usually do.
        if (watched != opener)
            return QWidget::eventFilter(watched, event);
        // From the bar button: the choice in force, else the first or the last item.
        for (qsizetype i = 0; i < count && target < 0; ++i)
            if (items.at(i)->titleColor() == yellow())
                target = i;
        // Home and End go to the ends even when a choice is in force. With no yellow item, Down
        // enters at the first and Up at the last.
        if (target < 0 || key == Qt::Key_Home || key == Qt::Key_End)
            target = key == Qt::Key_Up || key == Qt::Key_End ? count - 1 : 0;
    }
    AVCamTopControlBarMenuButton* next = items.at(target);
    next->setFocus(Qt::OtherFocusReason);
    if (menuScrollView_)
        menuScrollView_->ensureWidgetVisible(next, 0, 0);
    // Taking the key here keeps the button from moving the focus a second time with its own arrow
    // handling.
    return true;
}

// Being a plain QWidget, the spacer is not found by menuItems(). fitMenuToScreen counts on exactly
// two of them, one at each end.
void AVCamTopControlBar::addMenuSpacer() {
    auto* spacer = new QWidget(menu_);
    spacer->setFixedHeight(MENU_SPACER);
    menuLayout_->addWidget(spacer);
    spacer->show();
}

void AVCamTopControlBar::styleDisabledMenuItem(AVCamTopControlBarMenuButton* item) {
    item->setTitle(
        item->plainTitle(),
        CaptureDevicePhotoResolutionDisplayHelper::getStyledTextForDisabledStrikeThru(item->plainTitle()),
        disabledButtonColor());
    if (!item->symbolName().isEmpty())
        item->setSymbol(item->symbolName(), item->symbolTurn(), disabledButtonColor());
    // The item stays enabled so that it still takes a tap; the negative tag is what makes
    // closeMenu explain the limit and not apply a value.
    item->setTag(-1);
    item->setAccessibleDescription(QStringLiteral("Not available with this camera"));
}

void AVCamTopControlBar::populateMenu() {
    if (!menu_)
        return;
    while (QLayoutItem* child = menuLayout_->takeAt(0)) {
        if (QWidget* w = child->widget()) {
            // deleteLater() keeps the old widgets alive until the event loop gets to them. They
            // leave the menu at once, or menuItems() would still find them and the new menu would
            // be measured with the old items in it.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete child;
    }
    addMenuSpacer();
    Project* project = Model::sharedModel()->currentProject();
    const int format = project ? project->photoCaptureFormat() : 0;
    const QString label = Snapshot::captureFormatLabelForCaptureFormat(format);
    CaptureDeviceCaptureResolutionHandler* resolution = devices()->resolutionHandler();

    if (menuTag_ != resolutionMenuTag) {
        for (const QString& name : resolution->allsupportedCaptureFormatsForAllDeviceCameras()) {
            AVCamTopControlBarMenuButton* item = addMenuItemButton();
            item->setCaptureFormatLabel(name);
            item->setCaptureResolutionLabel(resolution->descriptionForCurrentPreset());
            item->setTitle(name, name.toHtmlEscaped(), Qt::white);
            const int number = int(Snapshot::captureFormatForCaptureFormatLabel(name));
            // A format the current camera cannot serve stays in the list, struck through. The
            // others carry the format number as their tag, which applyMenuSelection stores in the
            // project.
            if (resolution->captureFormatSupportedOnCurrentCamera(number)) {
                item->setTag(number);
                if (name == label)
                    item->setTitle(name, name.toHtmlEscaped(), yellow());
            } else {
                styleDisabledMenuItem(item);
            }
        }
    } else {
        // The order of the dimensions in the title and the turn of the icon both depend on this,
        // which is why an open menu is filled again when the orientation changes.
        const int orientation = shootingOrientation();
        for (const QVariantMap& record : resolution->allAvailableResolutionDescriptionsForCurrentCamera()) {
            const QString name =
                record.value(CaptureDeviceCaptureResolutionHandler::DESCRIPTION_NAME_KEY).toString();
            const QString dims = CaptureDevicePhotoResolutionDisplayHelper::
                orderResolutionDimensionsHeightAndWidthBasedOnOrientation(
                    orientation == 1 ? 2 : 1,
                    record.value(CaptureDeviceCaptureResolutionHandler::DESCRIPTION_RESOLUTION_KEY)
                        .toString());
            const QString title =
                CaptureDevicePhotoResolutionDisplayHelper::standardizedCaptureDescriptionForName(name, dims);
            AVCamTopControlBarMenuButton* item = addMenuItemButton();
            item->setCaptureFormatLabel(label);
            item->setCaptureResolutionLabel(name);
            item->setTitle(title, title.toHtmlEscaped(), Qt::white);
            // The icon is chosen by the words of the finished title, so a change to how titles are
            // written can change the icon; a title with neither ratio in it gets the square.
            const QString icon =
                title.contains(QStringLiteral("4:3"))    ? QStringLiteral("aspect_ratio_icon_4_3")
                : title.contains(QStringLiteral("16:9")) ? QStringLiteral("aspect_ratio_icon_16_9")
                                                         : QStringLiteral("aspect_ratio_icon_square");
            item->setSymbol(icon, orientation == 1 ? 0 : 90, Qt::white);
            // The symbol and its gap take 28, so the title starts at 13 + 28 = 41 and not at 58 as
            // it would with the usual inset.
            item->setContentInsets(30 - 17, 30);
            if (resolution->currentCameraSupportsCurrentResolutionWithResSettingName(name, label)) {
                // The tag is the index from the record and not the row in the menu, because
                // applyMenuSelection hands it to the resolution handler as the preset value.
                item->setTag(
                    record.value(CaptureDeviceCaptureResolutionHandler::DESCRIPTION_INDEX_KEY).toInt());
                if (name == resolution->descriptionForCurrentPreset())
                    item->setTitle(title, title.toHtmlEscaped(), yellow());
            } else {
                styleDisabledMenuItem(item);
            }
        }
    }
    addMenuSpacer();
    fitMenuToScreen();
}

void AVCamTopControlBar::fitMenuToScreen() {
    if (!menu_ || !menuScrollView_)
        return;
    // The widest item sets the width of all, so each one can be tapped across the whole menu.
    int width = 0;
    const QList<AVCamTopControlBarMenuButton*> items = menuItems();
    for (AVCamTopControlBarMenuButton* item : items)
        width = std::max(width, item->sizeHint().width());
    for (AVCamTopControlBarMenuButton* item : items)
        item->setFixedWidth(width);
    // Five items, for example, give 2 * 9 + 5 * 50 = 268.
    const QSize content(width, 2 * MENU_SPACER + MENU_ITEM_HEIGHT * int(items.size()));
    menuLayout_->invalidate();
    menu_->setFixedSize(content);
    // Between the bar and the bottom bar; longer menus scroll.
    const int top = geometry().bottom() + 1 + MENU_GAP;
    const QWidget* bottomBar = cameraControls_.AVCameraControls::bottomBar();
    const int bottom = bottomBar->geometry().top() - MENU_GAP;
    // The 2 is the border of one pixel on either side. Content of 268 with top at 55 and bottom at
    // 300 gives min(270, 245) = 245, so the menu scrolls and the frame widens by the scroll bar.
    // However little room there is, the height of one item is kept.
    const int height = std::max(MENU_ITEM_HEIGHT, std::min(content.height() + 2, bottom - top));
    const int frameWidth =
        width + 2 +
        (content.height() + 2 > height ? menuScrollView_->verticalScrollBar()->sizeHint().width() : 0);
    const QRect button =
        menuTag_ == formatMenuTag ? captureFormatButton_->geometry() : captureResolutionButton_->geometry();
    // The format menu lines up with the right edge of its button, where right() is one less than
    // the true edge; the resolution menu is centred under its own. The bar starts at 0 in the
    // container, so the button's x holds for both.
    int x =
        menuTag_ == formatMenuTag ? button.right() + 1 - frameWidth : button.center().x() - frameWidth / 2;
    // The upper bound must not fall below 0, as std::clamp needs ordered bounds; a menu wider than
    // the container starts at its left edge.
    x = std::clamp(x, 0, std::max(0, parentWidget()->width() - frameWidth));
    menuScrollView_->setGeometry(x, top, frameWidth, height);
    menuScrollView_->raise();
}

void AVCamTopControlBar::dismissMenu(AVCamTopControlBarMenuButton* item) {
    closeMenu(item);
}

// A null sender closes without a choice. It may be called with no menu open, and then just resets
// the members and refreshes the titles. A choice is applied first, while menuTag_ still tells
// which setting it belongs to.
void AVCamTopControlBar::closeMenu(AVCamTopControlBarMenuButton* sender) {
    if (sender && sender->tag() < 0) {
        // Not available here: say why; the menu stays open.
        if (sender->captureFormatLabel() && sender->captureResolutionLabel())
            GlobalFunctions::notifyOfCamLimitsForResSettingAndCapFormatWithCapFormat(
                *sender->captureFormatLabel(), *sender->captureResolutionLabel(),
                devices()->getCameraPosition(), QString());
        return;
    }
    if (sender)
        applyMenuSelection(sender->tag(), menuTag_, sender->plainTitle());
    // Focus inside the menu goes back to the bar button that opened it.
    const QWidget* focus = QApplication::focusWidget();
    // The opener and the focus are worked out before the menu is hidden and menuTag_ is reset,
    // because hiding takes the focus away from the item and the reset loses the button.
    QAbstractButton* opener = menuTag_ == formatMenuTag ? captureFormatButton_ : captureResolutionButton_;
    const bool focusInMenu = menuScrollView_ && focus && menuScrollView_->isAncestorOf(focus);
    if (menuScrollView_) {
        // The tap that closes it may still run inside one of its items.
        menuScrollView_->hide();
        menuScrollView_->deleteLater();
    }
    menuScrollView_ = nullptr;
    menu_ = nullptr;
    menuLayout_ = nullptr;
    menuTag_ = -1;
    refreshButtonTitles();
    if (focusInMenu && opener)
        opener->setFocus(Qt::OtherFocusReason);
}

void AVCamTopControlBar::applyMenuSelection(int value, int menuTag, const QString& title) {
    Project* project = Model::sharedModel()->currentProject();
    if (!project)
        return;
    struct Event {
        QString name;
        QVariantMap options;
    };
    // Shared with the last posted block. It stays empty when the resolution in force is chosen
    // again, and then nothing is tracked although the project is still saved.
    auto event = std::make_shared<std::optional<Event>>();
    if (menuTag != resolutionMenuTag) {
        project->setPhotoCaptureFormat(value);
        CaptureDeviceZoomHandler* zoom = devices()->zoomHandler();
        // Choosing RAW while zoomed in goes back to the least zoom. setZoom comes last in the
        // condition, so it runs only when needed and the toast appears only if it reports success.
        if (value == CaptureFormatRAW && zoom->getCurrentZoomValue() > zoom->getCurrentMinZoom() &&
            zoom->setZoom(zoom->getCurrentMinZoom())) {
            if (auto* camera = cameraControls_.camera())
                camera->showToast(zoom->currentZoomUserDisplayString(), 0.5);
        }
        *event = Event{QStringLiteral("Choose Capture Format"), {{QStringLiteral("value"), title}}};
    } else if (value != project->capturesHighestResImages()) {
        ImageStreamPreviewLayer* preview = ImageStreamPreviewLayer::sharedISPL();
        preview->hide();
        const QString shooting =
            shootingOrientation() == 1 ? QStringLiteral("Portrait") : QStringLiteral("Landscape");
        *event = Event{QStringLiteral("Choose Resolution"),
                       {{QStringLiteral("shooting_resolution"), shooting + QStringLiteral(": ") + title}}};
        // The bar can be gone by the time the block runs, so the block holds a QPointer and checks
        // it; the project is looked up again there for the same reason.
        QPointer<AVCamTopControlBar> self(this);
        Dispatch::main([self, value] {
            if (!self)
                return;
            CaptureDeviceCaptureResolutionHandler* resolution = self->devices()->resolutionHandler();
            resolution->setCapturePressetWithIntValue(value);
            // The project gets the value the handler reports after the change and not the one
            // asked for, so it agrees with the preset in force.
            if (Project* current = Model::sharedModel()->currentProject())
                current->setCapturesHighestResImages(resolution->currentPresetAssociatedIntValue());
            // The preview shows again once it reports its size; two presets may share a preview
            // size, so no resize would come by itself and the camera would stay black.
            ImageStreamPreviewLayer::sharedISPL()->updateSize();
        });
    }
    QPointer<AVCamTopControlBar> self(this);
    // The save must run after the block above has written the new resolution, so this relies on
    // blocks running in the order they were posted. Saving and tracking do not need the bar and
    // happen even when it is gone.
    Dispatch::main([self, event] {
        if (Project* current = Model::sharedModel()->currentProject())
            current->saveDataChanges();
        if (self)
            self->refreshButtonTitles();
        if (*event)
            Tracker::trackEventWithCategory(Tracker::CameraAndShooting, (*event)->name, (*event)->options);
    });
}
