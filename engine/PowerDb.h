#pragma once

// 10 log10 of a power, written out rather than called from the C library: a frame's band levels convert
// four at a time at a fraction of the calls' cost, and every compiler and C library gives the same bits,
// so that a render on one platform nulls against another. Within three units in the last place of
// the library's 10 * log10.

#include "engine/DoublePack.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace power_db
{
namespace detail
{
// log(1 + f) = 2 atanh(s) with s = f / (2 + f), whose odd series past its first term is s R(s^2).
constexpr double series1 = 6.666666666666735130e-01;
constexpr double series2 = 3.999999999940941908e-01;
constexpr double series3 = 2.857142874366239149e-01;
constexpr double series4 = 2.222219843214978396e-01;
constexpr double series5 = 1.818357216161805012e-01;
constexpr double series6 = 1.531383769920937332e-01;
constexpr double series7 = 1.479819860511658591e-01;
// 10 log10(2) as a high part whose products with any exponent are exact, and the rest.
constexpr double dbPerOctaveHigh = 3.0102999564260244;
constexpr double dbPerOctaveLow = 2.1378751518670535e-10;
constexpr double dbPerNeper = 4.342944819032518; // 10 / ln 10

constexpr std::uint64_t mantissaBits = 0x000fffffffffffffull;
constexpr std::uint64_t exponentOfOne = 0x3ff0000000000000ull;
constexpr int exponentBias = 1023;
constexpr double sqrt2 = 1.4142135623730951;
constexpr double smallestNormal = 2.2250738585072014e-308;
constexpr double largestFinite = 1.7976931348623157e308;

// The dB of 2^k m, for m in [sqrt(2) / 2, sqrt(2)], where f = m - 1 is exact.
template<class Pack>
TVT_ALWAYS_INLINE Pack dbOfParts(Pack m, Pack k) noexcept
{
    const auto c = [](double value) { return Pack::broadcast(value); };
    const Pack f = m - c(1.0);
    const Pack s = f / (c(2.0) + f);
    const Pack z = s * s;
    const Pack w = z * z;
    const Pack even = w * (c(series2) + w * (c(series4) + w * c(series6)));
    const Pack odd = z * (c(series1) + w * (c(series3) + w * (c(series5) + w * c(series7))));
    const Pack halfFSquared = c(0.5) * f * f;
    const Pack logM = f - (halfFSquared - s * (halfFSquared + (odd + even)));
    return k * c(dbPerOctaveHigh) + (k * c(dbPerOctaveLow) + logM * c(dbPerNeper));
}

// dB of a positive, finite, normal x.
inline double dbOfNormal(double x) noexcept
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const std::uint64_t mantissaOfOne = (bits & mantissaBits) | exponentOfOne;
    double m;
    std::memcpy(&m, &mantissaOfOne, sizeof m);
    const bool aboveSqrt2 = m > sqrt2;
    const double k = static_cast<int>(bits >> 52) - exponentBias + (aboveSqrt2 ? 1 : 0);
    return dbOfParts(Double1{aboveSqrt2 ? m * 0.5 : m}, Double1{k}).v;
}
} // namespace detail

// 10 log10(power); zero, subnormal, negative and non-finite powers take the library's answer.
inline double powerToDb(double power) noexcept
{
    if (!(power >= detail::smallestNormal && power <= detail::largestFinite))
        return 10.0 * std::log10(power);
    return detail::dbOfNormal(power);
}

// db[i] = powerToDb(powers[i]) for i in [0, count), with the same bits.
void powersToDb(const double* powers, double* db, int count) noexcept;
} // namespace power_db
