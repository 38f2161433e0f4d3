// The Photos, e-mail and other-apps shares end to end: the mediator, the dispatcher and the real
// services, on a throw-away Pictures root, a stand-in xdg-email and a recording picker of apps.
#include "sharing/share/LocalShareServices.h"
#include "sharing/share/SUEmailShare.h"
#include "sharing/share/SUThirdPartyApps.h"
#include "sharing/share/SharingMediator.h"
#include "sharing/share/SharingUtility.h"

#include "core/analytics/AnalyticsService.h"
#include "core/analytics/FirebaseAnalyticsTrackingServiceWrapper.h"
#include "core/analytics/Tracker.h"
#include "core/progress/ProgressView.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/services/DeviceInfo.h"
#include "platform/services/HandoffFolder.h"
#include "platform/services/MailComposer.h"
#include "platform/services/PhotoLibrary.h"
#include "platform/services/ShareTargetPicker.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/Window.h"
#include "render/engine/ALAssetsLibraryHandler.h"

#include "ShareTestSupport.h"
#include "support/DesktopHandoffSupport.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace sharetest;

namespace {

// The machine with a chosen free space.
class MachineWithFreeSpace : public SystemDeviceInfo {
  public:
    explicit MachineWithFreeSpace(std::uint64_t bytes) : bytes_(bytes) {}
    // Gives the same figure for each path and reports no error, so a test can decide how a space
    // check ends without filling a disk.
    std::optional<std::uint64_t> availableBytes(const QString&, Error*) override { return bytes_; }

  private:
    std::uint64_t bytes_;
};

// Equal numbers show that two paths on one file system name the same file, as hard links do. A
// path that cannot be read gives 0, so two missing files would compare equal too; check first that
// both exist.
ino_t inode(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// What SetUp and the tests install here is shared by the process. TearDown undoes it, and gtest
// runs TearDown even after a failed ASSERT, so a test that stops half way does not leave its
// doubles to the next one.
class ShareServicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        AlertLog::shared().clear();
        window = std::make_unique<Window>();
        window->resize(400, 700);
        window->show();
        GlobalFunctions::setMainApplicationWindow(window.get());
        // The current hooks are read, changed in one member and set again, so the others keep
        // their values. The permission answer then comes from the same photo library that does the
        // saving.
        GlobalFunctions::Hooks hooks = GlobalFunctions::hooks();
        hooks.photosAuthorizationStatus = [] { return int(PhotoLibrary::shared()->authorizationStatus()); };
        GlobalFunctions::setHooks(hooks);
        eventsFile = QDir(work.path()).filePath(QStringLiteral("events.jsonl"));
        analytics = std::make_unique<AnalyticsService>(eventsFile);
        Tracker::setService(std::make_shared<FirebaseAnalyticsTrackingServiceWrapper>(*analytics));
        LocalShareServices::registerWithDispatcher();
        picker = std::make_shared<RecordingShareTargetPicker>();
        ShareTargetPicker::setShared(picker);
    }
    void TearDown() override {
        testsupport::dismissAllAlerts();
        // Comes before the registrations below are taken out, so the share ends with its services,
        // picker and composer still there.
        SharingUtility::sharedSharingUtility()->resetForNewRequest();
        for (int type : {0, 3, 6})
            SharingUtility::sharedSharingUtility()->setService(type, {});
        ShareTargetPicker::setShared(nullptr);
        // Only some tests replace the composer or the device, but both are reset for all, so no
        // test has to clean up by itself.
        MailComposer::setShared(nullptr);
        DeviceInfo::setShared(nullptr);
        Tracker::setService(nullptr);
        GlobalFunctions::setHooks({});
        GlobalFunctions::setMainApplicationWindow(nullptr);
        // A save can still be running when the test body ends. Waiting for it keeps its files out
        // of the next test's counts.
        PhotoLibrary::shared()->waitUntilIdle();
    }
    static SharingMediator* mediator() { return SharingMediator::shareSharingMediator(); }
    QString path(const QString& name) const { return QDir(work.path()).filePath(name); }
    QStringList eventNames() const {
        QStringList names;
        for (const LoggedAnalyticsEvent& event : AnalyticsService::readEvents(eventsFile))
            names << event.name;
        return names;
    }
    // The alert on screen now (waits for it), answered with "OK".
    QString answerAlert() {
        // When no alert comes in time the result is an empty string, so the caller's comparison
        // fails and the test does not hang.
        if (!testsupport::waitUntil([] { return AlertController::topAlert() != nullptr; }, 30000))
            return {};
        // Read before the tap, since the answer may lead to further alerts. Title and message are
        // joined, for example "File Size Limit: File size must be below 20 MB".
        const QString text =
            AlertLog::shared().last().title + QStringLiteral(": ") + AlertLog::shared().last().message;
        AlertController::answerTopAlert(QStringLiteral("OK"));
        return text;
    }

    QTemporaryDir work;
    std::unique_ptr<Window> window;
    QString eventsFile;
    std::unique_ptr<AnalyticsService> analytics;
    std::shared_ptr<RecordingShareTargetPicker> picker;
};

// The ways a share can end. Tests compare the whole record with a list of one, so a share that
// reports two outcomes fails.
const QStringList kOutcomes = {SharingMediator::EVT_SHARING_SUCCESSFUL, SharingMediator::EVT_SHARING_FAILED,
                               SharingMediator::EVT_SHARING_CANCELLED_BY_USER};

} // namespace

// --- Photos ---

TEST_F(ShareServicesTest, AMovieWithAnAlbumLandsInPhotosAndAsTheSameFileInTheAlbum) {
    const QString movie = path(QStringLiteral("render.mov"));
    ASSERT_TRUE(makeMovie(movie));
    NoticeLog log(kOutcomes);
    mediator()->saveVideoToiOSLibraryforVideoAtPath(movie, QStringLiteral("Garden 2026"));
    // The overlay is expected as soon as the call returns, before the test has waited for
    // anything.
    ASSERT_NE(mediator()->progressView(), nullptr);
    QPointer<ProgressView> overlay = mediator()->progressView();
    EXPECT_EQ(overlay->infoTitle()->text(), QStringLiteral("Saving Video"));
    // The save goes on after the entry has returned, so the outcome has to be waited for.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !log.names().isEmpty(); }, 60000));
    EXPECT_EQ(log.names(), QStringList{SharingMediator::EVT_SHARING_SUCCESSFUL});
    ASSERT_TRUE(testsupport::waitUntil([&] { return overlay.isNull() || overlay->isClosed(); }));

    const QStringList saved = testsupport::filesUnder(PhotoLibrary::savedPhotosPath());
    // Needs a library that was empty at the start, since a movie left by an earlier test would be
    // counted as well.
    ASSERT_EQ(saved.size(), 1);
    const QString inPhotos = QDir(PhotoLibrary::savedPhotosPath()).filePath(saved.first());
    EXPECT_EQ(readAll(inPhotos), readAll(movie));
    const QString albumFolder = PhotoLibrary::albumFolderPath(QStringLiteral("Garden 2026"));
    const QStringList inAlbum = testsupport::filesUnder(albumFolder);
    ASSERT_EQ(inAlbum.size(), 1);
    // The same inode means that the album holds a second name for the one file, not a copy, so the
    // movie takes up its space only once.
    EXPECT_EQ(inode(QDir(albumFolder).filePath(inAlbum.first())), inode(inPhotos));
    EXPECT_EQ(eventNames(), QStringList{QStringLiteral("RenderExportImport_ExportVideo")});
}

// Each refusal must give exactly one alert and one failure notice, leave the library's files as
// they were and log no event.
TEST_F(ShareServicesTest, PhotosRefusalsTellWhyAndWriteNothing) {
    const QString movie = path(QStringLiteral("render.mov"));
    ASSERT_TRUE(makeMovie(movie));
    const QString text = path(QStringLiteral("text.mov"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The name ends in ".mov" but the content is text, so the refusal cannot rest on the
        // extension.
        file.write("plain text, not a movie");
    }
    // The first case derives its free space from this size. A movie of 900 bytes would be given
    // 900 / 0.9 - 1 = 999 bytes and still be refused, although the movie alone would fit.
    const qint64 size = QFileInfo(movie).size();
    const QString notCompatible = QStringLiteral(
        "Error: There was a problem. This video is not compatible with iOS Photos. It is possible that the "
        "dimensions of the video exceed the allowed dimensions of iOS Photos.");
    struct Case {
        const char* what;
        QString movie;
        QString album;
        // Without a value no double is set and the device goes back to its default, so the cases
        // on content are not decided by a made-up figure for the space.
        std::optional<std::uint64_t> freeBytes;
        QString alert;
    };
    const QList<Case> cases = {
        {"free space just below size / 0.9", movie, QStringLiteral("A"), std::uint64_t(size / 0.9) - 1,
         QStringLiteral(
             "Insufficient Disk Space: The disk space on your device is not sufficient to complete the "
             "request operation. Please free up disk space and try again.")},
        {"no free space",
         movie,
         {},
         std::uint64_t(0),
         QStringLiteral(
             "Insufficient Disk Space: The disk space on your device is not sufficient to complete the "
             "request operation. Please free up disk space and try again.")},
        {"text file into an album", text, QStringLiteral("A"), std::nullopt, notCompatible},
        {"text file without album",
         text,
         {},
         std::nullopt,
         QStringLiteral("Error: Video cannot be saved to iOS Photos for unknown reason.")},
        {"a movie that is not there (reported once)",
         path(QStringLiteral("gone.mov")),
         {},
         std::nullopt,
         QStringLiteral("Error: The file “gone.mov” couldn’t be opened: No such file or directory")},
    };
    for (const Case& c : cases) {
        // Lets the work of the previous case finish, so that the listing taken next is a steady
        // base for the comparison.
        PhotoLibrary::shared()->waitUntilIdle();
        const QStringList before = testsupport::filesUnder(PhotoLibrary::rootPath());
        DeviceInfo::setShared(c.freeBytes ? std::make_shared<MachineWithFreeSpace>(*c.freeBytes) : nullptr);
        AlertLog::shared().clear();
        NoticeLog log(kOutcomes);
        mediator()->saveVideoToiOSLibraryforVideoAtPath(c.movie, c.album);
        // Has to come before the notices are checked, because the failure is only announced once
        // the alert is answered.
        EXPECT_EQ(answerAlert(), c.alert) << c.what;
        EXPECT_EQ(log.names(), QStringList{SharingMediator::EVT_SHARING_FAILED}) << c.what;
        QCoreApplication::processEvents();
        // The turn of the event loop above gives a second report of the same failure the chance to
        // show. The count must still be 1.
        EXPECT_EQ(AlertLog::shared().count(), 1) << c.what;
        // A write still under way would escape the comparison, so the library has to be idle
        // before its files are listed again.
        PhotoLibrary::shared()->waitUntilIdle();
        EXPECT_EQ(testsupport::filesUnder(PhotoLibrary::rootPath()), before) << c.what;
    }
    EXPECT_TRUE(eventNames().isEmpty());
}

// --- E-mail ---

namespace {

class EmailShareTest : public ShareServicesTest {
  protected:
    void SetUp() override {
        ShareServicesTest::SetUp();
        desktop = std::make_unique<testsupport::ThrowAwayDesktop>();
        ASSERT_TRUE(desktop->addStandInXdgEmail());
        ASSERT_TRUE(desktop->addApplication(QStringLiteral("fd-mail"), QStringLiteral("Mail"),
                                            QStringLiteral("true %u"),
                                            {QStringLiteral("x-scheme-handler/mailto")}));
        MailComposer::setShared(std::make_shared<XdgMailComposer>());
    }
    void TearDown() override {
        // The base ends the share and drops the composer first, while the desktop and its programs
        // still exist.
        ShareServicesTest::TearDown();
        desktop.reset();
    }
    QString argsFile() const { return QDir(desktop->recordDir()).filePath(QStringLiteral("args")); }
    std::unique_ptr<testsupport::ThrowAwayDesktop> desktop;
};

} // namespace

TEST_F(EmailShareTest, AFrameArrivesAsItsNameDotJpgWithTheSubjectUnchanged) {
    NoticeLog log(kOutcomes);
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // A shell would change or run parts of this text: the quotes, the semicolon, $(id) and the
    // backticks. Finding it unchanged in args[2] shows that it travels as one plain argument.
    const QString subject = QStringLiteral("\"Day 12\"; $(id) `id` 'x'");
    // Two values are rewritten on the way. The link in the body becomes its text followed by the
    // address in brackets, and "Garden/12" loses its slash and gains the extension, which gives
    // "Garden12.jpg".
    mediator()->emailImage(
        image, {{QStringLiteral("subject"), subject},
                {QStringLiteral("body"), QStringLiteral("See <a href='https://e.org/x'>this</a>")},
                {QStringLiteral("fileNameWithNotExtension"), QStringLiteral("Garden/12")}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return !log.names().isEmpty(); }, 60000));
    EXPECT_EQ(log.names(), QStringList{SharingMediator::EVT_SHARING_SUCCESSFUL});
    const QStringList args = desktop->recordedArguments();
    // An ASSERT, since fixed positions are read next: the subject at 2, the body at 4 and the path
    // of the attachment at 6.
    ASSERT_EQ(args.size(), 7) << args.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(args[2], subject);
    EXPECT_EQ(args[4], QStringLiteral("See this (https://e.org/x)"));
    EXPECT_EQ(QFileInfo(args[6]).fileName(), QStringLiteral("Garden12.jpg"));
    const QByteArray sent = readAll(QDir(desktop->recordDir()).filePath(QStringLiteral("Garden12.jpg")));
    EXPECT_TRUE(sent.startsWith("\xFF\xD8")) << "a JPEG";
    QImage back;
    ASSERT_TRUE(back.loadFromData(sent));
    // JPEG does not keep pixels exactly, so only the dimensions are compared.
    EXPECT_EQ(back.size(), image.size());
}

TEST_F(EmailShareTest, MoviesUpToTwentyMebibytesAreAttachedAndTheRestRefused) {
    // 20 * 1024 * 1024 is 20971520 bytes. A movie of 20971519 bytes is mailed and one of exactly
    // 20971520 is refused, so the limit itself is already too large.
    const qint64 limit = 20LL * 1024 * 1024;
    const ShareOptions options{{QStringLiteral("mimeType"), QStringLiteral("video/mov")},
                               {QStringLiteral("fileName"), QStringLiteral("Garden.mov")},
                               {QStringLiteral("subject"), QStringLiteral("Movie")}};
    ShareOptions noMime = options;
    noMime.remove(QStringLiteral("mimeType"));
    struct Case {
        const char* what;
        qint64 size;
        ShareOptions options;
        bool mailProgram;
        QString alert; // empty: mailed
    };
    const QList<Case> cases = {
        {"20 MiB - 1 byte", limit - 1, options, true, {}},
        {"exactly 20 MiB", limit, options, true,
         QStringLiteral("File Size Limit: File size must be below 20 MB")},
        {"no MIME type", 1000, noMime, true,
         QStringLiteral("Error: A proper MIME type must be specified for the file attachment")},
        {"no mail program", 1000, options, false,
         QStringLiteral(
             "Error: Email is not properly enabled on your device. Please check your email settings and "
             "try again.")},
    };
    for (const Case& c : cases) {
        const QString movie = path(QStringLiteral("movie.mov"));
        ASSERT_TRUE(makeFileOfSize(movie, c.size)) << c.what;
        // The file may remain from a mail sent by an earlier case. Its absence is the proof
        // further down that xdg-email was not started, so it is removed before each case.
        QFile::remove(argsFile());
        if (!c.mailProgram) {
            // Nothing registers the application again, so a case without a mail program has to
            // stay at the end of the list.
            ASSERT_TRUE(desktop->removeApplication(QStringLiteral("fd-mail")));
        }
        AlertLog::shared().clear();
        NoticeLog log(kOutcomes);
        mediator()->emailVideo(movie, c.options);
        if (c.alert.isEmpty()) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return !log.names().isEmpty(); }, 60000)) << c.what;
            EXPECT_EQ(log.names(), QStringList{SharingMediator::EVT_SHARING_SUCCESSFUL}) << c.what;
            // The attachment carries the name from the options, not the "movie.mov" it has on
            // disk, and the equal size shows that it arrived whole.
            EXPECT_EQ(QFileInfo(QDir(desktop->recordDir()).filePath(QStringLiteral("Garden.mov"))).size(),
                      c.size)
                << c.what;
        } else {
            EXPECT_EQ(answerAlert(), c.alert) << c.what;
            EXPECT_EQ(log.names(), QStringList{SharingMediator::EVT_SHARING_FAILED}) << c.what;
            EXPECT_FALSE(QFile::exists(argsFile())) << c.what << ": xdg-email did not run";
        }
    }
}

TEST_F(EmailShareTest, ARefusedHandOffIsError4AndACancelledComposerLeavesBeforeBeginning) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QFile code(QDir(desktop->recordDir()).filePath(QStringLiteral("exit-code")));
        ASSERT_TRUE(code.open(QIODevice::WriteOnly));
        code.write("1");
    }
    NoticeLog log(kOutcomes);
    mediator()->emailImage(image, {});
    EXPECT_EQ(answerAlert(), QStringLiteral("Error: An error occurred. Unable to send email."));
    EXPECT_EQ(log.names(), QStringList{SharingMediator::EVT_SHARING_FAILED});
    // The recorded arguments show that the program did run before the error. No file name was
    // given, so the attachment falls back to "Image.jpg".
    EXPECT_EQ(QFileInfo(desktop->recordedArguments().last()).fileName(), QStringLiteral("Image.jpg"));

    // A composer that reports the user discarding the mail.
    auto composer = std::make_shared<RecordingMailComposer>();
    composer->setResult(MailComposer::Result::Cancelled);
    // Takes the place of the composer that runs xdg-email, so the exit code set above no longer
    // plays a part.
    MailComposer::setShared(composer);
    log.clear();
    mediator()->emailImage(image, {});
    // The notice comes without an alert being answered, unlike the refusal above, where it waits
    // for "OK".
    ASSERT_TRUE(testsupport::waitUntil([&] { return !log.names().isEmpty(); }));
    EXPECT_EQ(log.names(), QStringList{SharingMediator::EVT_SHARING_CANCELLED_BY_USER});
}

// --- Other apps ---

TEST_F(ShareServicesTest, OtherAppsGetTheMovieUnderItsCleanedNameAndClosingWithoutChoiceCleansUp) {
    const QString movie = path(QStringLiteral("render.mov"));
    // Plain filler is enough, because this way offers the file without checking that it is a
    // movie. The size of 4096 matters again below, where it is also the free space.
    ASSERT_TRUE(makeFileOfSize(movie, 4096, 'm'));
    NoticeLog log(kOutcomes);
    // Quotes, slash and question mark are dropped while the space stays, so the offered name
    // becomes "My GardenDay.mov".
    mediator()->shareVideoToThirdPartyApps(
        {{QStringLiteral("shareItem"), movie},
         {QStringLiteral("fileName"), QStringLiteral("My \"Garden\"/Day?.mov")}});
    ASSERT_EQ(picker->offered().size(), 1);
    const QString offered = picker->offered().last();
    EXPECT_EQ(QFileInfo(offered).fileName(), QStringLiteral("My GardenDay.mov"));
    // What is offered is a copy in the hand-off folder, so the cleaned name never touches the
    // movie itself.
    EXPECT_TRUE(offered.startsWith(HandoffFolder::root() + QLatin1Char('/')));
    EXPECT_EQ(readAll(offered), readAll(movie));
    ASSERT_TRUE(picker->choose());
    EXPECT_EQ(log.names(), QStringList{SharingMediator::EVT_SHARING_SUCCESSFUL});
    EXPECT_TRUE(QFile::exists(offered)) << "the chosen program may still read it";

    log.clear();
    mediator()->shareVideoToThirdPartyApps(
        {{QStringLiteral("shareItem"), movie}, {QStringLiteral("fileName"), QStringLiteral("Second.mov")}});
    const QString second = picker->offered().last();
    ASSERT_TRUE(QFile::exists(second));
    ASSERT_TRUE(picker->close());
    EXPECT_EQ(log.names(), QStringList{SharingMediator::EVT_SHARING_CANCELLED_BY_USER});
    // With no program chosen nobody is reading the copy, so it goes as soon as the menu closes.
    // The check before close() shows that it was there until then.
    EXPECT_FALSE(QFile::exists(second));
    // Both shares are logged alike, the one with a chosen application and the one that was closed.
    EXPECT_EQ(eventNames(), (QStringList{QStringLiteral("share"), QStringLiteral("share")}));

    // Without room for a copy (or a usable name) the movie itself is offered.
    DeviceInfo::setShared(std::make_shared<MachineWithFreeSpace>(4096));
    mediator()->shareVideoToThirdPartyApps(
        {{QStringLiteral("shareItem"), movie}, {QStringLiteral("fileName"), QStringLiteral("Third.mov")}});
    // 4096 free bytes do not count as room for a copy of 4096 bytes, so the path offered is that
    // of the movie.
    EXPECT_EQ(picker->offered().last(), movie);
    ASSERT_TRUE(picker->close());
    // Closing removes what was made for the hand-off. Here the offered file is the user's own, so
    // it must survive the step that deleted "Second.mov".
    EXPECT_TRUE(QFile::exists(movie));

    // The copy given to the chosen application was left in place until now, and this is what
    // clears it away.
    EXPECT_TRUE(HandoffFolder::emptyAtStartup());
    EXPECT_TRUE(testsupport::filesUnder(HandoffFolder::root()).isEmpty());
}

TEST_F(ShareServicesTest, AFrameForOtherAppsThatCannotBeWrittenIsAnErrorAndNothingIsOffered) {
    NoticeLog log(kOutcomes);
    // The prepared bytes are written as they are, so they need not form a complete image. Without
    // a file name the frame gets a fixed default one.
    mediator()->shareImageToThirdPartyApps(
        {{QStringLiteral("preparedImageData"), QByteArray("\xFF\xD8jpeg")}});
    ASSERT_EQ(picker->offered().size(), 1);
    EXPECT_EQ(QFileInfo(picker->offered().last()).fileName(), QStringLiteral("quelp-image.jpg"));
    EXPECT_EQ(readAll(picker->offered().last()), QByteArray("\xFF\xD8jpeg"));
    ASSERT_TRUE(picker->close());
    EXPECT_FALSE(QFile::exists(picker->offered().last()));

    // The hand-off folder cannot be made: tmp/handoff is a file.
    ASSERT_TRUE(HandoffFolder::emptyAtStartup());
    // rmdir() removes only an empty directory, hence the emptying before it. After that an
    // ordinary file can take the same path and stop the folder from being made.
    QDir().rmdir(HandoffFolder::root());
    {
        QFile blocker(HandoffFolder::root());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    log.clear();
    // A movie can be offered from where it lies when no copy is possible. A frame exists only as
    // bytes in memory, so there is nothing to fall back on and the share ends with an error.
    mediator()->shareImageToThirdPartyApps({{QStringLiteral("preparedImageData"), QByteArray("jpeg")},
                                            {QStringLiteral("fileName"), QStringLiteral("..")}});
    EXPECT_EQ(picker->offered().size(), 1) << "nothing more offered";
    EXPECT_TRUE(
        answerAlert().startsWith(QStringLiteral("Error: The frame could not be prepared for other apps")));
    EXPECT_EQ(log.names(), QStringList{SharingMediator::EVT_SHARING_FAILED});
    // A failed share must free the dispatcher as well, or it would still count as busy when the
    // next request comes.
    EXPECT_FALSE(SharingUtility::sharedSharingUtility()->operationInProgress());
    // Left in place, the file would keep later tests from making the folder.
    QFile::remove(HandoffFolder::root());
}
