/*
 * Gives navigation tests a root view over a new store and takes both apart again afterwards. SetUp
 * first wipes the state that outlives a test in the process, then builds coordinator, context,
 * model, projects and root in that order, since each builds on the ones before. A test puts a
 * stack in place with startWith, posts a request, runs queued work with settle, and reads the
 * outcome from stack(), calls() and the alert log.
 */
#pragma once

#include "NavigationTestScreens.h"

#include "core/analytics/Tracker.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/SharedAppCache.h"
#include "core/data/Snapshot.h"
#include "core/data/StoreCatalogue.h"
#include "core/global/GlobalFunctions.h"
#include "core/navigation/TopLevelView.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Clock.h"
#include "platform/net/NetworkInterfaces.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QCoreApplication>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace navtest {

// The interface list and default route a test decides.
class FakeInterfaces : public NetworkInterfaceSource {
  public:
    // Returns a copy of the field as it stands at the moment of the call, so a test can change the
    // network after the root already holds this object.
    std::optional<std::vector<NetworkInterfaceEntry>> interfaces() const override { return entries; }
    std::optional<std::string> defaultRouteInterface() const override { return route; }

    std::vector<NetworkInterfaceEntry> entries;
    std::optional<std::string> route;
};

// A real store with two projects, "Trip" with three frames (current) and "Empty" with none; the
// root made with the stand-in screens and set up, the projects list on its stack.
class NavigationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The shared instances survive from test to test, so an old model has to go before
        // sharedModel() is called below.
        SharedInstance<Model>::destroyForTesting();
        SharedInstance<SharedAppCache>::destroyForTesting();
        AlertLog::shared().clear();
        calls().clear();
        RecordingView::microphoneAllowed() = true;

        // The counter outlives the fixture object, so tests of one process never share a database
        // file: the first opens nav-1.sqlite, the second nav-2.sqlite.
        static int storeNumber = 0;
        AppPaths::ensureDir(AppPaths::documents());
        coordinator = std::make_shared<PersistentStoreCoordinator>(StoreCatalogue::managedObjectModel());
        Error error;
        ASSERT_TRUE(coordinator->addPersistentStore(
            AppPaths::documents() + QStringLiteral("/nav-%1.sqlite").arg(++storeNumber), &error))
            << qPrintable(error.description);
        context = std::make_unique<ManagedObjectContext>(coordinator);
        model = Model::sharedModel();
        model->initialize(context.get());
        trip = model->createNewProject(QStringLiteral("Trip"));
        for (int i = 0; i < 3; ++i) {
            auto* frame = context->insertNewObject<Snapshot>(Snapshot::ENTITY);
            frame->setOrderingIndex(i);
            frame->setUniqueID(QUuid::createUuid().toString(QUuid::WithoutBraces));
            frame->setProject(trip);
        }
        empty = model->createNewProject(QStringLiteral("Empty"));
        model->saveAllData();
        // Set explicitly so that tests start from the project with frames; the refusals for lack
        // of frames switch to the other one.
        model->setCurrentProject(trip);

        network = std::make_shared<FakeInterfaces>();
        // The two flags mean up and loopback. A private address on an interface that is up lets
        // the Wi-Fi screen open unless a test changes the entries.
        network->entries = {{"lo", "127.0.0.1", true, true}, {"wlan0", "192.168.1.20", true, false}};
        network->route = "wlan0";

        root = std::make_unique<TopLevelView>();
        // The factories must be in place before setup(), which puts the first screen on the stack.
        registerTestScreens(*root);
        TopLevelView::Neighbours neighbours;
        neighbours.presetCreator = &presets;
        neighbours.cancelReminder = [this](const ReminderNotification& n) {
            cancelledReminders.append(n.identifier);
        };
        root->setNeighbours(neighbours);
        root->setNetworkInterfaceSource(network);
        root->setup();
    }

    // The root goes first because it holds the address of presets and a callback that captures
    // this fixture. The model goes before the context, which it was given as a plain pointer, and
    // the context before its coordinator.
    void TearDown() override {
        root.reset();
        testsupport::dismissAllAlerts();
        GlobalFunctions::setHooks({});
        Tracker::setService(nullptr);
        Clock::setShared(nullptr);
        model->setIsInDefaultSettingsMode(false);
        SharedInstance<Model>::destroyForTesting();
        context.reset();
        coordinator.reset();
    }

    // The stack as class names, bottom first.
    QStringList stack() const {
        QStringList names;
        for (ViewController* vc : root->viewControllers())
            names.append(TopLevelView::screenClassName(vc));
        return names;
    }
    // Lets deferred pushes and queued alerts happen.
    static void settle() {
        // Handling one event can queue another, such as a push followed by an alert, so several
        // rounds are run.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    ViewController* longLived(TopLevelView::Screen which) const {
        using S = TopLevelView::Screen;
        switch (which) {
        case S::ProjectsList:
            return root->projectsList();
        case S::ProjSummary:
            return root->summary();
        case S::PicsViewController:
            return root->picsView();
        case S::ImagesGalleryView:
            return root->imagesGallery();
        case S::AVCameraView2:
            return root->avCamera();
        case S::AdjustTargetView:
            return root->targetAdjView();
        case S::SettingsView:
            return root->projectSettings();
        case S::DefaultSettingsView:
            return root->defaultProjectSettings();
        default:
            // Screens made per request have no lasting instance to return.
            return nullptr;
        }
    }
    // The stack becomes the projects list and then these long-lived screens.
    void startWith(const QList<TopLevelView::Screen>& screens) {
        QList<ViewController*> list{root->projectsList()};
        for (TopLevelView::Screen s : screens)
            list.append(longLived(s));
        root->setViewControllers(list, false);
        // Changing the stack may itself log calls; clearing last leaves the test with those its
        // own request causes.
        calls().clear();
    }

    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;
    Model* model = nullptr;
    Project* trip = nullptr;
    Project* empty = nullptr;
    std::shared_ptr<FakeInterfaces> network;
    ProjPresetCreator presets;
    QStringList cancelledReminders;
    // Declared last and so destroyed first, before the members it refers to.
    std::unique_ptr<TopLevelView> root;
};

} // namespace navtest
