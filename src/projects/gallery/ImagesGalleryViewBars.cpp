// The gallery's title, toolbars, secondary bar and frame search.
#include "projects/gallery/ImagesGalleryView.h"

#include "core/analytics/Tracker.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Palette.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Symbols.h"
#include "projects/gallery/GalleryArtwork.h"
#include "projects/gallery/ThumbView.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// The size the title asks for; setSelfTitle() lays the labels out in the width the view really
// has.
constexpr int kTitleWidth = 118;
constexpr int kTitleHeight = 44;
constexpr int kSelectAllWidth = 80;

// The navigation bar sizes a title view by its size hint, narrower where the bar has less room
// between its buttons: the labels then follow its width.
class GalleryTitleView : public QWidget {
  public:
    QSize sizeHint() const override { return {kTitleWidth, kTitleHeight}; }
    // Runs on every resize event once set. Its receiver must not keep changing the view's size, or
    // the two would call each other without end.
    std::function<void()> resized;

  protected:
    void resizeEvent(QResizeEvent*) override {
        if (resized)
            resized();
    }
};

// A label's text made smaller (not below 10 pixels) until it fits width.
void fitText(QLabel* label, int pixelSize, int width) {
    QFont font = label->font();
    // Each call starts from the full size, so a text that was shrunk grows again when there is
    // more room. If even 10 pixels is too wide, the label stays at 10 and its text is cut.
    for (int size = pixelSize; size >= 10; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(label->text()) <= width)
            break;
    }
    label->setFont(font);
}

QIcon secondaryIcon(const QString& name, int side) {
    // Kept for the life of the program and keyed by name and height, because the bar asks for its
    // icons again after every scroll. Main thread only, as there is no lock.
    static QHash<QPair<QString, int>, QIcon> made;
    const auto key = qMakePair(name, side);
    if (auto it = made.constFind(key); it != made.constEnd())
        return *it;
    // operator[] puts an empty icon into the cache and returns a reference to it, so the pixmaps
    // added below land in the cached entry. Nothing may be inserted into the hash while the
    // reference is in use.
    QIcon& icon = made[key];
    icon.addPixmap(QPixmap::fromImage(Symbols::image(name, Qt::white, side)), QIcon::Normal);
    // The same white at alpha 80 of 255, about a third. Without a pixmap of its own for this
    // state, Qt would derive the disabled look from the normal one.
    icon.addPixmap(QPixmap::fromImage(Symbols::image(name, QColor(255, 255, 255, 80), side)),
                   QIcon::Disabled);
    return icon;
}

} // namespace

// --- title --------------------------------------------------------------------------------------

void ImagesGalleryView::setSelfTitle() {
    // Built on first use, and again if the view was deleted elsewhere, which clears the QPointer.
    // The labels are its children and go with it, so their plain pointers are valid only while
    // titleView_ is.
    if (titleView_ == nullptr) {
        auto* view = new GalleryTitleView;
        // Captures this unguarded, which holds because the gallery's destructor deletes the title
        // view.
        view->resized = [this] { setSelfTitle(); };
        // Stored before anything can lay the view out, so that a nested call finds it and does not
        // build a second one.
        titleView_ = view;
        titleView_->setObjectName(QStringLiteral("galleryTitle"));
        titleView_->setMinimumSize(0, kTitleHeight);
        // The view is still hidden, and Qt holds a hidden widget's resize event back until it is
        // shown; by then both labels exist.
        titleView_->resize(kTitleWidth, kTitleHeight);
        titleLabel_ = new QLabel(titleView_);
        titleLabel_->setObjectName(QStringLiteral("galleryTitleLabel"));
        titleLabel_->setTextFormat(Qt::PlainText);
        titleLabel_->setFont(Palette::font(17, QFont::Bold));
        titleLabel_->setAlignment(Qt::AlignCenter);
        selectedLabel_ = new QLabel(titleView_);
        selectedLabel_->setObjectName(QStringLiteral("gallerySelectedLabel"));
        selectedLabel_->setFont(Palette::font(13));
        selectedLabel_->setAlignment(Qt::AlignCenter);
        for (QLabel* label : {titleLabel_, selectedLabel_}) {
            QPalette pal = label->palette();
            pal.setColor(QPalette::WindowText, Qt::white);
            label->setPalette(pal);
        }
        navigationItem()->setTitleView(titleView_);
    }
    const int n = tracker_.count();
    titleLabel_->setText(n == 0 ? QStringLiteral("No Frames") : QStringLiteral("%1 Frames").arg(n));
    const bool editing = editingMode_ == 1;
    selectedLabel_->setVisible(editing);
    selectedLabel_->setText(QStringLiteral("%1 Selected").arg(tracker_.selectedCount()));
    const int width = titleView_->width();
    // Fitted after the texts are set, since the fit measures the text the label holds at that
    // moment.
    fitText(titleLabel_, 17, width);
    fitText(selectedLabel_, 13, width);
    // While browsing, the count is centred over the full 44 pixels; in editing mode it takes the
    // upper 22 and the selection starts at 20, overlapping it by 2.
    titleLabel_->setGeometry(0, 0, width, editing ? 22 : 44);
    selectedLabel_->setGeometry(0, 20, width, 22);
    if (editing && Screen::isLandscape(Screen::mainScreen()->interfaceOrientation())) {
        // A low bar: the count sits at the top with the selection just below it.
        const QSize fit = titleLabel_->sizeHint();
        // Uses the size hint of the font fitted above: in a width of 118, a text 80 wide starts at
        // (118 - 80) / 2 = 19.
        titleLabel_->setGeometry((width - fit.width()) / 2, 0, fit.width(), fit.height());
        selectedLabel_->move(selectedLabel_->x(), fit.height());
    }
    // Both lines are read as one name, such as "12 Frames, 3 Selected"; while browsing, only the
    // count is.
    const QString accessible = editing
                                   ? QStringLiteral("%1, %2").arg(titleLabel_->text(), selectedLabel_->text())
                                   : titleLabel_->text();
    titleView_->setAccessibleName(accessible);
}

// --- toolbars -----------------------------------------------------------------------------------

BarButtonItem* ImagesGalleryView::symbolItem(const QString& symbol, const QString& accessibleName,
                                             const QString& objectName, void (ImagesGalleryView::*action)()) {
    // The action may be a method inherited from the base, as a pointer to a base member converts
    // to this type; a virtual one still reaches its override.
    BarButtonItem* item = BarButtonItem::withSymbol(
        symbol, accessibleName, [this, action] { (this->*action)(); }, this);
    item->setObjectName(objectName);
    return item;
}

void ImagesGalleryView::replaceToolbar(const QList<BarButtonItem*>& items, bool animated) {
    // The old items are copied out first, because toolbarItems_ is refilled before they are
    // deleted.
    const QList<QPointer<BarButtonItem>> old = toolbarItems_;
    toolbarItems_.clear();
    for (BarButtonItem* item : items)
        toolbarItems_.append(item);
    setToolbarItems(items, animated);
    // Deleted only after the new items are in place, so the toolbar is not left holding dead ones.
    // deleteLater() waits for the event loop, which lets an item whose own tap led here finish its
    // handler. Without this step the replaced items would pile up as children of the gallery until
    // it goes.
    for (const QPointer<BarButtonItem>& item : old)
        if (item)
            item->deleteLater();
}

void ImagesGalleryView::makeToolBarForNonEditingMode() {
    QList<BarButtonItem*> items;
    // An empty project has nothing to export, copy or rotate, so only Import remains. The id list
    // must be up to date before this runs.
    if (!currentSnapshotIDs_.isEmpty()) {
        items << symbolItem(GalleryArtwork::EXPORT, QStringLiteral("Export"), QStringLiteral("exportButton"),
                            &ImagesGalleryView::displayExportActionSheet)
              << BarButtonItem::flexibleSpace(this);
        items << symbolItem(GalleryArtwork::COPY, QStringLiteral("Copy"), QStringLiteral("copyButton"),
                            &ImagesGalleryView::presentDuplicateOrCopyAllActionSheet)
              << BarButtonItem::flexibleSpace(this);
        items << symbolItem(GalleryArtwork::ROTATE, QStringLiteral("Rotate"), QStringLiteral("rotateButton"),
                            &ImagesGalleryView::presentRotateAllActionSheet)
              << BarButtonItem::flexibleSpace(this);
    }
    items << symbolItem(GalleryArtwork::IMPORT, QStringLiteral("Import"), QStringLiteral("importButton"),
                        &ImagesGalleryView::presentImportPhotoFromCameraRollActionSheet);
    replaceToolbar(items, true);
}

void ImagesGalleryView::makeToolBarForEditingModeAndAnimate(bool animate) {
    QList<BarButtonItem*> items;
    items << symbolItem(GalleryArtwork::EXPORT, QStringLiteral("Export Selected"),
                        QStringLiteral("exportButton"),
                        &ImagesGalleryView::displayEditingModeActionSheetForExport)
          << BarButtonItem::flexibleSpace(this);
    items << symbolItem(GalleryArtwork::COPY, QStringLiteral("Copy Selected"), QStringLiteral("copyButton"),
                        &ImagesGalleryView::presentCopySelectedImagesToExistingProjectActionSheet)
          << BarButtonItem::flexibleSpace(this);
    items << symbolItem(GalleryArtwork::ROTATE, QStringLiteral("Rotate Selected"),
                        QStringLiteral("rotateButton"), &ImagesGalleryView::presentRotateSelectedActionSheet)
          << BarButtonItem::flexibleSpace(this);
    auto* trash = new BarButtonItem(
        BarButtonItem::SystemItem::Trash, [this] { displayEditingModeActionSheetForDelete(); }, this);
    trash->setObjectName(QStringLiteral("trashButton"));
    trash->setAccessibleName(QStringLiteral("Delete Selected"));
    items << trash << BarButtonItem::flexibleSpace(this);
    // The title is settled when the item is made, so a selection that becomes complete, or stops
    // being so, shows only after the bar is built again.
    auto* selectAll = new BarButtonItem(
        tracker_.allSelected() ? QStringLiteral("Deselect All") : QStringLiteral("Select All"),
        [this] { selectDeselectAllImages(); }, this);
    selectAll->setObjectName(QStringLiteral("selectAllButton"));
    // Both titles get the same width, so the other buttons keep their places when one replaces the
    // other.
    selectAll->setWidth(kSelectAllWidth);
    items << selectAll;
    replaceToolbar(items, animate);
}

void ImagesGalleryView::presentMovePhotosActionSheet() {
    // No clipboard and an empty one are treated alike.
    if (!clipboard_ || clipboard_->isEmpty()) {
        showToast(QStringLiteral("No Frames on Clipboard"), 0.75);
        return;
    }
    presentPlaceImagesBeforeOrAfterActionSheet();
}

void ImagesGalleryView::trackGallery(const QString& action, const QVariantMap& options) {
    Tracker::trackEventWithCategory(Tracker::ThumbsGallery, action, options);
}

// --- editing mode -------------------------------------------------------------------------------

void ImagesGalleryView::toggleEditingMode(BarButtonItem* sender) {
    // Any sender but the Select item ends editing, so Done needs no test of its own.
    setEditingMode(sender == edit_ ? 1 : 0);
}

void ImagesGalleryView::setEditingMode(int mode) {
    // Any value but 1 means browsing. The mode is stored first because the toolbars, cells and
    // title drawn from here on read it.
    editingMode_ = mode == 1 ? 1 : 0;
    if (editingMode_ == 1) {
        // From the right: Done, then the tips.
        navigationItem()->setRightBarButtonItems({done_, info_});
        makeToolBarForEditingModeAndAnimate(true);
    } else {
        // Leaving editing drops both the selection and the clipboard; entering it touches neither,
        // so frames that are already selected stay so.
        navigationItem()->setRightBarButtonItem(edit_);
        makeToolBarForNonEditingMode();
        deselectAllImages();
        clipboard_.reset();
    }
    // Last, so that the title counts the selection as it is after the clearing above.
    setSelfTitle();
}

void ImagesGalleryView::displayInstructions() {
    trackGallery(QStringLiteral("Display Instructions"));
    GlobalFunctions::sendUserAlertWithTitle(INSTRUCTIONS_TITLE, INSTRUCTIONS);
}

// --- secondary bar ------------------------------------------------------------------------------

void ImagesGalleryView::setupSecondaryToolbar() {
    secondaryToolbar_ = new QWidget(this);
    secondaryToolbar_->setObjectName(QStringLiteral("secondaryToolbar"));
    secondaryToolbar_->setAutoFillBackground(true);
    QPalette pal = secondaryToolbar_->palette();
    pal.setColor(QPalette::Window, Qt::black);
    secondaryToolbar_->setPalette(pal);
    auto* row = new QHBoxLayout(secondaryToolbar_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    struct Button {
        SecondaryButton tag;
        QString image;
        QString name;
        QString objectName;
        void (ImagesGalleryView::*action)();
    };
    const Button buttons[] = {
        {GoToBeginning, GalleryArtwork::KARAT_UP, QStringLiteral("Go to Beginning"),
         QStringLiteral("goToBeginning"), &ImagesGalleryView::goToBeginning},
        {GoToEnd, GalleryArtwork::KARAT_DOWN, QStringLiteral("Go to End"), QStringLiteral("goToEnd"),
         &ImagesGalleryView::goToEnd},
        {ToggleNumbers, GalleryArtwork::NUMERAL_ONE, QStringLiteral("Show Frame Numbers"),
         QStringLiteral("toggleNumbers"), &ImagesGalleryView::toggleImageNumbersVisible},
        {FindFrame, GalleryArtwork::MAGNIFYING_GLASS, QStringLiteral("Find Frame"),
         QStringLiteral("findFrame"), &ImagesGalleryView::presentFindThumbAlertConfirmation},
    };
    // Five equal spacers share the room the four buttons leave.
    row->addStretch(1);
    for (const Button& b : buttons) {
        auto* button = new QToolButton(secondaryToolbar_);
        button->setObjectName(b.objectName);
        // secondaryButton() finds a button by this property, and updateSecondaryToolbar() draws
        // the icon named by the next one. No icon is set here, so the buttons stay blank until
        // that method has run.
        button->setProperty("tag", int(b.tag));
        button->setProperty("imageName", b.image);
        button->setAccessibleName(b.name);
        button->setToolTip(b.name);
        button->setAutoRaise(true);
        // Reached with the Tab key, while a click leaves the keyboard focus where it was.
        button->setFocusPolicy(Qt::TabFocus);
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        // The member pointer is copied into the lambda, since the array it comes from ends with
        // this method.
        connect(button, &QToolButton::clicked, this, [this, action = b.action] { (this->*action)(); });
        row->addWidget(button, 0, Qt::AlignVCenter);
        row->addStretch(1);
    }
}

QToolButton* ImagesGalleryView::secondaryButton(SecondaryButton tag) const {
    for (QToolButton* button : secondaryToolbar_->findChildren<QToolButton*>())
        if (button->property("tag").toInt() == int(tag))
            return button;
    // Not reached for the four tags of the enum, each of which has a button once setup() has run;
    // callers use the result without a test.
    return nullptr;
}

int ImagesGalleryView::secondaryBarHeight() const {
    return Screen::isLandscape(Screen::mainScreen()->interfaceOrientation()) ? SECONDARY_BAR_HEIGHT_COMPACT
                                                                             : SECONDARY_BAR_HEIGHT;
}

double ImagesGalleryView::maxTableScroll() const {
    return grid_->maxContentOffset();
}

void ImagesGalleryView::updateSecondaryToolbar() {
    const int h = secondaryBarHeight();
    QToolButton* numbers = secondaryButton(ToggleNumbers);
    // Changed before the loop below, which draws each button from its imageName.
    numbers->setProperty("imageName",
                         showThumbNumbers_ ? GalleryArtwork::NUMERAL_ONE_SLASH : GalleryArtwork::NUMERAL_ONE);
    numbers->setAccessibleName(showThumbNumbers_ ? QStringLiteral("Hide Frame Numbers")
                                                 : QStringLiteral("Show Frame Numbers"));
    for (QToolButton* button : secondaryToolbar_->findChildren<QToolButton*>()) {
        // A bar of 44 gives buttons of 53 x 26 and the compact one of 30 gives 36 x 18. The icon
        // is a square of the button's height, centred in the wider button.
        const QSize size(int(std::lround(h * 1.2)), int(std::lround(h * 0.6)));
        button->setFixedSize(size);
        button->setIconSize(size);
        button->setIcon(secondaryIcon(button->property("imageName").toString(), size.height()));
    }
    secondaryButton(GoToBeginning)->setEnabled(grid_->contentOffset() != 0.0);
    // The end allows one point of slack, since the scroll range is a computed fraction that the
    // offset may miss slightly. When offset and maximum are both 0, both buttons are off.
    secondaryButton(GoToEnd)->setEnabled(std::abs(grid_->contentOffset() - maxTableScroll()) > 1.0);
    // The bar's height depends on the orientation, so its place and the grid's are set again here.
    // This must not become updateThumbsViews(), which calls this method.
    layoutSubviews();
}

void ImagesGalleryView::goToBeginning() {
    // Set before the scroll begins, so that the thumbnail loader can tell it from a user's from
    // the first step on; scrollViewDidEndScrollingAnimation() clears it.
    grid_->setTag(SnapshotThumbLoaderForTable::PROGRAM_SCROLL_TAG);
    grid_->setContentOffset(0, true);
    trackGallery(QStringLiteral("Seek Beginning Thumbs"));
}

void ImagesGalleryView::goToEnd() {
    grid_->setTag(SnapshotThumbLoaderForTable::PROGRAM_SCROLL_TAG);
    grid_->setContentOffset(maxTableScroll(), true);
    trackGallery(QStringLiteral("Seek End Thumbs"));
}

void ImagesGalleryView::toggleImageNumbersVisible() {
    showThumbNumbers_ = !showThumbNumbers_;
    // Numbers are switched on each cell as the grid asks for it, so showing or hiding them takes a
    // reload, which also changes the button's icon and name.
    updateThumbsViews();
    if (showThumbNumbers_)
        trackGallery(QStringLiteral("Show Thumbs Numbers"));
}

// --- finding a frame ----------------------------------------------------------------------------

QValidator::State FrameNumberValidator::validate(QString& input, int&) const {
    // There is no intermediate state, as every beginning of a valid number is valid itself. An
    // empty field is acceptable too; findThumbEntered() ignores it.
    if (input.size() > MAX_DIGITS || ImagesGalleryView::isInvalidInt(input))
        return Invalid;
    return Acceptable;
}

bool ImagesGalleryView::isInvalidInt(const QString& text) {
    // QChar::isDigit() accepts the decimal digits of all scripts, while a sign, a space or a
    // decimal point makes the text invalid. An empty text passes.
    for (const QChar c : text)
        if (!c.isDigit())
            return true;
    return false;
}

void ImagesGalleryView::presentFindThumbAlertConfirmation() {
    // Serves the message only; findThumbEntered() compares with the count at the time of "Go", in
    // case the list changes while the alert is open.
    const int n = tracker_.count();
    if (n == 0) {
        // Said the other way round before: there is nothing to find.
        GlobalFunctions::sendUserAlertWithTitle(QStringLiteral("No Frames"),
                                                QStringLiteral("Ahem, there are no frames to find"));
        return;
    }
    auto* alert = new AlertController(QStringLiteral("Find Frame"),
                                      QStringLiteral("Enter number between 1 and %1").arg(n));
    alert->setObjectName(QStringLiteral("findFrameAlert"));
    QLineEdit* field = alert->addTextField([](QLineEdit* edit) {
        edit->setAlignment(Qt::AlignCenter);
        edit->setInputMethodHints(Qt::ImhDigitsOnly);
        edit->setValidator(new FrameNumberValidator(edit));
        edit->setAccessibleName(QStringLiteral("Frame Number"));
    });
    // Field and gallery can each be gone by the time "Go" runs, so both are watched and tested
    // there.
    QPointer<QLineEdit> typed(field);
    QPointer<ImagesGalleryView> self(this);
    alert->addAction({QStringLiteral("Cancel"), AlertAction::Style::Cancel, {}});
    alert->addAction({QStringLiteral("Go"), AlertAction::Style::Default, [self, typed] {
                          if (self && typed)
                              self->findThumbEntered(typed->text());
                      }});
    alert->show(this);
}

void ImagesGalleryView::findThumbEntered(const QString& text) {
    if (text.isEmpty())
        return;
    if (isInvalidInt(text)) {
        showToast(QStringLiteral("Invalid Input"), 2.0);
        return;
    }
    // Digits of any script count; their values make the number.
    qint64 m = 0;
    for (const QChar c : text) {
        // "042" goes through 0 and 4 to 42; leading zeros do no harm.
        m = m * 10 + c.digitValue();
        // Stops once the number is beyond any possible frame, which keeps a long text from
        // overflowing the 64 bits. The validator limits typed text, but this method can be called
        // with any string.
        if (m > std::numeric_limits<int>::max())
            break;
    }
    // People count from 1 and the grid from 0, so frame 42 is index 41. Zero is out of range.
    if (m >= 1 && m <= tracker_.count())
        goToThumb(int(m - 1));
    else
        showToast(QStringLiteral("%1 is out of range").arg(m), 2.0);
}

void ImagesGalleryView::goToThumb(int index) {
    // Written before the scroll starts, as flashFoundThumb() reads the frame and the time from it
    // when the scroll ends.
    findThumbTracker_ = {{QStringLiteral("date"), Clock::shared()->now()}, {QStringLiteral("thumb"), index}};
    const int row = index / thumbsPerRow();
    const double rowTop = (thumbSide() + thumbSpacing()) * row;
    // With 4 a row, side 100 and spacing 4, index 41 is in row 10, whose top is at 1040. If the
    // grid scrolls no further than 900, the target is 900 and the row appears below the top edge.
    const double target = maxTableScroll() > rowTop ? rowTop : maxTableScroll();
    if (std::abs(grid_->contentOffset() - target) > 0.1) {
        grid_->setTag(SnapshotThumbLoaderForTable::PROGRAM_SCROLL_TAG);
        grid_->setContentOffset(target, true);
    } else {
        // Already in place: no scroll will run and so none will end, which is what would otherwise
        // start the flash.
        flashFoundThumb();
    }
    trackGallery(QStringLiteral("Seek Specific Thumb"));
}

void ImagesGalleryView::flashFoundThumb() {
    if (findThumbTracker_.isEmpty())
        return;
    // The entry stays after a flash, and the end of any animated scroll leads here, so it is the
    // age that keeps a later jump from flashing an old find. A scroll taking 2 seconds or more
    // ends without a flash.
    const double age = Clock::shared()->now() - findThumbTracker_.value(QStringLiteral("date")).toDouble();
    if (age >= FIND_FLASH_WINDOW_SECONDS)
        return;
    // There may be no cell for the frame, for instance when it has been scrolled out of sight;
    // then nothing flashes.
    if (auto* thumb = static_cast<ThumbView*>(
            grid_->cellForItemAtIndex(findThumbTracker_.value(QStringLiteral("thumb")).toInt())))
        thumb->flash();
}
