// The lagged band solve of two lanes side by side in one AVX-512 pack: elements 0-3 hold lane A's
// sweeps 0-3, elements 4-7 lane B's, sweep k at band s - k x lag. The same steps per element as the
// two-pack solve in DynamicEq.cpp, so the same bits.
#include "engine/DynamicEq.h"

#include <cstddef>
#include <immintrin.h>

#if !defined(__AVX512F__) || !defined(__AVX512DQ__)
#error "DynamicEqSolveAvx512.cpp is compiled with AVX-512"
#endif

void DynamicEq::solveEightWide(double* targetsA, double* targetsB, int bandCount) const noexcept
{
    constexpr int lag = laggedSweepLag;
    constexpr std::size_t kept = lag - 1; // back to the stage that solved the next sweeps' lowest band above
    double paddedA[laggedPadded], paddedB[laggedPadded];
    const int stages = padForLaggedSolve(targetsA, bandCount, paddedA);
    padForLaggedSolve(targetsB, bandCount, paddedB);
    // Each band's two targets side by side.
    alignas(16) double pairs[laggedPadded][2];
    for (int b = 0; b < laggedBefore + stages + neighbourReach; ++b)
    {
        pairs[b][0] = paddedA[b];
        pairs[b][1] = paddedB[b];
    }
    const double(*given)[2] = pairs + laggedBefore;
    alignas(64) double solved[laggedStages][8]; // stage s's results

    __m512d history[kept] = {}; // history[d]: the results of stage s - 1 - d
    // Element 0 of each lane from the targets above, elements 1-3 from the element below.
    const __m512i aboveOrder = _mm512_set_epi64(6, 5, 4, 9, 2, 1, 0, 8);
    // Pairs of lanes A and B to elements 0-3 for lane A and 4-7 for lane B.
    const __m512i lanesApart = _mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0);
    for (int s = 0; s < stages; ++s)
    {
        const double(*m)[4] = laggedMatrix[s];
        const auto entry = [m](int k) { return _mm512_broadcast_f64x4(_mm256_loadu_pd(m[k])); };
        // Sweep k > 0 reads sweep k - 1's result for band b + j, solved at stage s - lag + j.
        const auto above = [&](int j)
        {
            const __m512d targets = _mm512_castpd128_pd512(_mm_load_pd(given[s + j]));
            return _mm512_permutex2var_pd(history[lag - 1 - j], aboveOrder, targets);
        };
        __m512d givenPairs = _mm512_castpd128_pd512(_mm_load_pd(given[s]));
        givenPairs = _mm512_insertf64x2(givenPairs, _mm_load_pd(given[s - lag]), 1);
        givenPairs = _mm512_insertf64x2(givenPairs, _mm_load_pd(given[s - 2 * lag]), 2);
        givenPairs = _mm512_insertf64x2(givenPairs, _mm_load_pd(given[s - 3 * lag]), 3);
        const __m512d givenNow = _mm512_permutexvar_pd(lanesApart, givenPairs);

        const __m512d others = _mm512_add_pd(
            _mm512_add_pd(
                _mm512_add_pd(_mm512_mul_pd(entry(0), history[2]), _mm512_mul_pd(entry(1), history[1])),
                _mm512_add_pd(_mm512_mul_pd(entry(4), above(1)), _mm512_mul_pd(entry(5), above(2)))),
            _mm512_mul_pd(entry(6), above(3)));
        const __m512d reduced =
            _mm512_sub_pd(_mm512_sub_pd(givenNow, others), _mm512_mul_pd(entry(2), history[0]));
        // std::max(x, 0): x unless 0 > x.
        const __m512d result = _mm512_max_pd(_mm512_setzero_pd(), reduced);
        for (std::size_t d = kept - 1; d > 0; --d)
            history[d] = history[d - 1];
        history[0] = result;
        _mm512_store_pd(solved[s], result);
    }
    for (int band = 0; band < bandCount; ++band)
    {
        targetsA[band] = solved[band + 3 * lag][3];
        targetsB[band] = solved[band + 3 * lag][7];
    }
}
