#pragma once

#include "platform/services/DeviceInfo.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

class Project;
class Snapshot;

namespace projectstest {

// A machine whose battery and free disk room the test decides.
class FakeMachine : public DeviceInfo {
  public:
    PowerSupply::Reading battery() override {
        return lowBattery ? PowerSupply::Reading{0.03f, PowerSupply::State::Unplugged}
                          : PowerSupply::Reading{0.9f, PowerSupply::State::Charging};
    }
    std::optional<std::uint64_t> availableBytes(const QString&, Error*) override { return freeBytes.load(); }
    double processorUsage() override { return 0; }
    QString machine() override { return QStringLiteral("test-machine"); }

    std::atomic<bool> lowBattery{false};
    std::atomic<std::uint64_t> freeBytes{50'000'000'000ULL};
};

// A real store with the app's model, its main context handed to Model and GlobalFunctions, the
// frame files under FRAMEDESK_HOME/Library/allprojectfiles, the phone profile and a machine with
// plenty of room and battery.
class ProjectsFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A project made the way the app makes one (last in the list, saved).
    Project* newProject(const QString& name);
    // count frames with real JPEG originals (each a plain picture of its own colour), saved.
    QList<Snapshot*> addFrames(Project* project, int count, int width = 40, int height = 30);
    // A separate connection's view of the store.
    std::unique_ptr<ManagedObjectContext> freshContext() { return coordinator->newBackgroundContext(); }
    void setBatteryLow(bool low);
    // Lets queued main-thread work (alerts, refreshes) happen.
    static void settle();
    // Closes every alert that is up or waiting (nothing to close in a program without widgets,
    // whose alerts a UserAlertRecorder hears).
    static void dismissAllAlerts();

    QString storePath;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;
    std::shared_ptr<FakeMachine> machine;
};

// The colour a frame made by addFrames got: frame n of a test gets colour n.
QColor frameColour(int n);
// The mean colour of a JPEG file's pixels.
QColor meanColourOfFile(const QString& path);
using testsupport::filesUnder;
// SHA-256 of a file, hex; empty when it cannot be read.
QByteArray sha256OfFile(const QString& path);

} // namespace projectstest
