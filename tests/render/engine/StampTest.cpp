// The date/time stamp: its settings, texts (dates and elapsed times), geometry and where it is
// drawn on a frame buffer.
#include "EngineTestSupport.h"

#include "core/data/Project.h"
#include "render/engine/ExportManager.h"
#include "render/engine/VideoPlaybackTimeStampHelper.h"

#include "support/TestSupport.h"

#include <QPainter>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using rendertest::EngineTest;

// The helper is one shared object: settings, reference date and time zone set through it stay in
// force for later calls, so a test sets what it needs before it asks for texts.
VideoPlaybackTimeStampHelper* helper() {
    return VideoPlaybackTimeStampHelper::sharedVideoPlayBackTimeStampHelper();
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

class StampTest : public EngineTest {};

TEST_F(StampTest, ElapsedTexts) {
    const QDateTime reference = utc(2024, 3, 10, 8, 0, 0);
    // getDateTimeStampForDate takes no reference date, so it must be stored here first; the
    // formats ending in ** measure from it.
    helper()->setCurrentSettings({{"position", 1}, {"format", "HH:mm:ss**"}}, reference);
    struct Case {
        const char* format;
        qint64 offsetMs;
        const char* text;
    };
    // Hours in HH run past 24 (93784 s is 26:03:04), and in two-unit texts the smaller unit is
    // padded to two digits while the larger is not. A date before the reference puts one minus
    // sign in front of the whole text, and the units count from the absolute difference. A
    // remainder is cut: 90 minutes and 30 s stay 90 minutes.
    const Case cases[] = {
        {"HH:mm:ss**", (26 * 3600 + 3 * 60 + 4) * 1000LL, "26:03:04"},
        {"HH:mm:ss**", 0, "00:00:00"},
        // Hundredths are cut: 1.996 s is still in second 1, hundredth 99.
        {"HH:mm:ss.SS**", 1996, "00:00:01.99"},
        {"HH:mm:ss.SS**", 3723450, "01:02:03.45"},
        {"HH:mm:ss**", -5 * 60 * 1000LL, "-00:05:00"},
        {"x minutes**", -5 * 60 * 1000LL, "-5 minutes"},
        {"x minutes**", 90 * 60 * 1000LL + 30000, "90 minutes"},
        {"x days y hours**", 7 * 3600 * 1000LL, "0 days 07 hours"},
        {"x days y hours**", (2 * 86400 + 5 * 3600) * 1000LL, "2 days 05 hours"},
        {"x days y hours**", -(2 * 86400 + 5 * 3600) * 1000LL, "-2 days 05 hours"},
        {"x hours**", 26 * 3600 * 1000LL, "26 hours"},
        {"x hours y minutes**", (3 * 3600 + 4 * 60) * 1000LL, "3 hours 04 minutes"},
        {"x minutes y seconds**", 61 * 1000LL, "1 minutes 01 seconds"},
        {"x seconds**", 3601 * 1000LL, "3601 seconds"},
        {"x days**", 86400 * 1000LL, "1 days"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            helper()->getDateTimeStampForDate(reference.addMSecs(c.offsetMs), QString::fromUtf8(c.format)),
            QString::fromUtf8(c.text))
            << c.format << " " << c.offsetMs;
}

TEST_F(StampTest, DateTexts) {
    // 30 December 2024 belongs to the first week of 2025: the ISO-style stamps keep the
    // calendar year and the 24-hour clock.
    const QDateTime date = utc(2024, 12, 30, 15, 4, 5);
    // A format with the a marker uses the 12-hour clock without padding, so 15:04 becomes 3:04 PM.
    // The quoted T is printed without its quotes, and ZZZZZ gives Z at a zero offset.
    const std::pair<const char*, const char*> cases[] = {
        {"MM/dd/yyyy", "12/30/2024"},
        {"MMM dd yyyy", "Dec 30 2024"},
        {"yyyy-MM-dd", "2024-12-30"},
        {"MM/dd/yy h:mm a", "12/30/24 3:04 PM"},
        {"MMM dd yyyy HH:mm", "Dec 30 2024 15:04"},
        {"yyyy-MM-dd HH:mm", "2024-12-30 15:04"},
        {"h:mm a", "3:04 PM"},
        {"h:mm:ss a", "3:04:05 PM"},
        {"HH:mm", "15:04"},
        {"HH:mm:ss", "15:04:05"},
        {"YYYY-MM-dd'T'hh:mm:ss", "2024-12-30T15:04:05"},
        {"YYYY-MM-dd'T'hh:mm:ssZZZZZ", "2024-12-30T15:04:05Z"},
    };
    for (const auto& [format, text] : cases)
        EXPECT_EQ(helper()->getDateTimeStampForDate(date, QString::fromUtf8(format)), QString::fromUtf8(text))
            << format;

    // In December this zone is five hours behind UTC, so 15:04:05 becomes 10:04:05 and the offset
    // is written out instead of Z. The zone moves the plain clock format as well, not just the one
    // that prints an offset.
    helper()->setTimeZoneIdentifier(QStringLiteral("America/New_York"));
    EXPECT_EQ(helper()->getDateTimeStampForDate(date, QStringLiteral("YYYY-MM-dd'T'hh:mm:ssZZZZZ")),
              QStringLiteral("2024-12-30T10:04:05-05:00"));
    EXPECT_EQ(helper()->getDateTimeStampForDate(date, QStringLiteral("HH:mm")), QStringLiteral("10:04"));
}

TEST_F(StampTest, FormatsAndDisplayTexts) {
    const QStringList& formats = VideoPlaybackTimeStampHelper::dateTimeStampFormats();
    ASSERT_EQ(formats.size(), 21);
    EXPECT_EQ(formats.first(), QStringLiteral("MM/dd/yyyy"));
    EXPECT_EQ(formats.last(), QStringLiteral("YYYY-MM-dd'T'hh:mm:ssZZZZZ"));
    // The trailing ** turns into the word in brackets, and the y of a two-unit elapsed form is
    // shown as x. The year letters in MM/dd/yy must survive that replacement. The quotes around T
    // are dropped.
    const std::pair<const char*, const char*> cases[] = {
        {"x days y hours**", "x days x hours (elapsed)"},
        {"HH:mm:ss.SS**", "HH:mm:ss.SS (elapsed)"},
        {"YYYY-MM-dd'T'hh:mm:ss", "YYYY-MM-ddThh:mm:ss"},
        {"MM/dd/yy h:mm a", "MM/dd/yy h:mm a"},
    };
    for (const auto& [format, display] : cases)
        EXPECT_EQ(VideoPlaybackTimeStampHelper::getDateTimeStampFormatForHumanReadableDisplay(
                      QString::fromUtf8(format)),
                  QString::fromUtf8(display));
    EXPECT_EQ(VideoPlaybackTimeStampHelper::positionLabel(4), QStringLiteral("Bottom Right"));
}

TEST_F(StampTest, SettingsFromTheProject) {
    EXPECT_FALSE(VideoPlaybackTimeStampHelper::projectHasDateTimeStamp(project));
    // A project without a stamp still yields complete settings; position 0 is what says that there
    // is no stamp.
    DateTimeStampSettings none = VideoPlaybackTimeStampHelper::getDateTimeStampSettingsFromProject(project);
    EXPECT_EQ(none.position, 0);
    EXPECT_EQ(none.format, QStringLiteral("MM/dd/yyyy"));
    EXPECT_EQ(none.color, QColor(Qt::black));

    // Position 0 wins over the given format and colour: the result is an empty map.
    EXPECT_TRUE(
        VideoPlaybackTimeStampHelper::createDateTimeStampDictionaryForPlacementPosition(0, "HH:mm", Qt::red)
            .isEmpty());
    const QVariantMap stamp = VideoPlaybackTimeStampHelper::createDateTimeStampDictionaryForPlacementPosition(
        4, "HH:mm:ss**", QColor(255, 0, 0));
    EXPECT_EQ(stamp.value("position").toInt(), 4);
    EXPECT_EQ(stamp.value("format").toString(), QStringLiteral("HH:mm:ss**"));
    // The colour is stored as six hex digits without a leading #.
    EXPECT_EQ(stamp.value("color").toString(), QStringLiteral("ff0000"));

    // Position only: format and colour keep their defaults.
    project->setDateTimeStamp({{"position", 2}});
    EXPECT_TRUE(VideoPlaybackTimeStampHelper::projectHasDateTimeStamp(project));
    helper()->setCurrentProject(project);
    EXPECT_TRUE(helper()->currentProjectHasDateTimeStamp());
    EXPECT_TRUE(helper()->currentDateTimeStampRightAligned());
    EXPECT_FALSE(helper()->currentDateTimeStampBottomAligned());
    EXPECT_EQ(helper()->currentDateTimeStampFormat(), QStringLiteral("MM/dd/yyyy"));
    EXPECT_EQ(helper()->currentDateTimeStampFontColor(), QColor(Qt::black));

    // The reference of the elapsed forms is the first frame's date.
    const QDateTime first = utc(2023, 5, 1, 12, 0, 0);
    // The frame added first has the later date. That tells two possible references apart: the
    // value expected below is the date of the first frame in project order, not the earliest date.
    addFrame(rendertest::quadrants(40, 30), 2, first.addDays(1));
    addFrame(rendertest::quadrants(40, 30), 2, first);
    project->setDateTimeStamp(stamp);
    helper()->setCurrentProject(project);
    EXPECT_TRUE(helper()->currentDateTimeStampBottomAligned());
    EXPECT_EQ(helper()->storedDateForCalculatingDaysHoursMinutesSecondsElapsed(), first.addDays(1));

    // A stored map with position 0 counts as no stamp, even though it isn't empty and carries a
    // format.
    project->setDateTimeStamp({{"position", 0}, {"format", "HH:mm"}});
    EXPECT_FALSE(VideoPlaybackTimeStampHelper::projectHasDateTimeStamp(project));
    helper()->setCurrentProject(project);
    EXPECT_FALSE(helper()->currentProjectHasDateTimeStamp());
}

TEST_F(StampTest, GeometryOfAFullHdBuffer) {
    const QSizeF size(1920, 1080);
    // The normalizer is the mean of both sides, (1920 + 1080) / 2 = 1500. For this buffer the font
    // size is 4.5 % of it, the vertical margin 1 % and the horizontal margin 1.8 %.
    EXPECT_EQ(VideoPlaybackTimeStampHelper::pixelNormalizerforSize(size), 1500);
    EXPECT_DOUBLE_EQ(VideoPlaybackTimeStampHelper::fontSizeForSize(size), 67.5);
    EXPECT_DOUBLE_EQ(VideoPlaybackTimeStampHelper::verticalMarginForSize(size), 15);
    EXPECT_DOUBLE_EQ(VideoPlaybackTimeStampHelper::horizontalMarginForSize(size), 27);
    EXPECT_EQ(VideoPlaybackTimeStampHelper::pixelNormalizerforSize(QSizeF(3, 2)), 3); // 2.5 rounds up
    EXPECT_EQ(VideoPlaybackTimeStampHelper::fontForSize(size).family(), QStringLiteral("DejaVu Sans Mono"));
}

QImage stamped(int position, const QString& colour, const QDateTime& date) {
    // The reference lies 12:34:56 before the date, so the text drawn is 12:34:56 whatever the date
    // is. That keeps it at eight characters, on which the width check relies.
    helper()->setCurrentSettings({{"position", position}, {"format", "HH:mm:ss**"}, {"color", colour}},
                                 date.addSecs(-(12 * 3600 + 34 * 60 + 56)));
    QImage buffer(1920, 1080, QImage::Format_RGB32);
    buffer.fill(Qt::black);
    QPainter painter(&buffer);
    helper()->addTimeStampeToVideoFrameWithContext(&painter, date, QSizeF(buffer.size()));
    // The painter has to let go of the image before the image is returned.
    painter.end();
    return buffer;
}

TEST_F(StampTest, EachPositionDrawsInItsCorner) {
    const QDateTime date = utc(2024, 1, 2, 3, 4, 5);
    const double v = 15, m = 27, font = 67.5;
    for (int position = 1; position <= 4; ++position) {
        const QImage buffer = stamped(position, QStringLiteral("ff0000"), date);
        buffer.save(testsupport::screenshotPath(QStringLiteral("render_stamp_position_%1").arg(position)));
        const QRect ink = rendertest::inkBounds(buffer);
        ASSERT_FALSE(ink.isNull()) << position;
        // Positions run 1 top left, 2 top right, 3 bottom left, 4 bottom right.
        const bool right = position == 2 || position == 4;
        const bool bottom = position >= 3;
        if (right) {
            // The ink must end at 1920 - 27 = 1893 or before, with at most 0.3 x 67.5 = 20.25
            // pixels of slack, because a glyph doesn't fill its whole cell.
            EXPECT_LE(ink.right(), 1920 - m) << position;
            EXPECT_GE(ink.right(), 1920 - m - 0.3 * font) << position;
            EXPECT_GT(ink.left(), 960) << position;
        } else {
            EXPECT_GE(ink.left(), m) << position;
            EXPECT_LE(ink.left(), m + 0.3 * font) << position;
            EXPECT_LT(ink.right(), 960) << position;
        }
        if (bottom) {
            EXPECT_LT(ink.bottom(), 1080) << position;
            // The lowest ink may sit up to 2 x 15 + 0.4 x 67.5 = 57 pixels above the bottom edge,
            // so row 1023 is the limit. The room covers the margin and the part of the line below
            // the digits.
            EXPECT_GE(ink.bottom(), 1080 - 2 * v - 0.4 * font) << position;
            EXPECT_GT(ink.top(), 1080 - 2 * font) << position;
        } else {
            EXPECT_GE(ink.top(), v) << position;
            EXPECT_LE(ink.top(), v + 0.35 * font) << position;
            EXPECT_LT(ink.bottom(), 2 * font) << position;
        }
        // Eight monospaced characters, in the stamp's colour where the glyphs are solid.
        EXPECT_NEAR(ink.width(), 8 * 0.6 * font, 0.6 * font) << position;
        int reddest = 0;
        int otherColours = 0;
        for (int y = ink.top(); y <= ink.bottom(); ++y)
            for (int x = ink.left(); x <= ink.right(); ++x) {
                const QRgb p = buffer.pixel(x, y);
                // Smoothed glyph edges blend red into the black ground and give darker reds, so it
                // is the brightest red that must reach 255. Green or blue in a pixel would mean
                // that another colour was mixed in.
                reddest = std::max(reddest, qRed(p));
                otherColours += (qGreen(p) + qBlue(p)) > 0;
            }
        EXPECT_EQ(reddest, 255) << position;
        EXPECT_EQ(otherColours, 0) << position;
    }
}

TEST_F(StampTest, NoStampDrawsNothing) {
    QImage buffer(320, 240, QImage::Format_RGB32);
    buffer.fill(Qt::black);
    // QImage copies share their pixels until one of them is written to. Painting detaches the
    // buffer, so this copy keeps the black original.
    const QImage before = buffer;
    for (const QVariantMap& stamp :
         {QVariantMap(), QVariantMap{{"position", 0}, {"format", "HH:mm"}, {"color", "ffffff"}}}) {
        // White text would show on the black buffer, so the second map proves that position 0
        // alone suppresses the drawing.
        helper()->setCurrentSettings(stamp, {});
        QPainter painter(&buffer);
        helper()->addTimeStampeToVideoFrameWithContext(&painter, QDateTime::currentDateTimeUtc(),
                                                       QSizeF(buffer.size()));
        painter.end();
        EXPECT_EQ(buffer, before);
    }
}

} // namespace
