/*
 * Does time arithmetic on exact fractions by widening to 128 bits, then narrows the result to a
 * 64-bit value over a 32-bit timescale. Sums, differences and products end in fromRational, which
 * gives up timescale before it gives up range; convertScale goes straight to scaleRational,
 * because there the caller fixes the timescale. Non-numeric times are sorted out first, since they
 * carry a timescale of 0 that would otherwise end up as a divisor. Once a time has been rounded,
 * the flag follows it into later numeric results.
 */
#include "platform/media/MediaTime.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace {

using Int128 = __int128;

// Kept as 128-bit values so that fitsInt64 can compare before anything is narrowed.
constexpr Int128 kInt64Max = std::numeric_limits<int64_t>::max();
constexpr Int128 kInt64Min = std::numeric_limits<int64_t>::min();

Int128 abs128(Int128 v) {
    return v < 0 ? -v : v;
}

// num / den * newTimescale, rounded by method. den and newTimescale are positive and below
// 2^63, num below 2^126 in magnitude. Sets overflow when the result leaves 128 bits.
Int128 scaleRational(Int128 num, Int128 den, Int128 newTimescale, MediaTime::RoundingMethod method,
                     bool& exact, bool& overflow) {
    // Works on the magnitude and puts the sign back at the end, so halves round alike on both
    // sides of zero. For -5/2 at timescale 1, q is 2, r is 1 and rest is 1; 2 * 1 >= 2 rounds up
    // to 3, giving -3, where RoundTowardZero gives -2.
    const bool negative = num < 0;
    const Int128 magnitude = abs128(num);
    const Int128 q = magnitude / den;
    const Int128 r = magnitude % den;
    Int128 whole = 0;
    overflow = __builtin_mul_overflow(q, newTimescale, &whole);
    if (overflow)
        return 0;
    // r < den < 2^63 and newTimescale < 2^31, so this product stays far below 2^127.
    const Int128 part = r * newTimescale;
    const Int128 rest = part % den;
    exact = rest == 0;
    bool up = false;
    using R = MediaTime::RoundingMethod;
    switch (method) {
    case R::RoundHalfAwayFromZero:
        up = 2 * rest >= den;
        break;
    case R::RoundTowardZero:
        up = false;
        break;
    case R::RoundAwayFromZero:
        up = rest > 0;
        break;
    case R::RoundTowardPositiveInfinity:
        // Here up enlarges the magnitude, so it applies to positive numbers alone: 5/2 becomes 3
        // and -5/2 stays at -2.
        up = rest > 0 && !negative;
        break;
    case R::RoundTowardNegativeInfinity:
        up = rest > 0 && negative;
        break;
    }
    overflow = __builtin_add_overflow(whole, part / den + (up ? 1 : 0), &whole);
    if (overflow)
        return 0;
    return negative ? -whole : whole;
}

bool fitsInt64(Int128 v) {
    return v >= kInt64Min && v <= kInt64Max;
}

MediaTime infinityWithSign(bool negative) {
    return negative ? MediaTime::negativeInfinity() : MediaTime::positiveInfinity();
}

// Builds a numeric time from the exact rational num / den. When den is above the largest
// timescale, or the value does not fit in 64 bits, the timescale is reduced (halved until the
// value fits) and the value rounded; at timescale 1 an overflow becomes an infinity.
MediaTime fromRational(Int128 num, Int128 den, bool rounded) {
    Int128 timescale = den;
    Int128 value = num;
    if (den > MediaTime::MaxTimescale) {
        bool exact = true, overflow = false;
        timescale = MediaTime::MaxTimescale;
        value = scaleRational(num, den, timescale, MediaTime::DefaultRounding, exact, overflow);
        if (overflow)
            return infinityWithSign(num < 0);
        rounded = rounded || !exact;
    }
    // Each pass rescales the original num / den, not the last rounded value, so rounding errors do
    // not pile up. For 2^63 / 3 the value is one too large, the timescale drops from 3 to 1, and
    // the result is 3074457345618258603 / 1, flagged as rounded.
    while (!fitsInt64(value)) {
        if (timescale == 1)
            return infinityWithSign(num < 0);
        timescale /= 2;
        bool exact = true, overflow = false;
        value = scaleRational(num, den, timescale, MediaTime::DefaultRounding, exact, overflow);
        if (overflow)
            return infinityWithSign(num < 0);
        rounded = rounded || !exact;
    }
    MediaTime t = MediaTime::make(static_cast<int64_t>(value), static_cast<int32_t>(timescale));
    if (rounded)
        t.flags |= MediaTime::HasBeenRounded;
    return t;
}

// Sign of a non-numeric valid time in arithmetic: +1 for +inf, -1 for -inf, 0 otherwise.
int infinitySign(const MediaTime& t) {
    if (t.isPositiveInfinity())
        return 1;
    if (t.isNegativeInfinity())
        return -1;
    return 0;
}

// The position of a time in the total order; numeric times share one rank.
int orderRank(const MediaTime& t) {
    if (!t.isValid())
        return 4;
    if (t.isPositiveInfinity())
        return 3;
    if (t.isIndefinite())
        return 2;
    if (t.isNegativeInfinity())
        return 0;
    return 1;
}

// Adds a and bSign * b, where bSign is 1 or -1. The sign flips an infinity in b as well, so +inf
// minus -inf is +inf, while +inf minus +inf is invalid.
MediaTime addSigned(const MediaTime& a, const MediaTime& b, int bSign) {
    if (!a.isValid() || !b.isValid())
        return MediaTime::invalid();
    if (a.isIndefinite() || b.isIndefinite())
        return MediaTime::indefinite();
    const int ia = infinitySign(a);
    const int ib = infinitySign(b) * bSign;
    if (ia != 0 || ib != 0) {
        if (ia != 0 && ib != 0 && ia != ib)
            return MediaTime::invalid();
        return infinityWithSign((ia != 0 ? ia : ib) < 0);
    }
    const bool rounded = a.hasBeenRounded() || b.hasBeenRounded();
    // Negated in 128 bits, because the lowest int64 value has no positive counterpart in 64.
    const Int128 bValue = Int128(b.value) * bSign;
    if (a.timescale == b.timescale)
        return fromRational(Int128(a.value) + bValue, a.timescale, rounded);
    // The common multiple of two int32 timescales stays below 2^62, and each scaled value within
    // 2^94, well inside what fromRational accepts. For 1/2 + 1/3 the common timescale is 6 and 3 +
    // 2 gives 5/6.
    const Int128 common = std::lcm<int64_t>(a.timescale, b.timescale);
    const Int128 num = Int128(a.value) * (common / a.timescale) + bValue * (common / b.timescale);
    return fromRational(num, common, rounded);
}

} // namespace

MediaTime MediaTime::make(int64_t value, int32_t timescale) {
    if (timescale <= 0)
        return invalid();
    return {value, timescale, Valid};
}

MediaTime MediaTime::makeWithSeconds(double seconds, int32_t preferredTimescale) {
    if (std::isnan(seconds) || preferredTimescale <= 0)
        return invalid();
    if (std::isinf(seconds))
        return infinityWithSign(seconds < 0);
    // Halve the timescale until the value fits, as arithmetic does.
    int32_t timescale = preferredTimescale;
    // For 1e17 seconds at timescale 600 the products 6e19, 3e19 and 1.5e19 are too large, and
    // 7.5e18 fits at timescale 75.
    for (;;) {
        const double scaled = std::round(seconds * timescale); // half away from zero
        // The limit lies just under 2^63, about 9.22e18; casting a double beyond the int64 range
        // is undefined.
        if (std::fabs(scaled) < 9.2e18) {
            MediaTime t = make(static_cast<int64_t>(scaled), timescale);
            if (scaled != seconds * timescale)
                t.flags |= HasBeenRounded;
            return t;
        }
        if (timescale == 1)
            return infinityWithSign(seconds < 0);
        timescale /= 2;
    }
}

double MediaTime::seconds() const {
    // The special times hold 0 / 0, so they have to be caught before the division below.
    if (!isValid() || isIndefinite())
        return std::numeric_limits<double>::quiet_NaN();
    if (isPositiveInfinity())
        return std::numeric_limits<double>::infinity();
    if (isNegativeInfinity())
        return -std::numeric_limits<double>::infinity();
    return static_cast<double>(value) / timescale;
}

// Unlike the arithmetic, this never settles for a smaller timescale: the value fits on
// newTimescale or becomes an infinity. 1/3 on 600 is exactly 200; 1/600 on 30 is 0.05, which the
// default rounds to 0 and RoundAwayFromZero to 1. A time that was rounded earlier stays flagged
// even if this step is exact.
MediaTime MediaTime::convertScale(int32_t newTimescale, RoundingMethod method) const {
    if (newTimescale <= 0)
        return invalid();
    if (!isNumeric())
        return *this;
    if (newTimescale == timescale)
        return *this;
    bool exact = true, overflow = false;
    const Int128 v = scaleRational(value, timescale, newTimescale, method, exact, overflow);
    if (overflow || !fitsInt64(v))
        return infinityWithSign(value < 0);
    MediaTime t = make(static_cast<int64_t>(v), newTimescale);
    if (!exact || hasBeenRounded())
        t.flags |= HasBeenRounded;
    return t;
}

MediaTime MediaTime::add(const MediaTime& a, const MediaTime& b) {
    return addSigned(a, b, 1);
}

MediaTime MediaTime::subtract(const MediaTime& a, const MediaTime& b) {
    return addSigned(a, b, -1);
}

MediaTime MediaTime::multiply(const MediaTime& time, int32_t multiplier) {
    if (!time.isValid())
        return invalid();
    if (time.isIndefinite())
        return indefinite();
    if (const int sign = infinitySign(time); sign != 0) {
        if (multiplier == 0)
            return invalid();
        return infinityWithSign(sign * multiplier < 0);
    }
    return fromRational(Int128(time.value) * multiplier, time.timescale, time.hasBeenRounded());
}

// Ranks decide first, and two non-numeric times of the same rank are equal, so invalid equals
// invalid. Numeric times are cross-multiplied in 128 bits instead of divided: 1/2 and 2/4 both
// give 4. The rounding flag plays no part.
int MediaTime::compare(const MediaTime& a, const MediaTime& b) {
    const int ra = orderRank(a);
    const int rb = orderRank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    if (ra != 1)
        return 0;
    const Int128 left = Int128(a.value) * b.timescale;
    const Int128 right = Int128(b.value) * a.timescale;
    return left < right ? -1 : (left > right ? 1 : 0);
}

// A tie returns a, here and in maximum. As invalid ranks highest, the minimum of an invalid and a
// numeric time is the numeric one, and the maximum is the invalid one.
MediaTime MediaTime::minimum(const MediaTime& a, const MediaTime& b) {
    return compare(b, a) < 0 ? b : a;
}

MediaTime MediaTime::maximum(const MediaTime& a, const MediaTime& b) {
    return compare(b, a) > 0 ? b : a;
}

// The fraction is printed as stored, not reduced, so equal times can print differently, such as
// 1/2 and 2/4.
QString MediaTime::toString() const {
    if (!isValid())
        return QStringLiteral("invalid");
    if (isIndefinite())
        return QStringLiteral("indefinite");
    if (isPositiveInfinity())
        return QStringLiteral("+inf");
    if (isNegativeInfinity())
        return QStringLiteral("-inf");
    return QStringLiteral("%1/%2").arg(value).arg(timescale);
}
