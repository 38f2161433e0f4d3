// The summary card: its two faces, loading a project, turning, and the blurred backdrop.
#include "projects/summary/ProjSummaryImage.h"

#include "capture/engine/CaptureSessionManager.h"
#include "core/analytics/Tracker.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/global/DeviceProfile.h"
#include "core/widgets/SeedHeadArtwork.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/imaging/ImageOps.h"
#include "platform/ui/Accessibility.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBrowser>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const char* const kLog = "summary";
// Stands for the frame parts of the backdrop identity of a project without frames.
const QString kNoFrameIdentity = QStringLiteral("-no-frames-");

// One pass of a box blur of half-width r along rows (or columns), edges repeated.
void boxBlurPass(const QImage& from, QImage& to, int r, bool horizontal) {
    const int w = from.width();
    const int h = from.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    const int window = 2 * r + 1;
    // Each row or column is first copied into this buffer, so the sums below work alike for both
    // directions.
    std::vector<QRgb> line(static_cast<size_t>(length));
    for (int l = 0; l < lines; ++l) {
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = horizontal ? reinterpret_cast<const QRgb*>(from.constScanLine(l))[i]
                                         : reinterpret_cast<const QRgb*>(from.constScanLine(i))[l];
        // Positions beyond either end read the end pixel. The window therefore stays full at the
        // edges and dividing by its size remains right there; counting missing pixels as zero
        // would darken the borders.
        const auto at = [&](int i) { return line[size_t(std::clamp(i, 0, length - 1))]; };
        // A running sum: the first window is added up in full, and each step then adds the pixel
        // that enters and subtracts the one that leaves, so the cost per pixel doesn't grow with
        // r. With r = 1 a channel of 10, 20, 30 has the window sums 40, 60, 80 and gives 13, 20,
        // 26.
        int sa = 0, sr = 0, sg = 0, sb = 0;
        for (int i = -r; i <= r; ++i) {
            const QRgb c = at(i);
            sa += qAlpha(c), sr += qRed(c), sg += qGreen(c), sb += qBlue(c);
        }
        for (int i = 0; i < length; ++i) {
            // In premultiplied pixels a colour is at most its alpha. The sums keep that order and
            // all four are rounded down alike, so the result is a valid premultiplied pixel too.
            const QRgb out = qRgba(sr / window, sg / window, sb / window, sa / window);
            if (horizontal)
                reinterpret_cast<QRgb*>(to.scanLine(l))[i] = out;
            else
                reinterpret_cast<QRgb*>(to.scanLine(i))[l] = out;
            const QRgb in = at(i + r + 1);
            const QRgb gone = at(i - r);
            sa += qAlpha(in) - qAlpha(gone), sr += qRed(in) - qRed(gone);
            sg += qGreen(in) - qGreen(gone), sb += qBlue(in) - qBlue(gone);
        }
    }
}

// A Gaussian blur of standard deviation sigma (pixels), as three box blurs, over the picture's
// own extent.
QImage gaussianBlurred(const QImage& picture, double sigma) {
    if (picture.isNull())
        return {};
    // Premultiplied colours can be averaged channel by channel without transparent pixels tinting
    // their neighbours. The converted image may still share its pixels with the caller's;
    // scanLine() detaches it before the first write, so the caller's picture stays as it was.
    QImage a = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage b(a.size(), a.format());
    // Three boxes of width w give the variance 3 (w^2 - 1) / 12 = sigma^2.
    const int r = std::max(1, int(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
    // For sigma = 10 the formula gives w = 20.02 and r = 9.51, rounded to 10: the real window is
    // 21 and the variance 110 rather than 100. Each round blurs the rows from a into b and the
    // columns back into a, so the result ends in a.
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(a, b, r, true);
        boxBlurPass(b, a, r, false);
    }
    return a;
}

} // namespace

// --- AspectFillImageView ------------------------------------------------------------------------

AspectFillImageView::AspectFillImageView(QWidget* parent) : QWidget(parent) {
    // Mouse events pass to what lies beneath, so a click on a picture counts as a click on the
    // card.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AspectFillImageView::setImage(const QImage& image) {
    image_ = image;
    update();
}

void AspectFillImageView::setOpacity(double opacity) {
    opacity_ = opacity;
    update();
}

void AspectFillImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull() || width() <= 0 || height() <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(opacity_);
    // The target is the whole widget, and the computed rectangle selects the part of the picture
    // to draw: a picture of other proportions is cropped, not stretched.
    p.drawImage(rect(), image_, ImageOps::centredAspectFill(image_.size(), size()));
}

// --- the card -----------------------------------------------------------------------------------

ProjSummaryImage::ProjSummaryImage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mainThumbnail"));
}

ProjSummaryImage::~ProjSummaryImage() = default;

void ProjSummaryImage::setup() {
    // Makes the call repeatable: the screen calls setup(), and so does each setCurrentProject().
    if (imageViewContainer_ != nullptr)
        return;
    setAutoFillBackground(true);

    infoView_ = new QWidget(this);
    infoView_->setObjectName(QStringLiteral("infoView"));
    infoView_->setAutoFillBackground(true);
    QPalette black = infoView_->palette();
    black.setColor(QPalette::Window, Qt::black);
    infoView_->setPalette(black);
    // Made before infoText_ and therefore painted beneath it. At opacity 0.5 over the black face a
    // white pixel of 255 comes out near 128, which keeps the white text readable.
    imageView2_ = new AspectFillImageView(infoView_);
    imageView2_->setObjectName(QStringLiteral("backsideImage"));
    imageView2_->setOpacity(0.5);

    infoText_ = new QTextBrowser(infoView_);
    infoText_->setObjectName(QStringLiteral("infoText"));
    infoText_->setAccessibleName(QStringLiteral("Project Specs"));
    infoText_->setFrameShape(QFrame::NoFrame);
    infoText_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    infoText_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    infoText_->setTextInteractionFlags(Qt::NoTextInteraction);
    infoText_->setOpenLinks(false);
    infoText_->viewport()->setAutoFillBackground(false);
    infoText_->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; color: white; }"));
    infoText_->document()->setDocumentMargin(0);
    // The mouse events of a scroll area arrive at its viewport, not at the widget itself, so the
    // filter has to sit there.
    infoText_->viewport()->installEventFilter(this);

    imageViewContainer_ = new QWidget(this);
    imageViewContainer_->setObjectName(QStringLiteral("imageViewContainer"));
    imageView_ = new AspectFillImageView(imageViewContainer_);
    imageView_->setObjectName(QStringLiteral("frontImage"));
    // The front face lies over the back; the back is hidden while it does, so that assistive
    // technology reads the face that shows.
    imageViewContainer_->raise();
    infoView_->hide();
    layoutFaces();
    // The card turns by Return, space or the bus's toggle as by a tap; it says which face shows.
    Accessibility::Control card;
    card.role = Accessibility::Role::ToggleButton;
    card.name = [] { return QStringLiteral("Project Specs"); };
    // Checked stands for the specs side; toggleBetweenImageAndInfo() announces the change.
    card.checked = [this] { return !showsFront(); };
    card.press = [this] { toggleBetweenImageAndInfo(); };
    Accessibility::makeControl(this, std::move(card));
    Accessibility::hide(imageView_);
    Accessibility::hide(imageView2_);
}

void ProjSummaryImage::setInfoTextBottomConstant(double constant) {
    infoTextBottom_ = constant;
    layoutFaces();
}

void ProjSummaryImage::setInfoTextTopInset(int inset) {
    infoTextTopInset_ = inset;
    layoutFaces();
}

bool ProjSummaryImage::usesLargeScreenLayout() {
    // The tablet layout goes with a screen whose short side is a tablet's.
    return DeviceProfile::current().shortSidePoints() >= 700;
}

void ProjSummaryImage::layoutFaces() {
    // The inset setters and resizeEvent() may run before setup(). Their values are kept and take
    // effect when setup() calls this method.
    if (imageViewContainer_ == nullptr)
        return;
    const QRect all = rect();
    imageViewContainer_->setGeometry(all);
    imageView_->setGeometry(imageViewContainer_->rect());
    infoView_->setGeometry(all);
    imageView2_->setGeometry(infoView_->rect());
    const int left = usesLargeScreenLayout() ? 20 : 5;
    const int right = usesLargeScreenLayout() ? 22 : 7;
    const int top = infoTextTopInset_ + left;
    // The constant is negative, measured upwards from the card's bottom: -109.5 becomes a margin
    // of 110. With the small layout, a card of 375 by 800 and a top inset of 64, the text starts
    // at x 5 and y 69 and is 363 wide and 621 high.
    const int bottom = int(std::lround(-infoTextBottom_));
    infoText_->setGeometry(left, top, std::max(0, width() - left - right),
                           std::max(0, height() - top - bottom));
}

void ProjSummaryImage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutFaces();
}

void ProjSummaryImage::changeEvent(QEvent* event) {
    // The palette that setCurrentProject() sets on the card can arrive here too, possibly before a
    // page has been built, hence the test of htmlBuilt_.
    QWidget::changeEvent(event);
    // A change of the light or dark look loads the page again; it is not built anew.
    if (event->type() == QEvent::PaletteChange && infoText_ != nullptr && htmlBuilt_)
        doTraitCollectionChange();
}

void ProjSummaryImage::prepareToMakeVisible() {
    if (imageView_ != nullptr)
        imageView_->setImage({});
}

QImage ProjSummaryImage::frontPicture() const {
    return imageView_ != nullptr ? imageView_->image() : QImage();
}

QImage ProjSummaryImage::backsidePicture() const {
    return imageView2_ != nullptr ? imageView2_->image() : QImage();
}

bool ProjSummaryImage::showsFront() const {
    // isHidden() tells whether this face itself was hidden. isVisible() would also be false while
    // the card's screen is not showing, and the front would then pass for the back.
    return imageViewContainer_ != nullptr && !imageViewContainer_->isHidden();
}

void ProjSummaryImage::setCurrentProject(Project* project) {
    setup();
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    currentProject_ = project;

    Model* model = Model::sharedModel();
    Snapshot* latest = nullptr;
    QImage front;
    // latest stays null both without a project and for a project without frames, and either case
    // gets the drawn placeholder. A latest frame implies a project, which the calls on project
    // below rely on.
    if (project != nullptr && model->getTotalNumberOfSnapshotsForProject(project) != 0)
        latest = model->getMostRecentSnapshotForProject(project);
    if (latest != nullptr) {
        if (latest->needsPreviewImageGeneration()) {
            // Made now, whatever the battery: the card needs it on screen.
            if (std::optional<Error> error = project->createPreviewImagesForSnapshot(latest, true))
                fdWarn(kLog, QStringLiteral("no preview for the latest frame of \"%1\": %2")
                                 .arg(project->name(), error->description));
        }
        front = Snapshot::getUIImageForSnapshot(latest, SnapshotImageKindRetinaPreview);
    } else {
        front = SeedHeadArtwork::noFramesPicture(QSize(1170, 1170));
    }
    imageView_->setImage(front);

    const QString projectPart = project != nullptr ? project->objectID().URIRepresentation() : QString();
    // Names the picture that the backdrop is blurred from. Orientation belongs to it, so the same
    // frame turned counts as a new picture: project P with frame F at orientation 3 gives PF3. P
    // without frames gives P-no-frames--no-frames-.
    const QString identity = latest != nullptr ? projectPart + latest->objectID().URIRepresentation() +
                                                     QString::number(latest->imageOrientation())
                                               : projectPart + kNoFrameIdentity + kNoFrameIdentity;
    // An equal identity keeps the blurred picture and makes generateBacksideImage() return at
    // once. A new one drops the old backdrop here, so it can't show behind the new project's specs
    // while the blur is being made.
    updateBacksideImage_ = identity != storedSnapshotHash_;
    if (updateBacksideImage_) {
        storedSnapshotHash_ = identity;
        imageView2_->setImage({});
    }

    // The old page describes the previous load, so it is emptied now; the callback below fills it
    // again.
    htmlString_.clear();
    htmlBuilt_ = false;
    infoText_->setHtml(QString());

    // The page shows the shooting resolution of the project's own camera: it is built once the
    // capture engine has switched to it.
    const std::uint64_t generation = ++loadGeneration_;
    // If A is loaded as number 4 and B as number 5 before A's camera switch reports back, A's
    // callback finds 5 and does nothing. The hop to Dispatch::main keeps the widget work on the
    // main thread, whichever thread the callback comes on.
    QPointer<ProjSummaryImage> self(this);
    const bool frontCamera = project != nullptr && project->usesFrontCamera();
    CaptureSessionManager::sharedCaptureSession()->setUsesFrontCamera(frontCamera, [self, generation] {
        Dispatch::main([self, generation] {
            if (self && self->loadGeneration_ == generation)
                self->refreshOrLoadInfoHTML();
        });
    });
    // Changes the stacking but not which face is hidden, so a card turned to its specs stays
    // turned when a project is loaded.
    infoView_->lower();
}

void ProjSummaryImage::generateBacksideImage() {
    if (!updateBacksideImage_ || imageView_ == nullptr)
        return;
    // Picture and identity are taken before the work is handed over, so the worker touches no
    // widget. QImage shares its pixels, which makes this copy cheap. The identity comes back with
    // the result, to be compared with the one then current.
    const QImage picture = imageView_->image();
    const QString identity = storedSnapshotHash_;
    QPointer<ProjSummaryImage> self(this);
    Dispatch::global([self, picture, identity] {
        QImage blurred = gaussianBlurred(picture, BLUR_RADIUS);
        Dispatch::main([self, identity, blurred = std::move(blurred)] {
            // A newer latest frame's backdrop is on its way instead.
            if (!self || self->storedSnapshotHash_ != identity)
                return;
            ++self->backsideImagesMade_;
            self->imageView2_->setImage(blurred);
        });
    });
}

void ProjSummaryImage::toggleBetweenImageAndInfo() {
    // Runs before the faces change, so the page is filled when it appears even if the camera
    // callback is still due.
    refreshOrLoadInfoHTML();
    if (showsFront()) {
        infoView_->show();
        imageViewContainer_->hide();
        Tracker::trackEventWithCategory(Tracker::ProjectSettings, QStringLiteral("View Project Specs"));
    } else {
        imageViewContainer_->show();
        imageViewContainer_->raise();
        infoView_->hide();
    }
    Accessibility::stateChanged(this);
}

void ProjSummaryImage::refreshOrLoadInfoHTML() {
    if (infoText_ == nullptr)
        return;
    infoText_->setHtml(getHTML());
}

void ProjSummaryImage::doTraitCollectionChange() {
    refreshOrLoadInfoHTML();
}

void ProjSummaryImage::mouseReleaseEvent(QMouseEvent* event) {
    // A press that is dragged off the card and released outside doesn't turn it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        toggleBetweenImageAndInfo();
    QWidget::mouseReleaseEvent(event);
}

bool ProjSummaryImage::eventFilter(QObject* watched, QEvent* event) {
    // A click on the specs page turns the card too.
    if (infoText_ != nullptr && watched == infoText_->viewport()) {
        // The press ends here and the text browser doesn't see it; the card turns on the release.
        if (event->type() == QEvent::MouseButtonPress)
            return true;
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton)
                toggleBetweenImageAndInfo();
            // Passed on, the same release could reach the card's mouseReleaseEvent(), which would
            // turn it straight back.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
