// The camera screen's toolbar forms (idle, timer, listening) and its central banner.

#include "capture/camera/AVCameraView.h"

#include "capture/camera/AVCameraControls.h"
#include "capture/camera/CameraCaptureButtonCircle.h"
#include "capture/camera/CameraSymbols.h"
#include "capture/guides/GuideArtwork.h"
#include "core/global/GlobalFunctions.h"
#include "core/widgets/FauxBarButtonItem.h"
#include "core/widgets/ImageUtility.h"
#include "core/widgets/PicsViewControlAndInfo.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Symbols.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <typeinfo>

namespace {

// Stored on the shutter button as its "tag" property and compared in the search for the centre
// item. A widget without the property reads as 0, so it cannot match.
constexpr int SHUTTER_TAG = 2;
constexpr double STOP_SYMBOL_POINTS = 72;
constexpr int BANNER_HEIGHT = 80;
constexpr int BANNER_FONT_PIXELS = 20;
// The last size tried. A text that overflows even at 9 pixels keeps this size.
constexpr int BANNER_MIN_FONT_PIXELS = 9;

// The big stop button of the timer and listening toolbars: the stop image at its full size.
class StopSymbolButton : public FauxBarButtonItem {
  public:
    StopSymbolButton() {
        // The fixed size and the image are settled once here; painting only scales the image into
        // the widget. No parent is given, so the bar item that takes the button has to place it.
        setFixedSize(int(STOP_SYMBOL_POINTS), int(STOP_SYMBOL_POINTS));
        image_ = Symbols::tinted(AVCameraView::makeStopSymbolToolbarIcon(), Qt::white);
    }
    QSize sizeHint() const override { return {int(STOP_SYMBOL_POINTS), int(STOP_SYMBOL_POINTS)}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // While the button is down, 0.5 replaces its own alpha and is not multiplied with it.
        p.setOpacity(isDown() ? 0.5 : alpha());
        p.drawImage(QRectF(0, 0, width(), height()), image_);
    }

  private:
    QImage image_;
};

// Lowers the font until the text fits the label's width in at most two lines.
void fitBannerText(QLabel* label) {
    // The search starts at 20 pixels on each call and not at the label's present size, so a
    // shorter message or a wider label gets large type again.
    QFont font = label->font();
    // Kept at 1 or more, so that the document always has a positive width to wrap at, even for a
    // label without a size.
    const double width = std::max(1, label->width());
    for (int size = BANNER_FONT_PIXELS; size >= BANNER_MIN_FONT_PIXELS; --size) {
        font.setPixelSize(size);
        QTextDocument doc;
        doc.setDefaultFont(font);
        doc.setDocumentMargin(0);
        doc.setHtml(label->text());
        doc.setTextWidth(width);
        // Laid out first: before that every block counts as one line.
        const double ideal = doc.idealWidth();
        // The line count alone is not enough: one long word that cannot wrap counts as a single
        // line and still sticks out. The ideal width tested below catches it, with half a pixel
        // allowed for rounding.
        int lines = 0;
        for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
            lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
        if (lines <= 2 && ideal <= width + 0.5)
            break;
    }
    label->setFont(font);
}

// Runs a callback whenever the watched widget changes size.
class ResizeFollower : public QObject {
  public:
    // The follower belongs to the owner and not to the watched widget. When the owner is deleted,
    // Qt drops the filter with it, so the callback must stay valid only as long as the owner
    // lives.
    ResizeFollower(QWidget* watched, std::function<void()> onResize, QObject* owner)
        : QObject(owner), onResize_(std::move(onResize)) {
        watched->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            onResize_();
        // The event is only observed; returning false lets the watched widget handle its resize as
        // usual.
        return false;
    }

  private:
    std::function<void()> onResize_;
};

} // namespace

// ---- Toolbar

QObject* AVCameraView::newToolbarItemsOwner() {
    // Each toolbar form parents its own items to one such object, so deleting the owner deletes
    // them together. The list lets showToolbarItems find the owners of earlier forms; the camera
    // as parent takes whatever is left.
    auto* owner = new QObject(this);
    toolbarItemsOwners_.append(owner);
    return owner;
}

// Builds the idle form: back, sound trigger, shutter, timer and guides, with a flexible space
// between neighbours. That makes nine items with the shutter at index 4. The timer and listening
// forms start from the same list. Sound trigger, timer and shutter are reused between calls, while
// back and guides are made anew.
QList<BarButtonItem*> AVCameraView::getDefaultToolBarItems() {
    CameraSymbols::registerAll();
    auto makeButton = [this](const QString& image, const QString& name, const QString& accessibleName,
                             void (AVCameraView::*action)()) {
        // Made inside the toolbar, hidden until the bar lays it out: a widget shown before it has a
        // parent is a window of its own for a moment.
        auto* button = new FauxBarButtonItem(QRect(), fauxToolbarInternal());
        button->setImageName(image);
        button->setObjectName(name);
        button->setAccessibleName(accessibleName);
        connect(button, &QAbstractButton::clicked, this, [this, action] { (this->*action)(); });
        return button;
    };
    // These items have the camera as their parent and not a form's owner, so the clean-up in
    // showToolbarItems leaves them alone and later forms can use them again.
    if (!soundTriggerToolBarButton_ || !startTimerToolBarButton_) {
        soundTriggerToolBarButton_ =
            makeButton(QStringLiteral("soundwave.png"), QStringLiteral("soundTrigger"),
                       QStringLiteral("Listen for Sound"), &AVCameraView::activateSoundTriggerMode);
        soundTriggerToolBarItem_ = new BarButtonItem(soundTriggerToolBarButton_, this);
        startTimerToolBarButton_ =
            makeButton(QStringLiteral("clock"), QStringLiteral("startTimer"), QStringLiteral("Timer"),
                       &AVCameraView::presentTimerActionSheet);
        startTimerToolBarItem_ = new BarButtonItem(startTimerToolBarButton_, this);
    }
    if (!shutterToolBarItem_) {
        // The tag is what disableBarButtonButtonItemsAndReturnIndexOfCenterButton looks for;
        // without it no stop button would take the shutter's place.
        shutterButton_->setProperty("tag", SHUTTER_TAG);
        shutterToolBarItem_ = new BarButtonItem(shutterButton_, this);
    }

    QObject* owner = newToolbarItemsOwner();
    // From here the member means the new back button, though the bar still shows the previous form
    // until showToolbarItems runs.
    exitFromScreenToolBarButton_ = makeButton(QStringLiteral("chevron.left"), QStringLiteral("cameraBack"),
                                              QStringLiteral("Back"), &AVCameraView::exitOutOfScreen);
    FauxBarButtonItem* overlay =
        makeButton(QStringLiteral("scope"), QStringLiteral("overlayGuide"), QStringLiteral("Guides"),
                   &AVCameraView::requestTargetOverlayView);

    QList<BarButtonItem*> items;
    items << new BarButtonItem(exitFromScreenToolBarButton_, owner) << BarButtonItem::flexibleSpace(owner)
          << soundTriggerToolBarItem_ << BarButtonItem::flexibleSpace(owner) << shutterToolBarItem_
          << BarButtonItem::flexibleSpace(owner) << startTimerToolBarItem_
          << BarButtonItem::flexibleSpace(owner) << new BarButtonItem(overlay, owner);

    // A timer or listening toolbar left them hidden and disabled; the bar shows them again when it
    // lays them out.
    for (BarButtonItem* item : {soundTriggerToolBarItem_, startTimerToolBarItem_})
        item->setEnabled(true);
    // Item and button carry separate enabled flags, and the disabling step clears both, so both
    // are set again.
    for (FauxBarButtonItem* button : {soundTriggerToolBarButton_.data(), startTimerToolBarButton_.data()})
        button->setEnabled(true);
    // The new back button starts with an unturned picture, so the current angle is applied before
    // the list is handed out.
    updateRotationForToolBarItems();
    return items;
}

// Puts a form on the bar. The order matters: the bar lays the items out and shows them, then the
// disabled ones are hidden again, and only then are the owners of forms no longer in use released.
void AVCameraView::showToolbarItems(const QList<BarButtonItem*>& items) {
    fauxToolbarInternal()->setItems(items, true);
    // The bar shows every widget it lays out; the disabled ones of this form stay hidden.
    for (BarButtonItem* item : items)
        if (!item->isEnabled() && item->customView())
            item->customView()->hide();
    // The items of earlier forms go, later: the tap that asked for this form may still run in one.
    QList<QPointer<QObject>> kept;
    for (const QPointer<QObject>& owner : std::as_const(toolbarItemsOwners_)) {
        // An owner that has already been deleted reads as null and simply drops out of the list.
        if (!owner)
            continue;
        // One item of the new form is enough to keep its owner. A listening form keeps two: the
        // owner of the back and guides items, and the owner of the stop item. The next idle form
        // matches neither, so both are released.
        const bool shown = std::any_of(items.begin(), items.end(),
                                       [&owner](BarButtonItem* item) { return item->parent() == owner; });
        if (shown)
            kept.append(owner);
        else
            owner->deleteLater();
    }
    toolbarItemsOwners_ = kept;
}

void AVCameraView::makeInitialToolBar() {
    fauxToolbarInternal()->setBarTintColor(Qt::black);
    showToolbarItems(getDefaultToolBarItems());
    fauxToolbarContainer()->raise();
}

// Switches off the plain buttons of a form and returns the index of the shutter, 4 for the default
// list, or -1 if no item carries the tag. The items stay in the list, so the index remains valid
// for the caller.
int AVCameraView::disableBarButtonButtonItemsAndReturnIndexOfCenterButton(
    const QList<BarButtonItem*>& items) {
    int center = -1;
    for (int i = 0; i < items.size(); ++i) {
        QWidget* view = items.at(i)->customView();
        if (!view)
            continue;
        // An exact type match: a subclass such as StopSymbolButton is left enabled and visible.
        if (typeid(*view) == typeid(FauxBarButtonItem)) {
            // The item's flag must be cleared too, because showToolbarItems reads it to hide the
            // widget again after the bar has shown it.
            items.at(i)->setEnabled(false);
            view->setEnabled(false);
            view->setHidden(true);
        }
        // The first tagged item wins; later ones do not change the result.
        if (center < 0 && view->property("tag").toInt() == SHUTTER_TAG)
            center = i;
    }
    return center;
}

// Swaps the item at the index for a stop button and shows the result. The list is a copy, so the
// caller's own list keeps the shutter. With an index outside the list, such as -1, the items are
// shown unchanged.
void AVCameraView::insertStopAndSetBarButtonItemsWithStopIndex(int index, QList<BarButtonItem*> items,
                                                               const std::function<void()>& withStopAction) {
    if (index >= 0 && index < items.size()) {
        auto* stop = new StopSymbolButton();
        stop->setObjectName(QStringLiteral("stop"));
        stop->setAccessibleName(QStringLiteral("Stop"));
        // The action is copied into the connection, since the referenced argument may be gone by
        // the time of the tap.
        connect(stop, &QAbstractButton::clicked, this, [withStopAction] { withStopAction(); });
        // The stop item gets an owner of its own, which is released once a form without it is
        // shown. The shutter item merely leaves the list; its parent is the camera, so it survives
        // for the next idle form.
        items[index] = new BarButtonItem(stop, newToolbarItemsOwner());
    }
    showToolbarItems(items);
}

void AVCameraView::makeTimerToolbar() {
    // The default list comes first because building it enables the kept buttons; the next step
    // then disables them. In the opposite order they would stay usable during the shoot.
    QList<BarButtonItem*> items = getDefaultToolBarItems();
    const int index = disableBarButtonButtonItemsAndReturnIndexOfCenterButton(items);
    insertStopAndSetBarButtonItemsWithStopIndex(index, items,
                                                [this] { manuallyEndTimedPhotoSessionByTappingStop(); });
}

void AVCameraView::makeListeningToolbar() {
    QList<BarButtonItem*> items = getDefaultToolBarItems();
    const int index = disableBarButtonButtonItemsAndReturnIndexOfCenterButton(items);
    insertStopAndSetBarButtonItemsWithStopIndex(index, items, [this] { stopListening(); });
}

QImage AVCameraView::makeStopSymbolToolbarIcon() {
    // Registered here as well, so the icon does not depend on a toolbar having been built before.
    CameraSymbols::registerAll();
    return ImageUtility::systemImageNamed(QStringLiteral("stop.circle"), STOP_SYMBOL_POINTS, QFont::Light);
}

// Applies the shooting orientation to the back, sound trigger and timer pictures. Buttons not made
// yet are skipped, so it can run before the first toolbar exists. Each picture is derived from the
// plain symbol name, so repeated calls do not add up their angles.
void AVCameraView::updateRotationForToolBarItems() {
    const int orientation = currentShootingOrientation();
    const double angle = orientation == 1 ? 0 : getStandardRotationAngleForCurrentShootingOrientation();
    // Widgets do not turn: each button shows its picture turned instead.
    if (exitFromScreenToolBarButton_)
        exitFromScreenToolBarButton_->setImageName(
            GuideArtwork::turnedImage(QStringLiteral("chevron.left"), angle));
    if (soundTriggerToolBarButton_)
        soundTriggerToolBarButton_->setImageName(
            GuideArtwork::turnedImage(QStringLiteral("soundwave.png"), angle));
    if (startTimerToolBarButton_)
        startTimerToolBarButton_->setImageName(GuideArtwork::turnedImage(QStringLiteral("clock"), angle));
}

// ---- Central banner

QWidget* AVCameraView::importantInfoBannerDisplay() {
    // Built on first use and then reused. After killImportantInfoBanner the pointer is null, and
    // the next call builds a new one.
    if (importantInfoCentralBanner_)
        return importantInfoCentralBanner_;
    QWidget* container = cameraControls_->uiElementsContainer();
    auto* banner = new FilledView(QColor::fromRgbF(0, 0, 0, 0.6f), container);
    banner->setObjectName(QStringLiteral("importantInfoCentralBanner"));
    // Taps pass through the banner to the controls beneath it.
    banner->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* label = new QLabel(banner);
    label->setObjectName(QStringLiteral("importantInfoCentralBannerLabel"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::RichText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    QFont font = label->font();
    font.setPixelSize(BANNER_FONT_PIXELS);
    label->setFont(font);

    // Both pointers must be set before the placing, which returns at once when either is null.
    importantInfoCentralBanner_ = banner;
    importantInfoCentralBannerLabel_ = label;
    placeImportantInfoBanner();
    // The elements' box changes with layout and turns; the banner keeps its place in it.
    new ResizeFollower(
        container, [this] { placeImportantInfoBanner(); }, banner);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    banner->show();
    banner->raise();
    return banner;
}

void AVCameraView::placeImportantInfoBanner() {
    if (!importantInfoCentralBanner_ || !importantInfoCentralBannerLabel_)
        return;
    // As wide as the elements, its centre 10 points above theirs; the text 3 points above its own.
    const QWidget* container = importantInfoCentralBanner_->parentWidget();
    // In a 400 by 600 container the banner gets y = 300 - 10 - 40 = 250 and a height of 80, so its
    // centre is at 290. The label is 380 wide, with 10 free on either side.
    const int w = container->width();
    importantInfoCentralBanner_->setGeometry(0, container->height() / 2 - 10 - BANNER_HEIGHT / 2, w,
                                             BANNER_HEIGHT);
    // Compared before setGeometry changes the width. The label's height is constant, so only a new
    // width calls for another font search.
    const bool resized = importantInfoCentralBannerLabel_->width() != w - 20;
    importantInfoCentralBannerLabel_->setGeometry(10, -3, w - 20, BANNER_HEIGHT);
    if (resized && !importantInfoCentralBannerLabel_->text().isEmpty())
        fitBannerText(importantInfoCentralBannerLabel_);
}

void AVCameraView::setImportantInfoBannerMessage(const QString& text) {
    importantInfoBannerDisplay();
    QLabel* label = importantInfoCentralBannerLabel_;
    // A repeated message is neither announced nor fitted again. The plain text is kept in a
    // property because the label's own text is HTML. The second test lets an empty message through
    // on a new label, where the unset property also reads as empty.
    if (label->property("message").toString() == text && !label->text().isEmpty())
        return;
    label->setProperty("message", text);
    // Centred lines at 1.3 times their height.
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    label->setText(QStringLiteral("<p align=\"center\" style=\"line-height:130%\">%1</p>").arg(html));
    label->setAccessibleName(text);
    Accessibility::announce(label, text);
    // Comes after setText, since the fit measures the label's current HTML.
    fitBannerText(label);
}

void AVCameraView::killImportantInfoBanner() {
    // Deleted at once, together with its children: the label and the resize follower, so no later
    // resize reaches a banner that is gone.
    if (importantInfoCentralBanner_)
        delete importantInfoCentralBanner_.data();
    importantInfoCentralBanner_ = nullptr;
    importantInfoCentralBannerLabel_ = nullptr;
}
