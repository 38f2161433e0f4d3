// X, Facebook, Instagram and TikTok end to end: the mediator, the dispatcher and the real services
// on a throw-away Pictures root, with doubles of the kits and the launcher, or the desktop's own
// forms on a throw-away desktop whose handlers record what they are given.
#include "sharing/share/SUInstagramShare.h"
#include "sharing/share/SUTikTokShare.h"
#include "sharing/share/SUTwitterShare.h"
#include "sharing/share/SharingMediator.h"
#include "sharing/share/SharingUtility.h"
#include "sharing/share/SocialShareKits.h"
#include "sharing/share/SocialShareServices.h"

#include "core/analytics/AnalyticsService.h"
#include "core/analytics/FirebaseAnalyticsTrackingServiceWrapper.h"
#include "core/analytics/Tracker.h"
#include "core/data/Project.h"
#include "core/progress/ProgressView.h"
#include "core/screens/AbstractPrevGenerationAndExport.h"
#include "core/screens/FrameScreenServices.h"
#include "core/widgets/AppGlobals.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "core/widgets/Toast.h"
#include "platform/foundation/Clock.h"
#include "platform/services/AppLauncher.h"
#include "platform/services/HandoffFolder.h"
#include "platform/services/PhotoLibrary.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "render/engine/ALAssetsLibraryHandler.h"

#include "ShareTestSupport.h"
#include "support/DesktopHandoffSupport.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace sharetest;

namespace {

// Installed apps by scheme; opening succeeds or not as told. Records both questions.
class LauncherDouble : public AppLauncher {
  public:
    explicit LauncherDouble(QStringList installed, bool opens = true)
        : installed_(std::move(installed)), opens_(opens) {}
    bool canOpenURL(const QUrl& url) override {
        std::lock_guard lock(mutex_);
        return installed_.contains(url.scheme());
    }
    bool openURL(const QUrl& url) override {
        std::lock_guard lock(mutex_);
        opened_.append(url.toString(QUrl::FullyEncoded));
        return opens_;
    }
    QStringList opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }

  private:
    mutable std::mutex mutex_;
    QStringList installed_;
    bool opens_;
    QStringList opened_;
};

class SheetDouble : public ComposeSheet {
  public:
    void present(const QString& text, const QByteArray& jpegData, Completion completion) override {
        texts.append(text);
        pictures.append(jpegData);
        pending = std::move(completion);
    }
    void finish(Result result) { std::exchange(pending, nullptr)(result, std::nullopt); }
    QStringList texts;
    QList<QByteArray> pictures;
    Completion pending;
};

class DialogDouble : public PhotoShareDialog {
  public:
    void show(const QImage& photo, Completion completion) override {
        photos.append(photo);
        pending = std::move(completion);
    }
    void finish(Outcome outcome, std::optional<Error> error = std::nullopt) {
        std::exchange(pending, nullptr)(outcome, error);
    }
    QList<QImage> photos;
    Completion pending;
};

// TikTok's kit: an address under the app's universal-link base is TikTok's return and carries
// `answer` to the request that waits.
class TikTokKitDouble : public TikTokShareKit {
  public:
    void send(const Request& request, Completion completion) override {
        requests.append(request);
        pending = std::move(completion);
    }
    bool handleOpenURL(const QUrl& url) override {
        if (!url.toString().startsWith(AppGlobals::universalLinkBaseURL()))
            return false;
        if (pending)
            std::exchange(pending, nullptr)(answer);
        return true;
    }
    QList<Request> requests;
    Completion pending;
    Response answer;
};

// A frame screen with nothing of its own: the toast of a frame share.
class PlainFrameScreen : public AbstractPrevGenerationAndExport {};

QImage picture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(image.rect(), gradient);
    painter.end();
    return image;
}

const QStringList kServiceNotices = {SharingUtility::EVT_STARTED, SharingUtility::EVT_COMPLETE,
                                     SharingUtility::EVT_CANCELLED, SharingUtility::EVT_ERROR};
const QStringList kOutcomes = {SharingMediator::EVT_SHARING_SUCCESSFUL, SharingMediator::EVT_SHARING_FAILED,
                               SharingMediator::EVT_SHARING_CANCELLED_BY_USER,
                               SharingMediator::EVT_THIRD_PARTY_APP_NOT_INSTALLED};

class SocialShareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        AlertLog::shared().clear();
        window = std::make_unique<Window>();
        window->resize(400, 700);
        window->show();
        GlobalFunctions::setMainApplicationWindow(window.get());
        GlobalFunctions::Hooks hooks = GlobalFunctions::hooks();
        hooks.photosAuthorizationStatus = [] { return int(PhotoLibrary::shared()->authorizationStatus()); };
        GlobalFunctions::setHooks(hooks);
        eventsFile = QDir(work.path()).filePath(QStringLiteral("events.jsonl"));
        analytics = std::make_unique<AnalyticsService>(eventsFile);
        Tracker::setService(std::make_shared<FirebaseAnalyticsTrackingServiceWrapper>(*analytics));
        SocialShareServices::registerWithDispatcher();
    }
    void TearDown() override {
        testsupport::dismissAllAlerts();
        SharingUtility::sharedSharingUtility()->resetForNewRequest();
        for (int type :
             {SharingUtility::X, SharingUtility::Facebook, SharingUtility::Instagram, SharingUtility::TikTok})
            SharingUtility::sharedSharingUtility()->setService(type, {});
        ComposeSheet::setShared(nullptr);
        PhotoShareDialog::setShared(nullptr);
        TikTokShareKit::setShared(nullptr);
        AppLauncher::setShared(nullptr);
        Clock::setShared(nullptr);
        FrameScreenServices::resetAll();
        Tracker::setService(nullptr);
        GlobalFunctions::setHooks({});
        GlobalFunctions::setMainApplicationWindow(nullptr);
        window.reset();
        PhotoLibrary::shared()->waitUntilIdle();
        QCoreApplication::processEvents();
    }
    static SharingMediator* mediator() { return SharingMediator::shareSharingMediator(); }
    static SharingUtility* dispatcher() { return SharingUtility::sharedSharingUtility(); }
    QString path(const QString& name) const { return QDir(work.path()).filePath(name); }
    QStringList eventNames() const {
        QStringList names;
        for (const LoggedAnalyticsEvent& event : AnalyticsService::readEvents(eventsFile))
            names << event.name;
        return names;
    }
    // The alert on screen (waits for it) as "title: message", answered with `button`.
    QString answerAlert(const QString& button = QStringLiteral("OK")) {
        if (!testsupport::waitUntil([] { return AlertController::topAlert() != nullptr; }, 30000))
            return {};
        AlertController* alert = AlertController::topAlert();
        const QString text = alert->alertTitle() + QStringLiteral(": ") + alert->message();
        AlertController::answerTopAlert(button);
        return text;
    }
    // A Photos share has saved its item and gone on.
    void settleSaves() {
        PhotoLibrary::shared()->waitUntilIdle();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    std::shared_ptr<SimulatedClock> simulatedClock() {
        auto clock = std::make_shared<SimulatedClock>();
        Clock::setShared(clock);
        return clock;
    }

    QTemporaryDir work;
    std::unique_ptr<Window> window;
    QString eventsFile;
    std::unique_ptr<AnalyticsService> analytics;
};

// The value of a query item, decoded once.
QString queryValue(const QString& address, const QString& key) {
    return QUrlQuery(QUrl::fromEncoded(address.toLatin1())).queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

// --- Instagram ---

TEST(InstagramURL, EachValueIsOneQueryComponent) {
    const QUrl asset(
        QStringLiteral("assets-library://asset/asset.JPG?id=6F9619FF-8B86-D011-B42D-00C04FC964FF&ext=JPG"));
    const QString assetPath = QStringLiteral(
        "assets-library%3A%2F%2Fasset%2Fasset.JPG%3Fid%3D6F9619FF-8B86-D011-B42D-00C04FC964FF%26ext%3DJPG");
    struct Case {
        QString caption;
        QString encoded;
    };
    const QList<Case> cases = {
        {QStringLiteral("#Quelp! Check out this pic!"),
         QStringLiteral("%23Quelp%21%20Check%20out%20this%20pic%21")},
        {QStringLiteral("Day 1&AssetPath=x"), QStringLiteral("Day%201%26AssetPath%3Dx")},
        {QStringLiteral("Été ☀ 日"), QStringLiteral("%C3%89t%C3%A9%20%E2%98%80%20%E6%97%A5")},
        {QStringLiteral("a-b_c.d~e"), QStringLiteral("a-b_c.d~e")},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        const QString address = SUInstagramShare::composeInstagramURL(asset, c.caption);
        EXPECT_EQ(address, QStringLiteral("instagram://library?AssetPath=") + assetPath +
                               QStringLiteral("&InstagramCaption=") + c.encoded);
        // What the launcher hands on is that address, and it reads back as exactly two values.
        const QUrl url = QUrl::fromEncoded(address.toLatin1(), QUrl::StrictMode);
        ASSERT_TRUE(url.isValid());
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), address);
        EXPECT_EQ(url.fragment(), QString());
        EXPECT_EQ(QUrlQuery(url).queryItems().size(), 2);
        EXPECT_EQ(queryValue(address, QStringLiteral("AssetPath")), asset.toString());
        EXPECT_EQ(queryValue(address, QStringLiteral("InstagramCaption")), c.caption);
    }
}

TEST_F(SocialShareTest, AnInstagramMovieIsSavedThenOpensOnlyWhenTheHashtagAlertIsAnswered) {
    const auto clock = simulatedClock();
    const QString movie = path(QStringLiteral("render.mov"));
    ASSERT_TRUE(makeMovie(movie));
    struct Case {
        const char* what;
        bool opens;
        QStringList outcomes;
        QString secondAlert;
    };
    const QList<Case> cases = {
        {"Instagram takes it", true, {SharingMediator::EVT_SHARING_SUCCESSFUL}, {}},
        {"nothing opens it",
         false,
         {SharingMediator::EVT_SHARING_FAILED},
         QStringLiteral("Error: There was a problem encountered trying to open Instagram")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto launcher = std::make_shared<LauncherDouble>(QStringList{QStringLiteral("instagram")}, c.opens);
        AppLauncher::setShared(launcher);
        const QString album = QStringLiteral("Garden %1").arg(c.opens);
        NoticeLog log(kOutcomes);
        mediator()->shareVideoToInstagram(
            movie, {{QStringLiteral("description"), QStringLiteral("#Quelp Check out this video!")},
                    {QStringLiteral("albumName"), album}});
        // The mediator's two-step overlay.
        ProgressView* overlay = mediator()->progressView();
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->infoTitle()->text(), QStringLiteral("Sharing to Instagram"));
        EXPECT_EQ(overlay->progressValueLabel()->text(),
                  QStringLiteral("1. Saving to Photos\n2. Opening in Instagram"));

        auto share = std::dynamic_pointer_cast<SUInstagramShare>(dispatcher()->currentRequest());
        ASSERT_NE(share, nullptr);
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return share->videoOptions().contains(SUInstagramShare::INSTAGRAM_URL_KEY); }, 60000));
        const QString address = share->videoOptions().value(SUInstagramShare::INSTAGRAM_URL_KEY).toString();
        // The movie is in the album folder, and the address names it.
        const QString albumFolder =
            PhotoLibrary::albumFolderPath(ALAssetsLibraryHandler::albumTitleFor(album));
        ASSERT_EQ(testsupport::filesUnder(albumFolder).size(), 1);
        const std::optional<PhotoLibrary::Asset> saved =
            PhotoLibrary::shared()->fetchAssetWithURL(QUrl(queryValue(address, QStringLiteral("AssetPath"))));
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(readAll(saved->path), readAll(movie));
        EXPECT_EQ(queryValue(address, QStringLiteral("InstagramCaption")),
                  QStringLiteral("#Quelp Check out this video!"));

        clock->advance(3.9);
        QCoreApplication::processEvents();
        EXPECT_EQ(AlertController::topAlert(), nullptr) << "not before four seconds";
        clock->advance(0.1);
        QCoreApplication::processEvents();
        ASSERT_NE(AlertController::topAlert(), nullptr);
        EXPECT_TRUE(launcher->opened().isEmpty()) << "Instagram waits for the alert";
        EXPECT_TRUE(log.names().isEmpty());
        EXPECT_EQ(answerAlert(),
                  QStringLiteral("Instagram Video: Hashtag #quelp to get featured!\n\nVideo has "
                                 "been saved to Photos and will now open in Instagram!"));
        EXPECT_EQ(launcher->opened(), QStringList{address});
        if (!c.secondAlert.isEmpty()) {
            EXPECT_EQ(answerAlert(), c.secondAlert);
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return !log.names().isEmpty(); }));
        EXPECT_EQ(log.names(), c.outcomes);
        EXPECT_FALSE(dispatcher()->operationInProgress());
    }
}

TEST_F(SocialShareTest, AnInstagramFrameIsSavedWithoutMetadataAndOpensWithNoStartOrEnd) {
    auto launcher =
        std::make_shared<LauncherDouble>(QStringList{QStringLiteral("instagram"), QStringLiteral("twitter")});
    AppLauncher::setShared(launcher);
    auto sheet = std::make_shared<SheetDouble>();
    ComposeSheet::setShared(sheet);
    PhotoLibrary::shared()->waitUntilIdle();
    const QStringList before = testsupport::filesUnder(PhotoLibrary::savedPhotosPath());
    NoticeLog notices(kServiceNotices);
    NoticeLog outcomes(kOutcomes);
    mediator()->shareImageToInstagram(
        picture(64, 48), {{QStringLiteral("description"), QStringLiteral("#Quelp! Check out this pic!")}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return !launcher->opened().isEmpty(); }, 60000));
    const QString address = launcher->opened().first();
    EXPECT_TRUE(
        address.endsWith(QStringLiteral("&InstagramCaption=%23Quelp%21%20Check%20out%20this%20pic%21")));

    const std::optional<PhotoLibrary::Asset> saved =
        PhotoLibrary::shared()->fetchAssetWithURL(QUrl(queryValue(address, QStringLiteral("AssetPath"))));
    ASSERT_TRUE(saved.has_value());
    QStringList added = testsupport::filesUnder(PhotoLibrary::savedPhotosPath());
    for (const QString& file : before)
        added.removeAll(file);
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(QDir(PhotoLibrary::savedPhotosPath()).filePath(added.first()), saved->path);
    EXPECT_TRUE(readAll(saved->path).startsWith("\xFF\xD8")) << "a JPEG";
    QProcess exiv2;
    exiv2.start(QStringLiteral("exiv2"), {QStringLiteral("-pe"), saved->path});
    ASSERT_TRUE(exiv2.waitForFinished(30000));
    EXPECT_EQ(exiv2.readAllStandardOutput().trimmed(), QByteArray()) << "no EXIF";

    settleSaves();
    EXPECT_TRUE(notices.names().isEmpty());
    EXPECT_TRUE(outcomes.names().isEmpty());

    // The next share is not troubled by the one left behind.
    mediator()->shareImageToTwitter(picture(40, 30), {});
    ASSERT_EQ(sheet->texts.size(), 1);
    EXPECT_TRUE(notices.names().isEmpty()) << "the frame left behind is not cancelled";
    sheet->finish(ComposeSheet::Result::Done);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !outcomes.names().isEmpty(); }));
    EXPECT_EQ(outcomes.names(), QStringList{SharingMediator::EVT_SHARING_SUCCESSFUL});
    EXPECT_EQ(launcher->opened().size(), 1);
}

// --- X and Facebook ---

TEST_F(SocialShareTest, XGetsTheRetinaPreviewAndDoneShowsTheToast) {
    auto launcher = std::make_shared<LauncherDouble>(QStringList{QStringLiteral("twitter")});
    AppLauncher::setShared(launcher);
    auto sheet = std::make_shared<SheetDouble>();
    ComposeSheet::setShared(sheet);
    // A frame screen on top, as playback is when it shares its frame; it hears the mediator it
    // finds at set-up.
    FrameScreenServices::Sharing sharing;
    sharing.mediator = mediator();
    sharing.currentSharingOperation = [] { return int(mediator()->currentSharingOperation()); };
    FrameScreenServices::setSharing(sharing);
    auto* screen = AbstractPrevGenerationAndExport::make<PlainFrameScreen>();
    window->setRootViewController(new NavigationController(screen));
    window->makeKeyAndVisible();
    QCoreApplication::processEvents();

    const QImage frame = picture(4032, 3024);
    NoticeLog outcomes(kOutcomes);
    mediator()->shareImageToTwitter(frame, {{QStringLiteral("tweet"), QStringLiteral("Day 12")}});
    ASSERT_EQ(sheet->pictures.size(), 1);
    EXPECT_EQ(sheet->texts, QStringList{QStringLiteral("Day 12")});
    const QByteArray attached = sheet->pictures.first();
    EXPECT_TRUE(attached.startsWith("\xFF\xD8"));
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(attached));
    EXPECT_EQ(decoded.size(), QSize(1560, 1170));
    EXPECT_EQ(attached, Project::generatePreviewImageDataWithImage(frame, QSize(1560, 1170), 0.9));
    EXPECT_NE(attached, Project::generatePreviewImageDataWithImage(frame, QSize(1560, 1170), 1.0));

    sheet->finish(ComposeSheet::Result::Done);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !outcomes.names().isEmpty(); }));
    EXPECT_EQ(outcomes.names(), QStringList{SharingMediator::EVT_SHARING_SUCCESSFUL});
    ASSERT_TRUE(testsupport::waitUntil([&] {
        Toast* toast = screen->toast();
        return toast && toast->isVisible() &&
               toast->text().compare(QStringLiteral("Share Successful"), Qt::CaseInsensitive) == 0;
    }));
    EXPECT_TRUE(launcher->opened().isEmpty()) << "the sheet double stands in for the desktop's";

    // Cancelled: logged as a cancelled share, no outcome.
    outcomes.clear();
    mediator()->shareImageToTwitter(frame, {});
    sheet->finish(ComposeSheet::Result::Cancelled);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(outcomes.names().isEmpty());
    const QList<LoggedAnalyticsEvent> events = AnalyticsService::readEvents(eventsFile);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].name, QStringLiteral("share"));
    EXPECT_EQ(events[1].name, QStringLiteral("Social_CancelledShare"));
    EXPECT_EQ(events[1].parameters.value(QStringLiteral("network")).toString(), QStringLiteral("X"));
    EXPECT_FALSE(dispatcher()->operationInProgress());
}

TEST_F(SocialShareTest, FacebookOutcomesReachTheMediatorOneSecondAfterTheDialog) {
    const auto clock = simulatedClock();
    AppLauncher::setShared(std::make_shared<LauncherDouble>(QStringList{QStringLiteral("fbauth2")}));
    auto dialog = std::make_shared<DialogDouble>();
    PhotoShareDialog::setShared(dialog);
    struct Case {
        PhotoShareDialog::Outcome outcome;
        std::optional<Error> error;
        QString notice;
        QString alert;
    };
    const QList<Case> cases = {
        {PhotoShareDialog::Outcome::Completed, std::nullopt, SharingUtility::EVT_COMPLETE, {}},
        {PhotoShareDialog::Outcome::Failed,
         Error(QStringLiteral("com.facebook.sdk"), 2, QStringLiteral("No network")),
         SharingUtility::EVT_ERROR, QStringLiteral("Error: No network")},
        {PhotoShareDialog::Outcome::Cancelled, std::nullopt, SharingUtility::EVT_CANCELLED, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice.toStdString());
        NoticeLog log(kServiceNotices);
        const QImage frame = picture(80, 60);
        mediator()->shareImageToFacebook(frame, {{QStringLiteral("description"), QStringLiteral("unused")}});
        ASSERT_EQ(dialog->photos.last(), frame);
        dialog->finish(c.outcome, c.error);
        QCoreApplication::processEvents();
        clock->advance(0.999);
        QCoreApplication::processEvents();
        EXPECT_TRUE(log.names().isEmpty()) << "not before one second";
        clock->advance(0.001);
        QCoreApplication::processEvents();
        EXPECT_EQ(log.names(), QStringList{c.notice});
        if (!c.alert.isEmpty()) {
            EXPECT_EQ(answerAlert(), c.alert);
        }
        EXPECT_FALSE(dispatcher()->operationInProgress());
    }
}

// --- TikTok ---

TEST_F(SocialShareTest, TikTokAnswersBecomeOutcomes) {
    auto launcher = std::make_shared<LauncherDouble>(QStringList{QStringLiteral("tiktok")});
    AppLauncher::setShared(launcher);
    auto kit = std::make_shared<TikTokKitDouble>();
    TikTokShareKit::setShared(kit);
    const QString movie = path(QStringLiteral("render.mov"));
    ASSERT_TRUE(makeMovie(movie));
    const QUrl back(AppGlobals::universalLinkBaseURL() + QStringLiteral("/tiktok?state=x"));

    using Response = TikTokShareKit::Response;
    struct Case {
        const char* what;
        Response answer;
        QString notice;
        QVariantMap error;
    };
    const auto tikTokError = [](int code, const QString& description) {
        return QVariantMap{{QStringLiteral("domain"), QStringLiteral("com.ferrow.error")},
                           {QStringLiteral("code"), code},
                           {QStringLiteral("description"), description}};
    };
    const QList<Case> cases = {
        {"not a share response", Response{false, 0, 0, {}}, SharingUtility::EVT_ERROR,
         tikTokError(15670, QStringLiteral("An unknown error occurred."))},
        {"cancelled, with an error code too",
         Response{true, 20013, -2, QStringLiteral("User cancelled")},
         SharingUtility::EVT_CANCELLED,
         {}},
        {"code 0 with another state", Response{true, 20000, 0, {}}, SharingUtility::EVT_COMPLETE, {}},
        {"code -4 with a description", Response{true, 20004, -4, QStringLiteral("Access denied")},
         SharingUtility::EVT_ERROR, tikTokError(-4, QStringLiteral("Access denied"))},
        {"code -4 without one", Response{true, 20004, -4, {}}, SharingUtility::EVT_ERROR,
         tikTokError(-4, QStringLiteral("Error sharing to TikTok"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NoticeLog log(kServiceNotices);
        const int sent = kit->requests.size();
        mediator()->shareVideoToTikTok(movie, {{QStringLiteral("albumName"), QStringLiteral("Garden")}});
        EXPECT_EQ(mediator()->progressView(), nullptr) << "TikTok shows its own interface";
        ASSERT_TRUE(testsupport::waitUntil([&] { return kit->requests.size() == sent + 1; }, 60000));
        const TikTokShareKit::Request request = kit->requests.last();
        ASSERT_EQ(request.localIdentifiers.size(), 1);
        const std::optional<PhotoLibrary::Asset> asset =
            PhotoLibrary::shared()->fetchAssetWithLocalIdentifier(request.localIdentifiers.first());
        ASSERT_TRUE(asset.has_value());
        EXPECT_EQ(readAll(asset->path), readAll(movie));
        EXPECT_EQ(request.mediaType, 1);
        EXPECT_EQ(request.redirectURI, AppGlobals::universalLinkBaseURL());
        EXPECT_EQ(log.names(), QStringList{SharingUtility::EVT_STARTED}) << "no end before TikTok returns";

        kit->answer = c.answer;
        EXPECT_TRUE(SUTikTokShare::canHandle(back));
        EXPECT_EQ(log.names(), (QStringList{SharingUtility::EVT_STARTED, c.notice}));
        EXPECT_EQ(log.infos().last().value(SharingUtility::ERROR_KEY).toMap(), c.error);
        EXPECT_FALSE(dispatcher()->operationInProgress());
        testsupport::dismissAllAlerts();
    }
    // The movie went into the album each time.
    EXPECT_EQ(testsupport::filesUnder(PhotoLibrary::albumFolderPath(QStringLiteral("Garden"))).size(),
              cases.size());

    // A return with no share waiting changes nothing.
    NoticeLog log(kServiceNotices);
    EXPECT_TRUE(SUTikTokShare::canHandle(back));
    EXPECT_TRUE(SUTikTokShare::handleOpen(UserActivity{QStringLiteral("browsing"), back}));
    EXPECT_FALSE(SUTikTokShare::handleOpen(UserActivity{QStringLiteral("browsing"), QUrl()}));
    EXPECT_FALSE(SUTikTokShare::canHandle(QUrl(QStringLiteral("https://elsewhere.example/x"))));
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.names().isEmpty());
    EXPECT_FALSE(dispatcher()->operationInProgress());
}

TEST_F(SocialShareTest, ATikTokShareThatLeavesTheAppEndsSilentlyAndTheNextStartsCleanly) {
    auto launcher =
        std::make_shared<LauncherDouble>(QStringList{QStringLiteral("tiktok"), QStringLiteral("twitter")});
    AppLauncher::setShared(launcher);
    const QString movie = path(QStringLiteral("render.mov"));
    ASSERT_TRUE(makeMovie(movie));
    NoticeLog notices(kServiceNotices);
    NoticeLog outcomes(kOutcomes);
    mediator()->shareVideoToTikTok(movie, {});
    ASSERT_TRUE(testsupport::waitUntil([&] { return !launcher->opened().isEmpty(); }, 60000));
    EXPECT_EQ(launcher->opened(), QStringList{QStringLiteral("tiktok://")});
    settleSaves();
    EXPECT_EQ(notices.names(), QStringList{SharingUtility::EVT_STARTED});
    EXPECT_TRUE(dispatcher()->operationInProgress()) << "TikTok has the movie; nothing comes back here";
    EXPECT_FALSE(SUTikTokShare::canHandle(QUrl(AppGlobals::universalLinkBaseURL())));

    auto sheet = std::make_shared<SheetDouble>();
    ComposeSheet::setShared(sheet);
    mediator()->shareImageToTwitter(picture(40, 30), {});
    ASSERT_EQ(sheet->texts.size(), 1);
    sheet->finish(ComposeSheet::Result::Done);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !outcomes.names().isEmpty(); }));
    EXPECT_EQ(notices.names(), (QStringList{SharingUtility::EVT_STARTED, SharingUtility::EVT_COMPLETE}));
    EXPECT_EQ(outcomes.names(), QStringList{SharingMediator::EVT_SHARING_SUCCESSFUL});
    EXPECT_EQ(eventNames(), QStringList{QStringLiteral("share")}) << "no cancelled TikTok share";

    // A refused hand-off is an error at once.
    launcher = std::make_shared<LauncherDouble>(QStringList{QStringLiteral("tiktok")}, false);
    AppLauncher::setShared(launcher);
    outcomes.clear();
    mediator()->shareVideoToTikTok(movie, {});
    EXPECT_EQ(answerAlert(), QStringLiteral("Error: There was a problem encountered trying to open TikTok"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !outcomes.names().isEmpty(); }));
    EXPECT_EQ(outcomes.names(), QStringList{SharingMediator::EVT_SHARING_FAILED});
}

// --- The desktop's forms ---

TEST_F(SocialShareTest, WithoutHandlersEveryShareSaysTheAppIsNotInstalled) {
    testsupport::ThrowAwayDesktop desktop;
    const QString movie = path(QStringLiteral("render.mov"));
    ASSERT_TRUE(makeFileOfSize(movie, 1000));
    const QImage frame = picture(40, 30);
    PhotoLibrary::shared()->waitUntilIdle();
    const QStringList before = testsupport::filesUnder(PhotoLibrary::rootPath());
    struct Case {
        const char* what;
        std::function<void()> share;
        int operation;
    };
    const QList<Case> cases = {
        {"frame to X", [&] { mediator()->shareImageToTwitter(frame, {}); }, 1},
        {"frame to Facebook", [&] { mediator()->shareImageToFacebook(frame, {}); }, 3},
        {"frame to Instagram", [&] { mediator()->shareImageToInstagram(frame, {}); }, 6},
        {"movie to Instagram", [&] { mediator()->shareVideoToInstagram(movie, {}); }, 7},
        {"movie to TikTok", [&] { mediator()->shareVideoToTikTok(movie, {}); }, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NoticeLog log(kOutcomes);
        c.share();
        EXPECT_EQ(log.names(), QStringList{SharingMediator::EVT_THIRD_PARTY_APP_NOT_INSTALLED});
        EXPECT_EQ(log.infos().value(0).value(SharingMediator::CURRENT_OPERATION_KEY).toInt(), c.operation);
    }
    settleSaves();
    EXPECT_EQ(testsupport::filesUnder(PhotoLibrary::rootPath()), before) << "nothing saved";
}

TEST_F(SocialShareTest, ARefusedHandOffOfTheDesktopFormsIsAnError) {
    AppLauncher::setShared(std::make_shared<LauncherDouble>(
        QStringList{QStringLiteral("twitter"), QStringLiteral("fbauth2")}, false));
    struct Case {
        const char* what;
        std::function<void()> share;
        QString alert;
    };
    const QImage frame = picture(40, 30);
    const QList<Case> cases = {
        {"X", [&] { mediator()->shareImageToTwitter(frame, {}); },
         QStringLiteral("Error: There was a problem encountered trying to open X")},
        {"Facebook", [&] { mediator()->shareImageToFacebook(frame, {}); },
         QStringLiteral("Error: There was a problem encountered trying to open Facebook")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NoticeLog log(kOutcomes);
        c.share();
        EXPECT_EQ(answerAlert(), c.alert);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !log.names().isEmpty(); }));
        EXPECT_EQ(log.names(), QStringList{SharingMediator::EVT_SHARING_FAILED});
    }
}

TEST_F(SocialShareTest, EachAppsHandlerReceivesExactlyTheAddressOpened) {
    testsupport::ThrowAwayDesktop desktop;
    // One handler per scheme; each writes the address it was given to record/<scheme>.
    ASSERT_TRUE(desktop.addProgram(QStringLiteral("fd-record-address"),
                                   "#!/bin/sh\nprintf '%s' \"$2\" > '" + desktop.recordDir().toUtf8() +
                                       "/'\"$1\".part && mv '" + desktop.recordDir().toUtf8() +
                                       "/'\"$1\".part '" + desktop.recordDir().toUtf8() + "/'\"$1\"\n"));
    for (const QString& scheme : {QStringLiteral("twitter"), QStringLiteral("fbauth2"),
                                  QStringLiteral("instagram"), QStringLiteral("tiktok")})
        ASSERT_TRUE(desktop.addApplication(QStringLiteral("fd-test-") + scheme, scheme,
                                           QStringLiteral("fd-record-address %1 %u").arg(scheme),
                                           {QStringLiteral("x-scheme-handler/") + scheme}));
    const auto received = [&](const QString& scheme) {
        const QString file = QDir(desktop.recordDir()).filePath(scheme);
        if (!testsupport::waitUntil([&] { return QFile::exists(file); }, 30000))
            return QString();
        return QString::fromUtf8(readAll(file));
    };
    const auto pictureHandedOff = [] {
        QStringList pictures;
        for (const QString& file : testsupport::filesUnder(HandoffFolder::root()))
            if (file.endsWith(QStringLiteral("/quelp-image.jpg")))
                pictures << QDir(HandoffFolder::root()).filePath(file);
        return pictures;
    };
    const QImage frame = picture(4032, 3024);
    NoticeLog outcomes(kOutcomes);
    ASSERT_TRUE(HandoffFolder::emptyAtStartup());

    mediator()->shareImageToTwitter(frame, {{QStringLiteral("tweet"), QStringLiteral("Day 12")}});
    EXPECT_EQ(received(QStringLiteral("twitter")), QStringLiteral("twitter://app"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return outcomes.names().size() == 1; }));
    QStringList pictures = pictureHandedOff();
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(readAll(pictures.first()), SUTwitterShare::attachmentData(frame));

    mediator()->shareImageToFacebook(frame, {});
    EXPECT_EQ(received(QStringLiteral("fbauth2")), QStringLiteral("fbauth2://app"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return outcomes.names().size() == 2; }, 10000));
    pictures = pictureHandedOff();
    ASSERT_EQ(pictures.size(), 2);
    QImage facebook;
    for (const QString& file : pictures)
        if (readAll(file) != SUTwitterShare::attachmentData(frame)) {
            ASSERT_TRUE(facebook.load(file));
        }
    EXPECT_EQ(facebook.size(), frame.size());
    EXPECT_EQ(outcomes.names(), (QStringList{SharingMediator::EVT_SHARING_SUCCESSFUL,
                                             SharingMediator::EVT_SHARING_SUCCESSFUL}));

    mediator()->shareImageToInstagram(frame,
                                      {{QStringLiteral("description"), QStringLiteral("#Quelp! A & B")}});
    const QString instagram = received(QStringLiteral("instagram"));
    const std::optional<PhotoLibrary::Asset> saved =
        PhotoLibrary::shared()->fetchAssetWithURL(QUrl(queryValue(instagram, QStringLiteral("AssetPath"))));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(instagram,
              SUInstagramShare::composeInstagramURL(saved->assetURL, QStringLiteral("#Quelp! A & B")));

    const QString movie = path(QStringLiteral("render.mov"));
    ASSERT_TRUE(makeMovie(movie));
    mediator()->shareVideoToTikTok(movie, {});
    EXPECT_EQ(received(QStringLiteral("tiktok")), QStringLiteral("tiktok://"));
    EXPECT_EQ(outcomes.names().size(), 2) << "Instagram's frame and TikTok report no end";
}
