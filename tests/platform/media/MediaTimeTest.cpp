/*
 * Pins down the arithmetic of MediaTime, a fraction of value over timescale that can also be
 * invalid, indefinite or infinite. Tables list results next to the expected time, and
 * expectIdentical compares the two field by field, because the class's own equality already holds
 * between 1/2 and 300/600. The cases dwell on the edges: overflow, rounding, the flag that records
 * it, and how the special kinds combine and sort. No test depends on another; they share only the
 * constants and helpers at the top.
 */
#include "platform/media/MediaTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

MediaTime T(int64_t v, int32_t ts) {
    return MediaTime::make(v, ts);
}
const MediaTime kInvalid = MediaTime::invalid();
const MediaTime kIndefinite = MediaTime::indefinite();
const MediaTime kPlusInf = MediaTime::positiveInfinity();
const MediaTime kMinusInf = MediaTime::negativeInfinity();

// Same representation, not merely the same instant.
void expectIdentical(const MediaTime& got, const MediaTime& want, bool rounded, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(got.isValid(), want.isValid()) << got.toString().toStdString();
    EXPECT_EQ(got.isIndefinite(), want.isIndefinite());
    EXPECT_EQ(got.isPositiveInfinity(), want.isPositiveInfinity());
    EXPECT_EQ(got.isNegativeInfinity(), want.isNegativeInfinity());
    // Value, timescale and rounding flag are compared for numbers only, so the rounded column
    // means nothing in rows that expect a special kind.
    if (want.isNumeric()) {
        EXPECT_EQ(got.value, want.value) << got.toString().toStdString();
        EXPECT_EQ(got.timescale, want.timescale) << got.toString().toStdString();
        EXPECT_EQ(got.hasBeenRounded(), rounded);
    }
}

} // namespace

TEST(MediaTime, MakeAndSeconds) {
    EXPECT_TRUE(T(1, 2).isNumeric());
    EXPECT_DOUBLE_EQ(T(1, 2).seconds(), 0.5);
    EXPECT_DOUBLE_EQ(T(-49, 24).seconds(), -49.0 / 24);
    // A timescale must be positive; zero and negative ones give an invalid time rather than a sign
    // change or a division by zero.
    EXPECT_FALSE(T(1, 0).isValid());
    EXPECT_FALSE(T(1, -5).isValid());
    EXPECT_TRUE(std::isnan(kInvalid.seconds()));
    EXPECT_TRUE(std::isnan(kIndefinite.seconds()));
    EXPECT_EQ(kPlusInf.seconds(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(kMinusInf.seconds(), -std::numeric_limits<double>::infinity());
    expectIdentical(MediaTime::zero(), T(0, 1), false, "zero");
}

TEST(MediaTime, AddSubtractMultiplyTable) {
    struct Case {
        const char* what;
        MediaTime got;
        MediaTime want;
        bool rounded;
    };
    // Sums use the least common multiple of the timescales: 1/600 + 1/24 is 1/600 + 25/600. For
    // 1000000000 and 999999999 that multiple exceeds 32 bits, so the sum is rounded onto the
    // larger timescale and flagged. When the value overflows, the timescale is halved: (kMax + 1)
    // / 2 becomes 2^62 / 1, which is exact and therefore unflagged. At timescale 1 nothing is left
    // to halve and the result is infinite. Among special kinds invalid outranks indefinite, which
    // outranks the infinities.
    const Case cases[] = {
        {"same timescale", T(1, 24) + T(2, 24), T(3, 24), false},
        {"common multiple", T(1, 2) + T(1, 3), T(5, 6), false},
        {"lcm 600 and 24", T(1, 600) + T(1, 24), T(26, 600), false},
        {"difference", T(1, 2) - T(1, 3), T(1, 6), false},
        {"negative result", T(1, 24) - T(3, 24), T(-2, 24), false},
        {"lcm above the largest timescale", T(1, 1000000000) + T(1, 999999999), T(2, 1000000000), true},
        {"value overflow halves the timescale", T(kMax, 2) + T(1, 2), T(int64_t(1) << 62, 1), false},
        {"overflow at timescale 1", T(kMax, 1) + T(1, 1), kPlusInf, false},
        {"negative overflow", T(-kMax, 1) - T(2, 1), kMinusInf, false},
        {"multiply", T(1, 24) * 3, T(3, 24), false},
        {"multiply negative", T(5, 10) * -2, T(-10, 10), false},
        {"multiply overflow", T(int64_t(1) << 62, 4) * 4, T(int64_t(1) << 62, 1), false},
        {"invalid wins", kInvalid + kIndefinite, kInvalid, false},
        {"invalid plus number", T(1, 2) + kInvalid, kInvalid, false},
        {"indefinite plus number", kIndefinite + T(1, 2), kIndefinite, false},
        {"indefinite plus infinity", kIndefinite + kPlusInf, kIndefinite, false},
        {"infinity plus number", kPlusInf + T(7, 1), kPlusInf, false},
        {"number minus infinity", T(7, 1) - kPlusInf, kMinusInf, false},
        {"infinities cancel", kPlusInf + kMinusInf, kInvalid, false},
        {"infinity minus itself", kPlusInf - kPlusInf, kInvalid, false},
        {"minus infinity minus plus", kMinusInf - kPlusInf, kMinusInf, false},
        {"infinity times negative", kPlusInf * -2, kMinusInf, false},
        {"infinity times zero", kMinusInf * 0, kInvalid, false},
        {"indefinite times", kIndefinite * 3, kIndefinite, false},
        {"invalid times", kInvalid * 3, kInvalid, false},
    };
    for (const Case& c : cases)
        expectIdentical(c.got, c.want, c.rounded, c.what);
}

TEST(MediaTime, RoundedFlagIsSticky) {
    // 1/3 is 3.33 tenths, stored as 3/10 and flagged. Later steps keep the flag even when they are
    // exact themselves, as 3/10 to 6/20 is.
    const MediaTime rounded = T(1, 3).convertScale(10);
    ASSERT_TRUE(rounded.hasBeenRounded());
    EXPECT_TRUE((rounded + T(1, 10)).hasBeenRounded());
    EXPECT_TRUE((T(1, 10) - rounded).hasBeenRounded());
    EXPECT_TRUE((rounded * 2).hasBeenRounded());
    EXPECT_TRUE(rounded.convertScale(20).hasBeenRounded());
}

TEST(MediaTime, ConvertScaleTable) {
    using R = MediaTime::RoundingMethod;
    struct Case {
        MediaTime from;
        int32_t timescale;
        R method;
        MediaTime want;
        bool rounded;
    };
    // The asked timescale is binding here: kMax / 1 on timescale 2 turns into infinity, where a
    // sum would have halved the timescale. 2/3 is 6.67 tenths and rounds to 7, while 49/24 on 600
    // is exact, 49 * 25 = 1225.
    const Case cases[] = {
        {T(1, 2), 10, MediaTime::DefaultRounding, T(5, 10), false},
        {T(1, 3), 10, MediaTime::DefaultRounding, T(3, 10), true},
        {T(2, 3), 10, MediaTime::DefaultRounding, T(7, 10), true},
        // Halves go away from zero by default, on both sides.
        {T(1, 4), 2, MediaTime::DefaultRounding, T(1, 2), true},
        {T(-1, 4), 2, MediaTime::DefaultRounding, T(-1, 2), true},
        {T(3, 4), 2, MediaTime::DefaultRounding, T(2, 2), true},
        {T(1, 4), 2, R::RoundTowardZero, T(0, 2), true},
        {T(-1, 3), 10, R::RoundTowardZero, T(-3, 10), true},
        {T(1, 3), 10, R::RoundAwayFromZero, T(4, 10), true},
        {T(-1, 3), 10, R::RoundAwayFromZero, T(-4, 10), true},
        {T(-1, 3), 10, R::RoundTowardPositiveInfinity, T(-3, 10), true},
        {T(1, 3), 10, R::RoundTowardPositiveInfinity, T(4, 10), true},
        {T(-1, 3), 10, R::RoundTowardNegativeInfinity, T(-4, 10), true},
        {T(1, 3), 10, R::RoundTowardNegativeInfinity, T(3, 10), true},
        // Frame k of a 24 fps movie on the 600 timescale of older tools.
        {T(49, 24), 600, MediaTime::DefaultRounding, T(1225, 600), false},
        {T(kMax, 1), 2, MediaTime::DefaultRounding, kPlusInf, false},
        {T(-kMax, 1), 2, MediaTime::DefaultRounding, kMinusInf, false},
        {T(1, 2), 0, MediaTime::DefaultRounding, kInvalid, false},
        {kPlusInf, 10, MediaTime::DefaultRounding, kPlusInf, false},
        {kIndefinite, 10, MediaTime::DefaultRounding, kIndefinite, false},
        {kInvalid, 10, MediaTime::DefaultRounding, kInvalid, false},
    };
    for (const Case& c : cases) {
        const std::string what = c.from.toString().toStdString() + " -> " + std::to_string(c.timescale);
        expectIdentical(c.from.convertScale(c.timescale, c.method), c.want, c.rounded, what.c_str());
    }
}

TEST(MediaTime, MakeWithSeconds) {
    expectIdentical(MediaTime::makeWithSeconds(0.5, 600), T(300, 600), false, "half");
    // -0.0125 * 600 is -7.5, a half, and goes to -8.
    expectIdentical(MediaTime::makeWithSeconds(-0.0125, 600), T(-8, 600), true, "negative rounds away");
    // Halving with the remainder dropped runs 1000, 500, 250, 125, 62, 31, 15, 7. 15e18 still
    // exceeds 64 bits and 7e18 fits.
    expectIdentical(MediaTime::makeWithSeconds(1e18, 1000), T(7000000000000000000, 7), false,
                    "timescale shrinks until the value fits");
    EXPECT_FALSE(MediaTime::makeWithSeconds(std::nan(""), 600).isValid());
    EXPECT_TRUE(MediaTime::makeWithSeconds(INFINITY, 600).isPositiveInfinity());
    EXPECT_TRUE(MediaTime::makeWithSeconds(-INFINITY, 600).isNegativeInfinity());
}

TEST(MediaTime, CompareOrdersAllKinds) {
    // Ascending, with equal neighbours marked.
    const MediaTime ordered[] = {kMinusInf, T(-kMax, 1), T(-1, 2),    T(0, 1),  T(1, 3),
                                 T(1, 2),   T(kMax, 1),  kIndefinite, kPlusInf, kInvalid};
    const int n = int(std::size(ordered));
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            // The position in the list is the expected rank, so all pairs are tried in both
            // directions and each entry against itself. Indefinite sorts above every finite time
            // but below positive infinity, and invalid comes last. The result must be exactly -1,
            // 0 or 1, not merely of the right sign.
            const int want = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(MediaTime::compare(ordered[i], ordered[j]), want)
                << ordered[i].toString().toStdString() << " vs " << ordered[j].toString().toStdString();
        }
    }
    EXPECT_EQ(MediaTime::compare(T(1, 2), T(2, 4)), 0);
    EXPECT_TRUE(T(1, 2) == T(300, 600));
    EXPECT_TRUE(T(49, 24) > T(2, 1));
    EXPECT_TRUE(T(48, 24) >= T(2, 1));
    // A default-constructed time is invalid, and two invalid times are equal, unlike two NaNs.
    EXPECT_TRUE(kInvalid == MediaTime{});
    // Cross products that overflow 64 bits still compare exactly.
    EXPECT_LT(MediaTime::compare(T(kMax - 1, 1000000000), T(kMax, 1000000000)), 0);
    // Equal values, so the smaller timescale is the later time.
    EXPECT_GT(MediaTime::compare(T(kMax, 999999999), T(kMax, 1000000000)), 0);

    expectIdentical(MediaTime::minimum(T(20, 1), T(30, 1)), T(20, 1), false, "min");
    expectIdentical(MediaTime::maximum(T(20, 1), kPlusInf), kPlusInf, false, "max");
}
