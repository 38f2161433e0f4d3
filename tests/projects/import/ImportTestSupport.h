#pragma once

#include "../../core/cloning/ProjectsFixture.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <mutex>

class Project;
class Snapshot;
class ViewController;
class Window;

namespace importtest {

// The four colours of the upright quadrant picture: top left, top right, bottom left, bottom right.
QList<QColor> quadrantColours();
// The upright quadrant picture.
QImage uprightQuadrants(int width = 160, int height = 96);
// The pixels a camera stores for the upright picture so that EXIF `orientation` shows it upright.
QImage storedForOrientation(const QImage& upright, int orientation);
// JPEG bytes of the stored pixels with that EXIF orientation (and a date when given).
QByteArray jpegWithOrientation(int orientation, const QString& dateTimeOriginal = {});
// True when the picture shows the four quadrants upright (samples at the quadrants' centres).
::testing::AssertionResult showsUpright(const QImage& picture);
// Every reader of a frame shows it upright: its original, preview and thumbnail as read with its
// orientation, the gallery's thumbnail, the playback picture and a rendered movie frame.
void expectUprightEverywhere(Snapshot* frame);
bool writeFile(const QString& path, const QByteArray& bytes);

// A project in a real store, a window with a screen that imports into it, fake pickers, and a
// record of the engine's notices.
class ImportFixture : public projectstest::ProjectsFixture {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts a file import from the screen as a user would, the picker answering `paths`.
    void startFileImport(const QStringList& paths);
    // Starts it and waits for its end.
    void importFiles(const QStringList& paths);
    // Waits until the running import ended and its notices were delivered.
    void waitForImportEnd();
    // The project's frames in frame order, read through a fresh connection.
    QList<Snapshot*> framesInStore();
    // The folder of the files handed to the picker.
    QString pickedFolder() const { return picked.path(); }
    QString pickedPath(const QString& name) const { return picked.filePath(name); }

    Project* project = nullptr;
    Window* window = nullptr;
    ViewController* screen = nullptr;
    QTemporaryDir picked;
    std::unique_ptr<ManagedObjectContext> reader;

    std::mutex mutex;
    QStringList steps;
    std::atomic<int> ends{0};
    std::atomic<int> successes{0};
    std::atomic<int> commenced{0};
    // Runs on the main thread at each step notice (tests may cancel from here).
    std::function<void(const QString&)> onStep;
    int pickerShown = 0;
    QStringList pickerAnswer;
};

} // namespace importtest
