/*
 * Checks how a frame's capture format and orientation turn into file names, labels and shown
 * pictures. The table tests call static functions and need no store, so they use plain TEST; the
 * others create a project and frames through the fixture. Orientation is taken from the frame's
 * record at reading time, and a file found missing changes the record in turn by flagging it for
 * new previews.
 */
#include "FramesTestSupport.h"

#include "core/frames/PhotoInfoDictionary.h"
#include "platform/imaging/ImageCodec.h"

#include <QFile>

using namespace framestest;

namespace {

// Adds nothing to FramesTest and only gives these tests a suite name of their own.
class SnapshotFilesTest : public FramesTest {};

// Case does not matter, and a whole file name works as well as a bare extension. An unknown or
// empty one gives no value at all, which keeps it apart from format 0.
TEST(SnapshotTables, CaptureFormatOfAnExtension) {
    const struct {
        const char* extension;
        std::optional<int> format;
    } cases[] = {
        {"jpg", 0},  {"JPEG", 0}, {"photo.jpeg", 0},     {"tif", 2},         {"TIFF", 2}, {"heic", 1},
        {"HEIF", 1}, {"dng", 3},  {"png", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Snapshot::getFileFormatTypeForExtension(QString::fromLatin1(c.extension)), c.format)
            << c.extension;
}

TEST(SnapshotTables, CaptureFormatLabels) {
    EXPECT_EQ(Snapshot::captureFormatsAndLabels(),
              (QVariantMap{{"JPG", 0}, {"HEIF", 1}, {"TIFF", 2}, {"RAW", 3}, {"Apple ProRAW", 4}}));
    EXPECT_EQ(Snapshot::captureFormatForCaptureFormatLabel(QStringLiteral("Apple ProRAW")), 4u);
    EXPECT_EQ(Snapshot::captureFormatForCaptureFormatLabel(QStringLiteral("HEIF")), 1u);
    // Label lookup does respect case. A miss returns 0xFFFFFFFF, which is -1 seen as an unsigned
    // number, so callers have to test for it before using the result as a format.
    EXPECT_EQ(Snapshot::captureFormatForCaptureFormatLabel(QStringLiteral("heif")), 0xFFFFFFFFu);
    // Numbers on either side of the table give the text "Error" and not an empty string.
    EXPECT_EQ(Snapshot::captureFormatLabelForCaptureFormat(9), QStringLiteral("Error"));
    EXPECT_EQ(Snapshot::captureFormatLabelForCaptureFormat(-1), QStringLiteral("Error"));
    EXPECT_EQ(Snapshot::captureFormatLabelForCaptureFormat(2), QStringLiteral("TIFF"));
    // Goes one past the last known format, so 5 is checked to be not raw.
    for (int format = 0; format < 6; ++format)
        EXPECT_EQ(Snapshot::formatIsRaw(format), format == 3 || format == 4) << format;
}

TEST_F(SnapshotFilesTest, FileNamesByKindAndFormat) {
    Project* project = newProject(QStringLiteral("names"));
    Snapshot* frame = project->addImage({}, {});
    ASSERT_NE(frame, nullptr);
    const struct {
        std::optional<int> format;
        const char* original;
    } formats[] = {{std::nullopt, "original.jpg"},
                   {0, "original.jpg"},
                   {1, "original.heic"},
                   {2, "original.tiff"},
                   {3, "original.dng"},
                   {4, "original.dng"},
                   {7, "original.jpg"}};
    for (const auto& f : formats) {
        // Set through setValue because a null QVariant can then stand for a record without a
        // format. Such a record, like the unknown number 7, falls back to the .jpg name.
        frame->setValue(QStringLiteral("photoCaptureFormat"), f.format ? QVariant(*f.format) : QVariant());
        EXPECT_EQ(frame->getFileNameForImageOfType(SnapshotImageKindOriginal),
                  QString::fromLatin1(f.original));
        // Comparing an empty optional with a number gives false, so the case without a format
        // expects "not raw".
        EXPECT_EQ(frame->isRAWImageData(), f.format == 3 || f.format == 4);
    }
    EXPECT_EQ(frame->getFileNameForImageOfType(SnapshotImageKindRetinaPreview),
              QStringLiteral("retina_preview.jpg"));
    EXPECT_EQ(frame->getFileNameForImageOfType(SnapshotImageKindRetinaThumbnail),
              QStringLiteral("retina_thumbnail.jpg"));
    // Kinds without a file of their own give an empty name.
    for (int kind : {1, 3, 5, -1})
        EXPECT_TRUE(frame->getFileNameForImageOfType(kind).isEmpty()) << kind;

    const QString folder = Project::getBasePathForSnapshotFileStorage(frame);
    EXPECT_EQ(Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaPreview, frame),
              folder + "retina_preview.jpg");
    // The path is empty too, not the bare folder, so a caller cannot take the folder for an image
    // file.
    EXPECT_TRUE(Snapshot::getImagePathForImageOfKind(SnapshotImageKindThumbnail, frame).isEmpty());
}

TEST_F(SnapshotFilesTest, MirroredMeansAnOrientationAboveThree) {
    Project* project = newProject(QStringLiteral("mirror"));
    Snapshot* frame = project->addImage({}, {});
    ASSERT_NE(frame, nullptr);
    // Runs through all eight values of the table: 0 to 3 are plain turns, 4 to 7 include a
    // mirroring.
    for (int orientation = 0; orientation < 8; ++orientation) {
        frame->setImageOrientation(orientation);
        EXPECT_EQ(frame->photoIsMirrored(), orientation > 3) << orientation;
    }
}

// The stored orientation decides how a frame is shown; one written inside the file does not.
TEST_F(SnapshotFilesTest, ReadingAppliesTheStoredOrientationOnly) {
    Project* project = newProject(QStringLiteral("reading"));
    // The letters name the corner colours going clockwise round the picture. Unturned they read
    // "rgwb"; a quarter turn clockwise moves each one place on, which gives "brgw" and swaps 64 x
    // 48 to 48 x 64.
    const struct {
        int stored;
        QSize size;
        const char* corners;
    } cases[] = {
        {0, {48, 64}, "brgw"},  // EXIF 6: a quarter turn clockwise
        {1, {48, 64}, "gwbr"},  // EXIF 8: a quarter turn counter-clockwise
        {2, {64, 48}, "rgwb"},  // EXIF 1: as stored
        {3, {64, 48}, "wbrg"},  // EXIF 3: a half turn
        {4, {48, 64}, "wgrb"},  // EXIF 7
        {5, {48, 64}, "rbwg"},  // EXIF 5
        {6, {64, 48}, "grbw"},  // EXIF 2: mirrored left to right
        {7, {64, 48}, "bwgr"},  // EXIF 4: mirrored top to bottom
        {-2, {48, 64}, "brgw"}, // numbers outside the table read as 0
        {8, {48, 64}, "brgw"},
    };
    for (const auto& c : cases) {
        // The file itself says "turn 90 degrees clockwise"; that is not used here.
        Snapshot* frame =
            project->addImage(markedJPEG(64, 48, 6), {{PhotoInfoDictionary::UIImageOrientation, c.stored}});
        ASSERT_NE(frame, nullptr);
        const QImage shown = Snapshot::getUIImageForSnapshot(frame, SnapshotImageKindOriginal);
        // Size alone is not enough: stored 0 and 1 both give 48 x 64 and differ only in their
        // corners.
        EXPECT_EQ(shown.size(), c.size) << c.stored;
        EXPECT_EQ(cornerSignature(shown), QString::fromLatin1(c.corners)) << c.stored;
    }
}

TEST_F(SnapshotFilesTest, AMissingFileFlagsTheFrameAndSavesTheFlag) {
    Project* project = newProject(QStringLiteral("missing"));
    Snapshot* frame = project->addImage(markedJPEG(64, 48), {});
    ASSERT_NE(frame, nullptr);
    // False is the good result here: the previews exist afterwards and the frame no longer asks
    // for them.
    ASSERT_FALSE(project->createPreviewImagesForSnapshot(frame, false));
    // Fetches the record again by its ID before going on, so the flag is read from the current
    // object.
    frame = dynamic_cast<Snapshot*>(context->existingObjectWithID(frame->objectID()));
    ASSERT_FALSE(frame->needsPreviewImageGeneration());

    // Only the preview is removed; the thumbnail stays, so the end of the test can show that other
    // files are unaffected.
    ASSERT_TRUE(QFile::remove(Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaPreview, frame)));
    // Reading is what detects the loss. It returns empty data and raises the flag on the record as
    // a side effect.
    EXPECT_TRUE(Snapshot::getImageDataOfKind(SnapshotImageKindRetinaPreview, frame).isEmpty());
    EXPECT_TRUE(Snapshot::getUIImageForSnapshot(frame, SnapshotImageKindRetinaPreview).isNull());

    // The test never calls save itself, so seeing the flag in a fresh context proves that the read
    // saved it.
    auto other = freshContext();
    auto* stored = dynamic_cast<Snapshot*>(other->existingObjectWithID(frame->objectID()));
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->needsPreviewImageGeneration());
    // The thumbnail that is there reads as before.
    EXPECT_EQ(Snapshot::getUIImageForSnapshot(frame, SnapshotImageKindRetinaThumbnail).size(),
              QSize(330, 330));
}

TEST_F(SnapshotFilesTest, FrameSizeDictionaryHoldsTheShownSides) {
    Project* project = newProject(QStringLiteral("size"));
    // A 400 x 300 original: stored 0 and 5 turn it a quarter, 2 and 3 do not.
    const struct {
        int stored;
        int width;
        int height;
    } cases[] = {{0, 300, 400}, {5, 300, 400}, {2, 400, 300}, {3, 400, 300}, {11, 300, 400}};
    // Stored 11 lies outside the table and reads as 0, so 400 x 300 is reported as 300 x 400.
    for (const auto& c : cases) {
        Snapshot* frame =
            project->addImage(markedJPEG(400, 300), {{PhotoInfoDictionary::UIImageOrientation, c.stored}});
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->getOriginalWidthAndHeightTakingRotationIntoAccount(),
                  (QVariantMap{{"width", c.width}, {"height", c.height}}))
            << c.stored;
        // The decoded picture must have the same sides as the dictionary, so layout based on the
        // dictionary fits what is shown.
        EXPECT_EQ(Snapshot::getUIImageForSnapshot(frame, SnapshotImageKindOriginal).size(),
                  QSize(c.width, c.height))
            << c.stored;
    }
}

} // namespace
