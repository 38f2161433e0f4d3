/*
 * Chooses the project's first or latest frame, loads its picture and paints it translucently over
 * the whole host. updateSizeAndPosForDisplay() does the lookup and loading and leaves the result
 * in image_, placeholder_ and mirrored_; drawView() only reads these. Changing the choice reloads
 * the picture, while changing the opacity only repaints.
 */
#include "capture/guides/OnionSkin.h"

#include "capture/preview/ImageStreamPreviewLayer.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "platform/foundation/NotificationCenter.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
// Kinds of a frame's image data.
constexpr int ORIGINAL = 0;
constexpr int RETINA_PREVIEW = 2;

bool hasFile(int kind, Snapshot* snapshot) {
    const QString path = Snapshot::getImagePathForImageOfKind(kind, snapshot);
    return !path.isEmpty() && QFileInfo::exists(path);
}
} // namespace

// zoomIn() reloads only if the choice changes, so the explicit update is needed to refresh the
// picture in the other case.
void OnionSkin::resetTransformations() {
    setAlphaAttribute(DEFAULT_ALPHA);
    zoomIn();
    updateSizeAndPosForDisplay();
}

// Any positive level means the latest frame, zero or less the first. Reloading precedes the
// notification, so its receivers find the new picture in place.
void OnionSkin::setZoomLevel(qint32 level) {
    const bool mostRecent = level > 0;
    if (mostRecent != useMostRecentPicture_) {
        useMostRecentPicture_ = mostRecent;
        updateSizeAndPosForDisplay();
    }
    NotificationCenter::defaultCenter().post(OS_EVT_SWITCHING_FIRST_LAST, this);
}

void OnionSkin::setAlphaAttribute(float alpha) {
    const float limited = std::clamp(alpha, 0.1f, 0.9f);
    if (limited != opacity_) {
        opacity_ = limited;
        update();
    }
}

void OnionSkin::updateSizeAndPosForDisplay() {
    const QSizeF s = superviewSize();
    setTransform(QTransform());
    setBoundsSize(s);
    setCenter({s.width() / 2, s.height() / 2});

    Model* model = Model::sharedModel();
    Project* project = model ? model->currentProject() : nullptr;
    Snapshot* snapshot = nullptr;
    if (project)
        snapshot = useMostRecentPicture_ ? model->getMostRecentSnapshotForProject(project)
                                         : model->getLeastRecentSnapshotForProject(project);

    // Cleared first, so that without a project or snapshot no earlier frame stays on show.
    image_ = QImage();
    placeholder_ = true;
    mirrored_ = false;
    if (snapshot && hasFile(ORIGINAL, snapshot)) {
        ++frameLoads_;
        // The small preview is enough over the live picture; both come turned as stored.
        image_ = hasFile(RETINA_PREVIEW, snapshot) ? Snapshot::getUIImageForSnapshot(snapshot, RETINA_PREVIEW)
                                                   : QImage();
        // Covers both a missing preview and one that does not decode.
        if (image_.isNull())
            image_ = Snapshot::getUIImageForSnapshot(snapshot, ORIGINAL);
        // A file that does not decode leaves the guide empty.
        placeholder_ = false;
    } else {
        image_ = placeholderImage();
    }
    if (snapshot && !image_.isNull()) {
        const bool mirrored = mirroredSource_
                                  ? mirroredSource_()
                                  : ImageStreamPreviewLayer::sharedISPL()->deviceIsCurrentMirrored();
        // Only a real frame is flipped, to match the live picture; the placeholder stays as drawn.
        if (mirrored && !placeholder_) {
            image_ = image_.mirrored(true, false);
            mirrored_ = true;
        }
    }
    // Comes after the last use of the snapshot's picture files here.
    if (snapshot && project)
        project->cleanUpMemoryOnSnapshot(snapshot);
    update();
}

QImage OnionSkin::placeholderImage() {
    QImage picture(320, 480, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor grey(70, 70, 70);
    p.setPen(QPen(grey, 2));
    const QPointF heads[] = {{90, 170}, {200, 130}, {250, 240}};
    for (const QPointF& head : heads) {
        p.drawLine(head, QPointF(head.x() + 10, 470));
        // 24 spokes, 15 degrees apart, make one head.
        for (int k = 0; k < 24; ++k) {
            const double a = k * 3.14159265358979 / 12;
            p.drawLine(head, head + QPointF(std::cos(a) * 34, std::sin(a) * 34));
        }
    }
    return picture;
}

void OnionSkin::drawView(QPainter& painter) {
    if (image_.isNull())
        return;
    const QSizeF area = boundsSize();
    QSizeF size = image_.size();
    // A frame fits inside; the placeholder fills the view.
    size.scale(area, placeholder_ ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    // In a view 300 by 600, a 400 by 300 frame becomes 300 by 225 and starts 187.5 down. The 320
    // by 480 placeholder becomes 400 by 600 and starts at -50, so the clip below trims 50 from
    // each side.
    const QRectF target(QPointF((area.width() - size.width()) / 2, (area.height() - size.height()) / 2),
                        size);
    painter.setClipRect(QRectF(QPointF(), area));
    painter.setOpacity(opacity_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
}
