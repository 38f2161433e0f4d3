/*
 * Makes the pictures, frames and input that the gallery tests run on. Pictures are painted from a
 * frame's place in the sequence and encoded as JPEG; frames then enter a project either through
 * addImage with real originals, or as bare records with one thumbnail file written beside them.
 * The colour helpers compare rendered regions with a tolerance. WorkerPoolBlocker holds the global
 * thread pool still, using one mutex and one condition variable for both directions of signalling.
 */
#include "GalleryTestSupport.h"

#include "core/data/Project.h"
#include "core/data/SharedAppCache.h"
#include "core/data/Snapshot.h"
#include "platform/store/ManagedObjectContext.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTest>
#include <QThreadPool>
#include <QUuid>
#include <QtMath>

#include <gtest/gtest.h>

namespace gallerytest {

namespace {
// Blends each channel in a straight line: t = 0 gives a, t = 1 gives b, and red going from 40 to
// 60 is 50 at t = 0.5. Alpha is not carried over.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}
} // namespace

QImage timeLapsePicture(int frame, int count, QSize size) {
    // Runs from 0 on the first frame to 1 on the last: frame 29 of 30 gives 29 / 29. A single
    // frame takes 0, which avoids dividing by zero.
    const double t = count > 1 ? double(frame) / (count - 1) : 0.0;
    // Dawn, noon, dusk.
    const double noon = std::sin(t * M_PI);
    const QColor skyTop = mix(QColor(40, 46, 110), QColor(60, 140, 225), noon);
    // Morning and evening have different horizon colours but share the midday one. At t = 0.5 noon
    // is 1 and both branches give that shared colour, so the switch causes no jump.
    const QColor skyLow = t < 0.5 ? mix(QColor(250, 170, 110), QColor(170, 215, 245), noon)
                                  : mix(QColor(245, 120, 90), QColor(170, 215, 245), noon);
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width();
    const double h = size.height();
    QLinearGradient sky(0, 0, 0, h * 0.7);
    sky.setColorAt(0, skyTop);
    sky.setColorAt(1, skyLow);
    p.fillRect(image.rect(), sky);
    // The sun on its arc.
    const QPointF sun(w * (0.12 + 0.76 * t), h * (0.62 - 0.45 * noon));
    QRadialGradient glow(sun, h * 0.22);
    glow.setColorAt(0, QColor(255, 245, 200, 230));
    glow.setColorAt(1, QColor(255, 245, 200, 0));
    p.setBrush(glow);
    p.setPen(Qt::NoPen);
    p.drawEllipse(sun, h * 0.22, h * 0.22);
    p.setBrush(QColor(255, 236, 170));
    p.drawEllipse(sun, h * 0.06, h * 0.06);
    // Two hills, the nearer one darker; each ridge from the left edge to the right one (heights as
    // parts of the picture's height).
    const auto hill = [&](double left, double c1x, double c1y, double c2x, double c2y, double right,
                          const QColor& colour) {
        QPainterPath path;
        // The ridge is one curve across the full width; the two bottom corners then close the
        // shape so that it fills down to the lower edge.
        path.moveTo(0, h * left);
        path.cubicTo(w * c1x, h * c1y, w * c2x, h * c2y, w, h * right);
        path.lineTo(w, h);
        path.lineTo(0, h);
        p.setBrush(colour);
        p.drawPath(path);
    };
    // The nearer hill is drawn second so that it covers the farther one. Heights count from the
    // top, so 0.86 starts lower than 0.72.
    hill(0.72, 0.3, 0.52, 0.55, 0.8, 0.6, mix(QColor(40, 60, 70), QColor(70, 120, 90), noon));
    hill(0.86, 0.35, 0.7, 0.7, 0.95, 0.8, mix(QColor(20, 30, 35), QColor(40, 85, 55), noon));
    return image;
}

QByteArray jpegOf(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix to take it from.
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

QList<Snapshot*> addTimeLapseFrames(Project* project, int count, QSize size) {
    QList<Snapshot*> frames;
    for (int i = 0; i < count; ++i) {
        Snapshot* frame =
            project->addImage(jpegOf(timeLapsePicture(i, count, size)), {}, project->managedObjectContext());
        EXPECT_NE(frame, nullptr);
        // Stops at the first frame that cannot be added, so the returned list may be shorter than
        // count. The frames made before it are still saved.
        if (frame == nullptr)
            break;
        EXPECT_FALSE(project->createPreviewImagesForSnapshot(frame, true).has_value());
        frames.append(frame);
    }
    project->managedObjectContext()->save();
    return frames;
}

QList<Snapshot*> addFramesWithThumbnail(Project* project, int count, const QByteArray& thumbnailJPEG) {
    ManagedObjectContext* context = project->managedObjectContext();
    QList<Snapshot*> frames;
    frames.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto* frame = context->insertNewObject<Snapshot>(Snapshot::ENTITY);
        frame->setOrderingIndex(i);
        frame->setUniqueID(QUuid::createUuid().toString(QUuid::WithoutBraces));
        // These frames have no original to make a preview from, so none is asked for.
        frame->setNeedsPreviewImageGeneration(false);
        frame->setImageOrientation(2); // shown as stored, as the camera stores an upright shot
        project->addRelatedObject(QStringLiteral("snapshots"), frame);
        frames.append(frame);
    }
    EXPECT_TRUE(context->save());
    for (Snapshot* frame : frames) {
        const QString path = Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaThumbnail, frame);
        // Opening a file for writing does not create its folder, so the folder is made first.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // A short write counts as a failure too. The failure is not fatal, and the loop goes on to
        // the remaining frames.
        if (!file.open(QIODevice::WriteOnly) || file.write(thumbnailJPEG) != thumbnailJPEG.size())
            ADD_FAILURE() << "cannot write " << path.toStdString();
    }
    // These records did not go through addImage, so any cached frame count is dropped rather than
    // left out of date.
    if (auto cache = SharedAppCache::sharedCache()->projectCache(project))
        cache->setSnapshotCount(std::nullopt);
    return frames;
}

void doubleClick(QWidget* widget, QPoint position) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, position);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, position);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, position);
}

QColor meanColour(const QImage& image, const QRect& region) {
    // Clipping keeps every pixel read inside the image. A region wholly outside it returns an
    // invalid colour and never reaches the division by n.
    const QRect r = region.intersected(image.rect());
    if (r.isEmpty())
        return {};
    qint64 red = 0, green = 0, blue = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb px = image.pixel(x, y);
            red += qRed(px);
            green += qGreen(px);
            blue += qBlue(px);
        }
    const qint64 n = qint64(r.width()) * r.height();
    return QColor(int(red / n), int(green / n), int(blue / n));
}

// Each channel is judged separately and the limit is inclusive: with a tolerance of 40, colours 40
// apart in all three channels still match.
bool colourNear(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Returns only once every pool thread is held. If the pool is already busy, this waits until that
// work has finished and the blocking tasks get their threads.
WorkerPoolBlocker::WorkerPoolBlocker() {
    QThreadPool* pool = QThreadPool::globalInstance();
    threads_ = pool->maxThreadCount();
    for (int i = 0; i < threads_; ++i)
        pool->start([this] {
            std::unique_lock lock(mutex_);
            ++started_;
            wake_.notify_all();
            // Waiting gives up the mutex, so the next worker can count itself in and release() can
            // set the flag.
            wake_.wait(lock, [this] { return released_; });
        });
    std::unique_lock lock(mutex_);
    // The count is checked before sleeping, so it does not matter if all the workers started
    // before this lock was taken.
    wake_.wait(lock, [this] { return started_ == threads_; });
}

// The order matters: without the release the wait would never end, and without the wait a worker
// could still be using the mutex after it is destroyed. Work queued behind the blockers also
// finishes here.
WorkerPoolBlocker::~WorkerPoolBlocker() {
    release();
    QThreadPool::globalInstance()->waitForDone();
}

void WorkerPoolBlocker::release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    wake_.notify_all();
}

} // namespace gallerytest
