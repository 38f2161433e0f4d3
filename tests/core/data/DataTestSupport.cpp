/*
 * Fills a test's project with frames by passing one grey 8 by 6 JPEG, encoded only once, to
 * Project::addImage as often as asked.
 */
#include "DataTestSupport.h"

#include "core/data/Project.h"
#include "core/data/Snapshot.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

namespace datatest {

QList<Snapshot*> addFrames(Project* project, int count) {
    static const QByteArray jpeg = [] {
        QImage picture(8, 6, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPEG");
        return bytes;
    }();
    QList<Snapshot*> frames;
    for (int i = 0; i < count; ++i) {
        Snapshot* frame = project->addImage(jpeg, {}, project->managedObjectContext());
        // Frames added before the failure stay in the project; only the returned list is empty.
        if (frame == nullptr)
            return {};
        frames.append(frame);
    }
    return frames;
}

} // namespace datatest
