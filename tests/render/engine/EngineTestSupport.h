#pragma once

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "render/engine/ExportManager.h"
#include "support/UserAlertRecorder.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

class Project;
class Snapshot;

namespace rendertest {

// Four colours, one a quadrant: top left red, top right green, bottom left blue, bottom right
// yellow, so any turn or mirror of the picture shows.
QImage quadrants(int width, int height);
QColor quadrantColour(int quadrant); // 0 TL, 1 TR, 2 BL, 3 BR
// Largest difference of the three channels.
int distance(const QColor& a, const QColor& b);
QColor pixel(const QImage& image, double x, double y);

// JPEG bytes of the picture, with an EXIF orientation tag when exifOrientation is 1..8.
QByteArray jpeg(const QImage& image, int exifOrientation = 0, double quality = 0.92);
bool writeFile(const QString& path, const QByteArray& bytes);

// The bounding box of pixels further than `threshold` from black.
QRect inkBounds(const QImage& image, int threshold = 60);

// The stored-orientation -> EXIF tag table of the frame export: the meaning of each stored number.
int exifTagForStoredOrientation(int storedOrientation);

// A real store with the app's model, Model started on it, one current project; alerts,
// hooks and observers cleared after each test.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Adds a frame whose original is `picture` as a JPEG (EXIF tag exifOrientation when 1..8),
    // with the stored orientation and capture date given.
    Snapshot* addFrame(const QImage& picture, int storedOrientation = 2, const QDateTime& date = {},
                       int exifOrientation = 0);
    QString movieFolder() const;
    QStringList moviesInFolder() const;

    // What one render posted, counted as it arrived.
    struct Outcome {
        int begins = 0;
        int updates = 0;
        int ends = 0;
        int successes = 0;
        int writeErrors = 0;
        QStringList progress;
        QStringList order; // names in arrival order, "result" for the completion
        std::optional<MovieRenderResult> result;
        bool timedOut = false;
    };
    // Starts a render of the current project and runs the main loop until it has ended and the
    // manager is idle again. onUpdate runs on the main thread after each progress update.
    Outcome render(const std::function<void(int updates)>& onUpdate = {}, int timeoutMs = 120000);
    // "title | message" of the alerts posted since SetUp or the last clear.
    QStringList alertTexts();
    void clearAlerts() { alerts->clear(); }

    QString storePath; // the SQLite file, for reading it back with the sqlite3 tool
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;
    Project* project = nullptr;
    std::unique_ptr<testsupport::UserAlertRecorder> alerts;
};

} // namespace rendertest
