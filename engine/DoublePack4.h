#pragma once

// The four-wide pack, for the AVX kernels only: include it only from sources compiled with AVX (the
// *Avx.cpp files) or with AVX-512 (the *Avx512.cpp files, which build the same kernels again), which
// the engine calls after checking the processor (KernelWidth.h). Each build has its own namespace, so
// that the kernels instantiated over its pack keep names of their own.

#include "engine/DoublePack.h"
#include "engine/KernelWidth.h"

#include <cstdint>
#include <immintrin.h>

#if !defined(__AVX__)
#error "DoublePack4.h belongs to sources compiled with AVX"
#endif

#if defined(__AVX512F__) && defined(__AVX512VL__) && defined(__AVX512DQ__)
#define TVT_DOUBLE4_AVX512 1
#else
#define TVT_DOUBLE4_AVX512 0
#endif

#if TVT_DOUBLE4_AVX512
namespace avx512
{
// A comparison's result in a mask register.
struct Mask4
{
    __mmask8 m;

    // Bits 0-3 as elements 0-3.
    static Mask4 fromBits(int bits) noexcept { return {static_cast<__mmask8>(bits)}; }
    template<int predicate>
    static Mask4 compare(__m256d a, __m256d b) noexcept
    {
        return {_mm256_cmp_pd_mask(a, b, predicate)};
    }
    // Elements of ifOn where the mask is on, else of ifOff: one blend.
    __m256d blend(__m256d ifOn, __m256d ifOff) const noexcept { return _mm256_mask_blend_pd(m, ifOff, ifOn); }
    // Bit i is set when element i is on.
    int bits() const noexcept { return m; }
    friend Mask4 operator&(Mask4 a, Mask4 b) noexcept { return {static_cast<__mmask8>(a.m & b.m)}; }
    friend Mask4 operator|(Mask4 a, Mask4 b) noexcept { return {static_cast<__mmask8>(a.m | b.m)}; }
    friend Mask4 operator^(Mask4 a, Mask4 b) noexcept { return {static_cast<__mmask8>(a.m ^ b.m)}; }
    friend Mask4 operator~(Mask4 a) noexcept { return {static_cast<__mmask8>(~a.m & 0xf)}; }
};
#else
namespace avx
{
// Bits 0-3 of the index as all-ones elements 0-3.
struct MaskTable
{
    alignas(32) std::uint64_t masks[16][4];

    constexpr MaskTable() noexcept
        : masks()
    {
        for (int bits = 0; bits < 16; ++bits)
            for (int k = 0; k < 4; ++k)
                masks[bits][k] = ((bits >> k) & 1) != 0 ? ~std::uint64_t{0} : 0;
    }
};
inline constexpr MaskTable maskTable{};

struct Mask4
{
    __m256d m;

    // Bits 0-3 as elements 0-3.
    static Mask4 fromBits(int bits) noexcept
    {
        return {
            _mm256_castsi256_pd(_mm256_load_si256(reinterpret_cast<const __m256i*>(maskTable.masks[bits])))};
    }
    template<int predicate>
    static Mask4 compare(__m256d a, __m256d b) noexcept
    {
        return {_mm256_cmp_pd(a, b, predicate)};
    }
    // Elements of ifOn where the mask is on, else of ifOff.
    __m256d blend(__m256d ifOn, __m256d ifOff) const noexcept
    {
        return _mm256_or_pd(_mm256_and_pd(m, ifOn), _mm256_andnot_pd(m, ifOff));
    }
    // Bit i is set when element i is on.
    int bits() const noexcept { return _mm256_movemask_pd(m); }
    friend Mask4 operator&(Mask4 a, Mask4 b) noexcept { return {_mm256_and_pd(a.m, b.m)}; }
    friend Mask4 operator|(Mask4 a, Mask4 b) noexcept { return {_mm256_or_pd(a.m, b.m)}; }
    friend Mask4 operator^(Mask4 a, Mask4 b) noexcept { return {_mm256_xor_pd(a.m, b.m)}; }
    friend Mask4 operator~(Mask4 a) noexcept
    {
        return {_mm256_xor_pd(a.m, _mm256_castsi256_pd(_mm256_set1_epi32(-1)))};
    }
};
#endif

struct Double4
{
    static constexpr int width = 4;
    __m256d v;

    static Double4 load(const double* p) noexcept { return {_mm256_loadu_pd(p)}; }
    static Double4 broadcast(double x) noexcept { return {_mm256_set1_pd(x)}; }
    // Elements 0, 1 from lo and 2, 3 from hi.
    static Double4 join(Double2 lo, Double2 hi) noexcept
    {
        return {_mm256_insertf128_pd(_mm256_castpd128_pd256(lo.v), hi.v, 1)};
    }
    Double2 low() const noexcept { return {_mm256_castpd256_pd128(v)}; }
    Double2 high() const noexcept { return {_mm256_extractf128_pd(v, 1)}; }
    void store(double* p) const noexcept { _mm256_storeu_pd(p, v); }
    // Elements 0 and 2 copied into 1 and 3.
    Double4 evensDuplicated() const noexcept { return {_mm256_movedup_pd(v)}; }

    friend Double4 operator-(Double4 a) noexcept { return {_mm256_xor_pd(_mm256_set1_pd(-0.0), a.v)}; }
    friend Double4 operator+(Double4 a, Double4 b) noexcept { return {_mm256_add_pd(a.v, b.v)}; }
    friend Double4 operator-(Double4 a, Double4 b) noexcept { return {_mm256_sub_pd(a.v, b.v)}; }
    friend Double4 operator*(Double4 a, Double4 b) noexcept { return {_mm256_mul_pd(a.v, b.v)}; }
    friend Double4 operator/(Double4 a, Double4 b) noexcept { return {_mm256_div_pd(a.v, b.v)}; }
    // std::min(a, b) of each element pair, NaNs included: the second operand is taken unless b < a.
    friend Double4 min(Double4 a, Double4 b) noexcept { return {_mm256_min_pd(b.v, a.v)}; }
    friend Double4 abs(Double4 a) noexcept { return {_mm256_andnot_pd(_mm256_set1_pd(-0.0), a.v)}; }
    friend Mask4 operator>(Double4 a, Double4 b) noexcept { return Mask4::compare<_CMP_GT_OQ>(a.v, b.v); }
    friend Mask4 operator<=(Double4 a, Double4 b) noexcept { return Mask4::compare<_CMP_LE_OQ>(a.v, b.v); }
    friend Mask4 operator>=(Double4 a, Double4 b) noexcept { return Mask4::compare<_CMP_GE_OQ>(a.v, b.v); }
    friend Mask4 operator==(Double4 a, Double4 b) noexcept { return Mask4::compare<_CMP_EQ_OQ>(a.v, b.v); }
    friend Mask4 operator!=(Double4 a, Double4 b) noexcept { return Mask4::compare<_CMP_NEQ_UQ>(a.v, b.v); }
    friend Double4 select(Mask4 m, Double4 ifOn, Double4 ifOff) noexcept
    {
        return {m.blend(ifOn.v, ifOff.v)};
    }
};
#if TVT_DOUBLE4_AVX512
} // namespace avx512
using avx512::Double4;
using avx512::Mask4;
#else
} // namespace avx
using avx::Double4;
using avx::Mask4;
#endif

// Two four-wide packs side by side, for chains that run independently in elements 0-3 and 4-7: one
// 512-bit register with AVX-512, two 256-bit ones otherwise. Each element takes the same operations as
// in Double4.
#if TVT_DOUBLE4_AVX512
namespace avx512
{
struct Mask8
{
    __mmask8 m;

    static Mask8 fromBits(int bits) noexcept { return {static_cast<__mmask8>(bits)}; }
    int bits() const noexcept { return m; }
    friend Mask8 operator&(Mask8 a, Mask8 b) noexcept { return {static_cast<__mmask8>(a.m & b.m)}; }
};

struct Double8
{
    static constexpr int width = 8;
    __m512d v;

    static Double8 broadcast(double x) noexcept { return {_mm512_set1_pd(x)}; }
    // Elements 0-7 from the eight values, put together in registers.
    static Double8 of(const double (&x)[8]) noexcept
    {
        return {_mm512_setr_pd(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7])};
    }
    static Double8 join(Double4 low, Double4 high) noexcept
    {
        return {_mm512_insertf64x4(_mm512_castpd256_pd512(low.v), high.v, 1)};
    }
    Double4 low() const noexcept { return {_mm512_maskz_extractf64x4_pd(0xff, v, 0)}; }
    Double4 high() const noexcept { return {_mm512_maskz_extractf64x4_pd(0xff, v, 1)}; }
    void store(double* p) const noexcept { _mm512_storeu_pd(p, v); }

    friend Double8 operator+(Double8 a, Double8 b) noexcept { return {_mm512_add_pd(a.v, b.v)}; }
    friend Double8 operator-(Double8 a, Double8 b) noexcept { return {_mm512_sub_pd(a.v, b.v)}; }
    friend Double8 operator*(Double8 a, Double8 b) noexcept { return {_mm512_mul_pd(a.v, b.v)}; }
    friend Double8 operator/(Double8 a, Double8 b) noexcept { return {_mm512_div_pd(a.v, b.v)}; }
    // As Double4's min. Here and in low() and high() the forms that set the elements of a mask (all of
    // them): GCC 12 takes the plain forms' undefined sources for uninitialised values.
    friend Double8 min(Double8 a, Double8 b) noexcept { return {_mm512_maskz_min_pd(0xff, b.v, a.v)}; }
    friend Double8 abs(Double8 a) noexcept { return {_mm512_andnot_pd(_mm512_set1_pd(-0.0), a.v)}; }
    friend Mask8 operator>(Double8 a, Double8 b) noexcept
    {
        return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_GT_OQ)};
    }
    friend Mask8 operator>=(Double8 a, Double8 b) noexcept
    {
        return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_GE_OQ)};
    }
    friend Mask8 operator==(Double8 a, Double8 b) noexcept
    {
        return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_EQ_OQ)};
    }
    friend Double8 select(Mask8 m, Double8 ifOn, Double8 ifOff) noexcept
    {
        return {_mm512_mask_blend_pd(m.m, ifOff.v, ifOn.v)};
    }
};
} // namespace avx512
using avx512::Double8;
using avx512::Mask8;
#else
namespace avx
{
struct Mask8
{
    Mask4 lo, hi;

    static Mask8 fromBits(int bits) noexcept
    {
        return {Mask4::fromBits(bits & 15), Mask4::fromBits(bits >> 4)};
    }
    int bits() const noexcept { return lo.bits() | hi.bits() << 4; }
    friend Mask8 operator&(Mask8 a, Mask8 b) noexcept { return {a.lo & b.lo, a.hi & b.hi}; }
};

struct Double8
{
    static constexpr int width = 8;
    Double4 lo, hi;

    static Double8 broadcast(double x) noexcept { return {Double4::broadcast(x), Double4::broadcast(x)}; }
    // Elements 0-7 from the eight values, put together in registers.
    static Double8 of(const double (&x)[8]) noexcept
    {
        return {{_mm256_setr_pd(x[0], x[1], x[2], x[3])}, {_mm256_setr_pd(x[4], x[5], x[6], x[7])}};
    }
    static Double8 join(Double4 low, Double4 high) noexcept { return {low, high}; }
    Double4 low() const noexcept { return lo; }
    Double4 high() const noexcept { return hi; }
    void store(double* p) const noexcept
    {
        lo.store(p);
        hi.store(p + 4);
    }

    friend Double8 operator+(Double8 a, Double8 b) noexcept { return {a.lo + b.lo, a.hi + b.hi}; }
    friend Double8 operator-(Double8 a, Double8 b) noexcept { return {a.lo - b.lo, a.hi - b.hi}; }
    friend Double8 operator*(Double8 a, Double8 b) noexcept { return {a.lo * b.lo, a.hi * b.hi}; }
    friend Double8 operator/(Double8 a, Double8 b) noexcept { return {a.lo / b.lo, a.hi / b.hi}; }
    friend Double8 min(Double8 a, Double8 b) noexcept { return {min(a.lo, b.lo), min(a.hi, b.hi)}; }
    friend Double8 abs(Double8 a) noexcept { return {abs(a.lo), abs(a.hi)}; }
    friend Mask8 operator>(Double8 a, Double8 b) noexcept { return {a.lo > b.lo, a.hi > b.hi}; }
    friend Mask8 operator>=(Double8 a, Double8 b) noexcept { return {a.lo >= b.lo, a.hi >= b.hi}; }
    friend Mask8 operator==(Double8 a, Double8 b) noexcept { return {a.lo == b.lo, a.hi == b.hi}; }
    friend Double8 select(Mask8 m, Double8 ifOn, Double8 ifOff) noexcept
    {
        return {select(m.lo, ifOn.lo, ifOff.lo), select(m.hi, ifOn.hi, ifOff.hi)};
    }
};
} // namespace avx
using avx::Double8;
using avx::Mask8;
#endif
