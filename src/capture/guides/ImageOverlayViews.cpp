/*
 * Holds the five guides as stacked hosts, of which at most one shows, together with the toolbar
 * that adjusts it. The shown type decides both: setCurrentlyDisplayedOverlay sanitizes it, and
 * displayOverlay then hides all hosts, points the toolbar at the right one and shows that host.
 * Between screen and project, setTransformValuesFromProject loads the stored records into the
 * hosts and updateTransformValuesForProject writes them back. Both match a record to its host
 * through hostForType.
 */
#include "capture/guides/ImageOverlayViews.h"

#include "capture/guides/Level.h"
#include "capture/guides/OnionSkin.h"
#include "capture/guides/OverlayToolbar.h"
#include "capture/guides/ShapeGuides.h"
#include "core/data/ImageOverlayAttributes.h"
#include "core/data/ImageOverlayManager.h"
#include "core/data/Project.h"
#include "core/data/TransformValues.h"
#include "platform/store/ManagedObjectContext.h"

#include <QResizeEvent>

// Stores the six affine parts as floats, so a saved transform can differ slightly from the one on
// screen. The perspective parts of the QTransform are not kept.
void TransformRecords::populateTransformValuesWithTransform(const QTransform& t, TransformValues* values) {
    if (!values)
        return;
    values->setA(float(t.m11()));
    values->setB(float(t.m12()));
    values->setC(float(t.m21()));
    values->setD(float(t.m22()));
    values->setTx(float(t.dx()));
    values->setTy(float(t.dy()));
}

QTransform TransformRecords::retrieveTransformUsingTransformValues(const TransformValues* values) {
    if (!values)
        return QTransform();
    // A missing or null entry falls back to its identity value: 1 for a and d, 0 for the rest. A
    // record with only tx = 20 thus loads as a plain shift by 20.
    auto number = [values](const char* key, float missing) {
        const QVariant v = values->value(QString::fromLatin1(key));
        return v.isValid() && !v.isNull() ? float(v.toDouble()) : missing;
    };
    return QTransform(number("a", 1), number("b", 0), number("c", 0), number("d", 1), number("tx", 0),
                      number("ty", 0));
}

ImageOverlayViews::ImageOverlayViews(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("imageOverlayViews"));
    setAttribute(Qt::WA_NoSystemBackground);
    const OverlayWithManipulatableTarget::TargetFactory factories[] = {
        [](QWidget* p) -> ManipulatableTarget* { return new TwoEyes(p); },
        [](QWidget* p) -> ManipulatableTarget* { return new SquareTarget(p); },
        [](QWidget* p) -> ManipulatableTarget* { return new Grid(p); },
        [](QWidget* p) -> ManipulatableTarget* { return new OnionSkin(p); },
        [](QWidget* p) -> ManipulatableTarget* { return new Level(p); },
    };
    // Types are handed out in factory order, starting with the eyes. hostForType and the casts in
    // the guide getters depend on this order, so a new guide must go in at the place of its type
    // value.
    int type = OverlayEyes;
    for (const auto& factory : factories) {
        auto* host = new OverlayWithManipulatableTarget(type++, factory, this);
        host->setGeometry(rect());
        overlays_.append(host);
    }
    // Runs before the toolbar exists, which is why displayOverlay checks toolbar_ before
    // refreshing it.
    displayOverlay();
    toolbar_ = new OverlayToolbar(this);
    const QSizeF frame = applicationFrameSize();
    // The strip takes the frame's shorter side as its width. positionToolbar keeps that width and
    // only moves the strip to the bottom edge.
    toolbar_->placeStrip(0, 0, std::min(frame.width(), frame.height()));
    positionToolbar();
}

TwoEyes* ImageOverlayViews::eyesGuide() const {
    // An unchecked cast; it holds as long as the eyes host is built by the TwoEyes factory.
    return static_cast<TwoEyes*>(eyes()->manipTarget());
}
OnionSkin* ImageOverlayViews::onionSkinGuide() const {
    return static_cast<OnionSkin*>(onionSkin()->manipTarget());
}
Level* ImageOverlayViews::levelGuide() const {
    return static_cast<Level*>(level()->manipTarget());
}

OverlayWithManipulatableTarget* ImageOverlayViews::hostForType(int type) const {
    // Types count from 1 and the list from 0, so type 3 is overlays_[2]. "No overlay" and unknown
    // types give null, which callers must check.
    return type >= 1 && type <= overlays_.size() ? overlays_[type - 1] : nullptr;
}

void ImageOverlayViews::positionToolbar() {
    const QRectF strip = toolbar_->stripFrame();
    toolbar_->placeStrip(0, height() - OverlayToolbar::HEIGHT, strip.width());
    toolbar_->raise();
}

void ImageOverlayViews::updateSubViewSizing() {
    for (OverlayWithManipulatableTarget* host : overlays_) {
        // isHidden is true only for a host that was itself hidden, so the shown guide is sized
        // even while this whole container is hidden. Hidden hosts get their geometry in
        // displayOverlay when they are shown.
        if (!host->isHidden())
            host->setGeometry(rect());
        host->updateSubViewSizing();
    }
    positionToolbar();
}

void ImageOverlayViews::resizeEvent(QResizeEvent*) {
    for (OverlayWithManipulatableTarget* host : overlays_)
        host->setGeometry(rect());
    positionToolbar();
}

void ImageOverlayViews::setCurrentlyDisplayedOverlay(qint64 type) {
    currentlyDisplayedOverlay_ = sanitizedOverlayType(type);
    displayOverlay();
}

void ImageOverlayViews::displayOverlay() {
    // Hides every host first, so the previous guide can't stay under the new one. For "no overlay"
    // the lookup below gives null and none is shown.
    for (OverlayWithManipulatableTarget* host : overlays_)
        host->hide();
    if (toolbar_)
        refreshToolbarView();
    if (OverlayWithManipulatableTarget* host = hostForType(currentlyDisplayedOverlay_)) {
        host->setGeometry(rect());
        host->show();
    }
}

void ImageOverlayViews::setHideFauxToolbar(bool hide) {
    hideFauxToolbar_ = hide;
    refreshToolbarView();
}

void ImageOverlayViews::refreshToolbarView() {
    // The toolbar needs a guide to act on, so it hides when there is none, whatever
    // hideFauxToolbar_ says.
    if (hideFauxToolbar_ || currentlyDisplayedOverlay_ == OverlayNone) {
        toolbar_->hide();
        return;
    }
    toolbar_->show();
    toolbar_->raise();
    // Hands over the host along with the type, so the buttons act on the guide that is showing.
    toolbar_->setCurrentMode(currentlyDisplayedOverlay_, hostForType(currentlyDisplayedOverlay_));
}

void ImageOverlayViews::setTransformValuesFromProject(Project* project) {
    ImageOverlayManager* manager = project ? project->imageOverlayManager() : nullptr;
    // Without a manager the guides keep the values they already have.
    if (!manager)
        return;
    for (ImageOverlayAttributes* attributes : manager->overlays()) {
        OverlayWithManipulatableTarget* host = hostForType(attributes->type());
        // Records of a type that has no guide are passed over.
        if (!host)
            continue;
        const QTransform t =
            TransformRecords::retrieveTransformUsingTransformValues(attributes->transformValues());
        const QSizeF size(float(attributes->width()), float(attributes->height()));
        const auto alpha = float(attributes->alpha());
        const auto allPurpose = float(attributes->allPurposeVariable());
        // Each guide takes only the values it uses. The brackets get no zoom level, and only the
        // eyes and the level get the all-purpose variable.
        switch (attributes->type()) {
        case OverlayEyes:
            host->setCurrentTargetSize(size);
            host->setCurrentTargetTransform(t);
            host->setCurrentTargetZoomLevel(attributes->zoomLevel());
            host->setCurrentAlpha(alpha);
            host->setCurrentAPVariable(allPurpose);
            break;
        case OverlaySquareTarget:
            host->setCurrentTargetSize(size);
            host->setCurrentTargetTransform(t);
            host->setCurrentAlpha(alpha);
            break;
        case OverlayGrid:
            host->setCurrentTargetSize(size);
            host->setCurrentTargetTransform(t);
            host->setCurrentAlpha(alpha);
            host->setCurrentTargetZoomLevel(attributes->zoomLevel());
            break;
        case OverlayOnionSkin:
            // Here the zoom level is the first/last switch. Stored size and transform are not
            // applied to this guide.
            host->setCurrentTargetZoomLevel(attributes->zoomLevel());
            host->setCurrentAlpha(alpha);
            break;
        case OverlayLevel:
            host->setCurrentTargetSize(size);
            host->setCurrentTargetTransform(t);
            host->setCurrentAlpha(alpha);
            host->setCurrentTargetZoomLevel(attributes->zoomLevel());
            host->setCurrentAPVariable(allPurpose);
            break;
        default:
            break;
        }
    }
}

bool ImageOverlayViews::updateTransformValuesForProject(Project* project) {
    ImageOverlayManager* manager = project ? project->imageOverlayManager() : nullptr;
    if (!manager)
        return false;
    for (ImageOverlayAttributes* attributes : manager->overlays()) {
        OverlayWithManipulatableTarget* host = hostForType(attributes->type());
        if (!host)
            continue;
        // The level's stored transform is left untouched; its size, opacity, zoom level and
        // variable are still written below.
        if (host != level()) {
            TransformValues* values = attributes->transformValues();
            if (!values) {
                // A record without a transform gets a new one, created in the project's own
                // context and attached before it is filled.
                values = project->managedObjectContext()->insertNewObject<TransformValues>(
                    TransformValues::ENTITY);
                attributes->setTransformValues(values);
            }
            TransformRecords::populateTransformValuesWithTransform(host->getCurrentTargetTransform(), values);
        }
        attributes->setZoomLevel(host->getCurrentTargetZoomLevel());
        attributes->setAlpha(host->getCurrentAlpha());
        const QSizeF size = host->getCurrentTargetSize();
        attributes->setWidth(float(size.width()));
        attributes->setHeight(float(size.height()));
        attributes->setAllPurposeVariable(host->getCurrentAPVariable());
    }
    // Returns what the save reports, while the early return gives false if there was no project or
    // manager to write to.
    return project->saveDataChanges();
}
