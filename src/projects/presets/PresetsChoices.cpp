/*
 * Lays out the preset cards in a centred, scrolling grid and wraps that grid in a full-screen
 * chooser with a toolbar. A pressed card posts its tap; the grid marks it as the only selected
 * one, keeps its type and posts its own event, and the chooser answers by adding the BEGIN button.
 * BEGIN reads the type back from the grid, dismisses the chooser and hands the type to the preset
 * creator when the dismissal completes. Cancel and the suspend event share a second way out that
 * creates nothing, and one closing flag lets just the first of these exits run.
 */
#include "projects/presets/PresetsChoices.h"

#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Screen.h"
#include "projects/presets/PresetThumb.h"
#include "projects/presets/ProjPresetCreator.h"

#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>

#include <algorithm>
#include <cmath>

// --- the grid ---

PresetThumbs::PresetThumbs(QWidget* parent) : ViewController(parent) {
    setObjectName(QStringLiteral("PresetThumbs"));
}

// The card observers capture this, so they have to be gone before the grid is.
PresetThumbs::~PresetThumbs() {
    NotificationCenter::defaultCenter().removeObserver(this);
}

void PresetThumbs::viewDidLoad() {
    ViewController::viewDidLoad();
    setup();
}

// The scroll view doubles as the "already built" mark, so a second call adds no second set of
// cards or observers.
void PresetThumbs::setup() {
    if (scrollView_)
        return;
    setBackgroundColor(Qt::white);
    scrollView_ = new QScrollArea(this);
    scrollView_->setObjectName(QStringLiteral("scrollView"));
    scrollView_->setFrameShape(QFrame::NoFrame);
    // The content keeps the size that sizeAndPositionThumbs gives it; a resizable widget would be
    // stretched or shrunk by the scroll area instead.
    scrollView_->setWidgetResizable(false);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setAccessibleName(QStringLiteral("Presets"));
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("presetCards"));
    QPalette white = content_->palette();
    white.setColor(QPalette::Window, Qt::white);
    content_->setPalette(white);
    content_->setAutoFillBackground(true);
    scrollView_->viewport()->setPalette(white);
    scrollView_->setWidget(content_);
    const double side = thumbSize();
    for (unsigned type : displayOrder()) {
        PresetThumb* thumb = createThumb(type);
        thumb->setWidthAndHeight(side);
        thumb->setParent(content_);
        // Reparenting a QWidget hides it, so each card has to be shown again explicitly.
        thumb->show();
        thumbs_.append(thumb);
        // Each card gets its own observer, with the card as the object; the handler casts that
        // object back to the card.
        NotificationCenter::defaultCenter().addObserver(
            PresetThumb::EVT_THUMB_TAPPED, thumb,
            [this](const Notification& n) {
                handleThumbTap(static_cast<PresetThumb*>(const_cast<void*>(n.object)));
            },
            this);
    }
    sizeAndPositionThumbs();
}

// The card is returned without a parent, so the caller has to give it one, as setup does with the
// content widget.
PresetThumb* PresetThumbs::createThumb(unsigned type) {
    ProjPresetCreator* creator = ProjPresetCreator::sharePresetCreator();
    auto* thumb = new PresetThumb(thumbSize());
    thumb->setTag(int(type));
    thumb->setProperty("presetType", type);
    thumb->setTitle(creator->getTitleForType(type));
    thumb->setHTMLFormattedInfo(creator->getHTMLPropertyDescriptionForPresetType(type));
    thumb->setIcon(creator->getIconForType(type));
    return thumb;
}

// A square window counts as wide: 600 by 600 gives three cards per row.
int PresetThumbs::thumbsPerRow() const {
    // Portrait: the window is taller than it is wide.
    const QWidget* w = window();
    const QSize size = w ? w->size() : this->size();
    return size.height() > size.width() ? 2 : 3;
}

double PresetThumbs::thumbsDisplayWidth() const {
    const QMargins insets = Screen::mainScreen()->safeAreaInsets();
    return width() - insets.left() - insets.right();
}

// The n + 1 gaps are those between the cards plus one at either edge. A width of 390 with two per
// row gives (390 - 30) / 2 = 180; a width of 1000 with three gives 320, capped at 280. A width too
// small for the gaps gives 0, not a negative side.
double PresetThumbs::thumbSize() const {
    const int n = thumbsPerRow();
    const double s = PresetThumb::THUMB_SPACING;
    return std::max(0.0, std::min(MAX_THUMB_SIZE, (thumbsDisplayWidth() - s * (n + 1)) / n));
}

// Centres the block of cards vertically, but keeps at least one gap above it when it is too tall.
// With three rows of 180 the block is 560, so a height of 800 starts at 120 and a height of 500
// starts at 10. The division relies on full rows, which six cards give with two or three per row.
double PresetThumbs::calculateYAnchor() const {
    const int n = thumbsPerRow();
    const double s = PresetThumb::THUMB_SPACING;
    const int rows = int(thumbs_.size()) / n;
    const double block = thumbSize() * rows + s * (rows - 1);
    const double top = (height() - block) / 2;
    return top > s ? top : s;
}

// Resize and trait events may come before setup has built the scroll view; there is nothing to lay
// out then.
void PresetThumbs::sizeAndPositionThumbs() {
    if (!scrollView_)
        return;
    const QMargins insets = Screen::mainScreen()->safeAreaInsets();
    scrollView_->setGeometry(rect().marginsRemoved(insets));
    const int n = thumbsPerRow();
    const double s = PresetThumb::THUMB_SPACING;
    const double size = thumbSize();
    const double displayWidth = thumbsDisplayWidth();
    // Cards at the 280 cap leave spare width, which is split evenly: 1000 - (3 * 280 + 20) = 140,
    // so the first column starts at 70.
    const double x0 = (displayWidth - (size * n + s * (n - 1))) / 2;
    const double top = calculateYAnchor();
    for (int i = 0; i < thumbs_.size(); ++i) {
        PresetThumb* thumb = thumbs_[i];
        thumb->setWidthAndHeight(size);
        thumb->updateSize();
        thumb->move(int(std::lround(x0 + (i % n) * (size + s))),
                    int(std::lround(top + (i / n) * (size + s))));
    }
    const int cards = int(thumbs_.size());
    // (cards - 1) / n is the index of the last row, so a partly filled row would count too. Six
    // cards of 180 in twos from 120 give 120 + 2 * 190 + 180 + 10 = 690.
    const double contentHeight = cards > 0 ? top + ((cards - 1) / n) * (size + s) + size + s : 0;
    // Vertical scrolling only: the content is as wide as the view.
    content_->resize(std::max(0, int(displayWidth)), int(std::ceil(contentHeight)));
}

void PresetThumbs::handleThumbTap(PresetThumb* thumb) {
    if (!thumb || !thumbs_.contains(thumb))
        return;
    // Stored before the post, so that an observer asking for the chosen type gets the new one.
    choseProjectType_ = unsigned(thumb->tag());
    for (PresetThumb* card : thumbs_)
        card->setAsSelected(card == thumb);
    NotificationCenter::defaultCenter().post(EVT_PROJ_TYPE_CHOSEN, this);
}

void PresetThumbs::resizeEvent(QResizeEvent* event) {
    ViewController::resizeEvent(event);
    sizeAndPositionThumbs();
}

void PresetThumbs::traitCollectionDidChange(Screen::SizeClass previous) {
    ViewController::traitCollectionDidChange(previous);
    sizeAndPositionThumbs();
}

// --- the chooser ---

PresetsChoices::PresetsChoices(QWidget* parent) : NavigationController(nullptr, parent) {
    setObjectName(QStringLiteral("PresetsChoices"));
    setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    setup();
}

PresetsChoices::~PresetsChoices() {
    NotificationCenter::defaultCenter().removeObserver(this);
}

void PresetsChoices::setup() {
    thumbsView_ = new PresetThumbs();
    thumbsView_->setTitle(TITLE);
    setViewControllers({thumbsView_}, false);
    setToolbarHidden(false);
    GlobalFunctions::setStandardPropsForUINavigationBar(navigationBar());
    GlobalFunctions::handleStandardPropsForToolBar(toolbar());

    cancelItem_ = new BarButtonItem(
        BarButtonItem::SystemItem::Cancel, [this] { cancel(); }, this);
    cancelItem_->setObjectName(QStringLiteral("cancelButton"));
    spaceItem_ = BarButtonItem::flexibleSpace(this);
    beginButton_ = new QPushButton(BEGIN);
    beginButton_->setObjectName(QStringLiteral("beginButton"));
    beginButton_->setAccessibleName(BEGIN);
    beginButton_->setCursor(Qt::PointingHandCursor);
    QFont font = beginButton_->font();
    font.setPixelSize(15);
    beginButton_->setFont(font);
    beginButton_->setStyleSheet(QStringLiteral("QPushButton { color: white; background: rgb(247, 215, 23); "
                                               "border: none; border-radius: 3px; }"
                                               "QPushButton:focus { border: 1px dotted white; }"));
    connect(beginButton_, &QPushButton::clicked, this, [this] { createProject(); });
    beginItem_ = new BarButtonItem(beginButton_.data(), this);
    beginItem_->setObjectName(QStringLiteral("beginItem"));
    // This also sets the width of the bar item, so it has to follow the creation of beginItem_.
    updateBeginButton();
    makeToolbarItemsProjectChosen(false);

    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(
        PresetThumbs::EVT_PROJ_TYPE_CHOSEN, thumbsView_,
        [this](const Notification& n) { handleProjectChosenNotification(n); }, this);
    center.addObserver(
        GlobalFunctions::EVT_SUSPEND_ALL_CURRENT_PROCESSES, nullptr,
        [this](const Notification&) { cancel(); }, this);
}

// The flag set here also decides whether beginButton() returns the button and whether
// createProject does anything.
void PresetsChoices::makeToolbarItemsProjectChosen(bool chosen) {
    projectChosen_ = chosen;
    if (chosen)
        thumbsView_->setToolbarItems({cancelItem_, spaceItem_, beginItem_}, true);
    else
        thumbsView_->setToolbarItems({cancelItem_}, true);
}

void PresetsChoices::updateBeginButton() {
    if (!beginButton_)
        return;
    const int height = verticalSizeClass() == Screen::SizeClass::Compact ? 22 : 30;
    beginButton_->setFixedSize(70, height);
    beginItem_->setWidth(70);
}

void PresetsChoices::handleProjectChosenNotification(const Notification&) {
    makeToolbarItemsProjectChosen(true);
}

void PresetsChoices::createProject() {
    if (closing_ || !projectChosen_)
        return;
    closing_ = true;
    // Copied out now and captured by value, so the completion does not need the chooser or its
    // grid to be alive.
    const unsigned type = thumbsView_->getChoseProjectType();
    // The project is made only once the chooser is gone, so the root sees the list alone.
    dismissViewController(true,
                          [type] { ProjPresetCreator::sharePresetCreator()->createNewProjectPreset(type); });
}

// Reached from the Cancel item and from the suspend event. Once BEGIN has started closing the
// chooser, a suspend changes nothing and the project is still made.
void PresetsChoices::cancel() {
    if (closing_)
        return;
    closing_ = true;
    dismissViewController(true);
}

void PresetsChoices::traitCollectionDidChange(Screen::SizeClass previous) {
    NavigationController::traitCollectionDidChange(previous);
    updateBeginButton();
}
