/*
 * Tests the mediator from both ends: what each share entry hands to the dispatcher, and what
 * becomes of the reports a service sends back. The first fixture supplies a main window, and its
 * test swaps the dispatch for a lambda that records operation and options, so no service runs. The
 * second fixture adds an analytics file and registers service doubles; its tests play the reports
 * by hand and compare notices, alerts and logged events. Mediator, dispatcher and tracker are
 * shared by the whole process, so the teardowns take out what a test put into them.
 */
#include "sharing/screens/SharingMediator.h"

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
#include "sharing/share/SharingUtility.h"

#include "sharing/share/ShareTestSupport.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QThread>

#include <gtest/gtest.h>

using namespace sharetest;

namespace {

// The item, be it an image or a movie path, travels inside the options under this key, so the
// expected maps below contain it beside the other values.
const QString kItem = QStringLiteral("shareItem");

// One call seen by the recording dispatch. The options are copied because they arrive by reference
// and need not outlive the call.
struct Dispatched {
    SharingOperation operation;
    ShareOptions options;
};

using Op = SharingOperation;

// Keeps a shown window registered as the main one for the length of a test. The window object is
// destroyed with the fixture, which is after TearDown has taken its pointer out of
// GlobalFunctions.
class MediatorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The log outlives a single test, so alerts raised earlier would otherwise be counted
        // here.
        AlertLog::shared().clear();
        window = std::make_unique<Window>();
        window->resize(400, 700);
        window->show();
        GlobalFunctions::setMainApplicationWindow(window.get());
    }
    void TearDown() override {
        // GlobalFunctions is given a raw pointer and does not own the window. Clearing it here
        // means no later code can reach the window once the fixture has destroyed it.
        GlobalFunctions::setMainApplicationWindow(nullptr);
        // The recording lambda captures locals of the test body by reference, and those are gone
        // once the body returns. The empty function removes the lambda before anything can call it
        // again.
        mediator()->setDispatchForTesting({});
        testsupport::dismissAllAlerts();
        SharingUtility::sharedSharingUtility()->resetForNewRequest();
        AppLauncher::setShared(nullptr);
    }
    static SharingMediator* mediator() { return SharingMediator::shareSharingMediator(); }
    std::unique_ptr<Window> window;
};

} // namespace

// Runs each case twice, once through its own entry and once through share(), and expects the same
// operation and the same options from both. Whole maps are compared, so a key too many fails a
// case just as a missing one does.
TEST_F(MediatorTest, EachEntryHandsItsOperationKindTypeAndExactOptions) {
    QList<Dispatched> calls;
    unsigned answer = 3;
    // Each dispatch ends in this list and starts no service, which lets the test look at exactly
    // what the mediator passed on.
    mediator()->setDispatchForTesting([&](SharingOperation operation, const ShareOptions& options) {
        calls.append({operation, options});
        return answer;
    });
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QVariant picture(image);
    const QString movie = QStringLiteral("/movies/a.mov");
    const ShareOptions mail{{QStringLiteral("subject"), QStringLiteral("S")},
                            {QStringLiteral("mimeType"), QStringLiteral("video/mov")}};
    struct Case {
        const char* what;
        std::function<void()> call;
        SharingOperation operation;
        ShareOptions options;
    };
    // Takes the map by value, so the item is added to a copy and the mail options themselves stay
    // as the entries receive them.
    auto with = [](ShareOptions options, const QString& key, const QVariant& value) {
        options.insert(key, value);
        return options;
    };
    const QList<Case> cases = {
        {"Photos with album",
         [&] { mediator()->saveVideoToiOSLibraryforVideoAtPath(movie, QStringLiteral("P")); },
         Op::PhotosVideo,
         {{kItem, movie}, {QStringLiteral("albumName"), QStringLiteral("P")}}},
        {"Photos without album",
         [&] { mediator()->saveVideoToiOSLibraryforVideoAtPath(movie, {}); },
         Op::PhotosVideo,
         {{kItem, movie}}},
        {"X without tweet",
         [&] {
             // The message key is expected even without a tweet, holding an empty string, while
             // the unrelated key is dropped.
             mediator()->shareImageToTwitter(image, {{QStringLiteral("other"), 1}});
         },
         Op::XImage,
         {{kItem, picture}, {QStringLiteral("shareMessage"), QString()}}},
        {"X with tweet",
         [&] {
             // The text goes in under "tweet" and comes out under "shareMessage".
             mediator()->shareImageToTwitter(image, {{QStringLiteral("tweet"), QStringLiteral("hi")}});
         },
         Op::XImage,
         {{kItem, picture}, {QStringLiteral("shareMessage"), QStringLiteral("hi")}}},
        {"Facebook",
         [&] {
             // The description does not travel on: the expected map holds the image and nothing
             // else.
             mediator()->shareImageToFacebook(image, {{QStringLiteral("description"), QStringLiteral("d")}});
         },
         Op::FacebookImage,
         {{kItem, picture}}},
        {"e-mail movie", [&] { mediator()->emailVideo(movie, mail); }, Op::EmailVideo,
         with(mail, kItem, movie)},
        {"e-mail frame", [&] { mediator()->emailImage(image, mail); }, Op::EmailImage,
         with(mail, kItem, picture)},
        {"Instagram frame without description",
         [&] {
             // Unlike the X entry, this one keeps the caller's other keys, and it adds no message
             // when there is no description.
             mediator()->shareImageToInstagram(image, {{QStringLiteral("a"), 1}});
         },
         Op::InstagramImage,
         {{QStringLiteral("a"), 1}, {kItem, picture}}},
        {"Instagram movie",
         [&] {
             // The description stays under its own key and is also copied to "shareMessage", so
             // "d" is expected twice.
             mediator()->shareVideoToInstagram(movie, {{QStringLiteral("description"), QStringLiteral("d")}});
         },
         Op::InstagramVideo,
         {{QStringLiteral("description"), QStringLiteral("d")},
          {kItem, movie},
          {QStringLiteral("shareMessage"), QStringLiteral("d")}}},
        {"TikTok",
         [&] {
             // Here the caller's options pass through whole, with only the movie added.
             mediator()->shareVideoToTikTok(movie, {{QStringLiteral("albumName"), QStringLiteral("P")}});
         },
         Op::TikTokVideo,
         {{QStringLiteral("albumName"), QStringLiteral("P")}, {kItem, movie}}},
        {"other apps frame",
         [&] {
             // The two other-apps entries have no separate item argument. The options must arrive
             // as given, in this case with ready-made bytes and no item at all.
             mediator()->shareImageToThirdPartyApps({{QStringLiteral("preparedImageData"), QByteArray("j")}});
         },
         Op::OtherAppsImage,
         {{QStringLiteral("preparedImageData"), QByteArray("j")}}},
        {"other apps movie",
         [&] {
             mediator()->shareVideoToThirdPartyApps({{kItem, movie}});
         },
         Op::OtherAppsVideo,
         {{kItem, movie}}},
    };
    for (const Case& c : cases) {
        calls.clear();
        c.call();
        // Has to be an ASSERT, since calls[0] is read next. A size of 1 also rules out an entry
        // that dispatches twice.
        ASSERT_EQ(calls.size(), 1) << c.what;
        EXPECT_EQ(mediator()->currentSharingOperation(), c.operation) << c.what;
        EXPECT_EQ(calls[0].operation, c.operation) << c.what;
        EXPECT_EQ(calls[0].options, c.options) << c.what;
        // The screens' one entry reaches the same dispatch, the item among the options.
        calls.clear();
        // Outside the three operations treated below, the expected options serve as input too:
        // sending them through once more must leave them equal.
        ShareOptions screenOptions = c.options;
        // These three are expected to build a fresh map, so the input is put together from the
        // item and what the operation reads. For X the message goes back in as "tweet": "hi" must
        // return as "shareMessage", and the case without a tweet goes in with an empty one.
        if (c.operation == Op::PhotosVideo || c.operation == Op::XImage || c.operation == Op::FacebookImage) {
            screenOptions = {{kItem, c.options.value(kItem)}};
            if (c.options.contains(QStringLiteral("albumName")))
                screenOptions.insert(QStringLiteral("albumName"),
                                     c.options.value(QStringLiteral("albumName")));
            if (c.operation == Op::XImage)
                screenOptions.insert(QStringLiteral("tweet"),
                                     c.options.value(QStringLiteral("shareMessage")));
        }
        mediator()->share(c.operation, screenOptions);
        ASSERT_EQ(calls.size(), 1) << c.what;
        EXPECT_EQ(calls[0].operation, c.operation) << c.what;
        EXPECT_EQ(calls[0].options, c.options) << c.what;
    }
}

// --- The outcomes of a share, from a service double ---

namespace {

// Lets the dispatcher work with doubles in place of the local services. The factories store each
// double they make in service_, so a test reaches the one of the latest share there and can play
// its reports.
class MediatorEventsTest : public MediatorTest {
  protected:
    void SetUp() override {
        MediatorTest::SetUp();
        eventsFile = testsupport::homeDir() + QStringLiteral("/share-events.jsonl");
        // The events are read back from this file, so lines left by an earlier test have to go
        // first.
        QFile::remove(eventsFile);
        analytics = std::make_unique<AnalyticsService>(eventsFile);
        // The wrapper is built on the fixture's own analytics object, so TearDown must take it out
        // of the tracker before that object is destroyed.
        Tracker::setService(std::make_shared<FirebaseAnalyticsTrackingServiceWrapper>(*analytics));
        // A double for each local destination, leaving with that service's own notice.
        const QList<std::pair<QList<SharingOperation>, QString>> services = {
            {{Op::PhotosVideo}, QString()},
            {{Op::EmailImage, Op::EmailVideo}, QStringLiteral("evtEmailCancelled")},
            {{Op::OtherAppsImage, Op::OtherAppsVideo}, QStringLiteral("THIRD PARTY APP SHARE CANCELLED")}};
        QList<SharingUtility::ServiceEntry> table;
        // The notice name is copied into each factory because the loop variable ends with its
        // pass. The factories also hold this fixture's pointer, which is why TearDown empties the
        // table.
        for (const auto& [operations, leaving] : services)
            table.append({operations, [this, notice = leaving] {
                              service_ = std::make_shared<ServiceDouble>();
                              service_->leavingNotice = notice;
                              return service_;
                          }});
        SharingUtility::sharedSharingUtility()->setServices(table);
    }
    void TearDown() override {
        // The base goes first, so the share is reset while its services and the tracker are still
        // in place. Only then are the factories that point to this fixture removed.
        MediatorTest::TearDown();
        SharingUtility::sharedSharingUtility()->setServices({});
        Tracker::setService(nullptr);
    }
    // One line per event: the name, a space and the parameters as compact JSON. QJsonObject keeps
    // its keys sorted, so "content_type" comes before "network" whatever order they were set in.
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

// Each case starts a share, plays one outcome on the double and compares what listeners, the user
// and analytics get to see.
TEST_F(MediatorEventsTest, ServiceReportsBecomeNoticesAlertsAndEvents) {
    const QString movie = QStringLiteral("/movies/m.mov");
    const QString photosError = ALAssetsLibraryHandler::EVT_ERROR;
    // An alert splits the notices in two: those posted along with the report, and those held back
    // until the user has answered.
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
    // The three errors lead to different results in the cases below. Code 1 gets a fixed title and
    // text in place of its own message, code 3 shows its own message under a size title, and -3311
    // brings a notice of its own and no alert.
    const Error cocoa1(ErrorDomain::Cocoa, 1, QStringLiteral("Insufficient disk space to prepare video."));
    const Error denied(ErrorDomain::Cocoa, -3311, QStringLiteral("User denied access"));
    const Error tooBig(ErrorDomain::Cocoa, 3, QStringLiteral("File size must be below 20 MB"));
    const QList<Case> cases = {
        {"Photos complete",
         [&] { mediator()->saveVideoToiOSLibraryforVideoAtPath(movie, {}); },
         [](ServiceDouble& s) {
             // The progress ends before success is announced. The names are compared as a list, so
             // the order counts.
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
             // END comes with the report, but the failure notice waits for the tap on "OK".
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
             // Cancelling after the start posts CANCEL and logs the event without a network, in
             // contrast to the next two cases, where the service leaves before it has started.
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
             // Leaving this early is told by the service's own notice, with the double as sender,
             // and not by a call to cancelled().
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
             // Closing the menu is logged as an ordinary "share", although listeners are told that
             // the user cancelled. The mail case above logs a cancelled share instead.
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
        // Made before the share begins, so notices posted during the entry call itself are
        // recorded too.
        NoticeLog log({ProgressEvent::END, ProgressEvent::CANCEL, SharingMediator::EVT_SHARING_SUCCESSFUL,
                       SharingMediator::EVT_SHARING_FAILED, SharingMediator::EVT_SHARING_CANCELLED_BY_USER,
                       photosError});
        c.entry();
        ASSERT_TRUE(service_) << c.what;
        c.report(*service_);
        QCoreApplication::processEvents();
        EXPECT_EQ(log.names(), c.notices) << c.what;
        if (c.alertTitle.isEmpty()) {
            EXPECT_EQ(AlertLog::shared().count(), 0) << c.what;
        } else {
            // The alert may need further turns of the event loop to appear, so the test polls for
            // it.
            ASSERT_TRUE(testsupport::waitUntil([&] { return AlertController::topAlert() != nullptr; }))
                << c.what;
            EXPECT_EQ(AlertLog::shared().last().title, c.alertTitle) << c.what;
            EXPECT_EQ(AlertLog::shared().last().message, c.alertMessage) << c.what;
            // Emptied so that the list compared after the tap holds only what the tap itself
            // brought.
            log.clear();
            ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("OK"))) << c.what;
            EXPECT_EQ(log.names(), c.afterDismiss) << c.what;
        }
        QStringList expectedEvents;
        for (const QString& e : c.events)
            expectedEvents << e;
        // Compared as one std::string, which gtest prints as readable text when a case fails.
        EXPECT_EQ(eventLines().join(QLatin1Char('\n')).toStdString(),
                  expectedEvents.join(QLatin1Char('\n')).toStdString())
            << c.what;
        testsupport::dismissAllAlerts();
    }
}

// Both reports are sent from a second thread, while the overlay and the notices are checked on
// this one.
TEST_F(MediatorEventsTest, TheSavingOverlayShowsAndClosesAndEventsFromAWorkerAreHandledOnMain) {
    NoticeLog log({SharingMediator::EVT_SHARING_SUCCESSFUL});
    mediator()->saveVideoToiOSLibraryforVideoAtPath(QStringLiteral("/m.mov"), {});
    // The worker's lambda copies this pointer, so the double lives until its report has returned,
    // whatever the dispatcher does with its own reference.
    std::shared_ptr<ServiceDouble> service = service_;
    QThread* worker = QThread::create([service] { service->started(); });
    worker->start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return mediator()->progressView() != nullptr; }));
    worker->wait();
    delete worker;
    // A QPointer turns null when its object is deleted, so the wait at the end can accept a
    // deleted overlay as well as a closed one.
    QPointer<ProgressView> overlay = mediator()->progressView();
    EXPECT_EQ(overlay->infoTitle()->text(), QStringLiteral("Saving Video"));
    EXPECT_EQ(overlay->progressValueLabel()->text(), QStringLiteral("Saving to Pictures"));
    // A save to Photos offers no cancel button.
    EXPECT_TRUE(overlay->cancel()->isHidden());
    testsupport::saveScreenshot(overlay, QStringLiteral("share_saving_video.png"));
    worker = QThread::create([service] { service->complete(); });
    worker->start();
    worker->wait();
    delete worker;
    ASSERT_TRUE(testsupport::waitUntil([&] { return overlay.isNull() || overlay->isClosed(); }));
    EXPECT_EQ(log.names(), QStringList{SharingMediator::EVT_SHARING_SUCCESSFUL});
}

TEST_F(MediatorEventsTest, APhotosSaveOfAnAbandonedShareNeverReportsSuccessForTheNextOne) {
    NoticeLog log({SharingMediator::EVT_SHARING_SUCCESSFUL, ProgressEvent::END});
    mediator()->saveVideoToiOSLibraryforVideoAtPath(QStringLiteral("/m.mov"), {});
    // The next share replaces service_. This reference keeps the first double alive and within
    // reach for its late report.
    std::shared_ptr<ServiceDouble> pending = service_;
    pending->started();
    mediator()->emailVideo(QStringLiteral("/m.mov"), {});
    // Without a second double the late complete() would belong to the current share, and the test
    // would show nothing.
    ASSERT_NE(service_, pending);
    // Whatever the change to the second share posted is left out, so only the effects of the late
    // report are judged.
    log.clear();
    // The first save finishes on the library's worker after the second share began.
    QThread* worker = QThread::create([pending] { pending->complete(); });
    worker->start();
    worker->wait();
    delete worker;
    // Gives a report queued for this thread its chance to arrive. Without this turn the empty log
    // would prove little.
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.names().isEmpty());
    EXPECT_EQ(mediator()->currentSharingOperation(), Op::EmailVideo);
}
