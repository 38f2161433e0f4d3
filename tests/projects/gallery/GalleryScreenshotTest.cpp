// Screenshots of a 30-frame time-lapse in the gallery, for a person to look at: editing mode with
// a selection, and browsing with the frame numbers shown.
#include "GalleryTestScreens.h"

#include "platform/ui/Screenshot.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace gallerytest;

namespace {

TEST_F(GalleryScreenTest, ScreenshotsOfAThirtyFrameTimeLapse) {
    addTimeLapseFrames(project, 30, QSize(480, 360));
    open();
    gallery->editItem()->trigger();
    for (int i : {4, 5, 6, 7, 8, 9, 21})
        click(i);
    settle();
    EXPECT_EQ(gallery->selectedLabel()->text(), QStringLiteral("7 Selected"));
    const QString editing =
        testsupport::saveScreenshot(window.get(), QStringLiteral("gallery_editing_30.png"));
    EXPECT_TRUE(QFileInfo::exists(editing));

    gallery->doneItem()->trigger();
    gallery->secondaryButton(ImagesGalleryView::ToggleNumbers)->click();
    settle();
    const QString numbers =
        testsupport::saveScreenshot(window.get(), QStringLiteral("gallery_numbers_30.png"));
    EXPECT_TRUE(QFileInfo::exists(numbers));
}

} // namespace
