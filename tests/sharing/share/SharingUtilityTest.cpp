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

class SharingUtilityTest : public ::testing::Test {
  protected:
    void SetUp() override {
        launcher = std::make_shared<RecordingAppLauncher>();
        AppLauncher::setShared(launcher);
        for (int type = 0; type <= 6; ++type) {
            SharingUtility::Service service;
            service.make = [this, type] {
                auto made = std::make_shared<ServiceDouble>();
                madeFor.append(type);
                last = made;
                return made;
            };
            service.start = [](SUShareServiceBase& s, int kind, const ShareOptions& options) {
                auto& d = static_cast<ServiceDouble&>(s);
                ++d.starts;
                d.lastItemKind = kind;
                d.lastOptions = options;
                return d.answer;
            };
            utility()->setService(type, service);
        }
    }
    void TearDown() override {
        utility()->resetForNewRequest();
        for (int type = 0; type <= 6; ++type)
            utility()->setService(type, {});
        AppLauncher::setShared(nullptr);
    }
    static SharingUtility* utility() { return SharingUtility::sharedSharingUtility(); }

    std::shared_ptr<RecordingAppLauncher> launcher;
    QList<int> madeFor;
    std::shared_ptr<ServiceDouble> last;
};

} // namespace

TEST_F(SharingUtilityTest, AppCheckDecidesBeforeAnyServiceIsMade) {
    struct Case {
        int shareType;
        const char* scheme; // installed scheme, or "" for none
        unsigned result;
        bool made;
    };
    const QList<Case> cases = {
        {SharingUtility::Photos, "", 3, true},
        {SharingUtility::Email, "", 3, true},
        {SharingUtility::OtherApps, "", 3, true},
        {SharingUtility::X, "", 2, false},
        {SharingUtility::X, "twitter", 3, true},
        {SharingUtility::Facebook, "", 2, false},
        {SharingUtility::Facebook, "fbauth2", 3, true},
        {SharingUtility::Instagram, "", 2, false},
        {SharingUtility::Instagram, "instagram", 3, true},
        {SharingUtility::TikTok, "", 2, false},
        {SharingUtility::TikTok, "tiktok", 3, true},
    };
    for (const Case& c : cases) {
        launcher->setInstalledSchemes(QString::fromLatin1(c.scheme).isEmpty()
                                          ? QStringList()
                                          : QStringList{QString::fromLatin1(c.scheme)});
        madeFor.clear();
        EXPECT_EQ(utility()->shareItemType(SharingUtility::Movie, c.shareType, {}), c.result) << c.shareType;
        EXPECT_EQ(!madeFor.isEmpty(), c.made) << c.shareType;
        EXPECT_EQ(utility()->operationInProgress(), c.result == 3) << c.shareType;
    }
}

TEST_F(SharingUtilityTest, ANewDispatchCancelsTheRunningRequestEvenWhenTheAppIsMissing) {
    NoticeLog log({SharingUtility::EVT_CANCELLED});
    ASSERT_EQ(utility()->shareItemType(SharingUtility::Movie, SharingUtility::Photos, {}), 3u);
    const std::shared_ptr<ServiceDouble> first = last;
    EXPECT_EQ(utility()->shareItemType(SharingUtility::Frame, SharingUtility::X, {}), 2u);
    EXPECT_EQ(first->cancels, 1);
    EXPECT_EQ(log.names(), QStringList{SharingUtility::EVT_CANCELLED});
    EXPECT_EQ(utility()->currentRequest(), nullptr);
    EXPECT_FALSE(utility()->operationInProgress());
}

TEST_F(SharingUtilityTest, ATypeWithoutServiceIsNotStarted) {
    utility()->setService(SharingUtility::Email, {});
    EXPECT_FALSE(utility()->offersShareType(SharingUtility::Email));
    EXPECT_EQ(utility()->shareItemType(SharingUtility::Frame, SharingUtility::Email, {}), 1u);
    EXPECT_TRUE(madeFor.isEmpty());
}

TEST_F(SharingUtilityTest, CallbacksBecomeNoticesOnlyFromTheCurrentRequest) {
    NoticeLog log({SharingUtility::EVT_STARTED, SharingUtility::EVT_COMPLETE, SharingUtility::EVT_ERROR,
                   SharingUtility::EVT_CANCELLED});
    ASSERT_EQ(utility()->shareItemType(SharingUtility::Movie, SharingUtility::Photos, {}), 3u);
    const std::shared_ptr<ServiceDouble> first = last;
    first->started();
    ASSERT_EQ(utility()->shareItemType(SharingUtility::Movie, SharingUtility::Email, {}), 3u);
    const std::shared_ptr<ServiceDouble> second = last;
    log.clear();
    // The abandoned Photos save finishes late: nobody hears it.
    first->complete();
    first->error(Error(ErrorDomain::Cocoa, 2, QStringLiteral("late")));
    EXPECT_TRUE(log.names().isEmpty());
    EXPECT_TRUE(utility()->operationInProgress());
    second->error(Error(ErrorDomain::Cocoa, 4, QStringLiteral("An error occurred. Unable to send email.")));
    ASSERT_EQ(log.names(), QStringList{SharingUtility::EVT_ERROR});
    EXPECT_EQ(
        log.infos().first().value(QStringLiteral("error")).toMap().value(QStringLiteral("code")).toInt(), 4);
    EXPECT_FALSE(utility()->operationInProgress());
}

TEST_F(SharingUtilityTest, TheServicesLeavingNoticeIsHeardOnlyFromTheCurrentService) {
    SharingUtility::Service service = {};
    service.make = [this] { return last = std::make_shared<ServiceDouble>(); };
    service.start = [](SUShareServiceBase&, int, const ShareOptions&) { return 3u; };
    service.cancelledBeforeBeginningNotice = QStringLiteral("evtEmailCancelled");
    utility()->setService(SharingUtility::Email, service);
    NoticeLog log({SharingUtility::EVT_CANCELLED_BEFORE_BEGINNING_PROCESS});
    ASSERT_EQ(utility()->shareItemType(SharingUtility::Frame, SharingUtility::Email, {}), 3u);
    const std::shared_ptr<ServiceDouble> first = last;
    NotificationCenter::defaultCenter().post(QStringLiteral("evtEmailCancelled"), first.get());
    EXPECT_EQ(log.names(), QStringList{SharingUtility::EVT_CANCELLED_BEFORE_BEGINNING_PROCESS});
    EXPECT_FALSE(utility()->operationInProgress());
    ASSERT_EQ(utility()->shareItemType(SharingUtility::Frame, SharingUtility::Email, {}), 3u);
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
        hooks.photosAuthorizationStatus = [] { return int(PhotoLibrary::shared()->authorizationStatus()); };
        GlobalFunctions::setHooks(hooks);
        ASSERT_TRUE(movies.isValid());
        movie = QDir(movies.path()).filePath(QStringLiteral("movie.mov"));
        ASSERT_TRUE(makeMovie(movie));
    }
    void TearDown() override {
        PhotoLibrary::shared()->setAuthorizationStatusForTesting(std::nullopt);
        GlobalFunctions::setHooks({});
    }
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
    EXPECT_EQ(readAll(asset->path), readAll(movie));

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
    PhotoLibrary::shared()->waitUntilIdle();
    EXPECT_EQ(testsupport::filesUnder(PhotoLibrary::savedPhotosPath()), before);
}
