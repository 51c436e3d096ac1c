#pragma once

// The four-wide pack, for the AVX kernels only: include it only from sources compiled with AVX
// (the *Avx.cpp files), which the engine calls after checking the processor (KernelWidth.h).

#include "engine/DoublePack.h"

#include <immintrin.h>

#if !defined(__AVX__)
#error "DoublePack4.h belongs to sources compiled with AVX"
#endif

struct Mask4
{
    __m256d m;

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
    friend Double4 abs(Double4 a) noexcept { return {_mm256_andnot_pd(_mm256_set1_pd(-0.0), a.v)}; }
    friend Mask4 operator>(Double4 a, Double4 b) noexcept { return {_mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ)}; }
    friend Mask4 operator<=(Double4 a, Double4 b) noexcept { return {_mm256_cmp_pd(a.v, b.v, _CMP_LE_OQ)}; }
    friend Mask4 operator!=(Double4 a, Double4 b) noexcept { return {_mm256_cmp_pd(a.v, b.v, _CMP_NEQ_UQ)}; }
    friend Double4 select(Mask4 m, Double4 ifOn, Double4 ifOff) noexcept
    {
        return {_mm256_or_pd(_mm256_and_pd(m.m, ifOn.v), _mm256_andnot_pd(m.m, ifOff.v))};
    }
};
