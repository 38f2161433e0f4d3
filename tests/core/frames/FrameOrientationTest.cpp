// One reading of a frame's stored orientation wherever its pixels are shown: the frame read as a
// picture, its preview, the size dictionary, playback, the gallery thumbnail, the upright JPEG,
// the exported file's EXIF tag and the movie's frame drawing all put the same corner marker in
// the same corner.

#include "FramesTestSupport.h"

#include "core/frames/FileMetadataHelper.h"
#include "core/frames/PhotoInfoDictionary.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/imaging/ImageMetadata.h"
#include "platform/imaging/ImageOrientation.h"
#include "projects/gallery/SnapshotThumbLoaderForTable.h"
#include "projects/playback/PlaybackFrameLoader.h"
#include "render/engine/ExportManager.h"
#include "render/engine/VideoPlaybackTimeStampHelper.h"

using namespace framestest;

namespace {

class FrameOrientationTest : public FramesTest {
  protected:
    void SetUp() override {
        FramesTest::SetUp();
        // No stamp over the movie's picture.
        VideoPlaybackTimeStampHelper::sharedVideoPlayBackTimeStampHelper()->setCurrentSettings({}, {});
    }
};

// 400 x 320 stored pixels ("rgwb" as stored). The markers are a sixth of each side, so a few of
// their columns stay in the centred square of the thumbnail.
constexpr int StoredWidth = 400;
constexpr int StoredHeight = 320;

struct Shown {
    int stored;
    int exif;            // the tag written on export; 0: the file's own tag stays
    bool turned;         // width and height swap
    const char* corners; // clockwise from top-left
};

const Shown Table[] = {
    {0, 6, true, "brgw"},
    {1, 8, true, "gwbr"},
    {2, 1, false, "rgwb"},
    {3, 3, false, "wbrg"},
    {4, 7, true, "wgrb"},
    {5, 5, true, "rbwg"},
    {6, 2, false, "grbw"},
    {7, 4, false, "bwgr"},
    // Numbers that name no orientation are shown as 0; the export keeps the file's tag (none).
    {-1, 0, true, "brgw"},
    {9, 0, true, "brgw"},
};

TEST_F(FrameOrientationTest, EveryReaderShowsTheSamePictureForEachStoredOrientation) {
    Project* project = newProject(QStringLiteral("orientation"));
    for (const Shown& c : Table) {
        SCOPED_TRACE(testing::Message() << "stored " << c.stored);
        Snapshot* frame = project->addImage(markedJPEG(StoredWidth, StoredHeight),
                                            {{PhotoInfoDictionary::UIImageOrientation, c.stored}});
        ASSERT_NE(frame, nullptr);
        ASSERT_FALSE(project->createPreviewImagesForSnapshot(frame, false));
        const QSize stored(StoredWidth, StoredHeight);
        const QSize shown = c.turned ? stored.transposed() : stored;
        const QString corners = QString::fromLatin1(c.corners);
        const auto expectShown = [&](const QImage& image, QSize size, const char* reader) {
            EXPECT_EQ(image.size(), size) << reader;
            EXPECT_EQ(cornerSignature(image), corners) << reader;
        };
        const QString preview = Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaPreview, frame);
        const QString thumbnail =
            Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaThumbnail, frame);
        const QSize previewSize =
            ImageCodec::decode(Snapshot::getImageDataOfKind(SnapshotImageKindRetinaPreview, frame))
                ->image.size();
        const QSize shownPreview = c.turned ? previewSize.transposed() : previewSize;

        expectShown(Snapshot::getUIImageForSnapshot(frame, SnapshotImageKindOriginal), shown, "original");
        expectShown(Snapshot::getUIImageForSnapshot(frame, SnapshotImageKindRetinaPreview), shownPreview,
                    "preview");
        EXPECT_EQ(frame->getOriginalWidthAndHeightTakingRotationIntoAccount(),
                  (QVariantMap{{QStringLiteral("width"), shown.width()},
                               {QStringLiteral("height"), shown.height()}}));
        expectShown(PlaybackFrameLoader::decode({preview, c.stored}, {}).image, shownPreview, "playback");
        const QImage thumb = SnapshotThumbLoaderForTable::generateImage(thumbnail, c.stored, 0);
        EXPECT_EQ(thumb.width(), thumb.height()) << "thumbnail";
        EXPECT_EQ(cornerSignature(thumb), corners) << "thumbnail";
        expectShown(FileMetadataHelper::retrieveProperlyRotatedUIImageWithOriginalDataForSnapshot(frame),
                    shown, "upright JPEG");
        expectShown(ExportManager::sharedExportManager()->pixelBufferFromSnapshot(
                        ExportManager::renderFrameFor(frame), QSizeF(shown), 0),
                    shown, "movie frame");

        // The exported copy: its tag read back with exiv2, its pixels shown as that tag says.
        const MetadataWriteResult exported =
            FileMetadataHelper::retrieveImageDataForExportWithSnapshot(frame);
        ASSERT_TRUE(exported.rewritten);
        Result<ImageMetadataInfo> metadata = ImageMetadata::read(exported.data);
        ASSERT_TRUE(metadata);
        EXPECT_EQ(metadata->exifOrientation, c.exif == 0 ? ExifOrientation::Normal : c.exif);
        if (c.exif == 0)
            continue;
        DecodeOptions upright;
        upright.applyOrientation = true;
        Result<DecodedImage> decoded = ImageCodec::decode(exported.data, upright);
        ASSERT_TRUE(decoded);
        expectShown(decoded->image, shown, "exported file");
    }
}

} // namespace
