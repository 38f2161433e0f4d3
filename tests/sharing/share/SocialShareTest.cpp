// X, Facebook, Instagram and TikTok end to end: the mediator, the dispatcher and the real services
// on a throw-away Pictures root, with doubles of the kits and the launcher, or the desktop's own
// forms on a throw-away desktop whose handlers record what they are given.
#include "sharing/screens/SharingMediator.h"
#include "sharing/share/SUFacebookShare.h"
#include "sharing/share/SUInstagramShare.h"
#include "sharing/share/SUTikTokShare.h"
#include "sharing/share/SUTwitterShare.h"
#include "sharing/share/SharingUtility.h"
#include "sharing/share/SocialShareKits.h"

#include "core/analytics/AnalyticsService.h"
#include "core/analytics/BuildSettings.h"
#include "core/analytics/FirebaseAnalyticsTrackingServiceWrapper.h"
#include "core/analytics/Tracker.h"
#include "core/data/Project.h"
#include "core/progress/ButtonForOverlay.h"
#include "core/progress/ProgressView.h"
#include "core/screens/AbstractPrevGenerationAndExport.h"
#include "core/screens/ActionSheetMode.h"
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
#include "support/SessionBusSupport.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace sharetest;

namespace {

// The program's own session bus, before anything here opens one: the file manager a share asks
// is the stand-in below, never the desktop's.
class PrivateBusEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { address = testsupport::PrivateSessionBus::start(); }
    void TearDown() override { testsupport::PrivateSessionBus::stop(); }
    // Empty when no bus could be started; the tests that need one look at this and skip
    // themselves.
    static inline QString address;
};
// Initialised before main runs, so the environment is registered in time for its SetUp to precede
// the first test. GoogleTest takes ownership of the object and deletes it; the variable exists
// only to make the call happen.
const auto* const kPrivateBus = ::testing::AddGlobalTestEnvironment(new PrivateBusEnvironment);

// org.freedesktop.FileManager1 as a desktop offers it, recording the files it is asked to show.
class RecordingFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
  public:
    QList<QStringList> shown;
    // Offered on a connection of its own, as another program would.
    bool offer() {
        // Each step depends on the one before: connect, put the object at its path, then claim the
        // service name. The name comes last, so whoever finds it also finds an object that
        // answers. False means that one step failed.
        QDBusConnection desktop =
            QDBusConnection::connectToBus(PrivateBusEnvironment::address, QStringLiteral("file-manager"));
        return desktop.isConnected() &&
               desktop.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this,
                                      QDBusConnection::ExportAllSlots) &&
               desktop.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }
    ~RecordingFileManager() override {
        QDBusConnection desktop(QStringLiteral("file-manager"));
        desktop.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        desktop.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
    }

  public slots:
    // One entry per call, holding all the addresses of that call, so the size of the list counts
    // requests and not files.
    void ShowItems(const QStringList& uris, const QString&) { shown.append(uris); }
    // This and the next slot accept the call without recording it. A share that asked for a folder
    // instead of the item would leave `shown` unchanged and fail its test.
    void ShowFolders(const QStringList&, const QString&) {}
    void ShowItemProperties(const QStringList&, const QString&) {}
};

// What the clipboard holds: the file's path (as a file) and the image, if any.
struct Clipped {
    QString file;
    QImage image;
};
// Reads the clipboard afresh on each call. Without an address the path comes out empty, and
// without image data the image comes out null, so callers can test either part without checking
// first.
Clipped clipboardNow() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr)
        return {};
    return {data->urls().value(0).toLocalFile(), qvariant_cast<QImage>(data->imageData())};
}

// Installed apps by scheme; opening succeeds or not as told. Records both questions.
class LauncherDouble : public AppLauncher {
  public:
    // `installed` holds schemes and not whole addresses: with {"https"} any https page counts as
    // openable. `opens` is independent of it, so a test can have a browser that is found but then
    // fails to open the page.
    explicit LauncherDouble(QStringList installed, bool opens = true)
        : installed_(std::move(installed)), opens_(opens) {}
    bool canOpenURL(const QUrl& url) override {
        // Taken in each method that touches the list of opened addresses, so that an address may
        // be recorded on one thread while the test reads the list on another.
        std::lock_guard lock(mutex_);
        return installed_.contains(url.scheme());
    }
    bool openURL(const QUrl& url) override {
        std::lock_guard lock(mutex_);
        // Recorded even when the answer will be false, so a failed attempt can be seen too. The
        // fully encoded form keeps a space as %20, which lets tests compare with literal
        // addresses.
        opened_.append(url.toString(QUrl::FullyEncoded));
        return opens_;
    }
    QStringList opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    // The web pages among them (the rest are folders shown where no file manager answers).
    QStringList pages() const { return opened().filter(QRegularExpression(QStringLiteral("^https?:"))); }

  private:
    mutable std::mutex mutex_;
    QStringList installed_;
    bool opens_;
    QStringList opened_;
};

// A launcher whose browser answers only when the test says so.
class HeldLauncher : public LauncherDouble {
  public:
    HeldLauncher() : LauncherDouble({QStringLiteral("https")}) {}
    // Keeps the callback instead of calling it, which leaves the share in its opening state for as
    // long as the test likes. The base's `openURL` is not reached from here, so the page goes into
    // this class's own list.
    void openWebPage(const QUrl& url, std::function<void(bool)> opened) override {
        pages.append(url.toString(QUrl::FullyEncoded));
        held.append(std::move(opened));
    }
    // The browser's answer to the page given last.
    void answer(bool opened) { std::exchange(held.last(), nullptr)(opened); }
    // Hides the base's function of the same name: on a HeldLauncher, `pages` is this list.
    QStringList pages;
    QList<std::function<void(bool)>> held;
};

// Takes the place of the form for X. It records what it is given and stays open until the test
// calls `finish`, so the test decides when and how the user answers.
class SheetDouble : public ComposeSheet {
  public:
    void present(const QString& text, const QByteArray& jpegData, Completion completion) override {
        texts.append(text);
        pictures.append(jpegData);
        pending = std::move(completion);
    }
    // The completion is moved out before it runs, so a new `present` made from inside it can store
    // its own without being overwritten afterwards.
    void finish(Result result) { std::exchange(pending, nullptr)(result, std::nullopt); }
    QStringList texts;
    QList<QByteArray> pictures;
    Completion pending;
};

// The same arrangement for Facebook's dialog: `show` keeps the photo and the completion, and
// `finish` plays the outcome, with an error where the case has one.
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
    // Only stores the request. The share now waits, as it does while the user is in TikTok, until
    // an address comes back through `handleOpenURL`.
    void send(const Request& request, Completion completion) override {
        requests.append(request);
        pending = std::move(completion);
    }
    bool handleOpenURL(const QUrl& url) override {
        // An address outside the app's own base is not TikTok's and is left to others.
        if (!url.toString().startsWith(AppGlobals::universalLinkBaseURL()))
            return false;
        // The return is recognised and reported as handled even when no request waits, and the
        // completion is cleared first so that a second return cannot answer the same request
        // again.
        if (pending)
            std::exchange(pending, nullptr)(answer);
        return true;
    }
    QList<Request> requests;
    Completion pending;
    // Must be set before the return address is handed in, because that call passes it on at once.
    Response answer;
};

// A frame screen with nothing of its own: the toast of a frame share.
class PlainFrameScreen : public AbstractPrevGenerationAndExport {};

// Draws the same gradient for the same size, so two calls give equal images. A gradient also has
// something for JPEG quality to act on, which a flat colour hardly has.
QImage picture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(image.rect(), gradient);
    // The painter must let go of the image before it is returned.
    painter.end();
    return image;
}

// What the dispatcher posts about the running service, as opposed to `kOutcomes` below, which the
// mediator makes of it. Tests watch both where a step may show in one and not in the other.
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
        // The services reach the window through this global, so it is set before any share and
        // cleared again before the window is destroyed.
        GlobalFunctions::setMainApplicationWindow(window.get());
        GlobalFunctions::Hooks hooks = GlobalFunctions::hooks();
        // Makes the permission check ask the photo library of the test.
        hooks.photosAuthorizationStatus = [] { return int(PhotoLibrary::shared()->authorizationStatus()); };
        GlobalFunctions::setHooks(hooks);
        eventsFile = QDir(work.path()).filePath(QStringLiteral("events.jsonl"));
        // Events are written to a file in the temporary folder, from which tests read back what
        // was logged.
        analytics = std::make_unique<AnalyticsService>(eventsFile);
        Tracker::setService(std::make_shared<FirebaseAnalyticsTrackingServiceWrapper>(*analytics));
        using Op = SharingOperation;
        // Only the operations these tests use have a service.
        SharingUtility::sharedSharingUtility()->setServices({
            SharingUtility::serve<SUTwitterShare>({Op::XImage}),
            SharingUtility::serve<SUFacebookShare>({Op::FacebookImage}),
            SharingUtility::serve<SUInstagramShare>({Op::InstagramImage, Op::InstagramVideo}),
            SharingUtility::serve<SUTikTokShare>({Op::TikTokVideo}),
        });
    }
    // The order matters: alerts go first and the running request is dropped while its services and
    // doubles are still installed. The shared objects are cleared next, and the window goes only
    // when nothing global points to it.
    void TearDown() override {
        testsupport::dismissAllAlerts();
        SharingUtility::sharedSharingUtility()->resetForNewRequest();
        SharingUtility::sharedSharingUtility()->setServices({});
        ComposeSheet::setShared(nullptr);
        PhotoShareDialog::setShared(nullptr);
        TikTokShareKit::setShared(nullptr);
        AppLauncher::setShared(nullptr);
        Clock::setShared(nullptr);
        FrameScreenServices::resetAll();
        // Detaches the tracker while the analytics service it was built on still exists; that
        // member is destroyed only after TearDown.
        Tracker::setService(nullptr);
        GlobalFunctions::setHooks({});
        GlobalFunctions::setMainApplicationWindow(nullptr);
        window.reset();
        // Saves may still be running after a test has seen its outcome. They are finished here,
        // and what they queued for the main loop is delivered, so neither reaches into the next
        // test.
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
        // On a timeout the result is an empty text, so the caller's comparison fails with a
        // readable message instead of the test using a null alert.
        if (!testsupport::waitUntil([] { return AlertController::topAlert() != nullptr; }, 30000))
            return {};
        AlertController* alert = AlertController::topAlert();
        // The text is taken before the alert is answered, since answering may take the alert away.
        const QString text = alert->alertTitle() + QStringLiteral(": ") + alert->message();
        AlertController::answerTopAlert(button);
        return text;
    }
    // A Photos share has saved its item and gone on.
    void settleSaves() {
        PhotoLibrary::shared()->waitUntilIdle();
        QCoreApplication::processEvents();
        // What runs in the first turn may queue more work for the main loop; the second turn lets
        // that run too.
        QCoreApplication::processEvents();
    }
    // Time now moves only when a test calls `advance`. It has to be installed before the share
    // starts, so that the share's timers are set on it.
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

} // namespace

// --- Instagram ---

TEST_F(SocialShareTest, AnInstagramMovieIsSavedThenHandedOverOnlyWhenTheHashtagAlertIsAnswered) {
    // Lets the test stop just before and just after the four seconds between the save and the
    // hashtag alert.
    const auto clock = simulatedClock();
    const QString movie = path(QStringLiteral("render.mov"));
    ASSERT_TRUE(makeMovie(movie));
    struct Case {
        const char* what;
        bool opens;
        // The alert after the hashtag one: the next step when the page opened, an error when it
        // did not.
        QString secondAlert;
        QStringList outcomes;
    };
    const QList<Case> cases = {
        {"a browser opens the page",
         true,
         QStringLiteral(
             "Finish Your Post on Instagram: Instagram's page for a new post is open in your browser. "
             "Paste the movie into your post: it is on the clipboard, and shown in its folder.\n\n"
             "Caption: #Quelp Check out this video!"),
         {SharingMediator::EVT_SHARING_SUCCESSFUL}},
        {"none opens it",
         false,
         QStringLiteral("Error: No web browser opened Instagram's page for a new post "
                        "(https://www.instagram.com/create/select/). The movie is on the clipboard and shown "
                        "in its folder, to post another way."),
         {SharingMediator::EVT_SHARING_FAILED}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In both cases https counts as installed, so the share starts. They differ only in
        // whether the page then opens.
        auto launcher = std::make_shared<LauncherDouble>(QStringList{QStringLiteral("https")}, c.opens);
        AppLauncher::setShared(launcher);
        // The flag becomes 1 or 0, giving the albums "Garden 1" and "Garden 0". With an album of
        // its own, each case can expect exactly one file there.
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
                  QStringLiteral("1. Saving to Pictures\n2. Opening in Instagram"));

        // The concrete type is needed to look into the options that the running share keeps.
        auto share = std::dynamic_pointer_cast<SUInstagramShare>(dispatcher()->currentRequest());
        ASSERT_NE(share, nullptr);
        // The save runs in the background. The page's address appearing among the options is taken
        // as the sign that it is done and that the wait for the alert can be stepped through.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return share->videoOptions().contains(SUInstagramShare::INSTAGRAM_URL_KEY); }, 60000));
        EXPECT_EQ(share->videoOptions().value(SUInstagramShare::INSTAGRAM_URL_KEY).toString(),
                  SUInstagramShare::UPLOAD_PAGE);
        // The movie is in the album folder.
        const QString albumFolder =
            PhotoLibrary::albumFolderPath(ALAssetsLibraryHandler::albumTitleFor(album));
        const QStringList inAlbum = testsupport::filesUnder(albumFolder);
        ASSERT_EQ(inAlbum.size(), 1);
        const QString saved = QDir(albumFolder).filePath(inAlbum.first());
        EXPECT_EQ(readAll(saved), readAll(movie));

        // 3.9 seconds must not be enough; the further 0.1 completes the four. Events are processed
        // after each step so that a timer that came due can act.
        clock->advance(3.9);
        QCoreApplication::processEvents();
        EXPECT_EQ(AlertController::topAlert(), nullptr) << "not before four seconds";
        clock->advance(0.1);
        QCoreApplication::processEvents();
        ASSERT_NE(AlertController::topAlert(), nullptr);
        EXPECT_TRUE(launcher->pages().isEmpty()) << "Instagram waits for the alert";
        EXPECT_TRUE(log.names().isEmpty());
        // This only answers the hashtag alert. The page is opened as a result, and the next call
        // waits for the alert that follows from it.
        EXPECT_EQ(answerAlert(),
                  QStringLiteral("Instagram Video: Hashtag #framedesk to get featured!\n\nVideo has "
                                 "been saved to Pictures and will now open in Instagram!"));
        EXPECT_EQ(answerAlert(), c.secondAlert);
        EXPECT_EQ(launcher->pages(), QStringList{SUInstagramShare::UPLOAD_PAGE});
        // Compares contents and not paths, so it holds whichever copy of the movie was put on the
        // clipboard. It must hold in the failing case too, where the alert tells the user to post
        // another way.
        EXPECT_EQ(readAll(clipboardNow().file), readAll(movie));
        ASSERT_TRUE(testsupport::waitUntil([&] { return log.names() == c.outcomes; }));
        EXPECT_FALSE(dispatcher()->operationInProgress());
    }
}

TEST_F(SocialShareTest, AnInstagramFrameIsSavedWithoutMetadataAndHandedToTheUploadPage) {
    auto launcher = std::make_shared<LauncherDouble>(QStringList{QStringLiteral("https")});
    AppLauncher::setShared(launcher);
    PhotoLibrary::shared()->waitUntilIdle();
    // The saved photos may already hold files from earlier tests, so the new one is found below by
    // taking this list away from the later one.
    const QStringList before = testsupport::filesUnder(PhotoLibrary::savedPhotosPath());
    NoticeLog notices(kServiceNotices);
    NoticeLog outcomes(kOutcomes);
    mediator()->shareImageToInstagram(
        picture(64, 48), {{QStringLiteral("description"), QStringLiteral("#Quelp! Check out this pic!")}});
    // The share ends when its next step is answered.
    EXPECT_EQ(
        answerAlert(),
        QStringLiteral("Finish Your Post on Instagram: Instagram's page for a new post is open in your "
                       "browser. Paste the picture into your post: it is on the clipboard, and shown in "
                       "its folder.\n\nCaption: #Quelp! Check out this pic!"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !outcomes.names().isEmpty(); }, 60000));
    EXPECT_EQ(outcomes.names(), QStringList{SharingMediator::EVT_SHARING_SUCCESSFUL});
    // Unlike the TikTok movie share, which posts a start first, a frame to Instagram is announced
    // only by its completion.
    EXPECT_EQ(notices.names(), QStringList{SharingUtility::EVT_COMPLETE}) << "no start";
    EXPECT_EQ(launcher->pages(), QStringList{SUInstagramShare::UPLOAD_PAGE});

    QStringList added = testsupport::filesUnder(PhotoLibrary::savedPhotosPath());
    for (const QString& file : before)
        added.removeAll(file);
    ASSERT_EQ(added.size(), 1);
    const QString saved = QDir(PhotoLibrary::savedPhotosPath()).filePath(added.first());
    // The bytes FF D8 open every JPEG file, so the format is judged by content and not by
    // extension.
    EXPECT_TRUE(readAll(saved).startsWith("\xFF\xD8")) << "a JPEG";
    QProcess exiv2;
    // Lists the EXIF entries of the file, so empty output means there are none. The exiv2 program
    // must be installed: if it cannot be started, the wait returns false and the test stops here.
    exiv2.start(QStringLiteral("exiv2"), {QStringLiteral("-pe"), saved});
    ASSERT_TRUE(exiv2.waitForFinished(30000));
    EXPECT_EQ(exiv2.readAllStandardOutput().trimmed(), QByteArray()) << "no EXIF";
    // The saved file itself is what the user attaches.
    EXPECT_EQ(clipboardNow().file, saved);
    EXPECT_FALSE(clipboardNow().image.isNull());
}

// --- X and Facebook ---

TEST(XPostPage, TheCaptionIsTheWholeTextValue) {
    struct Case {
        QString caption;
        QString page;
    };
    // The second caption holds the characters that would break the query if left alone: an
    // ampersand or equals sign would start another parameter, and a bare plus may be read as a
    // space. The third covers text beyond ASCII, encoded as UTF-8, and the last shows that an
    // empty caption leaves the parameter out altogether.
    const QList<Case> cases = {
        {QStringLiteral("#Quelp! Check out this pic!"),
         QStringLiteral("https://x.com/intent/post?text=%23Quelp%21%20Check%20out%20this%20pic%21")},
        {QStringLiteral("1+1 & text=x"),
         QStringLiteral("https://x.com/intent/post?text=1%2B1%20%26%20text%3Dx")},
        {QStringLiteral("Été ☀"), QStringLiteral("https://x.com/intent/post?text=%C3%89t%C3%A9%20%E2%98%80")},
        {QString(), QStringLiteral("https://x.com/intent/post")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        const QUrl page = DesktopComposeSheet::pageFor(c.caption);
        EXPECT_EQ(page.toString(QUrl::FullyEncoded), c.page);
        // Reads the caption back out of the finished address, which shows that nothing was lost or
        // encoded twice. For the empty caption the missing parameter gives an empty text, which
        // compares equal.
        EXPECT_EQ(QUrlQuery(page).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded), c.caption);
    }
}

TEST_F(SocialShareTest, XGetsTheRetinaPreviewAndDoneShowsTheToast) {
    auto launcher = std::make_shared<LauncherDouble>(QStringList{QStringLiteral("https")});
    AppLauncher::setShared(launcher);
    auto sheet = std::make_shared<SheetDouble>();
    ComposeSheet::setShared(sheet);
    // A frame screen on top, as playback is when it shares its frame; it hears the mediator it
    // finds at set-up.
    FrameScreenServices::setSharing(mediator());
    auto* screen = AbstractPrevGenerationAndExport::make<PlainFrameScreen>();
    window->setRootViewController(new NavigationController(screen));
    window->makeKeyAndVisible();
    QCoreApplication::processEvents();

    // A 4:3 picture, larger than the preview. Scaled to a width of 1560 its height is 3024 × 1560
    // / 4032 = 1170, so it fills the preview size exactly.
    const QImage frame = picture(4032, 3024);
    NoticeLog outcomes(kOutcomes);
    mediator()->shareImageToTwitter(frame, {{QStringLiteral("tweet"), QStringLiteral("Day 12")}});
    // Checked without waiting: the sheet must have been presented by the time the mediator's call
    // returns.
    ASSERT_EQ(sheet->pictures.size(), 1);
    EXPECT_EQ(sheet->texts, QStringList{QStringLiteral("Day 12")});
    const QByteArray attached = sheet->pictures.first();
    EXPECT_TRUE(attached.startsWith("\xFF\xD8"));
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(attached));
    EXPECT_EQ(decoded.size(), QSize(1560, 1170));
    EXPECT_EQ(attached, Project::generatePreviewImageDataWithImage(frame, QSize(1560, 1170), 0.9));
    // Shows that the comparison above can tell qualities apart; without it, an encoder that
    // ignored the quality would pass as well.
    EXPECT_NE(attached, Project::generatePreviewImageDataWithImage(frame, QSize(1560, 1170), 1.0));

    sheet->finish(ComposeSheet::Result::Done);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !outcomes.names().isEmpty(); }));
    EXPECT_EQ(outcomes.names(), QStringList{SharingMediator::EVT_SHARING_SUCCESSFUL});
    // The toast may appear on a later turn of the main loop, hence the wait. Case is ignored
    // because the toast may style its text.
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
    // Nothing is expected to happen, so there is nothing to wait for. Two turns of the main loop
    // give a wrong outcome the chance to appear.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(outcomes.names().isEmpty());
    const QList<LoggedAnalyticsEvent> events = AnalyticsService::readEvents(eventsFile);
    // Exactly one event per share: "share" from the finished one above and the cancellation from
    // this one.
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].name, QStringLiteral("share"));
    EXPECT_EQ(events[1].name, QStringLiteral("Social_CancelledShare"));
    EXPECT_EQ(events[1].parameters.value(QStringLiteral("network")).toString(), QStringLiteral("X"));
    EXPECT_FALSE(dispatcher()->operationInProgress());
}

TEST_F(SocialShareTest, FacebookOutcomesReachTheMediatorOneSecondAfterTheDialog) {
    // The delay under test is one second, and the simulated clock lets the test stand a
    // millisecond before its end.
    const auto clock = simulatedClock();
    AppLauncher::setShared(std::make_shared<LauncherDouble>(QStringList{QStringLiteral("https")}));
    auto dialog = std::make_shared<DialogDouble>();
    PhotoShareDialog::setShared(dialog);
    struct Case {
        PhotoShareDialog::Outcome outcome;
        std::optional<Error> error;
        QString notice;
        QString alert;
    };
    // One case for each answer the dialog can give here. Only the failure carries an error, and
    // only there is the user shown an alert.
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
        // The dialog gets the frame pixel for pixel, unlike the sheet for X, which is given a
        // reduced JPEG. The description has no place in the dialog's interface at all.
        ASSERT_EQ(dialog->photos.last(), frame);
        dialog->finish(c.outcome, c.error);
        QCoreApplication::processEvents();
        // 0.999 seconds must bring no notice; the 0.001 added below completes the second and must
        // bring exactly one.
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
    // The kit is a double, but https must still count as installed, or the dispatcher would turn
    // the share away before it reaches the kit.
    auto launcher = std::make_shared<LauncherDouble>(QStringList{QStringLiteral("https")});
    AppLauncher::setShared(launcher);
    auto kit = std::make_shared<TikTokKitDouble>();
    TikTokShareKit::setShared(kit);
    const QString movie = path(QStringLiteral("render.mov"));
    ASSERT_TRUE(makeMovie(movie));
    // Starts with the app's link base, which is all the kit double looks at to recognise a return
    // from TikTok.
    const QUrl back(AppGlobals::universalLinkBaseURL() + QStringLiteral("/tiktok?state=x"));

    using Response = TikTokShareKit::Response;
    struct Case {
        const char* what;
        Response answer;
        QString notice;
        QVariantMap error;
    };
    // Builds the error in the form in which a notice carries it: a map with domain, code and
    // description.
    const auto tikTokError = [](int code, const QString& description) {
        return QVariantMap{{QStringLiteral("domain"), QStringLiteral("com.ferrow.error")},
                           {QStringLiteral("code"), code},
                           {QStringLiteral("description"), description}};
    };
    // The cases pin down which part of the answer decides. An answer that is no share response is
    // an error even with code 0. A cancelled one stays a cancel although it also carries code -2.
    // Code 0 is a success whatever the state, and for code -4 the kit's own description is used if
    // there is one, otherwise a standard text.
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
        // The double collects the requests of all cases, so each case waits for the count to grow
        // by one.
        const int sent = kit->requests.size();
        mediator()->shareVideoToTikTok(movie, {{QStringLiteral("albumName"), QStringLiteral("Garden")}});
        EXPECT_EQ(mediator()->progressView(), nullptr) << "TikTok shows its own interface";
        // The movie is saved to Pictures before the kit is asked, and that takes real time.
        ASSERT_TRUE(testsupport::waitUntil([&] { return kit->requests.size() == sent + 1; }, 60000));
        const TikTokShareKit::Request request = kit->requests.last();
        ASSERT_EQ(request.localIdentifiers.size(), 1);
        // The request names the movie by its identifier in the library. Looking it up and
        // comparing the bytes shows that the identifier belongs to the file just saved.
        const std::optional<PhotoLibrary::Asset> asset =
            PhotoLibrary::shared()->fetchAssetWithLocalIdentifier(request.localIdentifiers.first());
        ASSERT_TRUE(asset.has_value());
        EXPECT_EQ(readAll(asset->path), readAll(movie));
        EXPECT_EQ(request.mediaType, 1);
        EXPECT_EQ(request.redirectURI, AppGlobals::universalLinkBaseURL());
        // The start is already posted while the request still waits in the kit; the end must come
        // only with the return.
        EXPECT_EQ(log.names(), QStringList{SharingUtility::EVT_STARTED}) << "no end before TikTok returns";

        kit->answer = c.answer;
        // This call does more than ask: it hands the address to the kit, which answers the waiting
        // request, so the closing notice is in the log as soon as it returns.
        EXPECT_TRUE(SUTikTokShare::canHandle(back));
        EXPECT_EQ(log.names(), (QStringList{SharingUtility::EVT_STARTED, c.notice}));
        // For a success or a cancel the notice has no error, and the missing value reads as an
        // empty map, equal to the empty one in the case.
        EXPECT_EQ(log.infos().last().value(SharingUtility::ERROR_KEY).toMap(), c.error);
        EXPECT_FALSE(dispatcher()->operationInProgress());
        // The failing cases put up an error alert, which would otherwise still be there in the
        // next round.
        testsupport::dismissAllAlerts();
    }
    // The movie went into the album each time.
    EXPECT_EQ(testsupport::filesUnder(PhotoLibrary::albumFolderPath(QStringLiteral("Garden"))).size(),
              cases.size());

    // A return with no share waiting changes nothing.
    NoticeLog log(kServiceNotices);
    // The address is still recognised as TikTok's, so the answer is true although no request is
    // left to receive it.
    EXPECT_TRUE(SUTikTokShare::canHandle(back));
    EXPECT_TRUE(SUTikTokShare::handleOpen(UserActivity{QStringLiteral("browsing"), back}));
    // An activity without an address is not TikTok's, whatever its type.
    EXPECT_FALSE(SUTikTokShare::handleOpen(UserActivity{QStringLiteral("browsing"), QUrl()}));
    EXPECT_FALSE(SUTikTokShare::canHandle(QUrl(QStringLiteral("https://elsewhere.example/x"))));
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.names().isEmpty());
    EXPECT_FALSE(dispatcher()->operationInProgress());
}

// --- The desktop's forms ---

TEST_F(SocialShareTest, WithoutABrowserEveryShareSaysSoAndSavesNothing) {
    // With no scheme installed, the dispatcher's check of the service's address fails and no
    // service is started.
    auto launcher = std::make_shared<LauncherDouble>(QStringList{});
    AppLauncher::setShared(launcher);
    const QString movie = path(QStringLiteral("render.mov"));
    // Need not be a real movie, because the share is turned away before the content matters.
    ASSERT_TRUE(makeFileOfSize(movie, 1000));
    const QImage frame = picture(40, 30);
    PhotoLibrary::shared()->waitUntilIdle();
    // Taken from the root of the library and not just from the saved photos, so a movie put into
    // an album would be noticed too.
    const QStringList before = testsupport::filesUnder(PhotoLibrary::rootPath());
    const QStringList handedOff = testsupport::filesUnder(HandoffFolder::root());
    struct Case {
        const char* what;
        std::function<void()> share;
        // The number of the operation as the notice carries it, for instance 6 for a frame and 7
        // for a movie to Instagram.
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
        // If no notice came, the missing entry reads as 0, which matches none of the cases, so
        // this fails without reaching past the end of the list.
        EXPECT_EQ(log.infos().value(0).value(SharingMediator::CURRENT_OPERATION_KEY).toInt(), c.operation);
    }
    // A save begun by mistake would finish in the background; waiting for it first makes the
    // comparisons below mean something.
    settleSaves();
    EXPECT_EQ(testsupport::filesUnder(PhotoLibrary::rootPath()), before) << "nothing saved";
    EXPECT_EQ(testsupport::filesUnder(HandoffFolder::root()), handedOff) << "nothing handed off";
    EXPECT_TRUE(launcher->opened().isEmpty());
}

TEST_F(SocialShareTest, APageNoBrowserOpenedIsAnErrorAndTheFileStaysOnTheClipboard) {
    const auto clock = simulatedClock();
    // The browser counts as installed, so the share gets past the dispatcher's check and fails
    // only when the page is to be opened.
    auto launcher = std::make_shared<LauncherDouble>(QStringList{QStringLiteral("https")}, false);
    AppLauncher::setShared(launcher);
    const QString movie = path(QStringLiteral("render.mov"));
    ASSERT_TRUE(makeMovie(movie));
    const QImage frame = picture(40, 30);
    const QString otherWay =
        QStringLiteral(" is on the clipboard and shown in its folder, to post another way.");
    struct Case {
        const char* what;
        std::function<void()> share;
        QString alert;
    };
    const QList<Case> cases = {
        {"X", [&] { mediator()->shareImageToTwitter(frame, {}); },
         QStringLiteral(
             "Error: No web browser opened X's page for a new post (https://x.com/intent/post). The "
             "picture") +
             otherWay},
        {"Facebook", [&] { mediator()->shareImageToFacebook(frame, {}); },
         QStringLiteral("Error: No web browser opened Facebook's page for a new post (%1). The picture")
                 .arg(DesktopPhotoShareDialog::page().toString(QUrl::FullyEncoded)) +
             otherWay},
        {"Instagram", [&] { mediator()->shareImageToInstagram(frame, {}); },
         QStringLiteral("Error: No web browser opened Instagram's page for a new post "
                        "(https://www.instagram.com/create/select/). The picture") +
             otherWay},
        {"TikTok", [&] { mediator()->shareVideoToTikTok(movie, {}); },
         QStringLiteral(
             "Error: No web browser opened TikTok's page for a new post (https://www.tiktok.com/upload). "
             "The movie") +
             otherWay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NoticeLog log(kOutcomes);
        // Emptied for each case, so that a file found at the end was put there by this share and
        // not by the one before.
        QGuiApplication::clipboard()->clear();
        c.share();
        // Facebook reports a second after its dialog.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                // Each poll moves the clock by half a second, so Facebook's one second has passed
                // after two polls. The other shares are not held up by it.
                clock->advance(0.5);
                return AlertController::topAlert() != nullptr;
            },
            60000));
        EXPECT_EQ(answerAlert(), c.alert);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !log.names().isEmpty(); }));
        EXPECT_EQ(log.names(), QStringList{SharingMediator::EVT_SHARING_FAILED});
        // The alert promises the file on the clipboard; this checks that the path there leads to a
        // file that exists.
        EXPECT_TRUE(QFileInfo(clipboardNow().file).isFile());
    }
    EXPECT_EQ(eventNames(), QStringList()) << "no share counted";
}

// --- While the browser is asked ---

namespace {

// The message of the state between handing a page to the browser and its answer.
QString openingMessage(const QString& service) {
    return QStringLiteral("Opening %1's page for a new post in your browser…").arg(service);
}

} // namespace

// Cancelling while the browser has not answered ends the share as cancelled; the browser's late
// answer, either way, says nothing, and the next share is told its own next step.
TEST_F(SocialShareTest, CancellingWhileThePageOpensEndsTheShareAndTheLateAnswerSaysNothing) {
    // Holds back the browser's answer, so the test can cancel in between and then deliver the
    // answer when it is no longer wanted.
    auto launcher = std::make_shared<HeldLauncher>();
    AppLauncher::setShared(launcher);
    const QString movie = path(QStringLiteral("render.mov"));
    ASSERT_TRUE(makeMovie(movie));
    const QImage frame = picture(40, 30);
    struct Case {
        const char* what;
        std::function<void()> share;
        QString service;
        // What the browser says after the cancel. Both answers are covered, since a late success
        // could put up a next step and a late failure an error.
        bool lateAnswer;
    };
    const QList<Case> cases = {
        {"X, the browser opens it later", [&] { mediator()->shareImageToTwitter(frame, {}); },
         QStringLiteral("X"), true},
        {"TikTok, the browser fails later", [&] { mediator()->shareVideoToTikTok(movie, {}); },
         QStringLiteral("TikTok"), false},
        {"Instagram frame, the browser opens it later", [&] { mediator()->shareImageToInstagram(frame, {}); },
         QStringLiteral("Instagram"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NoticeLog notices(kServiceNotices);
        NoticeLog outcomes(kOutcomes);
        // Answered callbacks keep their place in the list, so a larger size always means that a
        // new page was handed over.
        const qsizetype asked = launcher->held.size();
        c.share();
        ASSERT_TRUE(testsupport::waitUntil([&] { return launcher->held.size() > asked; }, 60000));
        // The guarded pointer turns null when the overlay is deleted, which is how its
        // disappearance is noticed further down.
        QPointer<ProgressView> overlay = mediator()->progressView();
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->progressValueLabel()->text(), openingMessage(c.service));
        EXPECT_FALSE(overlay->cancel()->isHidden());
        // Acts as the user's cancel while the browser still owes its answer.
        overlay->cancelOperation();
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return notices.names().contains(SharingUtility::EVT_CANCELLED); }));
        EXPECT_FALSE(notices.names().contains(SharingUtility::EVT_COMPLETE));
        ASSERT_TRUE(testsupport::waitUntil([&] { return overlay.isNull(); }));
        EXPECT_FALSE(dispatcher()->operationInProgress());

        // Goes to the page given last, so it has to come before the next share hands over a page
        // of its own.
        launcher->answer(c.lateAnswer);
        // The next share's note is the first alert: the late answer put up none before it.
        const qsizetype before = launcher->held.size();
        // Facebook serves as the following share. No simulated clock is installed in this test, so
        // its one-second delay passes in real time.
        mediator()->shareImageToFacebook(frame, {});
        ASSERT_TRUE(testsupport::waitUntil([&] { return launcher->held.size() > before; }));
        launcher->answer(true);
        EXPECT_TRUE(answerAlert().startsWith(QStringLiteral("Finish Your Post on Facebook: ")));
        ASSERT_TRUE(testsupport::waitUntil([&] { return !outcomes.names().isEmpty(); }, 30000));
        // The log covers both shares, and a single success in it means that the cancelled one
        // added no outcome.
        EXPECT_EQ(outcomes.names(), QStringList{SharingMediator::EVT_SHARING_SUCCESSFUL});
        EXPECT_EQ(AlertController::queuedAlertCount(), 0);
    }
}

// A movie share ends when its next step is answered: the offer to share again comes after the
// note, and a share chosen there is told its own next step.
TEST_F(SocialShareTest, TheOfferToShareAgainFollowsTheNoteAndTheNextShareHasItsOwn) {
    const auto clock = simulatedClock();
    auto launcher = std::make_shared<LauncherDouble>(QStringList{QStringLiteral("https")});
    AppLauncher::setShared(launcher);
    // As the screen takes the mediator it finds when it is made, this line has to stay above the
    // next.
    FrameScreenServices::setSharing(mediator());
    auto* screen = AbstractPrevGenerationAndExport::make<PlainFrameScreen>();
    window->setRootViewController(new NavigationController(screen));
    window->makeKeyAndVisible();
    QCoreApplication::processEvents();
    const QString movie = path(QStringLiteral("render.mov"));
    ASSERT_TRUE(makeMovie(movie));
    // Gives the screen a movie to share again; the share chosen from the offer below is started by
    // the screen and not by this test.
    screen->setLatestPathOfVideoToShare(movie);
    // Recognises the offer by its title, since the alerts before it are found through the same
    // `topAlert` call.
    const auto sheetIsUp = [] {
        AlertController* alert = AlertController::topAlert();
        return alert != nullptr && alert->alertTitle() == ActionSheetContents::SHARE_SUCCESSFUL_TITLE;
    };

    NoticeLog outcomes(kOutcomes);
    mediator()->shareVideoToInstagram(movie,
                                      {{QStringLiteral("description"), QStringLiteral("#Quelp Video")}});
    // The hashtag alert comes four seconds after the save, whose length is not known. The clock is
    // therefore moved one second per poll until an alert shows, however many polls that takes.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            clock->advance(1.0);
            return AlertController::topAlert() != nullptr;
        },
        60000));
    EXPECT_TRUE(answerAlert().startsWith(QStringLiteral("Instagram Video: ")));
    // Waits for the alert that follows the hashtag one. It is kept in a variable so that a failure
    // can print it.
    const QString instagramNote = answerAlert();
    EXPECT_TRUE(instagramNote.startsWith(QStringLiteral("Finish Your Post on Instagram: ")))
        << instagramNote.toStdString();
    ASSERT_TRUE(testsupport::waitUntil(sheetIsUp));
    // One success, although two alerts were answered: the hashtag alert is a step of the share and
    // not its end.
    EXPECT_EQ(outcomes.names(), QStringList{SharingMediator::EVT_SHARING_SUCCESSFUL});

    // TikTok, chosen from the offer.
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("TikTok")));
    // Must be TikTok's note. Instagram's note or a second offer appearing here would mean that the
    // alerts had got out of order.
    const QString tikTokNote = answerAlert();
    EXPECT_TRUE(tikTokNote.startsWith(QStringLiteral("Finish Your Post on TikTok: ")))
        << tikTokNote.toStdString();
    ASSERT_TRUE(testsupport::waitUntil(sheetIsUp));
    EXPECT_EQ(outcomes.names(), (QStringList{SharingMediator::EVT_SHARING_SUCCESSFUL,
                                             SharingMediator::EVT_SHARING_SUCCESSFUL}));
    // In the order they were opened, and each only once: the second share must not open
    // Instagram's page again.
    EXPECT_EQ(launcher->pages(),
              (QStringList{SUInstagramShare::UPLOAD_PAGE, DesktopTikTokShareKit::UPLOAD_PAGE}));
    EXPECT_EQ(AlertController::queuedAlertCount(), 0);
}

// A browser that fails after longer than any timer of the app: the share is "Opening …" until the
// browser has answered, then it is an error; neither the next step nor a success is said before.
TEST_F(SocialShareTest, ABrowserThatFailsLateIsAnErrorAndNothingSaysSuccessBefore) {
    if (PrivateBusEnvironment::address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a session bus";
    testsupport::ThrowAwayDesktop desktop;
    ASSERT_TRUE(desktop.addStandInBrowser());
    // Any exit code other than 0 reports a failure, and the delay set below lets it come only
    // after six seconds.
    ASSERT_TRUE(desktop.setBrowserExit(3));
    ASSERT_TRUE(desktop.setBrowserDelay(6));
    RecordingFileManager fileManager;
    ASSERT_TRUE(fileManager.offer());
    const QString movie = path(QStringLiteral("render.mov"));
    ASSERT_TRUE(makeMovie(movie));
    const QImage frame = picture(64, 48);
    struct Case {
        const char* what;
        std::function<void()> share;
        QString service;
        QString alert;
    };
    const QList<Case> cases = {
        {"frame to Instagram",
         [&] {
             mediator()->shareImageToInstagram(frame,
                                               {{QStringLiteral("description"), QStringLiteral("#Quelp")}});
         },
         QStringLiteral("Instagram"),
         QStringLiteral("Error: No web browser opened Instagram's page for a new post "
                        "(https://www.instagram.com/create/select/). The picture is on the clipboard and "
                        "shown in its folder, to post another way.")},
        {"movie to TikTok", [&] { mediator()->shareVideoToTikTok(movie, {}); }, QStringLiteral("TikTok"),
         QStringLiteral("Error: No web browser opened TikTok's page for a new post "
                        "(https://www.tiktok.com/upload). The movie is on the clipboard and shown in its "
                        "folder, to post another way.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NoticeLog notices(kServiceNotices);
        NoticeLog outcomes(kOutcomes);
        const qsizetype pages = desktop.browserAddresses().size();
        c.share();
        // The browser has the page and has not answered: the share is opening it.
        ASSERT_TRUE(testsupport::waitUntil([&] { return desktop.browserAddresses().size() > pages; }, 60000));
        QPointer<ProgressView> overlay = mediator()->progressView();
        // The pointer is tested in the same expression, so a missing overlay fails the check
        // instead of crashing the test.
        EXPECT_TRUE(overlay && overlay->progressValueLabel()->text() == openingMessage(c.service));
        // Waits up to 30 seconds, well beyond the browser's six. As it takes whichever alert comes
        // first, a next step shown too early would fail the comparison.
        EXPECT_EQ(answerAlert().toStdString(), c.alert.toStdString());
        ASSERT_TRUE(testsupport::waitUntil([&] { return !outcomes.names().isEmpty(); }));
        EXPECT_EQ(outcomes.names(), QStringList{SharingMediator::EVT_SHARING_FAILED});
        EXPECT_FALSE(notices.names().contains(SharingUtility::EVT_COMPLETE));
        // "Opening …" goes with the browser's answer, on a later turn of the main loop.
        EXPECT_TRUE(testsupport::waitUntil([&] { return overlay.isNull() || overlay->hasBeenDismissed(); }));
        EXPECT_TRUE(testsupport::waitUntil([&] { return overlay.isNull() || overlay->isClosed(); }));
        EXPECT_TRUE(QFileInfo(clipboardNow().file).isFile());
    }
    // A failed share must not be logged as a share, even though the browser had been given the
    // page.
    EXPECT_EQ(eventNames(), QStringList()) << "no share counted";
}

// --- The desktop's forms, with a stand-in browser and file manager ---

TEST_F(SocialShareTest, EachServiceGetsItsPageWithTheItemOnTheClipboardAndShown) {
    if (PrivateBusEnvironment::address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a session bus";
    // Only the app's own delays run on this clock. The browser and the file manager answer in real
    // time, which is why the waits below have real limits.
    const auto clock = simulatedClock();
    testsupport::ThrowAwayDesktop desktop;
    ASSERT_TRUE(desktop.addStandInBrowser());
    RecordingFileManager fileManager;
    ASSERT_TRUE(fileManager.offer());
    const QImage frame = picture(4032, 3024);
    const QString movie = path(QStringLiteral("render.mov"));
    ASSERT_TRUE(makeMovie(movie));
    NoticeLog outcomes(kOutcomes);
    struct Case {
        const char* what;
        std::function<void()> share;
        QString page;
        // Whether the item is a picture, which belongs on the clipboard as an image as well as a
        // file, or a movie, which is there only as a file.
        bool picture;
        QString nextStep;
    };
    const QString paste = QStringLiteral(": it is on the clipboard, and shown in its folder.");
    const QList<Case> cases = {
        {"frame to X",
         [&] {
             // The text is chosen for its special characters: in the page's address the ampersand
             // becomes %26, the hash %23 and the plus %2B, so none of them cuts the caption short.
             mediator()->shareImageToTwitter(frame,
                                             {{QStringLiteral("tweet"), QStringLiteral("Day 12 & #3+")}});
         },
         QStringLiteral("https://x.com/intent/post?text=Day%2012%20%26%20%233%2B"), true,
         QStringLiteral("Finish Your Post on X: X's page for a new post is open in your browser. Paste the "
                        "picture into your post") +
             paste},
        {"frame to Facebook", [&] { mediator()->shareImageToFacebook(frame, {}); },
         QStringLiteral("https://www.facebook.com/sharer/sharer.php?u=") +
             QString::fromLatin1(QUrl::toPercentEncoding(BuildSettings::webSiteURL())),
         true,
         QStringLiteral(
             "Finish Your Post on Facebook: Facebook's page for a new post is open in your browser. "
             "Paste the picture into your post") +
             paste},
        {"frame to Instagram",
         [&] {
             mediator()->shareImageToInstagram(
                 frame, {{QStringLiteral("description"), QStringLiteral("#Quelp! A & B")}});
         },
         QStringLiteral("https://www.instagram.com/create/select/"), true,
         QStringLiteral(
             "Finish Your Post on Instagram: Instagram's page for a new post is open in your browser. "
             "Paste the picture into your post") +
             paste + QStringLiteral("\n\nCaption: #Quelp! A & B")},
        {"movie to Instagram",
         [&] {
             // This share has an alert before its page. The case answers it here itself, so the
             // common loop below meets the note about the next step as its first alert, as with
             // the other shares.
             const qsizetype pagesBefore = desktop.browserAddresses().size();
             mediator()->shareVideoToInstagram(
                 movie, {{QStringLiteral("description"), QStringLiteral("#Quelp Video")},
                         {QStringLiteral("albumName"), QStringLiteral("Garden")}});
             ASSERT_TRUE(testsupport::waitUntil(
                 [&] {
                     clock->advance(1.0);
                     return AlertController::topAlert() != nullptr;
                 },
                 60000));
             EXPECT_EQ(desktop.browserAddresses().size(), pagesBefore)
                 << "not before the hashtag alert is answered";
             // Answering is what lets the share go on to the browser, so the count of pages has to
             // be checked before this.
             EXPECT_TRUE(answerAlert().startsWith(QStringLiteral("Instagram Video: ")));
         },
         QStringLiteral("https://www.instagram.com/create/select/"), false,
         QStringLiteral(
             "Finish Your Post on Instagram: Instagram's page for a new post is open in your browser. "
             "Paste the movie into your post") +
             paste + QStringLiteral("\n\nCaption: #Quelp Video")},
        {"movie to TikTok",
         [&] {
             mediator()->shareVideoToTikTok(movie, {{QStringLiteral("albumName"), QStringLiteral("Garden")}});
         },
         QStringLiteral("https://www.tiktok.com/upload"), false,
         QStringLiteral("Finish Your Post on TikTok: TikTok's page for a new post is open in your browser. "
                        "Paste the movie into your post") +
             paste},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        outcomes.clear();
        QGuiApplication::clipboard()->clear();
        const qsizetype pages = desktop.browserAddresses().size();
        const qsizetype shown = fileManager.shown.size();
        c.share();
        ASSERT_TRUE(testsupport::waitUntil([&] { return desktop.browserAddresses().size() > pages; }, 60000));
        // Only the addresses added by this case are compared, so a page opened twice would fail as
        // well as a wrong one.
        EXPECT_EQ(desktop.browserAddresses().mid(pages), QStringList{c.page});
        EXPECT_EQ(answerAlert(), c.nextStep);
        // Facebook reports a second after its dialog.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            clock->advance(0.5);
            return !outcomes.names().isEmpty();
        }));
        EXPECT_EQ(outcomes.names(), QStringList{SharingMediator::EVT_SHARING_SUCCESSFUL});
        // The item: a file on the clipboard (a picture as an image too), shown in the file manager.
        const Clipped clipped = clipboardNow();
        ASSERT_FALSE(clipped.file.isEmpty());
        EXPECT_TRUE(QFileInfo(clipped.file).isFile());
        // The request travels over the session bus and is delivered by the main loop, so it may
        // arrive after the share's outcome.
        ASSERT_TRUE(testsupport::waitUntil([&] { return fileManager.shown.size() > shown; }));
        // The file manager must be shown the very file that is on the clipboard, and that file
        // alone.
        EXPECT_EQ(fileManager.shown.last(), QStringList{QUrl::fromLocalFile(clipped.file).toString()});
        if (c.picture) {
            QImage written;
            ASSERT_TRUE(written.load(clipped.file));
            // Both sides are brought to one pixel format, because an image loaded from a file and
            // one taken from the clipboard may store equal pixels differently.
            EXPECT_EQ(clipped.image.convertToFormat(QImage::Format_RGB32),
                      written.convertToFormat(QImage::Format_RGB32));
        } else {
            // A movie must not bring a still image along, or an application could paste that in
            // place of the file.
            EXPECT_TRUE(clipped.image.isNull());
            EXPECT_EQ(readAll(clipped.file), readAll(movie));
        }
    }

    // A browser that fails: no success, the user told in plain words, the file still there.
    ASSERT_TRUE(desktop.setBrowserExit(3));
    outcomes.clear();
    QGuiApplication::clipboard()->clear();
    mediator()->shareImageToTwitter(frame, {{QStringLiteral("tweet"), QStringLiteral("Day 13")}});
    // The address in the message is the complete one with its encoded caption, so "Day 13" shows
    // as Day%2013.
    EXPECT_EQ(answerAlert().toStdString(),
              QStringLiteral("Error: No web browser opened X's page for a new post "
                             "(https://x.com/intent/post?text=Day%2013). The picture is on the "
                             "clipboard and shown in its folder, to post another way.")
                  .toStdString());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !outcomes.names().isEmpty(); }));
    EXPECT_EQ(outcomes.names(), QStringList{SharingMediator::EVT_SHARING_FAILED});
    EXPECT_TRUE(QFileInfo(clipboardNow().file).isFile());
    // A failed browser takes nothing away from the other way to post: the same file is on the
    // clipboard and was the last one shown.
    EXPECT_EQ(fileManager.shown.last(), QStringList{QUrl::fromLocalFile(clipboardNow().file).toString()});
}

#include "SocialShareTest.moc"
