#pragma once

#include <QString>

#include <compare>
#include <cstdint>

// A point or length on a media timeline as a rational number: value / timescale seconds.
// Besides numeric times there are invalid, indefinite and the two infinite times; every
// operation carries them through the way sample times of media frameworks do, so render code
// can compare and add times without checking each one first.
struct MediaTime {
    enum Flag : uint32_t {
        Valid = 1u << 0,
        HasBeenRounded = 1u << 1,
        PositiveInfinity = 1u << 2,
        NegativeInfinity = 1u << 3,
        Indefinite = 1u << 4,
    };

    enum class RoundingMethod {
        RoundHalfAwayFromZero,
        RoundTowardZero,
        RoundAwayFromZero,
        RoundTowardPositiveInfinity,
        RoundTowardNegativeInfinity,
    };
    static constexpr RoundingMethod DefaultRounding = RoundingMethod::RoundHalfAwayFromZero;

    // Arithmetic on two timescales uses their least common multiple, up to this.
    static constexpr int32_t MaxTimescale = 1000000000;

    int64_t value = 0;
    int32_t timescale = 0;
    uint32_t flags = 0;

    // value / timescale; a timescale of zero or below gives an invalid time.
    static MediaTime make(int64_t value, int32_t timescale);
    // The nearest time on preferredTimescale; NaN gives invalid, infinities the infinite times.
    static MediaTime makeWithSeconds(double seconds, int32_t preferredTimescale);

    static MediaTime zero() { return make(0, 1); }
    static MediaTime invalid() { return {}; }
    static MediaTime indefinite() { return {0, 0, Valid | Indefinite}; }
    static MediaTime positiveInfinity() { return {0, 0, Valid | PositiveInfinity}; }
    static MediaTime negativeInfinity() { return {0, 0, Valid | NegativeInfinity}; }

    bool isValid() const { return flags & Valid; }
    bool isIndefinite() const { return isValid() && (flags & Indefinite); }
    bool isPositiveInfinity() const { return isValid() && (flags & PositiveInfinity); }
    bool isNegativeInfinity() const { return isValid() && (flags & NegativeInfinity); }
    bool isNumeric() const {
        return (flags & (Valid | Indefinite | PositiveInfinity | NegativeInfinity)) == Valid;
    }
    bool hasBeenRounded() const { return flags & HasBeenRounded; }

    // Seconds as a double: NaN when invalid or indefinite, +/-infinity for the infinite times.
    double seconds() const;

    // The same time on another timescale. Numeric results that cannot be exact are rounded
    // (and flagged); a result too large for 64 bits becomes an infinity.
    MediaTime convertScale(int32_t newTimescale, RoundingMethod method = DefaultRounding) const;

    // Sums and differences are exact on the common timescale of both operands; when that
    // timescale would exceed MaxTimescale, or the value would overflow, the timescale shrinks
    // and the result is rounded. Invalid wins over everything, then indefinite; +inf and -inf
    // together give invalid.
    static MediaTime add(const MediaTime& a, const MediaTime& b);
    static MediaTime subtract(const MediaTime& a, const MediaTime& b);
    // Keeps the timescale unless the value would overflow. An infinity times zero is invalid.
    static MediaTime multiply(const MediaTime& time, int32_t multiplier);

    // -1, 0 or 1. Order: -inf < numeric times < indefinite < +inf < invalid; numeric times
    // compare by their exact rational value, so 1/2 equals 2/4.
    static int compare(const MediaTime& a, const MediaTime& b);
    static MediaTime minimum(const MediaTime& a, const MediaTime& b);
    static MediaTime maximum(const MediaTime& a, const MediaTime& b);

    // "value/timescale" for numeric times, else "invalid", "indefinite", "+inf" or "-inf".
    QString toString() const;

    friend MediaTime operator+(const MediaTime& a, const MediaTime& b) { return add(a, b); }
    friend MediaTime operator-(const MediaTime& a, const MediaTime& b) { return subtract(a, b); }
    friend MediaTime operator*(const MediaTime& t, int32_t m) { return multiply(t, m); }
    friend bool operator==(const MediaTime& a, const MediaTime& b) { return compare(a, b) == 0; }
    friend std::weak_ordering operator<=>(const MediaTime& a, const MediaTime& b) {
        return compare(a, b) <=> 0;
    }
};
