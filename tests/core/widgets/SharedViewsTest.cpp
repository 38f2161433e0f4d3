// The small shared texts and views: permission texts, symbol images, the touch display switch,
// the universal-link base and the app icon view.
#include "core/analytics/BuildSettings.h"
#include "core/global/UserPermissionMessages.h"
#include "core/widgets/AppGlobals.h"
#include "core/widgets/ImageUtility.h"
#include "core/widgets/QuelpAppIconImage.h"

#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Counts the pixels with an alpha above 40 out of 255, so faint antialiased edges do not count as
// ink. Each comparison adds 0 or 1.
int inkPixels(const QImage& image) {
    int count = 0;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            count += qAlpha(argb.pixel(x, y)) > 40;
    return count;
}

TEST(UserPermissionMessagesTest, TextsAreTheAlertsOwn) {
    EXPECT_EQ(UserPermissionMessages::MSG_NO_MICROPHONE_PERMISSION_TITLE,
              QStringLiteral("Microphone Access Denied"));
    // The two spaces after the full stop are part of the expected text, so tidying them in the
    // message breaks this test.
    EXPECT_TRUE(UserPermissionMessages::MSG_NO_MICROPHONE_PERMISSION.contains(
        QStringLiteral("microphone.  Please ensure microphone permission")));
    EXPECT_TRUE(UserPermissionMessages::MSG_NO_MICROPHONE_PERMISSION.endsWith(
        QStringLiteral("Privacy & Security > Microphone > Quelp!")));
    EXPECT_EQ(UserPermissionMessages::MSG_NO_SPEECH_RECOGNITION_PERMISSION_TITLE,
              QStringLiteral("Speech Recognition Access Denied"));
    EXPECT_TRUE(UserPermissionMessages::MSG_NO_SPEECH_RECOGNITION_PERMISSION.startsWith(
        QStringLiteral("It appears Quelp! does not currently have speech recognition permissions. Please")));
}

TEST(ImageUtilityTest, KnownSymbolsAtTheirSizeUnknownGiveNothing) {
    // An unknown name gives a null image and not a placeholder, so callers can test for it.
    EXPECT_TRUE(ImageUtility::systemImageNamed(QStringLiteral("no.such.symbol"), 20).isNull());
    const QImage regular = ImageUtility::systemImageNamed(QStringLiteral("trash"), 20);
    ASSERT_FALSE(regular.isNull());
    // The size is compared in points: at a pixel ratio of 2 the image would hold 40 x 40 pixels
    // and still measure 20 x 20.
    EXPECT_EQ(regular.deviceIndependentSize().toSize(), QSize(20, 20));
    const QImage bold = ImageUtility::systemImageNamed(QStringLiteral("trash"), 20, QFont::Bold);
    EXPECT_EQ(bold.deviceIndependentSize().toSize(), QSize(20, 20));
    // Both images have the same size, so more ink can only come from heavier strokes.
    EXPECT_GT(inkPixels(bold), inkPixels(regular));
}

TEST(AppGlobalsTest, UniversalLinkBaseAndTouchDisplay) {
    EXPECT_EQ(AppGlobals::universalLinkBaseURL(), BuildSettings::universalLinkBaseURL());
    // The setting is reached through the class, not an object, so it stays at Never after this
    // test.
    TouchDisplayWrapper::deactivateTouchDisplay();
    EXPECT_EQ(TouchDisplayWrapper::activation(), TouchDisplayWrapper::Activation::Never);
}

// An icon view of side 60 in an 80 x 80 box, drawn on transparency.
QImage drawIconView(bool* hasIcon) {
    QuelpAppIconImage view(60, 13);
    view.resize(80, 80);
    *hasIcon = view.hasIcon();
    QImage drawn(80, 80, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    // DrawChildren on its own leaves out the window background, so any ink in the result comes
    // from the icon.
    view.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    return drawn;
}

TEST(QuelpAppIconImageTest, NoIconDrawsNothingAnIconDrawsRounded) {
    // Starts at the opposite of the expected answer, so false below must have come from the view.
    bool hasIcon = true;
    // The view takes its picture from the application's window icon. It is cleared first so that
    // an icon set elsewhere cannot count.
    QGuiApplication::setWindowIcon(QIcon());
    EXPECT_EQ(inkPixels(drawIconView(&hasIcon)), 0);
    EXPECT_FALSE(hasIcon);

    // Much larger than the 60-point view, so the icon also has to be scaled down to fit.
    QPixmap art(256, 256);
    art.fill(QColor(20, 120, 200));
    QGuiApplication::setWindowIcon(QIcon(art));
    const QImage drawn = drawIconView(&hasIcon);
    EXPECT_TRUE(hasIcon);
    // Centred 60 x 60, corners cut round.
    EXPECT_EQ(QColor(drawn.pixel(40, 40)), QColor(20, 120, 200));
    // The icon starts at (80 - 60) / 2 = 10 on both axes, so (10, 10) and (11, 11) lie inside its
    // square and are empty only because the corner is cut.
    EXPECT_EQ(qAlpha(drawn.pixel(10, 10)), 0);
    EXPECT_EQ(qAlpha(drawn.pixel(11, 11)), 0);
    // The middle of the top edge is opaque. This shows that the icon does reach its edge, so the
    // empty corners come from rounding and not from a smaller picture.
    EXPECT_GT(qAlpha(drawn.pixel(40, 11)), 200);
    // The window icon is shared by the whole process, so it is cleared again for later tests.
    QGuiApplication::setWindowIcon(QIcon());
}

} // namespace
