// Screenshots of the gallery for a person to look at: a 30-frame time-lapse in editing mode with a
// selection and browsing with the frame numbers shown, the selected frames' copy sheet, and a
// 300-frame project scrolled half way.
#include "GalleryTestScreens.h"

#include "platform/ui/Screenshot.h"

#include <QFileInfo>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace gallerytest;

namespace {

TEST_F(GalleryScreenTest, ScreenshotsOfAThirtyFrameTimeLapse) {
    addTimeLapseFrames(project, 30, QSize(480, 360));
    open();
    gallery->editItem()->trigger();
    // Seven different frames are clicked while editing, six in a row and one apart, so the label
    // must read "7 Selected". Clicking one of them again would toggle it back off.
    for (int i : {4, 5, 6, 7, 8, 9, 21})
        click(i);
    settle();
    EXPECT_EQ(gallery->selectedLabel()->text(), QStringLiteral("7 Selected"));
    const QString editing =
        testsupport::saveScreenshot(window.get(), QStringLiteral("gallery_editing_30.png"));
    EXPECT_TRUE(QFileInfo::exists(editing));

    // The second picture shows browsing, so editing has to end before the numbers are switched on.
    gallery->doneItem()->trigger();
    gallery->secondaryButton(ImagesGalleryView::ToggleNumbers)->click();
    settle();
    const QString numbers =
        testsupport::saveScreenshot(window.get(), QStringLiteral("gallery_numbers_30.png"));
    EXPECT_TRUE(QFileInfo::exists(numbers));
}

TEST_F(GalleryScreenTest, ScreenshotOfTheSelectedFramesCopySheet) {
    addFramesWithThumbnail(project, 12, plainThumbnail());
    open();
    gallery->editItem()->trigger();
    for (int i : {2, 3, 4})
        click(i);
    toolbarItem("copyButton")->trigger();
    settle();
    // Stops the test when no alert came up, because a picture of the bare gallery would still be
    // saved and pass the file check below.
    ASSERT_NE(AlertController::topAlert(), nullptr);
    EXPECT_EQ(gallery->asMode(), ActionSheetModeCopySelectedFrames);
    const QString path = testsupport::saveScreenshot(window.get(), QStringLiteral("gallery_copy_sheet.png"));
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(GalleryScreenTest, ScreenshotOfALongProjectScrolledHalfWay) {
    // Twelve pictures are encoded once and each is given to 25 frames, so 12 x 25 = 300 frames
    // cost only twelve encodings.
    QList<QByteArray> pictures;
    for (int i = 0; i < 12; ++i)
        pictures << jpegOf(timeLapsePicture(i, 12, QSize(330, 330)), 85);
    for (int i = 0; i < 12; ++i)
        addFramesWithThumbnail(project, 25, pictures[i]);
    open();
    // Frame 150 is the middle of the 300. The scroll may be animated and the clock is simulated,
    // so nothing moves until finishAnimations() advances it.
    gallery->goToThumb(150);
    finishAnimations();
    gallery->secondaryButton(ImagesGalleryView::ToggleNumbers)->click();
    settle();
    EXPECT_TRUE(gallery->thumbsGrid()->scrollBar()->isVisible());
    const QString path =
        testsupport::saveScreenshot(window.get(), QStringLiteral("gallery_scrolled_300.png"));
    EXPECT_TRUE(QFileInfo::exists(path));
}

} // namespace
