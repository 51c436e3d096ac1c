// The lagged band solve with all four sweeps in one AVX pack: element k holds sweep k at band
// s - k x lag. The same steps per element as the two-pack solve in DynamicEq.cpp, so the same bits.
#include "engine/DynamicEq.h"

#include <cstddef>
#include <immintrin.h>

#if !defined(__AVX__)
#error "DynamicEqSolveAvx.cpp is compiled with AVX"
#endif

namespace
{
// One lane's sweeps, each lag bands behind the one before: the results of the last stages, history[d]
// from stage s - 1 - d, back to the stage at which the next sweeps' lowest band above was solved.
template<int lag>
struct LaggedSweeps
{
    static constexpr std::size_t kept = lag - 1;
    const double* given; // padded targets
    __m256d history[kept] = {};

    // Sweep 0 reads the targets above; sweep k > 0 reads sweep k - 1's results, which were solved
    // at stage s - lag + j for band b + j: an element further on in that stage's results.
    __m256d above(int s, int j) const noexcept
    {
        const __m256d late = history[lag - 1 - j];
        const __m256d lowToHigh = _mm256_permute2f128_pd(late, late, 0x08); // 0, 0, e0, e1
        const __m256d shifted = _mm256_shuffle_pd(lowToHigh, late, 0x5);    // 0, e0, e1, e2
        return _mm256_blend_pd(shifted, _mm256_broadcast_sd(given + s + j), 0x1);
    }

    __m256d givenAt(int s) const noexcept
    {
        const __m128d low = _mm_loadh_pd(_mm_load_sd(given + s), given + s - lag);
        const __m128d high = _mm_loadh_pd(_mm_load_sd(given + s - 2 * lag), given + s - 3 * lag);
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
    }

    // Stage s with row s of the lagged matrix; returns sweep 3's result.
    double step(const double (*m)[4], int s) noexcept
    {
        const auto entry = [m](int k) { return _mm256_loadu_pd(m[k]); };
        const __m256d others = _mm256_add_pd(
            _mm256_add_pd(
                _mm256_add_pd(_mm256_mul_pd(entry(0), history[2]), _mm256_mul_pd(entry(1), history[1])),
                _mm256_add_pd(_mm256_mul_pd(entry(4), above(s, 1)), _mm256_mul_pd(entry(5), above(s, 2)))),
            _mm256_mul_pd(entry(6), above(s, 3)));
        const __m256d reduced =
            _mm256_sub_pd(_mm256_sub_pd(givenAt(s), others), _mm256_mul_pd(entry(2), history[0]));
        // std::max(x, 0): x unless 0 > x.
        const __m256d solved = _mm256_max_pd(_mm256_setzero_pd(), reduced);
        for (std::size_t d = kept - 1; d > 0; --d)
            history[d] = history[d - 1];
        history[0] = solved;
        return _mm_cvtsd_f64(
            _mm_unpackhi_pd(_mm256_extractf128_pd(solved, 1), _mm256_extractf128_pd(solved, 1)));
    }
};
} // namespace

void DynamicEq::solveFourWide(double* targets, int bandCount) const noexcept
{
    constexpr int lag = laggedSweepLag;
    double padded[laggedPadded];
    const int stages = padForLaggedSolve(targets, bandCount, padded);
    LaggedSweeps<lag> sweeps{padded + laggedBefore};
    int s = 0;
    for (; s < 3 * lag; ++s)
        sweeps.step(laggedMatrix[s], s);
    for (; s < stages; ++s)
        targets[s - 3 * lag] = sweeps.step(laggedMatrix[s], s);
}

// The two lanes' chains run side by side and read the same matrix rows.
void DynamicEq::solveFourWide(double* targetsA, double* targetsB, int bandCount) const noexcept
{
    constexpr int lag = laggedSweepLag;
    double paddedA[laggedPadded], paddedB[laggedPadded];
    const int stages = padForLaggedSolve(targetsA, bandCount, paddedA);
    padForLaggedSolve(targetsB, bandCount, paddedB);
    LaggedSweeps<lag> a{paddedA + laggedBefore};
    LaggedSweeps<lag> b{paddedB + laggedBefore};
    int s = 0;
    for (; s < 3 * lag; ++s)
    {
        a.step(laggedMatrix[s], s);
        b.step(laggedMatrix[s], s);
    }
    for (; s < stages; ++s)
    {
        targetsA[s - 3 * lag] = a.step(laggedMatrix[s], s);
        targetsB[s - 3 * lag] = b.step(laggedMatrix[s], s);
    }
}
