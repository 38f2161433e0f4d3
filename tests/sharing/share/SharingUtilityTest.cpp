#include "sharing/share/SharingUtility.h"

#include "core/global/GlobalFunctions.h"
#include "platform/services/AppLauncher.h"
#include "platform/services/PhotoLibrary.h"

#include "ShareTestSupport.h"
#include "support/TestSupport.h"
#include "support/UserAlertRecorder.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sharetest;

namespace {

using Op = SharingOperation;

// The dispatcher is a singleton, so a request or service table left by one test would be met by
// the next. SetUp therefore fills the table anew and TearDown empties it.
class SharingUtilityTest : public ::testing::Test {
  protected:
    void SetUp() override {
        launcher = std::make_shared<RecordingAppLauncher>();
        AppLauncher::setShared(launcher);
        // One double for every operation; `configure` shapes the next one made.
        QList<SharingUtility::ServiceEntry> table;
        // The operation is captured by value because the factory runs at dispatch time, long after
        // this loop variable is gone.
        for (SharingOperation operation : SharingOperations::ALL)
            table.append({{operation}, [this, operation] {
                              auto made = std::make_shared<ServiceDouble>();
                              madeFor.append(operation);
                              // This runs before the double is handed back, so its answer, address
                              // and notice are in place when the dispatcher first looks at them.
                              if (configure)
                                  configure(*made);
                              last = made;
                              return made;
                          }});
        utility()->setServices(table);
    }
    void TearDown() override {
        utility()->resetForNewRequest();
        // The factories hold a pointer to this fixture, so the table must be emptied before the
        // fixture is destroyed.
        utility()->setServices({});
        AppLauncher::setShared(nullptr);
    }
    static SharingUtility* utility() { return SharingUtility::sharedSharingUtility(); }

    std::shared_ptr<RecordingAppLauncher> launcher;
    // Stays in force for each later dispatch of the same test until it is replaced; empty means an
    // unshaped double.
    std::function<void(ServiceDouble&)> configure;
    QList<SharingOperation> madeFor;
    // Overwritten by each dispatch that makes a double. A test that still needs the earlier one
    // copies this pointer before it dispatches again.
    std::shared_ptr<ServiceDouble> last;
};

} // namespace

TEST_F(SharingUtilityTest, EachOperationStartsItsOwnServiceWithTheOptions) {
    for (SharingOperation operation : SharingOperations::ALL) {
        SCOPED_TRACE(unsigned(operation));
        // The path carries the operation's number, so the operation with value 3 sends
        // /movies/3.mov. Options left over from the previous round would then fail the comparison
        // below.
        const ShareOptions options{
            {QStringLiteral("shareItem"), QStringLiteral("/movies/%1.mov").arg(unsigned(operation))}};
        EXPECT_EQ(utility()->shareItemType(operation, options), 3u);
        EXPECT_EQ(madeFor.last(), operation);
        EXPECT_EQ(last->lastOperation, operation);
        EXPECT_EQ(last->lastOptions, options);
        EXPECT_EQ(utility()->currentRequest(), last);
        EXPECT_TRUE(utility()->operationInProgress());
    }
    // A service that refuses at once is not in progress.
    configure = [](ServiceDouble& service) { service.answer = false; };
    EXPECT_EQ(utility()->shareItemType(Op::EmailImage, {}), 1u);
    EXPECT_FALSE(utility()->operationInProgress());
}

TEST_F(SharingUtilityTest, WhatTheServiceOpensMustBeThereBeforeItStarts) {
    configure = [](ServiceDouble& service) {
        service.checkAddress = QUrl(QStringLiteral("https://post.example/new"));
    };
    // No scheme is installed yet, so the check of the https address fails and the dispatch returns
    // 2.
    EXPECT_EQ(utility()->shareItemType(Op::XImage, {}), 2u);
    EXPECT_EQ(launcher->asked(), QList<QUrl>{QUrl(QStringLiteral("https://post.example/new"))});
    // The double exists although it never started: the dispatcher has to make a service before it
    // can learn which address to check.
    EXPECT_EQ(last->starts, 0);
    EXPECT_EQ(utility()->currentRequest(), nullptr);
    EXPECT_FALSE(utility()->operationInProgress());

    launcher->setInstalledSchemes({QStringLiteral("https")});
    EXPECT_EQ(utility()->shareItemType(Op::XImage, {}), 3u);
    EXPECT_EQ(last->starts, 1);
}

TEST_F(SharingUtilityTest, ANewDispatchCancelsTheRunningRequestEvenWhenItsOpenerIsMissing) {
    NoticeLog log({SharingUtility::EVT_CANCELLED});
    ASSERT_EQ(utility()->shareItemType(Op::PhotosVideo, {}), 3u);
    const std::shared_ptr<ServiceDouble> first = last;
    // Shapes only doubles made from here on. The first one has no address to check and is already
    // running.
    configure = [](ServiceDouble& service) {
        service.checkAddress = QUrl(QStringLiteral("https://post.example/new"));
    };
    EXPECT_EQ(utility()->shareItemType(Op::XImage, {}), 2u);
    // The old request is cancelled although the new one cannot start, so no request is left at the
    // end.
    EXPECT_EQ(first->cancels, 1);
    EXPECT_EQ(log.names(), QStringList{SharingUtility::EVT_CANCELLED});
    EXPECT_EQ(utility()->currentRequest(), nullptr);
    EXPECT_FALSE(utility()->operationInProgress());
}

TEST_F(SharingUtilityTest, EveryOfferedOperationNeedsAService) {
    EXPECT_EQ(utility()->operationsWithoutService(), QList<SharingOperation>());
    utility()->setServices({SharingUtility::serve<ServiceDouble>({Op::EmailImage, Op::EmailVideo})});
    QList<SharingOperation> missing;
    // The expected list follows the order of ALL, since comparing two lists compares their order
    // too. FacebookVideo has no service here either, yet it is not to be reported.
    for (SharingOperation operation : SharingOperations::ALL)
        if (operation != Op::EmailImage && operation != Op::EmailVideo && operation != Op::FacebookVideo)
            missing.append(operation);
    EXPECT_EQ(utility()->operationsWithoutService(), missing)
        << "a movie to Facebook is offered by no screen";
}

TEST_F(SharingUtilityTest, CallbacksBecomeNoticesOnlyFromTheCurrentRequest) {
    NoticeLog log({SharingUtility::EVT_STARTED, SharingUtility::EVT_COMPLETE, SharingUtility::EVT_ERROR,
                   SharingUtility::EVT_CANCELLED});
    ASSERT_EQ(utility()->shareItemType(Op::PhotosVideo, {}), 3u);
    const std::shared_ptr<ServiceDouble> first = last;
    first->started();
    ASSERT_EQ(utility()->shareItemType(Op::EmailVideo, {}), 3u);
    const std::shared_ptr<ServiceDouble> second = last;
    // Drops the notices of the first start and of the dispatch that replaced it, so that anything
    // logged below comes from the late callbacks.
    log.clear();
    // The abandoned Photos save finishes late: nobody hears it.
    first->complete();
    first->error(Error(ErrorDomain::Cocoa, 2, QStringLiteral("late")));
    EXPECT_TRUE(log.names().isEmpty());
    // The late callbacks must not end the second request either; it still counts as running.
    EXPECT_TRUE(utility()->operationInProgress());
    second->error(Error(ErrorDomain::Cocoa, 4, QStringLiteral("An error occurred. Unable to send email.")));
    ASSERT_EQ(log.names(), QStringList{SharingUtility::EVT_ERROR});
    EXPECT_EQ(
        log.infos().first().value(QStringLiteral("error")).toMap().value(QStringLiteral("code")).toInt(), 4);
    EXPECT_FALSE(utility()->operationInProgress());
}

TEST_F(SharingUtilityTest, TheServicesLeavingNoticeIsHeardOnlyFromTheCurrentService) {
    // The name of the notice by which this double says that the user left it before anything
    // began.
    configure = [](ServiceDouble& service) { service.leavingNotice = QStringLiteral("evtEmailCancelled"); };
    NoticeLog log({SharingUtility::EVT_CANCELLED_BEFORE_BEGINNING_PROCESS});
    ASSERT_EQ(utility()->shareItemType(Op::EmailImage, {}), 3u);
    const std::shared_ptr<ServiceDouble> first = last;
    // The sender is what counts: the same name is heard from the current service here, and ignored
    // below from a replaced service or from no sender at all.
    NotificationCenter::defaultCenter().post(QStringLiteral("evtEmailCancelled"), first.get());
    EXPECT_EQ(log.names(), QStringList{SharingUtility::EVT_CANCELLED_BEFORE_BEGINNING_PROCESS});
    EXPECT_FALSE(utility()->operationInProgress());
    ASSERT_EQ(utility()->shareItemType(Op::EmailImage, {}), 3u);
    log.clear();
    NotificationCenter::defaultCenter().post(QStringLiteral("evtEmailCancelled"), first.get());
    NotificationCenter::defaultCenter().post(QStringLiteral("evtEmailCancelled"), nullptr);
    EXPECT_TRUE(log.names().isEmpty());
}

// --- The saves of the service base ---

namespace {

class ServiceBaseSaves : public ::testing::Test {
  protected:
    void SetUp() override {
        GlobalFunctions::Hooks hooks = GlobalFunctions::hooks();
        // Routes the app's permission check to the photo library, so that the status a test sets
        // there is the one the saves see.
        hooks.photosAuthorizationStatus = [] { return int(PhotoLibrary::shared()->authorizationStatus()); };
        GlobalFunctions::setHooks(hooks);
        ASSERT_TRUE(movies.isValid());
        movie = QDir(movies.path()).filePath(QStringLiteral("movie.mov"));
        ASSERT_TRUE(makeMovie(movie));
    }
    void TearDown() override {
        // Clears the override; a denied status would otherwise make the saves of later tests fail.
        PhotoLibrary::shared()->setAuthorizationStatusForTesting(std::nullopt);
        GlobalFunctions::setHooks({});
    }
    // `done` tells a callback that ran without an error from one that never ran.
    struct Outcome {
        bool done = false;
        QUrl url;
        std::optional<Error> error;
    };
    QTemporaryDir movies;
    QString movie;
};

} // namespace

TEST_F(ServiceBaseSaves, DeniedPhotosFailsBothSavesWithThePermissionError) {
    testsupport::UserAlertRecorder alerts;
    PhotoLibrary::shared()->setAuthorizationStatusForTesting(PhotoLibrary::AuthorizationStatus::Denied);
    auto service = std::make_shared<ServiceDouble>();
    Outcome frame, film;
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    service->shareSingleImageToCameraRoll(image, {}, [&](const QUrl& url, std::optional<Error> e) {
        frame = {true, url, e};
    });
    service->shareVideoToCameraRoll(movie, QStringLiteral("Album"),
                                    [&](const QUrl& url, std::optional<Error> e) {
                                        film = {true, url, e};
                                    });
    // There is no wait before these checks: with access denied, both callbacks must have run
    // before the save calls returned. Only the alerts are waited for.
    for (const Outcome* o : {&frame, &film}) {
        ASSERT_TRUE(o->done);
        ASSERT_TRUE(o->error.has_value());
        EXPECT_EQ(o->error->code, 4372);
        EXPECT_EQ(o->error->domain, ErrorDomain::Cocoa);
        EXPECT_EQ(
            o->error->description,
            QStringLiteral("Pictures folder permissions are necessary to perform this share operation."));
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return alerts.count() == 2; }));
    EXPECT_EQ(alerts.titles(), (QStringList{QStringLiteral("Pictures Folder Access Denied"),
                                            QStringLiteral("Pictures Folder Access Denied")}));
}

TEST_F(ServiceBaseSaves, AMovieIsSavedIntoTheAlbumAndATextFileIsRefused) {
    auto service = std::make_shared<ServiceDouble>();
    Outcome saved;
    service->shareVideoToCameraRoll(movie, QStringLiteral("Base Album"),
                                    [&](const QUrl& url, std::optional<Error> e) {
                                        saved = {true, url, e};
                                    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return saved.done; }, 30000));
    ASSERT_FALSE(saved.error.has_value()) << saved.error->description.toStdString();
    const std::optional<PhotoLibrary::Asset> asset = PhotoLibrary::shared()->fetchAssetWithURL(saved.url);
    ASSERT_TRUE(asset.has_value());
    // Equal bytes show that the movie was stored as it is, without being encoded again.
    EXPECT_EQ(readAll(asset->path), readAll(movie));

    // The name ends in .mov but the content is text, so a check of the extension alone would let
    // it through.
    const QString text = QDir(movies.path()).filePath(QStringLiteral("text.mov"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a movie");
    file.close();
    const QStringList before = testsupport::filesUnder(PhotoLibrary::savedPhotosPath());
    Outcome refused;
    service->shareVideoToCameraRoll(text, {}, [&](const QUrl& url, std::optional<Error> e) {
        refused = {true, url, e};
    });
    ASSERT_TRUE(refused.done);
    ASSERT_TRUE(refused.error.has_value());
    EXPECT_EQ(refused.error->domain, QStringLiteral("com.ferrowgladden.quelp"));
    EXPECT_EQ(refused.error->code, 401);
    // Lets pending library work finish first, so that a file written late would still show up in
    // the comparison.
    PhotoLibrary::shared()->waitUntilIdle();
    EXPECT_EQ(testsupport::filesUnder(PhotoLibrary::savedPhotosPath()), before);
}
