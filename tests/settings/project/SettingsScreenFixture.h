#pragma once

// The running app (its own wiring, offscreen) with the settings screens on chosen synthetic
// cameras, and what their tests read back: the store with sqlite3, taps, alerts, analytics.
#include "app/AppComposition.h"

#include "core/analytics/Tracker.h"
#include "core/data/Project.h"
#include "core/navigation/TopLevelView.h"
#include "platform/media/capture/CaptureDevice.h"
#include "platform/ui/Application.h"
#include "platform/ui/TableView.h"
#include "settings/project/DefaultSettingsView.h"
#include "settings/project/SettingsView.h"
#include "support/RecordingTracker.h"

#include <QMutex>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class AlertController;

namespace settingstest {

using RecordingTracker = testsupport::RecordingTracker;

// Camera sets of a synthetic machine.
struct Cameras {
    // One back camera without flash or torch (its maximum photo quality priority as given).
    static std::vector<std::shared_ptr<CaptureDevice>> oneWithoutFlash(int maxQualityPriority = 3);
    // A back camera with flash and torch, a front camera with flash and no torch.
    static std::vector<std::shared_ptr<CaptureDevice>> frontAndBackTorchAtTheBack();
};

class SettingsScreenTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the app on these cameras with a current project "Meadow" and the summary shown.
    void launch(std::vector<std::shared_ptr<CaptureDevice>> cameras);
    void shutDown();
    // Only once no screen of an app uses it.
    static void destroyEngine();
    // Pushes the project settings (or the default settings over them) and waits until the camera
    // of the edited project is in place.
    void openProjectSettings();
    void openDefaultSettings();
    // Back one screen; waits until `expected` is on top.
    void goBackTo(ViewController* expected);

    TableView* table() const;
    SettingsView* shown() const;
    void tap(const IndexPath& indexPath);
    TableViewCell* cell(const IndexPath& indexPath);
    QString detail(const IndexPath& indexPath);
    // The titles of a section's rows, in order.
    QStringList titles(int section);
    // The row of a section with this title; -1 when there is none.
    int rowTitled(int section, const QString& title);
    bool checked(const IndexPath& indexPath);
    AlertController* waitForAlert(const QString& title);
    // The root window at phone size, drawn to a PNG to look at (the shown screen from its top).
    void screenshot(const QString& name, bool fromTop = true);
    // The pixels where the window on the screen (its backing store, as the last paints left it)
    // differs from the same window drawn afresh; both saved as PNGs to look at.
    int stalePixels(const QString& name);
    // Waits until the camera of the project is the session's camera.
    bool waitForCamera(bool front);

    // Read-backs of the store file with sqlite3.
    QString storePath() const;
    QString stored(const QString& column, const Project* which) const;
    QStringList storeDump() const;
    // The value in the user-defaults file itself.
    QString userDefaultsFileValue(const QString& key) const;

    std::unique_ptr<Application> app;
    std::unique_ptr<AppComposition> composition;
    std::shared_ptr<RecordingTracker> tracker;
    TopLevelView* root = nullptr;
    Project* project = nullptr;
    SettingsView* settings = nullptr;
    DefaultSettingsView* defaults = nullptr;
};

} // namespace settingstest
