// How the playback screen looks: the picture fitted to the movie's shape, the live date/time
// stamp in its corner, the two toolbars, the no-frames picture. Screenshots go to the build's
// screenshot folder (playback_*.png).
#include "PlaybackTestSupport.h"

#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/widgets/CustomSlider.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "projects/playback/PicsViewController.h"
#include "projects/playback/PlaybackImageView.h"
#include "projects/playback/PlaybackTimeStampLabel.h"
#include "render/engine/VideoPlaybackTimeStampHelper.h"

#include "support/TestSupport.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

using namespace playbacktest;

namespace {

// An evening over a lake, the sun a little lower in each frame, so a screenshot shows a photo.
QImage evening(QSize size, double sunHeight) {
    QImage picture(size, QImage::Format_RGB32);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width();
    const double h = size.height();
    // The horizon lies at 58% of the height, and the sun's height is a share of the picture's
    // height above it. In a 1200 by 1600 picture the horizon is at 928, and a height of 0.2 puts
    // the sun's centre at 608.
    const double horizon = h * 0.58;
    QLinearGradient sky(0, 0, 0, horizon);
    sky.setColorAt(0, QColor(38, 52, 110));
    sky.setColorAt(0.55, QColor(214, 112, 92));
    sky.setColorAt(1, QColor(252, 196, 120));
    p.fillRect(QRectF(0, 0, w, horizon), sky);
    const QPointF sun(w * 0.62, horizon - h * sunHeight);
    QRadialGradient glow(sun, w * 0.45);
    glow.setColorAt(0, QColor(255, 236, 180, 200));
    glow.setColorAt(1, QColor(255, 200, 140, 0));
    // The glow is filled down to the horizon only, and it fades to fully transparent, so it leaves
    // no edge in the sky. What is painted later covers what came before: the sun lies over the
    // glow, the hills over the sun.
    p.fillRect(QRectF(0, 0, w, horizon), glow);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 244, 214));
    p.drawEllipse(sun, w * 0.07, w * 0.07);
    // Hills on the far shore.
    QPainterPath hills;
    hills.moveTo(0, horizon);
    hills.cubicTo(w * 0.2, horizon - h * 0.09, w * 0.35, horizon - h * 0.02, w * 0.5, horizon - h * 0.05);
    hills.cubicTo(w * 0.7, horizon - h * 0.1, w * 0.85, horizon - h * 0.03, w, horizon - h * 0.06);
    // The curve ends above the horizon; this line drops to it and closing the path runs back along
    // it, which gives the hills a flat foot.
    hills.lineTo(w, horizon);
    hills.closeSubpath();
    p.setBrush(QColor(52, 40, 68));
    p.drawPath(hills);
    // The lake mirrors the sky, darker.
    QLinearGradient water(0, horizon, 0, h);
    water.setColorAt(0, QColor(200, 120, 98));
    water.setColorAt(1, QColor(24, 30, 62));
    p.fillRect(QRectF(0, horizon, w, h - horizon), water);
    p.setBrush(QColor(255, 236, 190, 150));
    // The sun's reflection: seven bars centred below it, narrowing from 16% of the width to 6.4%.
    // The left edge moves in by half of what the width loses, which keeps them centred.
    for (int i = 0; i < 7; ++i)
        p.drawRoundedRect(QRectF(sun.x() - w * (0.08 - i * 0.008), horizon + h * (0.02 + i * 0.035),
                                 w * (0.16 - i * 0.016), h * 0.008),
                          2, 2);
    return picture;
}

class LookTest : public PlaybackTest {
  protected:
    // Portrait frames of a portrait project: the movie is 3:4 and so is the picture.
    void addEvening(int frames) {
        project->setProjectOrientationWithEnum(2);
        project->saveDataChanges();
        // Frames are 3661 seconds apart, so hour, minute and second each move by one and a mix-up
        // shows in the stamp. The sun sinks from 0.2 to 0.16 to 0.12. A failed assertion here ends
        // this helper, not the test that called it.
        for (int i = 0; i < frames; ++i)
            ASSERT_NE(addFrame(evening({1200, 1600}, 0.2 - i * 0.04), firstDate.addSecs(i * 3600 + i * 61)),
                      nullptr);
    }
    // Puts the stamp's settings on the project and saves them. The label picks them up when it is
    // prepared, so tests call this before opening the screen or prepare the label again
    // themselves.
    void setStamp(int position, const QString& format, const QColor& colour) {
        project->setDateTimeStamp(
            VideoPlaybackTimeStampHelper::createDateTimeStampDictionaryForPlacementPosition(position, format,
                                                                                            colour));
        project->saveDataChanges();
    }
};

TEST_F(LookTest, PausedScreenWithTheStampInItsCorner) {
    addEvening(3);
    setStamp(DateTimeStampPositionBottomRight, QStringLiteral("MMM dd yyyy HH:mm"), Qt::white);
    PicsViewController* pics = showPlayback(1, false);
    settle();
    PlaybackTimeStampLabel* stamp = pics->timeStampLabel();
    ASSERT_TRUE(stamp->isVisible());
    // Frame 1 was taken 1:01:01 after the first, which takes 09:41 to 10:42.
    EXPECT_EQ(stamp->text(), QStringLiteral("May 17 2024 10:42"));
    EXPECT_EQ(pics->title(), QStringLiteral("2 of 3"));

    // The picture keeps the movie's shape (3:4) and the stamp sits inside its bottom-right
    // corner, right-aligned, inset by the stamp's margins.
    const QRect picture = pics->imageView()->geometry();
    EXPECT_NEAR(double(picture.width()) / picture.height(), 3.0 / 4.0, 0.01);
    EXPECT_EQ(picture.width(), pics->width());
    const QSizeF size = picture.size();
    // The margins come from the size of the fitted picture, not of the screen, so the stamp keeps
    // its place in the picture whatever bars lie around it.
    const double v = VideoPlaybackTimeStampHelper::verticalMarginForSize(size);
    const double m = VideoPlaybackTimeStampHelper::horizontalMarginForSize(size);
    // QRect::right() is one less than x plus width, and bottom() likewise; the tolerance of 2
    // takes in that pixel and the rounding of the margin.
    EXPECT_NEAR(stamp->geometry().right(), picture.x() + picture.width() - m, 2);
    EXPECT_NEAR(stamp->geometry().bottom(), picture.y() + picture.height() - v, 2);
    EXPECT_TRUE(stamp->alignment() & Qt::AlignRight);
    EXPECT_NEAR(stamp->font().pixelSize(), VideoPlaybackTimeStampHelper::fontSizeForSize(size), 1);

    EXPECT_TRUE(pics->slider()->isVisible());
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    const QString shot = testsupport::saveScreenshot(window.get(), QStringLiteral("playback_paused_stamp"));
    EXPECT_FALSE(shot.isEmpty());
}

TEST_F(LookTest, PlayingScreenStampFollowsTheFrames) {
    addEvening(3);
    setStamp(DateTimeStampPositionTopLeft, QStringLiteral("HH:mm:ss**"), QColor(247, 215, 23));
    PicsViewController* pics = showPlayback(0, true);
    settle();
    PlaybackTimeStampLabel* stamp = pics->timeStampLabel();
    // With the two stars in the format, the stamp counts time from the first frame and not the
    // time of day: zero on frame 0 and 01:01:01 on frame 1. The stars themselves are not shown.
    EXPECT_EQ(stamp->text(), QStringLiteral("00:00:00"));
    // Just past 0.1 seconds, where frame 1 begins at 10 FPS.
    advance(0.1 + PicsViewController::CLOCK_TICK / 2);
    EXPECT_EQ(pics->currentImage(), 1);
    EXPECT_EQ(stamp->text(), QStringLiteral("01:01:01"));
    const QRect picture = pics->imageView()->geometry();
    EXPECT_NEAR(stamp->geometry().top(),
                picture.y() + VideoPlaybackTimeStampHelper::verticalMarginForSize(QSizeF(picture.size())), 2);
    EXPECT_FALSE(stamp->alignment() & Qt::AlignRight);
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    EXPECT_FALSE(pics->slider()->isVisible());
    testsupport::saveScreenshot(window.get(), QStringLiteral("playback_playing_stamp"));
}

TEST_F(LookTest, WithoutAStampTheLabelIsHidden) {
    addEvening(1);
    PicsViewController* pics = showPlayback(0, false);
    EXPECT_FALSE(pics->timeStampLabel()->isVisible());
    EXPECT_TRUE(pics->timeStampLabel()->text().isEmpty());
    // Position 0 is no stamp either.
    setStamp(DateTimeStampPositionNone, QStringLiteral("MM/dd/yyyy"), Qt::white);
    // The screen is already open, so the label is told to read the project again. A position of
    // none hides it even though a format and a colour are set.
    pics->timeStampLabel()->prepareForPlayBackPreview(project);
    EXPECT_FALSE(pics->timeStampLabel()->isVisible());
}

TEST_F(LookTest, ALandscapeFrameIsLetterboxedAndTheEmptyProjectShowsItsPicture) {
    ASSERT_NE(addFrame(evening({1600, 1200}, 0.15), firstDate), nullptr);
    project->setProjectOrientationWithEnum(1);
    project->saveDataChanges();
    PicsViewController* pics = showPlayback(0, false);
    settle();
    const QRect picture = pics->imageView()->geometry();
    EXPECT_EQ(picture.width(), pics->width());
    // A 4:3 picture as wide as the screen is three quarters of that width high, so on an upright
    // screen it fills less than half the height. It is centred, within a pixel for odd sizes.
    EXPECT_LT(picture.height(), pics->height() / 2);
    EXPECT_NEAR(picture.center().y(), pics->rect().center().y(), 1);
    testsupport::saveScreenshot(window.get(), QStringLiteral("playback_landscape"));
}

TEST_F(LookTest, AnEmptyProjectShowsItsPictureAndZeroOfZero) {
    PicsViewController* pics = showPlayback(0, false);
    settle();
    EXPECT_EQ(pics->title(), QStringLiteral("0 of 0"));
    EXPECT_EQ(pics->imageView()->contentMode(), PlaybackImageView::ContentMode::AspectFill);
    EXPECT_FALSE(pics->imageView()->image().isNull());
    // With no frames the scrubber may not exist at all, so the null check has to come before the
    // question of visibility.
    EXPECT_TRUE(pics->slider() == nullptr || !pics->slider()->isVisible());
    // Stepping must cope with a count of zero, where wrapping round has no last frame to go to;
    // the index stays at 0.
    pics->nextImage();
    pics->previousImage();
    EXPECT_EQ(pics->currentImage(), 0);
    testsupport::saveScreenshot(window.get(), QStringLiteral("playback_no_frames"));
}

} // namespace
