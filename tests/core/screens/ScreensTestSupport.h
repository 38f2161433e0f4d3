#pragma once

#include "../cloning/ProjectsFixture.h"

#include "core/analytics/Tracker.h"
#include "core/screens/AbstractPrevGenerationAndExport.h"
#include "core/screens/FrameScreenServices.h"
#include "platform/ui/Window.h"
#include "support/RecordingTracker.h"

#include <QStringList>

#include <memory>
#include <mutex>

class NavigationController;

namespace screenstest {

using namespace projectstest;

// A frame screen as the app's screens are: it counts the appear and disappear work its guards
// let through.
class TestFrameScreen : public AbstractPrevGenerationAndExport {
  public:
    int willAppearWork = 0;
    int didAppearWork = 0;
    int disappearWork = 0;

  protected:
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
};

// A second screen to push over the frame screen.
class OtherScreen : public ViewController {};

// The render-settings screen as the render area will offer it: it closes with or without the
// wish to render.
class FakeMovieExportSettings : public ViewController, public MovieExportSettingsScreen {
  public:
    FakeMovieExportSettings() { setObjectName(QStringLiteral("MovieExportSettings")); }
    bool userWantsToProceedWithExport() const override { return proceed; }
    // Posts "complete" and goes, as the real screen does.
    void close(bool beginRender);
    bool proceed = false;
};

using RecordingTracker = testsupport::RecordingTracker;

// The store of ProjectsFixture with the current project "Trip" (12 frames per second, three frames)
// and a second project "Other"; a window showing a navigation controller with the frame screen on
// top; the analytics recorded; Photos access granted.
class FrameScreenTest : public ProjectsFixture {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Fake engines that behave like the real ones (progress, result notices) and log each call
    // in engineCalls.
    void registerFakeEngines();
    // Lets queued work and short timers (the 0.1 s toast delay) run, and waits for running renders
    // and copies to end.
    void settle(int milliseconds = 250);
    // A small real movie in the project's movie folder; becomes latestPathOfVideoToShare.
    QString makeMovie(const QString& name = QStringLiteral("earlier.mov"));
    // The shown alerts and sheets since the last clearAlerts (the title's first line, or the first
    // button of an untitled sheet), as "sheet:..." / "alert:...".
    QStringList alertsShown() const;
    void clearAlerts();
    // What the frame screen shows now: the presented screen and the toast.
    QStringList screenState() const;
    // The ordering indexes of `frames` as a fresh connection reads them.
    QList<int> storedOrderingIndexes();

    std::unique_ptr<Window> window;
    NavigationController* navigation = nullptr;
    TestFrameScreen* screen = nullptr;
    Project* trip = nullptr;
    Project* other = nullptr;
    QList<Snapshot*> frames;
    std::shared_ptr<RecordingTracker> tracker;
    QStringList engineCalls;
    // What the last share was handed.
    QVariantMap lastShare;
    int sharingOperation = 10;
    QString openedURL;
    int alertMark = 0;
    // Posters of the fake engines.
    int photosEngine = 0;
    int folderManager = 0;
    int mediator = 0;
    int photosLibrary = 0;
};

} // namespace screenstest
