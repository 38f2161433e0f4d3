#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>

#include <condition_variable>
#include <mutex>

class Project;
class QWidget;
class Snapshot;

namespace gallerytest {

// Frame `frame` of a `count`-frame time-lapse: a sky whose light moves from dawn to dusk over a
// hill, the sun crossing it, so neighbouring thumbnails read as one sequence.
QImage timeLapsePicture(int frame, int count, QSize size);
QByteArray jpegOf(const QImage& image, int quality = 90);

// count frames added the way the camera adds them (real originals), each followed by its
// preview and thumbnail files; saved.
QList<Snapshot*> addTimeLapseFrames(Project* project, int count, QSize size = QSize(320, 240));

// count frames whose only file is the given thumbnail (the same bytes for each; stored
// orientation 2, shown as stored), made in one save: fast enough for thousands of frames.
QList<Snapshot*> addFramesWithThumbnail(Project* project, int count, const QByteArray& thumbnailJPEG);

// A double click as the window system delivers it: press, release, the double-click press, release.
void doubleClick(QWidget* widget, QPoint position);

// The mean colour of a region of a picture.
QColor meanColour(const QImage& image, const QRect& region);
bool colourNear(const QColor& a, const QColor& b, int tolerance = 40);

// Occupies every thread of the shared worker pool until released, so background work queues up
// behind it and a test decides when it runs.
class WorkerPoolBlocker {
  public:
    WorkerPoolBlocker();
    ~WorkerPoolBlocker();
    void release();

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool released_ = false;
    int started_ = 0;
    int threads_ = 0;
};

} // namespace gallerytest
