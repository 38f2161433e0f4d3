// Time texts, colours, orientations, file names, render sizes and movie lengths.
#include "GlobalTestSupport.h"

#include <cmath>

namespace {

// Puts the device profile test at the end on the shared base fixture. The table tests have
// fixtures of their own.
class TextsTest : public GlobalTest {};

// --- Time texts ---

struct TimeCase {
    // Seconds, with fractions. Negative values and NaN are allowed and are shown as zero.
    double seconds;
    // Fixed form: hours, minutes and seconds with at least two digits, and the hundredths also
    // when they are zero.
    const char* display;
    // Without hundredths and without leading zeros: the hours appear only from one hour on, and
    // the first number is not padded. 7.5 gives "0:07".
    const char* stripped;
    // Like the stripped form, but the hundredths are added when they are not zero: 7 gives "0:07"
    // and 7.5 gives "0:07.50".
    const char* estimate;
};

class TimeTexts : public ::testing::TestWithParam<TimeCase> {};

// Runs one duration through the three formatters. The seconds are added to a failure message
// because the table rows have no names.
TEST_P(TimeTexts, DisplayStrippedAndEstimate) {
    const TimeCase c = GetParam();
    EXPECT_EQ(GlobalFunctions::prettyPrintTimeDisplayWithSeconds(c.seconds), QString::fromUtf8(c.display))
        << c.seconds;
    EXPECT_EQ(GlobalFunctions::prettyPrintTimeWithNoExtraZerosOrDecimal(c.seconds),
              QString::fromUtf8(c.stripped))
        << c.seconds;
    EXPECT_EQ(GlobalFunctions::prettyPrintTimeForTimeLapseEstimates(c.seconds), QString::fromUtf8(c.estimate))
        << c.seconds;
}

// The value is rounded to hundredths first and split afterwards. 59.996 becomes 6000 hundredths,
// which is 60 s, so even the form without hundredths shows "1:00"; 59.994 becomes 5999 and stays
// "0:59". Hours are not limited to a day: 360000 s is "100:00:00".
INSTANTIATE_TEST_SUITE_P(Table, TimeTexts,
                         ::testing::Values(TimeCase{330, "00:05:30.00", "5:30", "5:30"},
                                           TimeCase{0, "00:00:00.00", "0:00", "0:00"},
                                           TimeCase{7, "00:00:07.00", "0:07", "0:07"},
                                           TimeCase{7.5, "00:00:07.50", "0:07", "0:07.50"},
                                           TimeCase{0.07, "00:00:00.07", "0:00", "0:00.07"},
                                           TimeCase{60, "00:01:00.00", "1:00", "1:00"},
                                           TimeCase{3600, "01:00:00.00", "1:00:00", "1:00:00"},
                                           TimeCase{3725.5, "01:02:05.50", "1:02:05", "1:02:05.50"},
                                           TimeCase{36000, "10:00:00.00", "10:00:00", "10:00:00"},
                                           TimeCase{259200, "72:00:00.00", "72:00:00", "72:00:00"},
                                           TimeCase{360000, "100:00:00.00", "100:00:00", "100:00:00"},
                                           // Rounding to hundredths carries into the minutes and hours.
                                           TimeCase{59.996, "00:01:00.00", "1:00", "1:00"},
                                           TimeCase{3599.996, "01:00:00.00", "1:00:00", "1:00:00"},
                                           TimeCase{59.994, "00:00:59.99", "0:59", "0:59.99"},
                                           TimeCase{0.005, "00:00:00.01", "0:00", "0:00.01"},
                                           // No negative, unknown or endless durations on screen.
                                           TimeCase{-5, "00:00:00.00", "0:00", "0:00"},
                                           TimeCase{NAN, "00:00:00.00", "0:00", "0:00"}));

// A plain TEST beside the table: it is listed as TimeTexts, the table rows as Table/TimeTexts,
// which matters when filtering tests. The days start strictly above 3 * 86400 = 259200 s. Exactly
// that many seconds still reads "72:00:00", one more gives "3.0 Days".
TEST(TimeTexts, DaysAboveThreeDays) {
    EXPECT_EQ(GlobalFunctions::prettyPrintTimeWithNoExtraZerosOrDecimalAndConvertToDaysIfAppropriate(259200),
              QStringLiteral("72:00:00"));
    EXPECT_EQ(GlobalFunctions::prettyPrintTimeWithNoExtraZerosOrDecimalAndConvertToDaysIfAppropriate(259201),
              QStringLiteral("3.0 Days"));
    EXPECT_EQ(
        GlobalFunctions::prettyPrintTimeWithNoExtraZerosOrDecimalAndConvertToDaysIfAppropriate(10.5 * 86400),
        QStringLiteral("10.5 Days"));
    EXPECT_EQ(GlobalFunctions::prettyPrintTimeWithNoExtraZerosOrDecimalAndConvertToDaysIfAppropriate(330),
              QStringLiteral("5:30"));
}

// --- Colours ---

struct HexCase {
    // The input as typed: with or without "#" or "0x", in either case, too short, too long or not
    // hex at all.
    const char* text;
    int r, g, b;
};

class HexColours : public ::testing::TestWithParam<HexCase> {};

// The text is read as one number and its lowest three bytes become red, green and blue. "#FFF" is
// therefore 0x000FFF, giving 0, 15, 255, and not the white of the CSS short form.
TEST_P(HexColours, ReadAsOneHexNumber) {
    const HexCase c = GetParam();
    const QColor colour = GlobalFunctions::colorFromHexString(QString::fromUtf8(c.text));
    EXPECT_EQ(colour, QColor(c.r, c.g, c.b)) << c.text;
    EXPECT_EQ(colour.alpha(), 255);
}

// Reading stops at the first character that is not a hex digit: "FF80zz" is 0xFF80, so 0, 255,
// 128, and "purple" has no digits and gives black. A number too big for 32 bits gives white.
// Keeping just its low bytes would turn "#123456789" into 69, 103, 137.
INSTANTIATE_TEST_SUITE_P(Table, HexColours,
                         ::testing::Values(HexCase{"#FF8000", 255, 128, 0}, HexCase{"FF8000", 255, 128, 0},
                                           HexCase{"ff8000", 255, 128, 0}, HexCase{"0xFF8000", 255, 128, 0},
                                           HexCase{"#ffffff", 255, 255, 255}, HexCase{"#FFF", 0, 15, 255},
                                           HexCase{"FF80zz", 0, 255, 128}, HexCase{"", 0, 0, 0},
                                           HexCase{"#", 0, 0, 0}, HexCase{"purple", 0, 0, 0},
                                           HexCase{"#123456789", 255, 255, 255}));

// The text is six lower-case digits without "#". For the truncated case, 0.5 * 255 = 127.5 becomes
// 7f and 0.999 * 255 = 254.7 becomes fe; rounding would give 80 and ff.
TEST(HexColours, ColoursToText) {
    EXPECT_EQ(GlobalFunctions::getHexValueFromUIColor(Qt::white), QStringLiteral("ffffff"));
    EXPECT_EQ(GlobalFunctions::getHexValueFromUIColor(Qt::black), QStringLiteral("000000"));
    EXPECT_EQ(GlobalFunctions::getHexValueFromUIColor(QColor(255, 128, 0)), QStringLiteral("ff8000"));
    // Components are truncated, not rounded.
    EXPECT_EQ(GlobalFunctions::getHexValueFromUIColor(QColor::fromRgbF(0.5f, 0.999f, 0.0f)),
              QStringLiteral("7ffe00"));
    // Every 8-bit value survives the round trip.
    for (int v = 0; v < 256; ++v) {
        // Each channel runs through the 256 values in a different order, so swapped channels would
        // show up. As 7 is odd, v * 7 modulo 256 repeats no value. For v = 40 the text is
        // "28d718".
        const QString text = QString::asprintf("%02x%02x%02x", v, 255 - v, (v * 7) % 256);
        ASSERT_EQ(GlobalFunctions::getHexValueFromUIColor(GlobalFunctions::colorFromHexString(text)), text);
    }
}

// --- Orientations ---

struct TurnCase {
    // Start value and number of quarter turns; a negative number turns the other way.
    int orientation, by;
    // Chooses the cycle: 0 to 3 when false, 4 to 7 when true.
    bool mirrored;
    int result;
};

class OrientationCycles : public ::testing::TestWithParam<TurnCase> {};

TEST_P(OrientationCycles, QuarterTurns) {
    const TurnCase c = GetParam();
    EXPECT_EQ(GlobalFunctions::iterateOrientation(c.orientation, c.by, c.mirrored), c.result)
        << c.orientation << " by " << c.by << (c.mirrored ? " mirrored" : "");
}

// The values do not follow each other in number order. One step forward goes 0, 3, 1, 2 and back
// to 0, or 4, 7, 5, 6 and back to 4 when mirrored. Steps wrap both ways: -5 from 0 is the same as
// -1 and gives 2. A start from the wrong cycle counts as its first entry, so 0 mirrored by 2 runs
// from 4 over 7 to 5.
INSTANTIATE_TEST_SUITE_P(Table, OrientationCycles,
                         ::testing::Values(TurnCase{0, 1, false, 3}, TurnCase{2, 1, false, 0},
                                           TurnCase{3, -1, false, 0}, TurnCase{5, 2, true, 4},
                                           TurnCase{0, 4, false, 0}, TurnCase{1, 2, false, 0},
                                           TurnCase{0, -5, false, 2}, TurnCase{6, 1, true, 4},
                                           TurnCase{4, -1, true, 6}, TurnCase{7, 0, true, 7},
                                           // Not in the cycle: counts from position 4 (= 0).
                                           TurnCase{9, 1, false, 3}, TurnCase{5, 1, false, 3},
                                           TurnCase{0, 2, true, 5}));

// Checks two rules for every start in both cycles: four steps forward return to the start, and one
// step forward is undone by one step back.
TEST(OrientationCycles, FourTurnsComeBack) {
    for (bool mirrored : {false, true})
        for (int o : mirrored ? std::vector<int>{4, 5, 6, 7} : std::vector<int>{0, 1, 2, 3}) {
            int v = o;
            for (int i = 0; i < 4; ++i)
                v = GlobalFunctions::iterateOrientation(v, 1, mirrored);
            EXPECT_EQ(v, o);
            EXPECT_EQ(GlobalFunctions::iterateOrientation(GlobalFunctions::iterateOrientation(o, 1, mirrored),
                                                          -1, mirrored),
                      o);
        }
}

// --- File names ---

struct NameCase {
    // QString and not char pointers, because one input has a NUL in the middle, where a C string
    // would end.
    QString in;
    QString out;
};

class FileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileNames, Cleaned) {
    EXPECT_EQ(GlobalFunctions::sanitizeFileNameString(GetParam().in), GetParam().out)
        << GetParam().in.toStdString();
}

// Path and wildcard characters and control characters (C0, DEL and C1) are dropped, not replaced;
// spaces, dashes and letters outside ASCII stay. The check for an unusable name comes after the
// cleaning: "/../" first becomes ".." and only then "Untitled". Three dots are an ordinary name
// and are kept.
INSTANTIATE_TEST_SUITE_P(
    Table, FileNames,
    ::testing::Values(
        NameCase{QStringLiteral("my/file?.mov"), QStringLiteral("myfile.mov")},
        NameCase{QStringLiteral("a/b\\c?d%e*f|g\"h<i>j"), QStringLiteral("abcdefghij")},
        NameCase{QStringLiteral("Summer 2024 - Garden.mov"), QStringLiteral("Summer 2024 - Garden.mov")},
        NameCase{QStringLiteral("caf\u00e9 \u65e5\u672c"), QStringLiteral("caf\u00e9 \u65e5\u672c")},
        NameCase{QString::fromUtf8("nul\0here", 8), QStringLiteral("nulhere")},
        NameCase{QStringLiteral("tab\there\nnew\rline\x1b\x7f"), QStringLiteral("tabherenewline")},
        NameCase{QStringLiteral("c1\u0085\u009f"), QStringLiteral("c1")},
        NameCase{QStringLiteral("..."), QStringLiteral("...")},
        NameCase{QStringLiteral(".hidden"), QStringLiteral(".hidden")},
        // Never nothing, "." or "..".
        NameCase{QString(), QStringLiteral("Untitled")},
        NameCase{QStringLiteral("???"), QStringLiteral("Untitled")},
        NameCase{QStringLiteral("."), QStringLiteral("Untitled")},
        NameCase{QStringLiteral(".."), QStringLiteral("Untitled")},
        NameCase{QStringLiteral("/../"), QStringLiteral("Untitled")},
        NameCase{QStringLiteral(".\x01."), QStringLiteral("Untitled")}));

// --- Render sizes ---

struct RenderCase {
    // Size of the frames in pixels. Zero and NaN are allowed and give an empty size.
    double width, height;
    int orientation; // 1 landscape, 2 portrait, 3 square
    bool fourK;
    double outWidth, outHeight;
};

// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring in next to the one of GlobalTest.
class RenderSizes : public GlobalTest, public ::testing::WithParamInterface<RenderCase> {};

TEST_P(RenderSizes, LargestSizeTheRenderMayUse) {
    const RenderCase c = GetParam();
    // Only the 4K flag is changed on a copy of the current profile. The copy has no effect until
    // setCurrent() takes it.
    DeviceProfile profile = DeviceProfile::current();
    profile.supports4K = c.fourK;
    DeviceProfile::setCurrent(profile);
    EXPECT_EQ(GlobalFunctions::doesSupport4KRenderingAndPlaying(), c.fourK);
    const QSizeF size = GlobalFunctions::calcuateMaxTargetWidthAndHeightForVideoBasedonWidth(
        c.width, c.height, c.orientation);
    // QSizeF compares with a small tolerance, so floating point noise in the scaling does not fail
    // a row.
    EXPECT_EQ(size, QSizeF(c.outWidth, c.outHeight))
        << c.width << "x" << c.height << " o=" << c.orientation << (c.fourK ? " 4K" : "") << " -> "
        << size.width() << "x" << size.height();
}

// Small frames are not enlarged. A 1080x1920 frame in landscape keeps its height and gets 1920 * 4
// / 3 = 2560 as width. For 4000x2500 a side of 3840 would give 3840x2400, about 9.2 million
// pixels, so the area decides: the width may reach about 3487, and 3480x2175 is the largest pair
// of whole sides in that shape. 3000x2000 as a square starts from the longer side and is capped at
// 2560.
INSTANTIATE_TEST_SUITE_P(
    Table, RenderSizes,
    ::testing::Values(
        // 16:9 caps at 3840, 4:3 at 3200, square at 2560; halved without 4K.
        RenderCase{1920, 1080, 1, true, 1920, 1080}, RenderCase{1920, 1080, 1, false, 1920, 1080},
        RenderCase{3840, 2160, 1, true, 3840, 2160}, RenderCase{3840, 2160, 1, false, 1920, 1080},
        RenderCase{4032, 3024, 1, true, 3200, 2400}, RenderCase{4032, 3024, 1, false, 1600, 1200},
        RenderCase{3000, 3000, 3, true, 2560, 2560}, RenderCase{3000, 3000, 3, false, 1280, 1280},
        RenderCase{3000, 2000, 3, true, 2560, 2560}, RenderCase{1000, 1000, 3, true, 1000, 1000},
        RenderCase{1080, 1920, 2, true, 1080, 1920}, RenderCase{2160, 3840, 2, false, 1080, 1920},
        RenderCase{3024, 4032, 2, true, 2400, 3200},
        // Frames of the other shape are widened (landscape) or heightened (portrait) to 4:3.
        RenderCase{1080, 1920, 1, true, 2560, 1920}, RenderCase{4032, 3024, 2, true, 2400, 3200},
        // Other shapes: the largest of that shape within 3840 a side and 7.6 million pixels.
        RenderCase{5000, 2000, 1, true, 3840, 1536}, RenderCase{5000, 2000, 1, false, 1920, 768},
        RenderCase{4000, 2500, 1, true, 3480, 2175}, RenderCase{1000, 625, 1, true, 1000, 625},
        // No frames, no size.
        RenderCase{0, 1080, 1, true, 0, 0}, RenderCase{NAN, 1080, 1, true, 0, 0}));

// --- Movie length ---

struct MovieCase {
    int64_t frames;
    // Extra runs after the first: 0 plays the frames once, 2 plays them three times.
    int loops;
    double fps;
    // Expected length as a fraction, value / timescale in seconds. Both parts are compared, so an
    // equal length in another scale fails.
    int64_t value;
    int32_t timescale;
};

class MovieLength : public ::testing::TestWithParam<MovieCase> {};

TEST_P(MovieLength, MediaTimeWithoutAudio) {
    const MovieCase c = GetParam();
    const MediaTime t = GlobalFunctions::calculateVideoTimeSansAudio(c.frames, c.loops, c.fps);
    EXPECT_EQ(t.value, c.value) << c.frames << " frames, " << c.loops << " loops at " << c.fps;
    EXPECT_EQ(t.timescale, c.timescale) << c.frames << " frames, " << c.loops << " loops at " << c.fps;
}

// The frames shown are frames * (loops + 1). A whole rate is used as the timescale: 120 frames
// with 2 loops at 12 give 360/12. A fractional rate is turned into whole numbers: at 0.25 each
// frame lasts 4 s, so 200 frames give 800/1. No frames give the value 0 but keep the timescale.
// Endless and vanishingly small rates also fall back to 1.
INSTANTIATE_TEST_SUITE_P(Table, MovieLength,
                         ::testing::Values(MovieCase{100, 1, 0.75, 800, 3}, MovieCase{100, 1, 0.25, 800, 1},
                                           MovieCase{100, 0, 0.5, 200, 1}, MovieCase{120, 2, 12, 360, 12},
                                           MovieCase{240, 0, 30, 240, 30}, MovieCase{0, 3, 12, 0, 12},
                                           // A rate of 0 or below, or none, counts as 1 frame per second.
                                           MovieCase{10, 0, 0, 10, 1}, MovieCase{10, 0, -3, 10, 1},
                                           MovieCase{10, 1, NAN, 20, 1}, MovieCase{10, 0, INFINITY, 10, 1},
                                           MovieCase{10, 0, 1e-30, 10, 1}));

TEST(MovieLength, SecondsOfTheFractionalRates) {
    const MediaTime t = GlobalFunctions::calculateVideoTimeSansAudio(100, 1, 0.75);
    EXPECT_NEAR(t.seconds(), 266.67, 0.01);
}

// The way back from radians is checked with an absolute tolerance, as M_PI is itself a rounded
// number.
TEST(Angles, DegreesAndRadians) {
    EXPECT_DOUBLE_EQ(GlobalFunctions::DEGREES_TO_RADIANS(180), M_PI);
    EXPECT_DOUBLE_EQ(GlobalFunctions::DEGREES_TO_RADIANS(-90), -M_PI / 2);
    EXPECT_NEAR(GlobalFunctions::RADIANS_TO_DEGREES(M_PI), 180.0, 1e-12);
}

// The model string is that of the machine until a profile with another model is set; from then on
// the profile decides. The short side in pixels is the smaller screen side times the scale: 390 *
// 3 = 1170. Asking about no snapshot at all must answer false and not crash.
TEST_F(TextsTest, ModelStringAndProfile) {
    EXPECT_EQ(GlobalFunctions::platformString(), SystemDeviceInfo::unameMachine());
    DeviceProfile profile = DeviceProfile::current();
    EXPECT_EQ(profile.screenSize, QSizeF(390, 844));
    EXPECT_EQ(profile.scale, 3.0);
    EXPECT_EQ(profile.shortSidePixels(), 1170.0);
    profile.model = QStringLiteral("iPhone15,2");
    DeviceProfile::setCurrent(profile);
    EXPECT_EQ(GlobalFunctions::platformString(), QStringLiteral("iPhone15,2"));
    EXPECT_FALSE(GlobalFunctions::isLegacyUpsideDownLandscapeLeftSnapshot(nullptr));
}

} // namespace
