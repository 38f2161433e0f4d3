/*
 * Checks how preview and thumbnail files are made from a frame's original, singly and in a batch.
 * Adding an image stores the original and flags the frame; a successful preview step writes both
 * files and clears the flag, and a skipped or failed one leaves it set. The tests look at this
 * from three sides: the files on disk, the saved flag read through a second context, and the frame
 * looked up again in the main context. The batch works on the list of flagged frames, so that list
 * is updated before each run, and its progress is followed through notifications.
 */
#include "FramesTestSupport.h"

#include "core/frames/PhotoInfoDictionary.h"
#include "core/progress/ProgressEvent.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImagingError.h"

#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <thread>

using namespace framestest;

namespace {

// What identifies one written file: its inode, change time and contents.
struct FileStamp {
    ino_t inode = 0;
    qint64 changedNs = 0;
    QByteArray sha;
    // All three fields must match, so a file that was rewritten with identical bytes still counts
    // as changed through its inode or change time.
    bool operator==(const FileStamp&) const = default;
};

FileStamp stamp(const QString& path) {
    FileStamp s;
    struct stat st {};
    // A missing file gives the zero stamp, and two zero stamps compare equal.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.inode = st.st_ino;
    // Whole seconds would miss a rewrite within the same second, so the nanoseconds are added in.
    s.changedNs = qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        s.sha = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    return s;
}

class PreviewsTest : public FramesTest {
  protected:
    QString path(Snapshot* frame, int kind) { return Snapshot::getImagePathForImageOfKind(kind, frame); }
    QSize decodedSize(const QString& file) {
        Result<DecodedImage> decoded = ImageFile::decode(file);
        // A file that cannot be decoded and one that is not a JPEG both give the invalid QSize, so
        // comparing sizes also checks the format.
        return decoded && decoded->info.format == ImageFormat::JPEG ? decoded->image.size() : QSize();
    }
    // Reads the flag through a separate context, so it sees what was saved and not what the main
    // context holds in memory. A frame that cannot be found there answers false.
    bool storedFlag(Snapshot* frame) {
        auto other = freshContext();
        auto* stored = dynamic_cast<Snapshot*>(other->existingObjectWithID(frame->objectID()));
        return stored != nullptr && stored->needsPreviewImageGeneration();
    }
    // The frame as the main context holds it after the preview step turned it into a fault.
    Snapshot* reread(Snapshot* frame) {
        return dynamic_cast<Snapshot*>(context->existingObjectWithID(frame->objectID()));
    }
};

TEST(PreviewSizes, ShortSideAtMostTheScreensShortSideInPixels) {
    DeviceProfile phone; // 390 x 844 points at scale 3: 1170 pixels
    DeviceProfile::setCurrent(phone);
    // The short side is brought down to 1170 and the long side follows: 4000 x 1500 becomes 4000 *
    // 1170 / 1500 = 3120 wide. A picture whose short side already fits is left alone however long
    // it is, as 6000 x 1000 shows. A zero side gives the invalid size.
    const struct {
        QSize original;
        QSize preview;
    } cases[] = {
        {{4032, 3024}, {1560, 1170}}, {{3024, 4032}, {1170, 1560}},
        {{1920, 1080}, {1920, 1080}}, {{800, 600}, {800, 600}},
        {{3000, 3000}, {1170, 1170}}, {{6000, 1000}, {6000, 1000}},
        {{4000, 1500}, {3120, 1170}}, {{0, 100}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Project::getGeneratedRetinaPreviewImageSizeBasedOnOriginalImageSize(c.original), c.preview)
            << c.original.width() << "x" << c.original.height();
    DeviceProfile tablet;
    tablet.screenSize = QSizeF(820, 1180);
    tablet.scale = 2;
    DeviceProfile::setCurrent(tablet);
    // The limit is 820 * 2 = 1640 pixels, and 4032 * 1640 / 3024 = 2186.67 is rounded up to 2187.
    EXPECT_EQ(Project::getGeneratedRetinaPreviewImageSizeBasedOnOriginalImageSize({4032, 3024}),
              QSize(2187, 1640));
    // This test has no fixture to restore the profile, so it does so itself.
    DeviceProfile::resetToSystem();
}

TEST_F(PreviewsTest, A12MegapixelOriginalGetsPreviewAndThumbnailOnce) {
    Project* project = newProject(QStringLiteral("previews"));
    Snapshot* frame = project->addImage(markedJPEG(4032, 3024), {});
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(storedFlag(frame));

    // The result is an optional error, so false means that nothing went wrong.
    EXPECT_FALSE(project->createPreviewImagesForSnapshot(frame, false));
    // The step turned the frame into a fault, so the frame is looked up again by its ID before its
    // values are read.
    frame = reread(frame);
    EXPECT_EQ(decodedSize(path(frame, SnapshotImageKindRetinaPreview)), QSize(1560, 1170));
    // The thumbnail is a square of 110 points: 330 pixels at scale 3, and 220 at scale 2 in the
    // profile test below.
    EXPECT_EQ(decodedSize(path(frame, SnapshotImageKindRetinaThumbnail)), QSize(330, 330));
    EXPECT_FALSE(frame->needsPreviewImageGeneration());
    EXPECT_FALSE(storedFlag(frame));
    // The preview is the whole picture, the thumbnail its centre filled edge to edge.
    Result<DecodedImage> preview = ImageFile::decode(path(frame, SnapshotImageKindRetinaPreview));
    ASSERT_TRUE(preview);
    EXPECT_EQ(cornerSignature(preview->image), QStringLiteral("rgwb"));
    Result<DecodedImage> thumb = ImageFile::decode(path(frame, SnapshotImageKindRetinaThumbnail));
    ASSERT_TRUE(thumb);
    // 504 columns are cut on each side: the red corner (672 wide) shows as a strip of 18 pixels.
    EXPECT_EQ(cornerColour(thumb->image, 5, 5), 'r');
    // Of the 672 red columns 168 are left after the cut, and 168 * 330 / 3024 is about 18 pixels.
    // Had the whole picture been squeezed into the square, red would be 330 / 6 = 55 wide and
    // would cover column 30.
    EXPECT_EQ(cornerColour(thumb->image, 30, 5), '?');
    EXPECT_EQ(cornerColour(thumb->image, 324, 5), 'g');

    const FileStamp previewBefore = stamp(path(frame, SnapshotImageKindRetinaPreview));
    const FileStamp thumbBefore = stamp(path(frame, SnapshotImageKindRetinaThumbnail));
    // With both files present and the flag clear, a second call must leave the files as they are;
    // the stamps would reveal even an identical rewrite.
    EXPECT_FALSE(project->createPreviewImagesForSnapshot(reread(frame), false));
    EXPECT_EQ(stamp(path(frame, SnapshotImageKindRetinaPreview)), previewBefore);
    EXPECT_EQ(stamp(path(frame, SnapshotImageKindRetinaThumbnail)), thumbBefore);
    // Hidden files are listed too, so a temporary file left behind under a dotted name would show
    // up. The list comes sorted by name.
    EXPECT_EQ(QDir(Project::getBasePathForSnapshotFileStorage(frame)).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"original.jpg", "retina_preview.jpg", "retina_thumbnail.jpg"}));
}

// A tag inside the original turns neither the original nor its previews: the preview keeps the
// stored pixels, so the frame's orientation shows preview and original alike.
TEST_F(PreviewsTest, PreviewsKeepTheStoredPixelsWhateverTheFileSays) {
    Project* project = newProject(QStringLiteral("portrait"));
    // The file's tag says 6 while the photo info says 1, so the two disagree and the result shows
    // which one is used.
    Snapshot* frame =
        project->addImage(markedJPEG(1600, 1200, 6), {{PhotoInfoDictionary::UIImageOrientation, 1}});
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(project->createPreviewImagesForSnapshot(frame, false));
    frame = reread(frame);
    Result<DecodedImage> preview = ImageFile::decode(path(frame, SnapshotImageKindRetinaPreview));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->image.size(), QSize(1560, 1170));
    EXPECT_EQ(cornerSignature(preview->image), QStringLiteral("rgwb"));
    // Stored 1 is EXIF 8: a quarter turn counter-clockwise, for every kind.
    const QImage shownPreview = Snapshot::getUIImageForSnapshot(frame, SnapshotImageKindRetinaPreview);
    const QImage shownOriginal = Snapshot::getUIImageForSnapshot(frame, SnapshotImageKindOriginal);
    EXPECT_EQ(shownOriginal.size(), QSize(1200, 1600));
    EXPECT_EQ(shownPreview.size(), QSize(1170, 1560));
    // Only the frame's own value is applied. The file's tag alone would turn the picture clockwise
    // and give "brgw", and both together would cancel out to "rgwb".
    EXPECT_EQ(cornerSignature(shownOriginal), QStringLiteral("gwbr"));
    EXPECT_EQ(cornerSignature(shownPreview), QStringLiteral("gwbr"));
}

TEST_F(PreviewsTest, ThumbnailAndPreviewFollowTheDeviceProfile) {
    DeviceProfile profile;
    profile.screenSize = QSizeF(375, 667);
    profile.scale = 2;
    DeviceProfile::setCurrent(profile);
    Project* project = newProject(QStringLiteral("profile"));
    Snapshot* frame = project->addImage(markedJPEG(2000, 1500), {});
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(project->createPreviewImagesForSnapshot(frame, false));
    frame = reread(frame);
    // The limit is 375 * 2 = 750 pixels, and 2000 * 750 / 1500 = 1000.
    EXPECT_EQ(decodedSize(path(frame, SnapshotImageKindRetinaPreview)), QSize(1000, 750));
    EXPECT_EQ(decodedSize(path(frame, SnapshotImageKindRetinaThumbnail)), QSize(220, 220));
}

TEST_F(PreviewsTest, NothingIsMadeOnLowBatteryUnlessForced) {
    Project* project = newProject(QStringLiteral("low battery"));
    Snapshot* frame = project->addImage(markedJPEG(640, 480), {});
    ASSERT_NE(frame, nullptr);
    setBatteryLow(true);
    // A low battery is not an error: the call reports none, makes no preview and leaves the frame
    // flagged for a later run.
    EXPECT_FALSE(project->createPreviewImagesForSnapshot(frame, false));
    EXPECT_FALSE(QFileInfo::exists(path(frame, SnapshotImageKindRetinaPreview)));
    EXPECT_TRUE(storedFlag(frame));
    // The true forces the work although the battery is still low.
    EXPECT_FALSE(project->createPreviewImagesForSnapshot(frame, true));
    EXPECT_TRUE(QFileInfo::exists(path(frame, SnapshotImageKindRetinaPreview)));
    EXPECT_FALSE(storedFlag(frame));
}

// Damaged originals give an error in plain words; the frame stays flagged, no preview file is
// left under its name, and the project's other frames are untouched and still get theirs.
TEST_F(PreviewsTest, DamagedOriginalsGiveClearErrorsAndSpareTheOtherFrames) {
    Project* project = newProject(QStringLiteral("damaged"));
    Snapshot* good = project->addImage(markedJPEG(800, 600), {});
    ASSERT_NE(good, nullptr);
    // The good frame is finished first and its files are stamped, so that any later change to them
    // can be noticed.
    ASSERT_FALSE(project->createPreviewImagesForSnapshot(good, false));
    good = reread(good);
    const QString goodFolder = Project::getBasePathForSnapshotFileStorage(good);
    QMap<QString, FileStamp> goodFiles;
    for (const QString& name : filesUnder(goodFolder))
        goodFiles.insert(name, stamp(goodFolder + name));
    // These are the original, the preview and the thumbnail.
    ASSERT_EQ(goodFiles.size(), 3);

    const QByteArray whole = markedJPEG(800, 600);
    // Each case expects its own error code: half a file is Damaged, no bytes at all is Empty, and
    // a header claiming 3.6 billion pixels is TooLarge although the file itself is small.
    const struct {
        const char* what;
        QByteArray bytes;
        int code;
    } cases[] = {
        {"truncated", whole.left(whole.size() / 2), ImagingError::Damaged},
        {"zero bytes", QByteArray(), ImagingError::Empty},
        {"claims 60000 x 60000", jpegClaimingSize(60000, 60000), ImagingError::TooLarge},
    };
    QList<Snapshot*> bad;
    for (const auto& c : cases) {
        // The frame is added with other bytes and its original is then overwritten in place, so
        // the record and the path are ordinary and only the file's contents are bad.
        Snapshot* frame = project->addImage(QByteArray("placeholder"), {});
        ASSERT_NE(frame, nullptr);
        QFile original(path(frame, SnapshotImageKindOriginal));
        // Truncate matters for the empty case: nothing is written there, and the file must still
        // end up with no bytes.
        ASSERT_TRUE(original.open(QIODevice::WriteOnly | QIODevice::Truncate));
        original.write(c.bytes);
        original.close();
        const std::optional<Error> error = project->createPreviewImagesForSnapshot(frame, false);
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->domain, ImagingError::Domain) << c.what;
        EXPECT_EQ(error->code, c.code) << c.what << ": " << error->description.toStdString();
        EXPECT_FALSE(error->description.isEmpty());
        frame = reread(frame);
        EXPECT_TRUE(frame->needsPreviewImageGeneration()) << c.what;
        // Only the original may remain, so neither a partly written preview nor a temporary file
        // was left behind.
        EXPECT_EQ(filesUnder(Project::getBasePathForSnapshotFileStorage(frame)), QStringList{"original.jpg"})
            << c.what;
        bad.append(frame);
    }

    // The batch tries the damaged frames again and leaves everything else alone.
    Snapshot* fresh = project->addImage(markedJPEG(800, 600), {});
    ASSERT_NE(fresh, nullptr);
    project->updateCurrentSnapshotsThatNeedPreviewGeneration();
    // Three damaged frames and the fresh one; the good frame's flag was cleared earlier, so it is
    // not in the list.
    EXPECT_EQ(project->currentSnapshotsThatNeedPreviewGeneration().size(), 4);
    // The batch runs on a thread of its own and is joined at once, so the checks below see its
    // finished work.
    std::thread([&] { project->createAllThumbsAndPreviewImages(); }).join();
    for (auto it = goodFiles.cbegin(); it != goodFiles.cend(); ++it)
        EXPECT_EQ(stamp(goodFolder + it.key()), it.value()) << it.key().toStdString();
    // The damaged frames come before this one in age, and their errors must not keep it from
    // getting its previews.
    EXPECT_FALSE(storedFlag(fresh));
    for (Snapshot* frame : bad)
        EXPECT_TRUE(storedFlag(frame));
}

// Collects one job's progress notifications in order. BEGIN and END are kept by name and an UPDATE
// as its text, such as "1 / 3". The handlers capture this object, so it must stay in place and
// outlive the job; the destructor unregisters it.
struct ProgressRecorder {
    explicit ProgressRecorder(const void* job) {
        auto& center = NotificationCenter::defaultCenter();
        for (const QString& name : {ProgressEvent::BEGIN, ProgressEvent::UPDATE, ProgressEvent::END})
            center.addObserver(
                name, job,
                [this](const Notification& n) {
                    // The batch runs on another thread, so the list is guarded against being read
                    // while an event is added.
                    std::lock_guard lock(mutex);
                    events.append(
                        n.name == ProgressEvent::UPDATE
                            ? n.userInfo.value(ProgressEvent::KEY).value<ProgressEvent>().progressValueString
                            : n.name);
                    // Called with the mutex held, so a callback must not call recorded(), which
                    // would lock the same mutex again. Set the callback before the job starts.
                    if (onEvent)
                        onEvent(n);
                },
                this);
    }
    ~ProgressRecorder() { NotificationCenter::defaultCenter().removeObserver(this); }
    QStringList recorded() {
        std::lock_guard lock(mutex);
        return events;
    }
    std::mutex mutex;
    QStringList events;
    std::function<void(const Notification&)> onEvent;
};

TEST_F(PreviewsTest, TheBatchMakesWhatIsMissingWithProgressAndRefreshesTheMainContext) {
    Project* project = newProject(QStringLiteral("batch"));
    QList<Snapshot*> frames;
    for (int i = 0; i < 3; ++i)
        frames.append(project->addImage(markedJPEG(640, 480), {}));
    // The middle frame is done already; later its preview goes missing and is found on reading.
    ASSERT_FALSE(project->createPreviewImagesForSnapshot(frames[1], false));
    frames[1] = reread(frames[1]);
    // The file is removed without the store knowing, so the saved flag still says that nothing is
    // to be done.
    ASSERT_TRUE(QFile::remove(path(frames[1], SnapshotImageKindRetinaPreview)));
    const FileStamp thumbBefore = stamp(path(frames[1], SnapshotImageKindRetinaThumbnail));
    // The read finds no file and answers a null image. It also flags the frame again, which is why
    // the list below holds three frames and not two.
    EXPECT_TRUE(Snapshot::getUIImageForSnapshot(frames[1], SnapshotImageKindRetinaPreview).isNull());

    project->updateCurrentSnapshotsThatNeedPreviewGeneration();
    ASSERT_EQ(project->currentSnapshotsThatNeedPreviewGeneration().size(), 3);
    ProgressRecorder progress(project);
    std::thread([&] { project->createAllThumbsAndPreviewImages(); }).join();
    EXPECT_EQ(progress.recorded(),
              (QStringList{ProgressEvent::BEGIN, "1 / 3", "2 / 3", "3 / 3", ProgressEvent::END}));
    // Only the missing preview is made again; the thumbnail that was still there is not rewritten.
    EXPECT_EQ(stamp(path(frames[1], SnapshotImageKindRetinaThumbnail)), thumbBefore);
    for (Snapshot* frame : frames) {
        EXPECT_FALSE(storedFlag(frame));
        // The short side of 480 is below the limit of 1170, so the preview keeps the original's
        // size.
        EXPECT_EQ(decodedSize(path(frame, SnapshotImageKindRetinaPreview)), QSize(640, 480));
    }
    // The main context's copies learn of it on the main queue.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        // The saved flags are already clear here, but the main context's copies catch up only when
        // the main queue runs, so this is waited for.
        for (Snapshot* frame : frames)
            if (reread(frame)->needsPreviewImageGeneration())
                return false;
        return true;
    }));

    // Nothing flagged any more: the job only ends.
    project->updateCurrentSnapshotsThatNeedPreviewGeneration();
    EXPECT_TRUE(project->currentSnapshotsThatNeedPreviewGeneration().isEmpty());
    ProgressRecorder idle(project);
    // Called directly on the main thread, as the list is empty. An END without a BEGIN is what a
    // listener must expect in this case.
    project->createAllThumbsAndPreviewImages();
    EXPECT_EQ(idle.recorded(), QStringList{ProgressEvent::END});
}

TEST_F(PreviewsTest, TheBatchStopsAtTheNextFrameWhenAborted) {
    Project* project = newProject(QStringLiteral("abort"));
    QList<Snapshot*> frames;
    for (int i = 0; i < 4; ++i)
        frames.append(project->addImage(markedJPEG(320, 240), {}));
    project->updateCurrentSnapshotsThatNeedPreviewGeneration();
    ProgressRecorder progress(project);
    // Asks for the stop from inside the first progress event, while the batch is running.
    progress.onEvent = [&](const Notification& n) {
        if (n.name == ProgressEvent::UPDATE)
            project->setImageCreationShouldBeAborted(true);
    };
    project->setImageCreationShouldBeAborted(true); // a stop left from before is cleared at the start
    std::thread([&] { project->createAllThumbsAndPreviewImages(); }).join();
    // Had the earlier stop not been cleared, "1 / 4" would be missing. END is sent after an abort
    // too, so a listener can rely on it.
    EXPECT_EQ(progress.recorded(), (QStringList{ProgressEvent::BEGIN, "1 / 4", ProgressEvent::END}));
    // The frame being worked on when the stop arrives is still finished and saved; the other three
    // stay flagged for the next run.
    EXPECT_FALSE(storedFlag(frames[0]));
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(storedFlag(frames[i])) << i;
}

} // namespace
