#pragma once

// The project summary inside the app's root navigation, on a real store, with the synthetic
// cameras, a simulated clock and the analytics recorded.

#include "../../core/cloning/ProjectsFixture.h"
#include "../gallery/GalleryTestSupport.h"

#include "core/analytics/Tracker.h"
#include "core/navigation/TopLevelView.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Window.h"
#include "support/RecordingTracker.h"

#include <QDateTime>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <mutex>

class ProjSummary;

namespace summarytest {

using RecordingTracker = testsupport::RecordingTracker;

class SummaryTest : public projectstest::ProjectsFixture {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Pushes the summary over the projects list and waits for its specs page.
    ProjSummary* openSummary();
    // Pops back to the summary (it must be in the stack).
    void backToSummary();
    // Frames with real pictures (a time-lapse), dated the given local times in frame order.
    void addDatedFrames(const QList<QDateTime>& dates);
    // The names of the toolbar's items, spaces left out.
    QStringList toolbarNames() const;
    BarButtonItem* toolbarItem(const QString& name) const;
    // The class of the screen on top of the root's stack.
    QString topScreenClass() const;
    // "title | message" of the alert on screen, or empty.
    static QString topAlertText();
    // The specs page's rows as plain text ("Total Frames: 3"), in order.
    QStringList specsRows() const;
    // Clicks the summary's Play (0) or Shoot (1) row.
    void clickRow(int row);
    void settleAll();

    std::shared_ptr<SimulatedClock> clock;
    std::shared_ptr<RecordingTracker> tracker;
    std::unique_ptr<Window> window;
    TopLevelView* root = nullptr;
    QPointer<ProjSummary> summary;
    Project* project = nullptr;
};

} // namespace summarytest
