#pragma once

// Packs of doubles with one arithmetic interface, so that a filter loop is written once and run either
// one value at a time (Double1, the reference path) or two at a time in an SSE2 register (Double2).
// Both perform the same operations in the same order, so their results agree.

#include <algorithm>
#include <cmath>

// For the small per-sample helpers of hot loops, which the compiler would otherwise call out of line.
// The lambda form goes after the parameter list.
#if defined(_MSC_VER)
#define TVT_ALWAYS_INLINE __forceinline
#define TVT_ALWAYS_INLINE_LAMBDA [[msvc::forceinline]]
#else
#define TVT_ALWAYS_INLINE inline __attribute__((always_inline))
#define TVT_ALWAYS_INLINE_LAMBDA __attribute__((always_inline))
#endif

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TVT_DOUBLE2_SSE2 1
#else
#define TVT_DOUBLE2_SSE2 0
#endif

// Sum of value(i) over [0, count) in four interleaved running sums, a quarter as long a chain of adds as
// one sum; its rounding differs from the plain sum's, so it is for checks that do not depend on it
// (whether the values are all finite, all zero).
template<class Value>
TVT_ALWAYS_INLINE double interleavedSum(int count, Value&& value) noexcept
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        s0 += value(i);
        s1 += value(i + 1);
        s2 += value(i + 2);
        s3 += value(i + 3);
    }
    for (; i < count; ++i)
        s0 += value(i);
    return (s0 + s1) + (s2 + s3);
}

// Per-element result of a comparison.
struct Mask1
{
    bool on;

    int bits() const noexcept { return on ? 1 : 0; }
    friend Mask1 operator&(Mask1 a, Mask1 b) noexcept { return {a.on && b.on}; }
    friend Mask1 operator|(Mask1 a, Mask1 b) noexcept { return {a.on || b.on}; }
    friend Mask1 operator^(Mask1 a, Mask1 b) noexcept { return {a.on != b.on}; }
    friend Mask1 operator~(Mask1 a) noexcept { return {!a.on}; }
};

struct Double1
{
    static constexpr int width = 1;
    double v;

    static Double1 load(const double* p) noexcept { return {*p}; }
    static Double1 broadcast(double x) noexcept { return {x}; }
    void store(double* p) const noexcept { *p = v; }

    friend Double1 operator-(Double1 a) noexcept { return {-a.v}; }
    friend Double1 operator+(Double1 a, Double1 b) noexcept { return {a.v + b.v}; }
    friend Double1 operator-(Double1 a, Double1 b) noexcept { return {a.v - b.v}; }
    friend Double1 operator*(Double1 a, Double1 b) noexcept { return {a.v * b.v}; }
    friend Double1 operator/(Double1 a, Double1 b) noexcept { return {a.v / b.v}; }
    friend Double1 abs(Double1 a) noexcept { return {std::fabs(a.v)}; }
    friend Double1 max(Double1 a, Double1 b) noexcept { return {std::max(a.v, b.v)}; }
    friend Mask1 operator>(Double1 a, Double1 b) noexcept { return {a.v > b.v}; }
    friend Mask1 operator<=(Double1 a, Double1 b) noexcept { return {a.v <= b.v}; }
    friend Mask1 operator!=(Double1 a, Double1 b) noexcept { return {a.v != b.v}; }
    friend Double1 select(Mask1 m, Double1 ifOn, Double1 ifOff) noexcept { return m.on ? ifOn : ifOff; }
};

#if TVT_DOUBLE2_SSE2
struct Mask2
{
    __m128d m;

    // Bit i is set when element i is on.
    int bits() const noexcept { return _mm_movemask_pd(m); }
    friend Mask2 operator&(Mask2 a, Mask2 b) noexcept { return {_mm_and_pd(a.m, b.m)}; }
    friend Mask2 operator|(Mask2 a, Mask2 b) noexcept { return {_mm_or_pd(a.m, b.m)}; }
    friend Mask2 operator^(Mask2 a, Mask2 b) noexcept { return {_mm_xor_pd(a.m, b.m)}; }
    friend Mask2 operator~(Mask2 a) noexcept
    {
        return {_mm_xor_pd(a.m, _mm_castsi128_pd(_mm_set1_epi32(-1)))};
    }
};

struct Double2
{
    static constexpr int width = 2;
    __m128d v;

    static Double2 load(const double* p) noexcept { return {_mm_loadu_pd(p)}; }
    static Double2 broadcast(double x) noexcept { return {_mm_set1_pd(x)}; }
    static Double2 make(double lo, double hi) noexcept { return {_mm_set_pd(hi, lo)}; }
    double lo() const noexcept { return _mm_cvtsd_f64(v); }
    double hi() const noexcept { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
    void store(double* p) const noexcept { _mm_storeu_pd(p, v); }

    friend Double2 operator-(Double2 a) noexcept { return {_mm_xor_pd(_mm_set1_pd(-0.0), a.v)}; }
    friend Double2 operator+(Double2 a, Double2 b) noexcept { return {_mm_add_pd(a.v, b.v)}; }
    friend Double2 operator-(Double2 a, Double2 b) noexcept { return {_mm_sub_pd(a.v, b.v)}; }
    friend Double2 operator*(Double2 a, Double2 b) noexcept { return {_mm_mul_pd(a.v, b.v)}; }
    friend Double2 operator/(Double2 a, Double2 b) noexcept { return {_mm_div_pd(a.v, b.v)}; }
    friend Double2 abs(Double2 a) noexcept { return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)}; }
    // As std::max per element: b where a < b, else a (also when either is NaN).
    friend Double2 max(Double2 a, Double2 b) noexcept { return {_mm_max_pd(b.v, a.v)}; }
    friend Mask2 operator>(Double2 a, Double2 b) noexcept { return {_mm_cmpgt_pd(a.v, b.v)}; }
    friend Mask2 operator<=(Double2 a, Double2 b) noexcept { return {_mm_cmple_pd(a.v, b.v)}; }
    friend Mask2 operator!=(Double2 a, Double2 b) noexcept { return {_mm_cmpneq_pd(a.v, b.v)}; }
    friend Double2 select(Mask2 m, Double2 ifOn, Double2 ifOff) noexcept
    {
        return {_mm_or_pd(_mm_and_pd(m.m, ifOn.v), _mm_andnot_pd(m.m, ifOff.v))};
    }
};
#else
struct Mask2
{
    Mask1 first, second;

    int bits() const noexcept { return first.bits() | (second.bits() << 1); }
    friend Mask2 operator&(Mask2 a, Mask2 b) noexcept { return {a.first & b.first, a.second & b.second}; }
    friend Mask2 operator|(Mask2 a, Mask2 b) noexcept { return {a.first | b.first, a.second | b.second}; }
    friend Mask2 operator^(Mask2 a, Mask2 b) noexcept { return {a.first ^ b.first, a.second ^ b.second}; }
    friend Mask2 operator~(Mask2 a) noexcept { return {~a.first, ~a.second}; }
};

struct Double2
{
    static constexpr int width = 2;
    Double1 first, second;

    static Double2 load(const double* p) noexcept { return {Double1::load(p), Double1::load(p + 1)}; }
    static Double2 broadcast(double x) noexcept { return {Double1{x}, Double1{x}}; }
    static Double2 make(double lo, double hi) noexcept { return {Double1{lo}, Double1{hi}}; }
    double lo() const noexcept { return first.v; }
    double hi() const noexcept { return second.v; }
    void store(double* p) const noexcept
    {
        first.store(p);
        second.store(p + 1);
    }

    friend Double2 operator-(Double2 a) noexcept { return {-a.first, -a.second}; }
    friend Double2 operator+(Double2 a, Double2 b) noexcept
    {
        return {a.first + b.first, a.second + b.second};
    }
    friend Double2 operator-(Double2 a, Double2 b) noexcept
    {
        return {a.first - b.first, a.second - b.second};
    }
    friend Double2 operator*(Double2 a, Double2 b) noexcept
    {
        return {a.first * b.first, a.second * b.second};
    }
    friend Double2 operator/(Double2 a, Double2 b) noexcept
    {
        return {a.first / b.first, a.second / b.second};
    }
    friend Double2 abs(Double2 a) noexcept { return {abs(a.first), abs(a.second)}; }
    friend Double2 max(Double2 a, Double2 b) noexcept
    {
        return {max(a.first, b.first), max(a.second, b.second)};
    }
    friend Mask2 operator>(Double2 a, Double2 b) noexcept { return {a.first > b.first, a.second > b.second}; }
    friend Mask2 operator<=(Double2 a, Double2 b) noexcept
    {
        return {a.first <= b.first, a.second <= b.second};
    }
    friend Mask2 operator!=(Double2 a, Double2 b) noexcept
    {
        return {a.first != b.first, a.second != b.second};
    }
    friend Double2 select(Mask2 m, Double2 ifOn, Double2 ifOff) noexcept
    {
        return {select(m.first, ifOn.first, ifOff.first), select(m.second, ifOn.second, ifOff.second)};
    }
};
#endif
