/*
 * Checks the share mediator from both ends: what its entry methods hand to the dispatcher, and
 * what it makes of the reports that come back. The first tests replace the dispatch by a recording
 * hook, or let the calls run into a real launcher. The later ones register service doubles with
 * SharingUtility, start a share through the mediator, then make the double report and compare
 * notices, alerts and logged events. Mediator, utility, launcher, tracker and alert log are shared
 * by the whole process, so the fixtures set them up before each test and put them back afterwards.
 */
#include "sharing/share/SharingMediator.h"

#include "core/analytics/AnalyticsService.h"
#include "core/analytics/FirebaseAnalyticsTrackingServiceWrapper.h"
#include "core/analytics/Tracker.h"
#include "core/progress/ButtonForOverlay.h"
#include "core/progress/ProgressEvent.h"
#include "core/progress/ProgressView.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/services/AppLauncher.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/Window.h"
#include "render/engine/ALAssetsLibraryHandler.h"
#include "sharing/share/LocalShareServices.h"
#include "sharing/share/SharingUtility.h"

#include "ShareTestSupport.h"
#include "support/DesktopHandoffSupport.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QThread>

#include <gtest/gtest.h>

using namespace sharetest;

namespace {

// Options key under which the dispatcher receives the picture or the movie path.
const QString kItem = QStringLiteral("shareItem");

// One call as the dispatch hook saw it. The type starts at -1 because 0 is a real type, that of
// Photos.
struct Dispatched {
    int itemKind = 0;
    int shareType = -1;
    ShareOptions options;
};

class MediatorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AlertLog::shared().clear();
        window = std::make_unique<Window>();
        window->resize(400, 700);
        window->show();
        GlobalFunctions::setMainApplicationWindow(window.get());
    }
    // The hook captures locals of the test body, which are gone by now, so it has to be replaced
    // before anything else can dispatch. The main window is unset here because the fixture
    // destroys it afterwards.
    void TearDown() override {
        GlobalFunctions::setMainApplicationWindow(nullptr);
        mediator()->setDispatchForTesting({});
        testsupport::dismissAllAlerts();
        SharingUtility::sharedSharingUtility()->resetForNewRequest();
        AppLauncher::setShared(nullptr);
    }
    static SharingMediator* mediator() { return SharingMediator::shareSharingMediator(); }
    std::unique_ptr<Window> window;
};

} // namespace

TEST_F(MediatorTest, EachEntryHandsItsOperationKindTypeAndExactOptions) {
    QList<Dispatched> calls;
    // Handed back by the hook for each call; the doubles of MediatorEventsTest answer their start
    // with the same value.
    unsigned answer = 3;
    mediator()->setDispatchForTesting([&](int kind, int type, const ShareOptions& options) {
        calls.append({kind, type, options});
        return answer;
    });
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QVariant picture(image);
    const QString movie = QStringLiteral("/movies/a.mov");
    // Two options of the caller's own, to show that the e-mail entries pass them on beside the
    // item.
    const ShareOptions mail{{QStringLiteral("subject"), QStringLiteral("S")},
                            {QStringLiteral("mimeType"), QStringLiteral("video/mov")}};
    // One entry call and what must reach the hook. In the table, kind 1 goes with pictures and 2
    // with movies; the type names the target, from 0 for Photos to 6 for other apps. The operation
    // is finer than the type: Instagram is type 4 for both, but operation 6 for a frame and 7 for
    // a movie.
    struct Case {
        const char* what;
        std::function<void()> call;
        unsigned operation;
        int kind;
        int type;
        ShareOptions options;
    };
    // Takes the options by value, so `mail` stays unchanged and can serve both e-mail cases.
    auto with = [](ShareOptions options, const QString& key, const QVariant& value) {
        options.insert(key, value);
        return options;
    };
    // The options are compared as whole maps, so an extra key fails a case just as a missing one
    // does.
    const QList<Case> cases = {
        {"Photos with album",
         [&] { mediator()->saveVideoToiOSLibraryforVideoAtPath(movie, QStringLiteral("P")); },
         0,
         2,
         0,
         {{kItem, movie}, {QStringLiteral("albumName"), QStringLiteral("P")}}},
        {"Photos without album",
         [&] { mediator()->saveVideoToiOSLibraryforVideoAtPath(movie, {}); },
         0,
         2,
         0,
         {{kItem, movie}}},
        {"X without tweet",
         [&] {
             // "other" must not get through, while "shareMessage" must be present even though
             // there is no tweet to fill it.
             mediator()->shareImageToTwitter(image, {{QStringLiteral("other"), 1}});
         },
         1,
         1,
         1,
         {{kItem, picture}, {QStringLiteral("shareMessage"), QString()}}},
        {"X with tweet",
         [&] {
             // The text arrives under another key: "tweet" goes in, "shareMessage" comes out.
             mediator()->shareImageToTwitter(image, {{QStringLiteral("tweet"), QStringLiteral("hi")}});
         },
         1,
         1,
         1,
         {{kItem, picture}, {QStringLiteral("shareMessage"), QStringLiteral("hi")}}},
        {"Facebook",
         [&] {
             // The description is dropped; only the picture is passed on.
             mediator()->shareImageToFacebook(image, {{QStringLiteral("description"), QStringLiteral("d")}});
         },
         3,
         1,
         2,
         {{kItem, picture}}},
        {"e-mail movie", [&] { mediator()->emailVideo(movie, mail); }, 4, 2, 3, with(mail, kItem, movie)},
        {"e-mail frame", [&] { mediator()->emailImage(image, mail); }, 5, 1, 3, with(mail, kItem, picture)},
        {"Instagram frame without description",
         [&] {
             // Unlike the X entry, this one keeps the caller's options, and adds no "shareMessage"
             // when there is no description.
             mediator()->shareImageToInstagram(image, {{QStringLiteral("a"), 1}});
         },
         6,
         1,
         4,
         {{QStringLiteral("a"), 1}, {kItem, picture}}},
        {"Instagram movie",
         [&] {
             // The description is kept and also copied to "shareMessage", so one option going in
             // becomes three coming out.
             mediator()->shareVideoToInstagram(movie, {{QStringLiteral("description"), QStringLiteral("d")}});
         },
         7,
         2,
         4,
         {{QStringLiteral("description"), QStringLiteral("d")},
          {kItem, movie},
          {QStringLiteral("shareMessage"), QStringLiteral("d")}}},
        {"TikTok",
         [&] {
             mediator()->shareVideoToTikTok(movie, {{QStringLiteral("albumName"), QStringLiteral("P")}});
         },
         8,
         2,
         5,
         {{QStringLiteral("albumName"), QStringLiteral("P")}, {kItem, movie}}},
        {"other apps frame",
         [&] {
             // The caller supplies the prepared data itself, so no "shareItem" is added and the
             // options pass unchanged.
             mediator()->shareImageToThirdPartyApps({{QStringLiteral("preparedImageData"), QByteArray("j")}});
         },
         9,
         1,
         6,
         {{QStringLiteral("preparedImageData"), QByteArray("j")}}},
        {"other apps movie",
         [&] {
             mediator()->shareVideoToThirdPartyApps({{kItem, movie}});
         },
         10,
         2,
         6,
         {{kItem, movie}}},
    };
    for (const Case& c : cases) {
        calls.clear();
        c.call();
        // Must stop the test on failure, since the checks below index the first recorded call.
        ASSERT_EQ(calls.size(), 1) << c.what;
        // Read after the entry has returned: the mediator has to keep the operation, as later
        // reports are judged by it.
        EXPECT_EQ(mediator()->currentSharingOperation(), c.operation) << c.what;
        EXPECT_EQ(calls[0].itemKind, c.kind) << c.what;
        EXPECT_EQ(calls[0].shareType, c.type) << c.what;
        EXPECT_EQ(calls[0].options, c.options) << c.what;
    }
}

// Asks the utility directly, without the mediator. Photos is paired only with movies in the table
// above; a frame must be answered with 1.
TEST_F(MediatorTest, AFrameToThePhotosTypeAnswersNotStarted) {
    EXPECT_EQ(SharingUtility::sharedSharingUtility()->shareItemType(SharingUtility::Frame,
                                                                    SharingUtility::Photos, {}),
              1u);
}

// No dispatch hook here, so the calls go through SharingUtility to the launcher. Until an
// application is added, each of the five shares must end in a notice that carries its operation.
TEST_F(MediatorTest, TheRealLauncherReportsMissingAppsByOperation) {
    testsupport::ThrowAwayDesktop desktop;
    AppLauncher::setShared(std::make_shared<XdgAppLauncher>());
    NoticeLog log({SharingMediator::EVT_THIRD_PARTY_APP_NOT_INSTALLED});
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::green);
    mediator()->shareImageToTwitter(image, {});
    mediator()->shareImageToFacebook(image, {});
    mediator()->shareImageToInstagram(image, {});
    // The test makes no such movie; the missing application must be reported all the same.
    mediator()->shareVideoToInstagram(QStringLiteral("/m.mov"), {});
    mediator()->shareVideoToTikTok(QStringLiteral("/m.mov"), {});
    QList<int> operations;
    for (const QVariantMap& info : log.infos())
        operations << info.value(SharingMediator::CURRENT_OPERATION_KEY).toInt();
    // The operations in call order, matching the table of the first test: X 1, Facebook 3,
    // Instagram frame 6 and movie 7, TikTok 8.
    EXPECT_EQ(operations, (QList<int>{1, 3, 6, 7, 8}));

    // Registers a handler for the instagram scheme. Its command is `true`, which ignores the
    // address and exits at once.
    ASSERT_TRUE(desktop.addApplication(QStringLiteral("fd-gram"), QStringLiteral("Gram"),
                                       QStringLiteral("true %u"),
                                       {QStringLiteral("x-scheme-handler/instagram")}));
    // Rules out only the answer 2; which other answer comes back is left open.
    EXPECT_NE(SharingUtility::sharedSharingUtility()->shareItemType(SharingUtility::Frame,
                                                                    SharingUtility::Instagram, {}),
              2u);
    // The five earlier notices are still in the log and would fail the check for emptiness.
    log.clear();
    mediator()->shareImageToInstagram(image, {});
    EXPECT_TRUE(log.names().isEmpty());
}

// --- The outcomes of a share, from a service double ---

namespace {

// Adds service doubles for Photos, e-mail and other apps, and an analytics service that writes to
// a file the tests can read back.
class MediatorEventsTest : public MediatorTest {
  protected:
    void SetUp() override {
        MediatorTest::SetUp();
        eventsFile = testsupport::homeDir() + QStringLiteral("/share-events.jsonl");
        // The path is the same for each test, so lines left by an earlier one would be counted as
        // events of this one.
        QFile::remove(eventsFile);
        analytics = std::make_unique<AnalyticsService>(eventsFile);
        Tracker::setService(std::make_shared<FirebaseAnalyticsTrackingServiceWrapper>(*analytics));
        // Notice by which each service tells that the user left before the share began. Photos has
        // none; the other two names are posted by hand in the cases below.
        const QHash<int, QString> notices = {
            {SharingUtility::Photos, QString()},
            {SharingUtility::Email, QStringLiteral("evtEmailCancelled")},
            {SharingUtility::OtherApps, QStringLiteral("THIRD PARTY APP SHARE CANCELLED")}};
        for (auto it = notices.begin(); it != notices.end(); ++it) {
            SharingUtility::Service service;
            // Each request gets a new double, and `service_` follows the latest. A test that needs
            // an earlier one must keep its own pointer.
            service.make = [this] { return service_ = std::make_shared<ServiceDouble>(); };
            // Answers in place of the double, so ServiceDouble::start is not called from here and
            // its counters and `answer` play no part.
            service.start = [](SUShareServiceBase&, int, const ShareOptions&) { return 3u; };
            service.cancelledBeforeBeginningNotice = it.value();
            SharingUtility::sharedSharingUtility()->setService(it.key(), service);
        }
    }
    void TearDown() override {
        MediatorTest::TearDown();
        // Photos, e-mail and other apps, the types registered in SetUp. Their factories capture
        // this fixture and must not outlive it.
        for (int type : {0, 3, 6})
            SharingUtility::sharedSharingUtility()->setService(type, {});
        // The tracking wrapper was built on `*analytics`, so it is taken out while that object
        // still exists.
        Tracker::setService(nullptr);
    }
    // One line per event: the name, a space and the parameters as compact JSON, such as
    // "RenderExportImport_ExportVideo {}". QJsonObject sorts its keys, so "content_type" comes
    // before "network" however they were logged.
    QStringList eventLines() const {
        QStringList lines;
        for (const LoggedAnalyticsEvent& event : AnalyticsService::readEvents(eventsFile))
            lines << event.name + QLatin1Char(' ') +
                         QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(event.parameters))
                                               .toJson(QJsonDocument::Compact));
        return lines;
    }

    QString eventsFile;
    std::unique_ptr<AnalyticsService> analytics;
    std::shared_ptr<ServiceDouble> service_;
};

} // namespace

// Each case starts a share, lets the double report an outcome, and checks notices, alert and
// events. Where an alert is due, the failure notice must wait until the user has answered it;
// ProgressEvent::END must not wait.
TEST_F(MediatorEventsTest, ServiceReportsBecomeNoticesAlertsAndEvents) {
    const QString movie = QStringLiteral("/movies/m.mov");
    const QString photosError = ALAssetsLibraryHandler::EVT_ERROR;
    struct Case {
        const char* what;
        std::function<void()> entry;
        std::function<void(ServiceDouble&)> report;
        QStringList notices; // before any alert is answered
        QString alertTitle;  // empty: none
        QString alertMessage;
        QStringList afterDismiss; // notices once "OK" is tapped
        QStringList events;
    };
    // Three errors of one domain, told apart by code. For code 1 the alert shows a fixed text
    // instead of this message, for code 3 it shows the message itself, and -3311 raises no alert
    // but the library's error notice.
    const Error cocoa1(ErrorDomain::Cocoa, 1, QStringLiteral("Insufficient disk space to prepare video."));
    const Error denied(ErrorDomain::Cocoa, -3311, QStringLiteral("User denied access"));
    const Error tooBig(ErrorDomain::Cocoa, 3, QStringLiteral("File size must be below 20 MB"));
    const QList<Case> cases = {
        {"Photos complete",
         [&] { mediator()->saveVideoToiOSLibraryforVideoAtPath(movie, {}); },
         [](ServiceDouble& s) {
             s.started();
             s.complete();
         },
         {ProgressEvent::END, SharingMediator::EVT_SHARING_SUCCESSFUL},
         {},
         {},
         {},
         {QStringLiteral("RenderExportImport_ExportVideo {}")}},
        {"Photos without space",
         [&] { mediator()->saveVideoToiOSLibraryforVideoAtPath(movie, {}); },
         [&](ServiceDouble& s) {
             s.started();
             s.error(cocoa1);
         },
         {ProgressEvent::END},
         QStringLiteral("Insufficient Disk Space"),
         QStringLiteral(
             "The disk space on your device is not sufficient to complete the request operation. Please "
             "free up disk space and try again."),
         {SharingMediator::EVT_SHARING_FAILED},
         {}},
        {"Photos denied",
         [&] { mediator()->saveVideoToiOSLibraryforVideoAtPath(movie, {}); },
         [&](ServiceDouble& s) { s.error(denied); },
         {ProgressEvent::END, photosError},
         {},
         {},
         {},
         {}},
        {"mailed movie too large",
         [&] { mediator()->emailVideo(movie, {}); },
         [&](ServiceDouble& s) { s.error(tooBig); },
         {ProgressEvent::END},
         QStringLiteral("File Size Limit"),
         QStringLiteral("File size must be below 20 MB"),
         {SharingMediator::EVT_SHARING_FAILED},
         {}},
        {"Photos cancelled",
         [&] { mediator()->saveVideoToiOSLibraryforVideoAtPath(movie, {}); },
         [](ServiceDouble& s) {
             // A cancel reported after the start gives ProgressEvent::CANCEL, not the notice of a
             // cancel by the user, and its event names no network.
             s.started();
             s.cancelled();
         },
         {ProgressEvent::CANCEL},
         {},
         {},
         {},
         {QStringLiteral(R"(Social_CancelledShare {"content_type":"Video"})")}},
        {"mail left before it began",
         [&] { mediator()->emailImage(QImage(2, 2, QImage::Format_RGB32), {}); },
         [](ServiceDouble& s) {
             // The double reports nothing here; the notice alone, with the double as its sender,
             // must be enough. The content type "Photo" comes from the operation, as emailImage
             // was the entry.
             NotificationCenter::defaultCenter().post(QStringLiteral("evtEmailCancelled"), &s);
         },
         {SharingMediator::EVT_SHARING_CANCELLED_BY_USER},
         {},
         {},
         {},
         {QStringLiteral(R"(Social_CancelledShare {"content_type":"Photo","network":"Email"})")}},
        {"other apps menu closed",
         [&] {
             mediator()->shareVideoToThirdPartyApps({{kItem, movie}});
         },
         [](ServiceDouble& s) {
             // Same notice to the listeners as for e-mail, but the event is logged as "share"
             // instead of "Social_CancelledShare".
             NotificationCenter::defaultCenter().post(QStringLiteral("THIRD PARTY APP SHARE CANCELLED"), &s);
         },
         {SharingMediator::EVT_SHARING_CANCELLED_BY_USER},
         {},
         {},
         {},
         {QStringLiteral(R"(share {"content_type":"Video","network":"Third Party"})")}},
    };
    for (const Case& c : cases) {
        QFile::remove(eventsFile);
        AlertLog::shared().clear();
        // Made before the entry is called, so notices posted while the share starts are checked
        // too.
        NoticeLog log({ProgressEvent::END, ProgressEvent::CANCEL, SharingMediator::EVT_SHARING_SUCCESSFUL,
                       SharingMediator::EVT_SHARING_FAILED, SharingMediator::EVT_SHARING_CANCELLED_BY_USER,
                       photosError});
        c.entry();
        ASSERT_TRUE(service_) << c.what;
        c.report(*service_);
        // Lets work queued for the main thread run before the notices are compared.
        QCoreApplication::processEvents();
        EXPECT_EQ(log.names(), c.notices) << c.what;
        if (c.alertTitle.isEmpty()) {
            EXPECT_EQ(AlertLog::shared().count(), 0) << c.what;
        } else {
            ASSERT_TRUE(testsupport::waitUntil([&] { return AlertController::topAlert() != nullptr; }))
                << c.what;
            EXPECT_EQ(AlertLog::shared().last().title, c.alertTitle) << c.what;
            EXPECT_EQ(AlertLog::shared().last().message, c.alertMessage) << c.what;
            // Separates the two phases: what is logged from here on was caused by tapping "OK".
            log.clear();
            ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("OK"))) << c.what;
            EXPECT_EQ(log.names(), c.afterDismiss) << c.what;
        }
        QStringList expectedEvents;
        for (const QString& e : c.events)
            expectedEvents << e;
        // Compared as one string so that a failure prints readable text. With no events expected
        // both sides are empty, so a stray event also fails.
        EXPECT_EQ(eventLines().join(QLatin1Char('\n')).toStdString(),
                  expectedEvents.join(QLatin1Char('\n')).toStdString())
            << c.what;
        testsupport::dismissAllAlerts();
    }
}

// The double reports from worker threads while the overlay, a widget, must be made and closed on
// the main thread.
TEST_F(MediatorEventsTest, TheSavingOverlayShowsAndClosesAndEventsFromAWorkerAreHandledOnMain) {
    NoticeLog log({SharingMediator::EVT_SHARING_SUCCESSFUL});
    mediator()->saveVideoToiOSLibraryforVideoAtPath(QStringLiteral("/m.mov"), {});
    // The worker lambdas copy this pointer, so the double stays alive for as long as a thread uses
    // it.
    std::shared_ptr<ServiceDouble> service = service_;
    QThread* worker = QThread::create([service] { service->started(); });
    worker->start();
    // Waits for the overlay instead of reading it at once, because the report comes from another
    // thread.
    ASSERT_TRUE(testsupport::waitUntil([&] { return mediator()->progressView() != nullptr; }));
    worker->wait();
    delete worker;
    // Becomes null if the overlay is deleted, which lets the wait below accept either a deleted or
    // a closed overlay.
    QPointer<ProgressView> overlay = mediator()->progressView();
    EXPECT_EQ(overlay->infoTitle()->text(), QStringLiteral("Saving Video"));
    EXPECT_EQ(overlay->progressValueLabel()->text(), QStringLiteral("Saving to Photos"));
    EXPECT_TRUE(overlay->cancel()->isHidden());
    testsupport::saveScreenshot(overlay, QStringLiteral("share_saving_video.png"));
    worker = QThread::create([service] { service->complete(); });
    worker->start();
    // Blocks the main thread until complete() has returned, so the report itself must not wait for
    // the main thread, or both would hang.
    worker->wait();
    delete worker;
    ASSERT_TRUE(testsupport::waitUntil([&] { return overlay.isNull() || overlay->isClosed(); }));
    EXPECT_EQ(log.names(), QStringList{SharingMediator::EVT_SHARING_SUCCESSFUL});
}

// A late report of a share that has been replaced must leave the current one alone: no success, no
// end of progress, no change of operation.
TEST_F(MediatorEventsTest, APhotosSaveOfAnAbandonedShareNeverReportsSuccessForTheNextOne) {
    NoticeLog log({SharingMediator::EVT_SHARING_SUCCESSFUL, ProgressEvent::END});
    mediator()->saveVideoToiOSLibraryforVideoAtPath(QStringLiteral("/m.mov"), {});
    // Keeps the first double, since the next request overwrites `service_`.
    std::shared_ptr<ServiceDouble> pending = service_;
    pending->started();
    mediator()->emailVideo(QStringLiteral("/m.mov"), {});
    // Makes sure the second share has a double of its own; otherwise the late report would belong
    // to the current share.
    ASSERT_NE(service_, pending);
    // Drops whatever the first share and the switch posted, so only the effect of the late report
    // is measured.
    log.clear();
    // The first save finishes on the library's worker after the second share began.
    QThread* worker = QThread::create([pending] { pending->complete(); });
    worker->start();
    worker->wait();
    delete worker;
    // Gives a queued report the chance to arrive; without this the log could be empty merely
    // because nothing had been delivered yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.names().isEmpty());
    EXPECT_EQ(mediator()->currentSharingOperation(), unsigned(SharingMediator::EmailVideo));
}
