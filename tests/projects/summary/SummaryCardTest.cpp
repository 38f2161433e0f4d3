// The summary card's specs page over a real store and real files: the rows' texts and values,
// the empty project, the size on disk, the byte counts, and when the backdrop is blurred again.
#include "SummaryTestSupport.h"

#include "capture/engine/CaptureDevicePhotoResolutionDisplayHelper.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/data/Snapshot.h"
#include "core/global/DeviceProfile.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/FileSizes.h"
#include "platform/store/ManagedObjectContext.h"
#include "projects/summary/ProjSummary.h"
#include "projects/summary/ProjSummaryImage.h"
#include "render/engine/VideoPlaybackTimeStampHelper.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTextBrowser>

using namespace summarytest;

namespace {

// The time is in the machine's own zone, so the clock readings expected in the rows, such as 7:30
// AM for an hour of 7 and a minute of 30, do not depend on where the tests run.
QDateTime local(int y, int mo, int d, int h, int mi) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}

// QFile does not create missing folders, hence the mkpath first. The file is closed when it goes
// out of scope, so its bytes are written by the time this returns. A failed open ends just this
// helper: the failure is recorded, but the calling test goes on.
void writeFile(const QString& path, qint64 bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bytes, 'x'));
}

// The allocated bytes of the regular files under the folders, as find reports their blocks.
quint64 allocatedByFind(const QStringList& folders) {
    quint64 total = 0;
    for (const QString& folder : folders) {
        // A folder that was never created counts as nothing, where find would report an error for
        // it.
        if (!QFileInfo::exists(folder))
            continue;
        QProcess find;
        // The backslash is doubled so that find itself receives \n and ends each number with a
        // line break.
        find.start(QStringLiteral("find"), {folder, QStringLiteral("-type"), QStringLiteral("f"),
                                            QStringLiteral("-printf"), QStringLiteral("%b\\n")});
        find.waitForFinished();
        // %b counts blocks of 512 bytes. On a file system that allocates 4096 bytes at a time, a
        // file of 5000 bytes prints 16, which adds 8192. The output ends in a line break, so the
        // split leaves an empty last piece to skip.
        for (const QByteArray& line : find.readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                total += line.toULongLong() * 512;
    }
    return total;
}

class SummaryCardTest : public SummaryTest {};

TEST_F(SummaryCardTest, TheSpecsPageListsTheProjectAsStored) {
    addDatedFrames({local(2024, 3, 5, 7, 30), local(2024, 3, 6, 12, 5), local(2024, 11, 20, 18, 45)});
    // These settings differ from what an untouched project need have, so the rows below have to
    // come from the stored values. The 2 for the auto-save stands for both the "Pictures Only" row
    // and the "Delete Originals" row.
    project->setPlaybackSpeed(12);
    project->setPhotoCaptureFormat(1);
    project->setUsesFrontCamera(true);
    project->setAutoExportPicsToCamerRoll(2);
    // Position 3 reads "Bottom Left" in the row, and the two asterisks after the format turn into
    // "(elapsed)".
    project->setDateTimeStamp(VideoPlaybackTimeStampHelper::createDateTimeStampDictionaryForPlacementPosition(
        3, QStringLiteral("HH:mm:ss**"), Qt::white));
    // A soundtrack whose title came from outside, and a recorded voice-over.
    ASSERT_TRUE(project->setAudioFileExternalPath(QStringLiteral("song.m4a")));
    // The tags and the ampersand in the title are there to show up any place where it reaches the
    // page unescaped.
    project->setAudioFileTitle(QStringLiteral("<b>x</b> & <script>"));
    writeFile(QDir(project->importedAudioFolder()).filePath(QStringLiteral("song.m4a")), 5000);
    const QString voiceOver = ProjSummaryImage::voiceOverPath(project);
    writeFile(voiceOver, 12000);
    QFile recording(voiceOver);
    // ReadWrite leaves the 12000 bytes in place, where WriteOnly alone would truncate the file.
    // The file has to be open for setFileTime, and the modification time set here is the one the
    // "Voice Over: Recorded" row shows.
    ASSERT_TRUE(recording.open(QIODevice::ReadWrite));
    ASSERT_TRUE(recording.setFileTime(local(2024, 12, 1, 9, 3), QFileDevice::FileModificationTime));
    recording.close();
    writeFile(
        QDir(ProjectFolders::exportedVideosFolder(project->uniqueID())).filePath(QStringLiteral("a.mov")),
        70000);
    project->managedObjectContext()->save();

    // The summary is opened after the store and the files are complete, so the first page it
    // builds already has all the values.
    openSummary();
    // The sum is taken with an outside tool rather than the app's own code, so the size row is
    // checked against an independent count.
    const quint64 bytes = allocatedByFind({Project::getProjectStorageBasePath(project),
                                           ProjectFolders::exportedVideosFolder(project->uniqueID()),
                                           ProjectFolders::userRecordedAudioFolder(project->uniqueID()),
                                           ProjectFolders::importedAudioFolder(project->uniqueID())});
    // Stored without holes or compression, the 70000 bytes of the video alone need 137 blocks of
    // 512, or 70144 bytes. A smaller sum means that the count itself went wrong, and comparing the
    // size row would prove nothing.
    ASSERT_GT(bytes, 70000u);
    const QStringList expected = {
        QStringLiteral("Total Frames: 3"),
        QStringLiteral("First Frame: 03/05/24 at 7:30 AM"),
        QStringLiteral("Last Frame: 11/20/24 at 6:45 PM"),
        QStringLiteral("Project Orientation: %1").arg(project->getOrientationDescription()),
        QStringLiteral("Camera: Front"),
        QStringLiteral("Shooting Resolution: %1")
            .arg(CaptureDevicePhotoResolutionDisplayHelper::
                     getProjectShootingResolutionDescriptionStringForProject(project)),
        QStringLiteral("Auto Save Frames to Pictures: Pictures Only"),
        QStringLiteral("Delete Originals from FrameDesk on Auto Save: On"),
        QStringLiteral("Capture Format: HEIF"),
        QStringLiteral("Frames Per Second (FPS): %1").arg(project->playbackSpeedNumberDisplay()),
        QStringLiteral("Timestamp: Bottom Left, HH:mm:ss (elapsed)"),
        QStringLiteral("Audio: <b>x</b> & <script>"),
        QStringLiteral("Voice Over: Recorded 12/01/24 at 9:03 AM"),
        QStringLiteral("Size on Disk: %1").arg(FileSizes::byteCountText(bytes)),
    };
    // Comparing whole lists also fixes the order of the rows, and a row too many or too few fails
    // as well.
    EXPECT_EQ(specsRows(), expected);
    // Row 5 is the shooting resolution. Its expected text comes from the app's helper, so the
    // comparison above could pass on a poor description; this looks for the bracketed dimensions
    // in the text itself.
    EXPECT_TRUE(expected[5].contains(QStringLiteral(" ("))) << "a preset and its dimensions";
    // The outside title is text on the page, never markup.
    const QString html = summary->mainThumbnail()->getHTML();
    // The rows are plain text, in which escaped and raw markup can't be told apart reliably, so
    // the escaping is checked in the HTML source.
    EXPECT_TRUE(
        html.contains(QStringLiteral("<p><b>Audio:</b> &lt;b&gt;x&lt;/b&gt; &amp; &lt;script&gt;</p>")));
    EXPECT_TRUE(html.contains(QStringLiteral("font-size: 15px")));
    EXPECT_TRUE(html.contains(QStringLiteral("p {margin: 0 0 0.3em 0; padding:0;}")));
}

TEST_F(SummaryCardTest, AProjectWithoutFramesShowsTheSeedHeadsAndNoDates) {
    openSummary();
    const QStringList rows = specsRows();
    // This guards the indexing below, which would be out of bounds on a short list.
    ASSERT_GE(rows.size(), 10);
    EXPECT_EQ(rows[0], QStringLiteral("Total Frames: 0"));
    EXPECT_EQ(rows[1], QStringLiteral("First Frame: NA"));
    EXPECT_EQ(rows[2], QStringLiteral("Last Frame: NA"));
    EXPECT_TRUE(rows.contains(QStringLiteral("Timestamp: None")));
    EXPECT_TRUE(rows.contains(QStringLiteral("Audio: None")));
    EXPECT_TRUE(rows.contains(QStringLiteral("Voice Over: None")));
    // The rows are joined so that one search covers the whole page, whichever row the text might
    // be in.
    EXPECT_FALSE(rows.join(QLatin1Char('\n')).contains(QStringLiteral("Auto Save")));
    const QImage front = summary->mainThumbnail()->frontPicture();
    ASSERT_FALSE(front.isNull());
    EXPECT_EQ(front.pixelColor(2, 2), QColor(Qt::black)) << "the seed heads on black";
}

TEST_F(SummaryCardTest, TheDeleteOriginalsRowFollowsEitherSetting) {
    // The first two fields are the settings put on the project, the last two say which rows the
    // page must then have. A value of 2 brings the delete row even with the delete setting off,
    // while 7 brings the Pictures row alone.
    struct Case {
        int toPhotos;
        bool deleteOriginals;
        bool photosRow;
        bool deleteRow;
    };
    // The folder auto-save is off, so the delete setting alone stands only with Photos on.
    const Case cases[] = {{0, false, false, false},
                          {1, false, true, false},
                          {1, true, true, true},
                          {2, false, true, true},
                          {7, false, true, false}};
    openSummary();
    for (const Case& c : cases) {
        project->setAutoExportPicsToCamerRoll(c.toPhotos);
        project->setAutoExportDeleteOriginals(c.deleteOriginals);
        // The page is built when the card is given a project, so the same project is handed over
        // again after its settings change. Without this the card would keep the page of the
        // previous case.
        summary->mainThumbnail()->setCurrentProject(project);
        const QString page = summary->mainThumbnail()->getHTML();
        EXPECT_EQ(page.contains(QStringLiteral("Auto Save Frames to Pictures")), c.photosRow) << c.toPhotos;
        EXPECT_EQ(page.contains(QStringLiteral("Delete Originals")), c.deleteRow) << c.toPhotos;
    }
}

TEST(SummaryByteCount, WritesFileSizes) {
    // Units step by 1000, and rounding can carry a value into the next unit: 999499 is 999 KB, but
    // 999500 rounds to 1000 KB and so reads 1 MB. KB has no decimals, MB up to one and GB up to
    // two, with trailing zeros dropped. That is why 999960000, or 999.96 MB, becomes 1 GB.
    const std::pair<quint64, const char*> cases[] = {
        {0, "Zero KB"},    {1, "1 byte"},       {999, "999 bytes"},      {1000, "1 KB"},
        {1499, "1 KB"},    {999499, "999 KB"},  {999500, "1 MB"},        {1234567, "1.2 MB"},
        {5000000, "5 MB"}, {999960000, "1 GB"}, {3456789012, "3.46 GB"}, {2000000000000, "2 TB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(FileSizes::byteCountText(bytes), QString::fromLatin1(text)) << bytes;
}

TEST_F(SummaryCardTest, TheBackdropIsBlurredAgainOnlyForANewLatestFrame) {
    addDatedFrames({local(2024, 1, 1, 8, 0), local(2024, 1, 2, 8, 0)});
    openSummary();
    ProjSummaryImage* card = summary->mainThumbnail();
    // The backdrop is not ready as soon as the summary opens, so the test waits for the card's
    // count of finished pictures. The later steps measure against this count.
    ASSERT_TRUE(testsupport::waitUntil([card] { return card->backsideImagesMade() == 1; }));
    const QImage front = card->frontPicture();
    const QImage back = card->backsidePicture();
    ASSERT_EQ(back.size(), front.size());
    // Blurred: the hill's sharp edge in the front is a soft slope in the back.
    auto steepest = [](const QImage& image) {
        // The result is the largest grey step between two horizontal neighbours, looked for in
        // every fourth line to save time. x starts at 1 because each pixel is compared with the
        // one to its left.
        int most = 0;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 1; x < image.width(); ++x)
                most = std::max(most, std::abs(qGray(image.pixel(x, y)) - qGray(image.pixel(x - 1, y))));
        return most;
    };
    // The steepest step in the back must be under a quarter of the front's: with 100 in front, 24
    // passes and 25 does not.
    EXPECT_LT(steepest(back) * 4, steepest(front));

    // Back again with nothing new: neither blurred nor cleared.
    root->pushViewController(new ViewController, false);
    settleAll();
    backToSummary();
    EXPECT_FALSE(card->updateBacksideImage());
    settleAll();
    EXPECT_EQ(card->backsideImagesMade(), 1);
    EXPECT_FALSE(card->backsidePicture().isNull());

    // A new frame: a new backdrop on the next visit.
    root->pushViewController(new ViewController, false);
    settleAll();
    // The frame is added while another screen covers the summary, so the card meets it on the way
    // back.
    gallerytest::addTimeLapseFrames(project, 1, QSize(480, 360));
    backToSummary();
    // The answer says that a new backdrop is due; the count tells when it has been made.
    EXPECT_TRUE(card->updateBacksideImage());
    EXPECT_TRUE(testsupport::waitUntil([card] { return card->backsideImagesMade() == 2; }));

    // The latest frame turned: a new backdrop too.
    root->pushViewController(new ViewController, false);
    settleAll();
    Snapshot* latest = Model::sharedModel()->getMostRecentSnapshotForProject(project);
    ASSERT_NE(latest, nullptr);
    // The remainder keeps the orientation within 0 to 3 and still always changes it, as 3 goes to
    // 0. No frame is added here, so a third backdrop can come just from the turn.
    latest->setImageOrientation((latest->imageOrientation() + 1) % 4);
    project->managedObjectContext()->save();
    backToSummary();
    EXPECT_TRUE(card->updateBacksideImage());
    EXPECT_TRUE(testsupport::waitUntil([card] { return card->backsideImagesMade() == 3; }));
}

TEST_F(SummaryCardTest, AChangeOfLookLoadsThePageAgainWithoutBuildingIt) {
    addDatedFrames({local(2024, 2, 1, 9, 0)});
    openSummary();
    ProjSummaryImage* card = summary->mainThumbnail();
    ASSERT_EQ(specsRows().value(0), QStringLiteral("Total Frames: 1"));
    // A frame arrives behind the card's back, and the page is emptied: only a reload fills it.
    gallerytest::addTimeLapseFrames(project, 1, QSize(480, 360));
    card->infoText()->clear();
    ASSERT_TRUE(card->infoText()->toPlainText().isEmpty());

    // The palette belongs to the whole application, so the old one is kept to be put back for the
    // tests that follow.
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::Base, QColor(20, 20, 20));
    QApplication::setPalette(dark);
    settleAll();
    // The rows are read while the dark palette is in force, because putting the old one back is a
    // change of look too and would load the page again.
    const QStringList rows = specsRows();
    QApplication::setPalette(before);
    settleAll();
    // The page kept from before: the new frame is not counted until the card loads the project.
    EXPECT_EQ(rows.value(0), QStringLiteral("Total Frames: 1"));
    summary->mainThumbnail()->setCurrentProject(project);
    EXPECT_TRUE(testsupport::waitUntil([this] { return specsRows().value(0) == "Total Frames: 2"; }));
}

TEST_F(SummaryCardTest, ALargeScreenGetsTheLargerPageAndInsets) {
    struct Case {
        QSizeF screen;
        const char* fontSize;
        const char* margin;
        int left;
        int right;
    };
    // The profile is shared by the whole process, so it is saved here and restored after the loop.
    const DeviceProfile saved = DeviceProfile::current();
    for (const Case& c :
         {Case{{390, 844}, "font-size: 15px", "p {margin: 0 0 0.3em 0; padding:0;}", 5, 7},
          Case{{820, 1180}, "font-size: 20px", "p {margin: 0 0 0.5em 0; padding:0;}", 20, 22}}) {
        DeviceProfile profile = saved;
        profile.screenSize = c.screen;
        DeviceProfile::setCurrent(profile);
        openSummary();
        ProjSummaryImage* card = summary->mainThumbnail();
        // Growing by one pixel and shrinking again gives two real size changes, so the card lays
        // out its text anew, yet ends at the size it had.
        card->resize(card->size() + QSize(1, 0));
        card->resize(card->size() - QSize(1, 0));
        const QString html = card->getHTML();
        EXPECT_TRUE(html.contains(QLatin1String(c.fontSize))) << c.fontSize;
        EXPECT_TRUE(html.contains(QLatin1String(c.margin))) << c.margin;
        const QRect text = card->infoText()->geometry();
        EXPECT_EQ(text.left(), c.left);
        // QRect::right() is one less than left plus width, so the edge is added up by hand. In a
        // card 300 wide, text at 5 with a width of 288 leaves 7.
        EXPECT_EQ(card->width() - (text.left() + text.width()), c.right);
        // Leaving the summary lets the next round open it under its own profile.
        root->popToRootViewController(false);
        settleAll();
    }
    DeviceProfile::setCurrent(saved);
}

TEST_F(SummaryCardTest, TurningToTheSpecsSendsOneEventAndShowsThePage) {
    addDatedFrames({local(2024, 5, 1, 6, 0), local(2024, 5, 1, 6, 1), local(2024, 5, 1, 6, 2)});
    openSummary();
    ProjSummaryImage* card = summary->mainThumbnail();
    EXPECT_TRUE(card->showsFront());
    testsupport::saveScreenshot(window.get(), QStringLiteral("summary_front.png"));
    summary->infoButton()->trigger();
    EXPECT_FALSE(card->showsFront());
    // The page lies over the backdrop, so the screenshot waits until there is one.
    ASSERT_TRUE(testsupport::waitUntil([card] { return !card->backsidePicture().isNull(); }));
    settleAll();
    testsupport::saveScreenshot(window.get(), QStringLiteral("summary_specs.png"));
    // A click on the page turns it back; no event for that.
    QTest::mouseClick(card->infoText()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(card->showsFront());
    // The lines are read after both turns, so a second event from turning back would make this
    // list too long.
    EXPECT_EQ(tracker->lines().filter(QStringLiteral("View Project Specs")),
              QStringList{QStringLiteral("Project Settings: View Project Specs")});
}

} // namespace

// Frames deleted by another part of the app while the summary is shown (a frame deleted once the
// companion has it): the card and its page show the project as it is now, not at the next visit.
TEST_F(SummaryCardTest, FramesDeletedElsewhereWhileShownLeaveTheCardAtOnce) {
    addDatedFrames({local(2024, 3, 5, 7, 30), local(2024, 3, 6, 12, 5), local(2024, 11, 20, 18, 45)});
    openSummary();
    ProjSummaryImage* card = summary->mainThumbnail();
    // The first backdrop must be finished before the deletion, or the count of 2 below could not
    // be put down to it.
    ASSERT_TRUE(testsupport::waitUntil([card] { return card->backsideImagesMade() == 1; }));
    ASSERT_EQ(specsRows().value(2), QStringLiteral("Last Frame: 11/20/24 at 6:45 PM"));
    const QImage newest = card->frontPicture();

    Snapshot* latest = Model::sharedModel()->getMostRecentSnapshotForProject(project);
    ASSERT_NE(latest, nullptr);
    project->deleteSnapshot(latest);
    project->saveDataChanges();
    // No screen is pushed and the project is not set again, so the new rows can only come from the
    // card noticing the deletion. The newest frame is gone, which makes the one of 03/06 the last.
    EXPECT_TRUE(testsupport::waitUntil([this] {
        return specsRows().mid(0, 3) == QStringList{QStringLiteral("Total Frames: 2"),
                                                    QStringLiteral("First Frame: 03/05/24 at 7:30 AM"),
                                                    QStringLiteral("Last Frame: 03/06/24 at 12:05 PM")};
    })) << specsRows().mid(0, 3).join(QLatin1String(" | ")).toStdString();
    EXPECT_TRUE(testsupport::waitUntil([card] { return card->backsideImagesMade() == 2; }));
    EXPECT_NE(card->frontPicture(), newest);
}
