/*
 * Gives the reminder tests a model on a new store and a schedule file that no other test in the
 * run uses, and helpers to fill and read them. Reminders go in through the manager, which writes
 * by way of the shared notification center. They are read back by a separate python3 process, so a
 * mistake shared by the program's own writer and reader cannot hide. Completions arrive through
 * the event loop, so the helpers run it while they wait. TearDown takes everything down in the
 * reverse order of use.
 */
#pragma once

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/global/GlobalFunctions.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/LocalNotificationCenter.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "settings/engine/RemindersManager.h"
#include "support/AppStoreSupport.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>

namespace reminderstest {

// A real store with the projects "Garden" (current) and "Kitchen", and a schedule file of its own.
class RemindersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SharedInstance<Model>::destroyForTesting();
        AlertLog::shared().clear();
        // The defaults outlive a test, so the flag is removed to make each one start as a user who
        // has not been asked yet.
        UserDefaults::standard().removeObjectForKey(RemindersManager::PROMPTED_KEY);
        static int number = 0;
        // The counter is static and rises with each test in the process, giving schedules/1,
        // schedules/2 and so on, so no test finds reminders of an earlier one.
        schedulePath = AppPaths::library() + QStringLiteral("/schedules/%1/schedule.json").arg(++number);
        center = std::make_shared<LocalNotificationCenter>(schedulePath);
        LocalNotificationCenter::setShared(center);
        store = testsupport::openAppStore(testsupport::freshStorePath(QStringLiteral("reminders")));
        // A fatal failure here leaves SetUp. gtest then skips the test body but still runs
        // TearDown.
        ASSERT_TRUE(store.ok) << qPrintable(store.error.description);
        model = Model::sharedModel();
        model->initialize(store.context.get());
        garden = model->createNewProject(QStringLiteral("Garden"));
        kitchen = model->createNewProject(QStringLiteral("Kitchen"));
        model->saveAllData();
        model->setCurrentProject(garden);
    }
    void TearDown() override {
        testsupport::dismissAllAlerts();
        // Work that is still queued runs now, while the center and the model it may use exist.
        settle();
        LocalNotificationCenter::setShared(nullptr);
        center.reset();
        Clock::setShared(nullptr);
        // The model was initialized with the store's context, so it goes before the context, and
        // the context before its coordinator.
        SharedInstance<Model>::destroyForTesting();
        store.context.reset();
        store.coordinator.reset();
    }
    static void settle() {
        // Several passes, because handling one event can post another that the first pass may not
        // reach.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Makes a reminder and waits for it; the scheduled one (identifier empty when none was made).
    LocalNotification create(const QString& name, Project* project, const QDateTime& when = {},
                             unsigned unit = 0) {
        LocalNotification made;
        bool done = false;
        // Without a date the reminder is set for this time tomorrow by the system clock, not the
        // shared Clock. Tests that check a date pass their own.
        RemindersManager::createReminder(when.isValid() ? when : QDateTime::currentDateTime().addDays(1),
                                         unit, name, project, [&](const LocalNotification& n) {
                                             made = n;
                                             done = true;
                                         });
        // A refused reminder has no completion, so the wait ends after two seconds and the empty
        // notification is returned. Loops of refusals are slow for that reason.
        testsupport::waitUntil([&] { return done; }, 2000);
        return made;
    }
    // The schedule file as JSON read by a reader of its own (python3), one line per reminder:
    // "<body>|<action>|<badge>|<unit>|<projectIDKey>|<orderedIndexKey>".
    QStringList fileFromOutside() const {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        // The marker comes back as the only line, so a comparison fails with the cause in its
        // message.
        if (python.isEmpty())
            return {QStringLiteral("no python3")};
        QProcess process;
        process.start(python, {QStringLiteral("-c"),
                               QStringLiteral(
                                   "import json,sys\n"
                                   "d=json.load(open(sys.argv[1]))\n"
                                   "for n in d['notifications']:\n"
                                   "  u=n['userInfo']\n"
                                   "  print('%s|%s|%d|%d|%s|%d' % (n['alertBody'], n['alertAction'], "
                                   "n['applicationIconBadgeNumber'], n['repeatInterval'], u['projectIDKey'], "
                                   "u['orderedIndexKey']))\n"),
                               schedulePath});
        process.waitForFinished(20000);
        const QByteArray errors = process.readAllStandardError();
        // An error of the script, such as a file that does not exist, is returned in place of the
        // lines and shows up in the failed check.
        if (!errors.isEmpty())
            return {QString::fromUtf8(errors)};
        // Skipping empty parts drops the piece after the last line break, so an empty schedule
        // gives an empty list and size() is the number of reminders.
        return QString::fromUtf8(process.readAllStandardOutput())
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    static QList<qint64> indexes(const QList<LocalNotification>& reminders) {
        QList<qint64> list;
        // Keeps the order of the list it is given, so a check on the result covers both the
        // indexes and the listing order.
        for (const LocalNotification& n : reminders)
            list.append(n.userInfo.value(RemindersManager::ORDERED_INDEX_KEY()).toLongLong());
        return list;
    }

    QString schedulePath;
    std::shared_ptr<LocalNotificationCenter> center;
    testsupport::AppStore store;
    // Points to the shared instance, which SetUp and TearDown destroy through SharedInstance.
    // Nothing here may delete it.
    Model* model = nullptr;
    // Created by the model. After a test deletes the project, the pointer must not be followed any
    // more.
    Project* garden = nullptr;
    Project* kitchen = nullptr;
};

} // namespace reminderstest
