/*
 * Checks the conversions behind the camera controls: labels for shutter, ISO, white balance, focus
 * and bias, durations from seconds, clamped gains and label prefixes. The two large tests walk
 * tables of inputs and expected results and name the row in each failure, so a new edge case is
 * one more row. The tests share no state, and the gain test makes its own synthetic lens.
 */
#include "camera_controls/models/CameraControlsConversionsAndLabels.h"

#include "platform/media/capture/SyntheticCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>

namespace {

using Labels = CameraControlsConversionsAndLabels;

struct LabelRow {
    const char* what;
    QString actual;
    QString expected;
};

MediaTime t(int64_t value, int32_t timescale) {
    return MediaTime::make(value, timescale);
}

// Shutter denominators from 1000 up go to the nearest hundred, so 8333 reads 8300 and 12050 reads
// 12100, unless the duration equals the reference given as second argument. Zero, invalid and
// infinite input gives an empty label, not a number.
TEST(Labels, EveryRuleOnItsEdgeRows) {
    const MediaTime zero = MediaTime::zero();
    // The ISO rows show three step sizes: 152 stays, 233 goes to the nearest 5 (235) and 487 to
    // the nearest 10 (490). Close to the upper bound the value is just made whole, so 1996 under
    // 1997 stays and 3070.6 under 3072 reads 3071, while 3066 is far enough away to become 3070.
    const LabelRow rows[] = {
        {"shutter 1/8333 with that reference", Labels::labelForShutter(t(1, 8333), t(1, 8333)), "1/8333"},
        {"shutter 1/8333 without reference", Labels::labelForShutter(t(1, 8333), zero), "1/8300"},
        {"shutter 1/8333 with another reference", Labels::labelForShutter(t(1, 8333), t(1, 16000)), "1/8300"},
        {"shutter 12050 rounds half away", Labels::labelForShutter(t(1, 12050), zero), "1/12100"},
        {"shutter 3/1000", Labels::labelForShutter(t(3, 1000), zero), "1/333"},
        {"shutter 1/999", Labels::labelForShutter(t(1, 999), zero), "1/999"},
        {"shutter 1/1000", Labels::labelForShutter(t(1, 1000), zero), "1/1000"},
        {"shutter 1/1000 against itself", Labels::labelForShutter(t(1, 1000), t(1, 1000)), "1/1000"},
        {"shutter zero", Labels::labelForShutter(zero, zero), ""},
        {"shutter 1 s", Labels::labelForShutter(t(1, 1), zero), "1/1"},
        // Longer than a second: seconds, never "1/0".
        {"shutter 2 s", Labels::labelForShutter(t(2000, 1000), zero), "2s"},
        {"shutter 1.5 s", Labels::labelForShutter(t(1500, 1000), zero), "1.5s"},
        {"shutter 2 s on timescale 1", Labels::labelForShutter(t(2, 1), zero), "2s"},
        {"shutter invalid", Labels::labelForShutter(MediaTime::invalid(), zero), ""},
        {"shutter +inf", Labels::labelForShutter(MediaTime::positiveInfinity(), zero), ""},
        {"ISO 100.4 in 100..2000", Labels::labelForISO(100.4f, 100, 2000), "100"},
        {"ISO 397 in 32..3200", Labels::labelForISO(397, 32, 3200), "395"},
        {"ISO 398 in 32..3200", Labels::labelForISO(398, 32, 3200), "400"},
        {"ISO 1996 under 1997", Labels::labelForISO(1996, 32, 1997), "1996"},
        {"ISO 3071 under 3072", Labels::labelForISO(3070.6f, 32, 3072), "3071"},
        {"ISO 3066 under 3072", Labels::labelForISO(3066, 32, 3072), "3070"},
        {"ISO 487", Labels::labelForISO(487, 32, 3072), "490"},
        {"ISO 233", Labels::labelForISO(233, 32, 3072), "235"},
        {"ISO 152", Labels::labelForISO(152, 32, 3072), "152"},
        {"ISO 83 unknown bounds", Labels::labelForISO(83, 0, 0), "83"},
        {"ISO 222 unknown bounds", Labels::labelForISO(222, 0, 0), "220"},
        {"ISO NaN", Labels::labelForISO(std::nanf(""), 0, 0), ""},
        {"white balance 2000", Labels::labelForWhiteBalance(2000), "2000 K"},
        {"white balance 9995", Labels::labelForWhiteBalance(9995), "10000 K"},
        {"white balance 5237.4", Labels::labelForWhiteBalance(5237.4f), "5240 K"},
        {"white balance inf", Labels::labelForWhiteBalance(std::numeric_limits<float>::infinity()), ""},
        {"lens position 0.5", Labels::labelForFocus(0.5f), "0.50"},
        {"lens position NaN", Labels::labelForFocus(std::nanf("")), ""},
        {"bias 0", Labels::labelForExposureBias(0), "0.0"},
        {"bias -1", Labels::labelForExposureBias(-1), "-1.0"},
    };
    for (const LabelRow& row : rows)
        EXPECT_EQ(row.actual, row.expected) << row.what;
}

TEST(Labels, SecondsToDuration) {
    struct Row {
        double seconds;
        int64_t value;
        int32_t timescale;
    };
    // Up to one second the result is 1 over the reciprocal cut to a whole number: 0.003 gives 333,
    // and 0.6 gives 1.67 and so 1/1. Longer times are counted in thousandths, 1.5 becoming
    // 1500/1000. Zero, negative and non-finite input gives 0/1, and a tiny duration stops at the
    // largest timescale an int32 can hold.
    const Row rows[] = {
        {0, 0, 1},
        {-1, 0, 1},
        {1.0, 1, 1},
        {0.004, 1, 250},
        {0.003, 1, 333},
        {0.002, 1, 500},
        {0.6, 1, 1},
        {2.0, 2000, 1000},
        {1.5, 1500, 1000},
        {30.0, 30000, 1000},
        {std::nan(""), 0, 1},
        {std::numeric_limits<double>::infinity(), 0, 1},
        {1e-12, 1, std::numeric_limits<int32_t>::max()},
    };
    for (const Row& row : rows) {
        const MediaTime d = Labels::durationForShutterSeconds(row.seconds);
        EXPECT_TRUE(d.isNumeric()) << row.seconds;
        EXPECT_EQ(d.value, row.value) << row.seconds;
        EXPECT_EQ(d.timescale, row.timescale) << row.seconds;
    }
}

TEST(Labels, GainsClampToOneAndTheLensMaximum) {
    CaptureDevice::Description description;
    description.uniqueID = QStringLiteral("test:wb");
    description.maxWhiteBalanceGain = 4.0f;
    SyntheticCamera lens(description, {});
    const WhiteBalanceGains clamped = Labels::clampedWhiteBalanceGains(lens, {0.8f, 2.0f, 9.0f});
    // 0.8 is raised to 1, 2 lies in range and stays, and 9 is lowered to the lens maximum of 4.
    EXPECT_EQ(clamped, (WhiteBalanceGains{1.0f, 2.0f, 4.0f}));
}

TEST(Labels, PrefixesFromTheirExactRawValues) {
    using P = Labels::LabelPrefix;
    EXPECT_EQ(Labels::labelPrefixFromRawValue("WB"), P::whiteBalance);
    EXPECT_EQ(Labels::labelPrefixFromRawValue("wb"), std::nullopt);
    // Each prefix must survive the trip to its raw text and back.
    for (P p : {P::iso, P::focus, P::shutter, P::whiteBalance, P::ev})
        EXPECT_EQ(Labels::labelPrefixFromRawValue(Labels::rawValue(p)), p);
    EXPECT_EQ(Labels::rawValue(P::focus), "F");
    EXPECT_EQ(Labels::rawValue(P::shutter), "S");
}

} // namespace
