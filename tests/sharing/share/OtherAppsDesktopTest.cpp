// Other apps on a throw-away desktop: GIO finds the test applications registered there, so the
// desktop is made before anything in this program asks GIO.
#include "sharing/share/DesktopShareTargetPicker.h"
#include "sharing/share/LocalShareServices.h"
#include "sharing/share/SharingMediator.h"
#include "sharing/share/SharingUtility.h"

#include "core/analytics/AnalyticsService.h"
#include "core/analytics/FirebaseAnalyticsTrackingServiceWrapper.h"
#include "core/analytics/Tracker.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/services/HandoffFolder.h"
#include "platform/ui/Window.h"

#include "ShareTestSupport.h"
#include "support/DesktopHandoffSupport.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sharetest;

namespace {

// The desktop is shared by the whole suite, while window, events file and picker are new for each
// test. The first test deletes the program behind "Broken" and nothing restores it, so a new test
// must not count on being able to start it.
class OtherAppsDesktopTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        desktop = new testsupport::ThrowAwayDesktop();
        const QByteArray record = desktop->recordDir().toUtf8();
        // The script copies to ".incoming" first and then renames. A rename within one directory
        // happens in a single step, so a file under its final name is complete, and the test need
        // only wait for that name to exist.
        ASSERT_TRUE(desktop->addProgram(QStringLiteral("fd-copy-app"), "#!/bin/sh\ncp -- \"$1\" '" + record +
                                                                           "/.incoming' && mv '" + record +
                                                                           "/.incoming' '" + record +
                                                                           "/'\"$(basename \"$1\")\"\n"));
        const QString copier = QDir(desktop->binDir()).filePath(QStringLiteral("fd-copy-app"));
        // "%f" is where the launcher puts the path of the file, which the script then reads as
        // "$1". The MIME type ties the application to QuickTime movies, the type expected for the
        // shared one.
        ASSERT_TRUE(desktop->addApplication(QStringLiteral("fd-copier"), QStringLiteral("Copier"),
                                            copier + " %f", {QStringLiteral("video/quicktime")}));
        // A program that goes after the menu listed it: its start fails.
        ASSERT_TRUE(desktop->addProgram(QStringLiteral("fd-vanishing-app"), "#!/bin/sh\nexit 0\n"));
        ASSERT_TRUE(desktop->addApplication(
            QStringLiteral("fd-broken"), QStringLiteral("Broken"),
            QDir(desktop->binDir()).filePath(QStringLiteral("fd-vanishing-app")) + QStringLiteral(" %f"),
            {QStringLiteral("video/quicktime")}));
    }
    static void TearDownTestSuite() {
        delete desktop;
        desktop = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        window = std::make_unique<Window>();
        window->resize(500, 700);
        window->show();
        GlobalFunctions::setMainApplicationWindow(window.get());
        eventsFile = QDir(work.path()).filePath(QStringLiteral("events.jsonl"));
        analytics = std::make_unique<AnalyticsService>(eventsFile);
        Tracker::setService(std::make_shared<FirebaseAnalyticsTrackingServiceWrapper>(*analytics));
        // The real services and the real picker are used, so a test covers the whole way from the
        // mediator to a started program. The fixture keeps the picker to get at its dialog.
        LocalShareServices::registerWithDispatcher();
        picker = std::make_shared<DesktopShareTargetPicker>();
        ShareTargetPicker::setShared(picker);
    }
    void TearDown() override {
        testsupport::dismissAllAlerts();
        // The share is ended first, while the services and the picker it works with are still
        // registered.
        SharingUtility::sharedSharingUtility()->resetForNewRequest();
        // The registrations belong to the process, so they are emptied here and do not carry over
        // to tests that bring their own services.
        for (int type : {0, 3, 6})
            SharingUtility::sharedSharingUtility()->setService(type, {});
        ShareTargetPicker::setShared(nullptr);
        Tracker::setService(nullptr);
        GlobalFunctions::setMainApplicationWindow(nullptr);
    }
    // Looks a row up by the exact name, since the test does not control the order of the menu; -1
    // means the application is not listed. The dialog must be open, as its pointer is used without
    // a check.
    int rowOf(const QString& name) const {
        const QList<QListWidgetItem*> items = picker->dialog()->list()->findItems(name, Qt::MatchExactly);
        return items.isEmpty() ? -1 : picker->dialog()->list()->row(items.first());
    }

    static testsupport::ThrowAwayDesktop* desktop;
    QTemporaryDir work;
    std::unique_ptr<Window> window;
    QString eventsFile;
    std::unique_ptr<AnalyticsService> analytics;
    std::shared_ptr<DesktopShareTargetPicker> picker;
};

testsupport::ThrowAwayDesktop* OtherAppsDesktopTest::desktop = nullptr;

} // namespace

// Takes one open menu through a failed start and then a successful one, which shows that the
// failure does not end the share.
TEST_F(OtherAppsDesktopTest, TheChosenApplicationGetsTheMovieUnderItsCleanedName) {
    const QString movie = QDir(work.path()).filePath(QStringLiteral("render.mov"));
    ASSERT_TRUE(makeMovie(movie));
    NoticeLog log({SharingMediator::EVT_SHARING_SUCCESSFUL, SharingMediator::EVT_SHARING_CANCELLED_BY_USER,
                   SharingMediator::EVT_SHARING_FAILED});
    // The slash and the question mark are dropped from the requested name, so "My/Garden?.mov"
    // arrives as "MyGarden.mov", the name waited for below.
    SharingMediator::shareSharingMediator()->shareVideoToThirdPartyApps(
        {{QStringLiteral("shareItem"), movie},
         {QStringLiteral("fileName"), QStringLiteral("My/Garden?.mov")}});
    ASSERT_NE(picker->dialog(), nullptr);
    EXPECT_EQ(DesktopShareTargetPicker::contentType(movie), QStringLiteral("video/quicktime"));
    // Checked before any row is opened, because openRow() would otherwise be handed -1.
    ASSERT_GE(rowOf(QStringLiteral("Copier")), 0);
    ASSERT_GE(rowOf(QStringLiteral("Broken")), 0);
    testsupport::saveScreenshot(picker->dialog(), QStringLiteral("share_other_apps.png"));

    // A program that cannot start stays in the menu with its error.
    ASSERT_TRUE(QFile::remove(QDir(desktop->binDir()).filePath(QStringLiteral("fd-vanishing-app"))));
    EXPECT_FALSE(picker->dialog()->openRow(rowOf(QStringLiteral("Broken"))));
    ASSERT_NE(picker->dialog(), nullptr);
    EXPECT_TRUE(
        picker->dialog()->errorLabel()->text().startsWith(QStringLiteral("Broken could not be opened")));
    // There is no outcome yet. The share stays open after the failed start, so another application
    // can still be picked from the same menu.
    EXPECT_TRUE(log.names().isEmpty());
    testsupport::saveScreenshot(picker->dialog(), QStringLiteral("share_other_apps_error.png"));

    ASSERT_TRUE(picker->dialog()->openRow(rowOf(QStringLiteral("Copier"))));
    const QString arrived = QDir(desktop->recordDir()).filePath(QStringLiteral("MyGarden.mov"));
    // The application is a process of its own and may finish after openRow() has returned, hence
    // the wait for its file.
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFile::exists(arrived); }, 30000));
    EXPECT_EQ(readAll(arrived), readAll(movie));
    EXPECT_EQ(log.names(), QStringList{SharingMediator::EVT_SHARING_SUCCESSFUL});
}

// One closed menu leaves two different traces: listeners hear that the user cancelled, while
// analytics logs a "share" event.
TEST_F(OtherAppsDesktopTest, ClosingTheMenuWithoutAChoiceIsCancelledByTheUserAndCountsAsShared) {
    const QString movie = QDir(work.path()).filePath(QStringLiteral("render.mov"));
    ASSERT_TRUE(makeMovie(movie));
    NoticeLog log({SharingMediator::EVT_SHARING_SUCCESSFUL, SharingMediator::EVT_SHARING_CANCELLED_BY_USER});
    SharingMediator::shareSharingMediator()->shareVideoToThirdPartyApps(
        {{QStringLiteral("shareItem"), movie}, {QStringLiteral("fileName"), QStringLiteral("Closed.mov")}});
    ASSERT_NE(picker->dialog(), nullptr);
    // QDialog also calls reject() for the Escape key, so this takes the way of a user who backs
    // out.
    picker->dialog()->reject();
    EXPECT_EQ(log.names(), QStringList{SharingMediator::EVT_SHARING_CANCELLED_BY_USER});
    QStringList events;
    // Each event is cut down to its name and network. A second event of whatever kind would make
    // the list longer and fail the comparison.
    for (const LoggedAnalyticsEvent& event : AnalyticsService::readEvents(eventsFile))
        events << event.name + QLatin1Char(' ') +
                      event.parameters.value(QStringLiteral("network")).toString();
    EXPECT_EQ(events, QStringList{QStringLiteral("share Third Party")});

    // What was handed over goes at the next start.
    EXPECT_TRUE(HandoffFolder::emptyAtStartup());
    EXPECT_TRUE(testsupport::filesUnder(HandoffFolder::root()).isEmpty());
}
