#pragma once

#include "../../core/cloning/ProjectsFixture.h"

#include "core/analytics/Tracker.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "projects/list/ProjectsList.h"
#include "support/RecordingTracker.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <mutex>

namespace listtest {

using RecordingTracker = testsupport::RecordingTracker;

// A colourful picture of a landscape (sky, sun, hills), different for every seed.
QByteArray sceneJpeg(int seed, QSize size = QSize(320, 240));

// The projects list as the app shows it: in a navigation controller, the root of a phone-sized
// main window, set up; a real store (see ProjectsFixture), the synthetic cameras, camera access
// granted, analytics recorded, and every request the list posts recorded.
class ListTest : public projectstest::ProjectsFixture {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Shows the list (it appears, reloads and checks camera access).
    void showList();
    // count frames with scene originals.
    QList<Snapshot*> addSceneFrames(Project* project, int count, int firstSeed = 0);
    // The names on the rows, top first.
    QStringList rowNames();
    // The requests the list posted (with itself as the object), in order.
    QStringList requests;
    // Answers the alert on screen with the button titled `button`, once it is up.
    bool answerAlert(const QString& title, const QString& button);
    QString screenshot(const QString& name);

    std::unique_ptr<Window> window;
    NavigationController* nav = nullptr;
    ProjectsList* list = nullptr;
    std::shared_ptr<RecordingTracker> tracker;
};

} // namespace listtest
