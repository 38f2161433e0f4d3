/*
 * Runs the whole app under a clock the test sets, and can stop and restart it over one schedule
 * file. SetUp installs the clock and empties the app's folders; start then builds the notification
 * center, the application and its composition, and stop takes them down in reverse. Reminders made
 * here go into the shared center, fall due when the clock is moved, and are seen through the alert
 * log and the event counter. Clock, schedule path and observer last through a restart, but app,
 * composition and Project pointers do not.
 */
#pragma once

// The real app (AppComposition, as main() makes it) on a simulated clock, with a schedule file of
// its own that survives a restart within one test.

#include "app/AppComposition.h"
#include "core/app/FrameDesk1AppDelegate.h"
#include "core/app/LegacyHandler.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/navigation/TopLevelView.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/LocalNotificationCenter.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "settings/engine/RemindersManager.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace reminderstest {

class RunningApp : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fixed start, 3 June 2030 at 09:00 local time, so that tests can name the exact date of
        // a later repeat.
        clock =
            std::make_shared<SimulatedClock>(QDateTime(QDate(2030, 6, 3), QTime(9, 0)).toSecsSinceEpoch());
        Clock::setShared(clock);
        // The schedule file lies below the library folder, so this also removes the reminders of
        // the test before.
        for (const QString& folder : {AppPaths::documents(), AppPaths::library()})
            QDir(folder).removeRecursively();
        AlertLog::shared().clear();
        schedulePath = AppPaths::library() + QStringLiteral("/LocalNotifications/schedule.json");
        inAppEvents = 0;
        // Registered outside the app, so the count runs on through a restart. The callback holds
        // this fixture, which is why TearDown has to remove it.
        observer = NotificationCenter::defaultCenter().addObserver(
            FrameDesk1AppDelegate::EVT_RECEIVED_IN_APP_LOCAL_NOTIFICATION, nullptr,
            [this](const Notification&) { ++inAppEvents; }, this);
    }
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(observer);
        testsupport::dismissAllAlerts();
        stop();
        LocalNotificationCenter::setShared(nullptr);
        Clock::setShared(nullptr);
    }

    // Starts the app over the schedule file as a new process would find it.
    void start() {
        // A second start is therefore a restart; on the first there is nothing to stop.
        stop();
        // A new center on the same path knows only what the file holds. It must be in place before
        // the app launches and starts to use the shared one.
        LocalNotificationCenter::setShared(std::make_shared<LocalNotificationCenter>(schedulePath));
        app = std::make_unique<Application>();
        composition = std::make_unique<AppComposition>();
        app->setDelegate(&composition->delegate());
        app->finishLaunching({});
        QCoreApplication::processEvents();
    }
    void stop() {
        // Makes a second stop harmless, as when TearDown follows a test that has already closed
        // the app.
        if (!app)
            return;
        testsupport::dismissAllAlerts();
        app->terminate();
        QCoreApplication::processEvents();
        // These two belong to the process and would outlive the app. Destroying them makes the
        // next start load its data again, so a Project pointer from before must be fetched anew,
        // for instance by its unique ID. The delegate's composition goes only after terminate has
        // used it.
        SharedInstance<Model>::destroyForTesting();
        SharedInstance<LegacyHandler>::destroyForTesting();
        composition.reset();
        app.reset();
        LocalNotificationCenter::setShared(nullptr);
    }
    static void settle() {
        // Handling one event can post another, so a single round might leave work undone.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    Project* project(const QString& name) {
        Project* made = Model::sharedModel()->createNewProject(name);
        Model::sharedModel()->saveAllData();
        return made;
    }
    // The delay counts from the simulated time and loses any fraction of a second. Unit 0 makes a
    // one-shot. If no reminder arrives within two seconds the result has an empty identifier,
    // which a caller can check.
    LocalNotification remind(Project* p, const QString& name, double inSeconds, unsigned unit = 0) {
        LocalNotification made;
        RemindersManager::createReminder(clock->currentDateTime().addSecs(qint64(inSeconds)), unit, name, p,
                                         [&](const LocalNotification& n) { made = n; });
        testsupport::waitUntil([&] { return !made.identifier.isEmpty(); }, 2000);
        return made;
    }
    TopLevelView* root() const { return composition->delegate().topLevelView(); }
    QStringList stack() const {
        QStringList names;
        // From the bottom of the stack to the top, so the last name is the screen being shown.
        for (ViewController* vc : root()->viewControllers())
            names.append(TopLevelView::screenClassName(vc));
        return names;
    }
    // Counts each alert logged since the last clear, including those already answered, so a second
    // alert of the same title makes this 2.
    int alertsTitled(const QString& title) const { return int(AlertLog::shared().titles().count(title)); }

    std::shared_ptr<SimulatedClock> clock;
    QString schedulePath;
    std::unique_ptr<Application> app;
    std::unique_ptr<AppComposition> composition;
    ObserverToken observer;
    int inAppEvents = 0;
};

} // namespace reminderstest
