/*
 * Converts arrays of powers to dB, four at a time where the SSE2 pack is available and one at a
 * time otherwise. The packed path splits the powers into mantissa and exponent and hands them to
 * dbOfParts, the same template the scalar powerToDb uses for normal powers, which is how both can
 * give the same bits. A change to the splitting here has to be matched in dbOfNormal.
 */
#include "engine/PowerDb.h"

namespace power_db
{
#if TVT_DOUBLE2_SSE2
namespace
{
// Two pairs as one pack, so that each constant is set up once for four powers.
struct Pairs
{
    Double2 first, second;

    static Pairs broadcast(double x) noexcept { return {Double2::broadcast(x), Double2::broadcast(x)}; }
    friend Pairs operator+(Pairs a, Pairs b) noexcept { return {a.first + b.first, a.second + b.second}; }
    friend Pairs operator-(Pairs a, Pairs b) noexcept { return {a.first - b.first, a.second - b.second}; }
    friend Pairs operator*(Pairs a, Pairs b) noexcept { return {a.first * b.first, a.second * b.second}; }
    friend Pairs operator/(Pairs a, Pairs b) noexcept { return {a.first / b.first, a.second / b.second}; }
};

// The mantissa in [sqrt(2) / 2, sqrt(2)] and the exponent of two positive, finite, normal powers.
void splitTwo(__m128d x, Double2& mantissa, Double2& exponent) noexcept
{
    using namespace detail;
    const __m128i bits = _mm_castpd_si128(x);
    const __m128d m = _mm_or_pd(_mm_and_pd(x, _mm_castsi128_pd(_mm_set1_epi64x(mantissaBits))),
                                _mm_castsi128_pd(_mm_set1_epi64x(exponentOfOne)));
    // Halving a mantissa above sqrt(2) adds one to its exponent: 3 is 1.5 * 2^1, which becomes
    // 0.75 * 2^2.
    const __m128d aboveSqrt2 = _mm_cmpgt_pd(m, _mm_set1_pd(sqrt2));
    // The biased exponents are below 2^11: their low halves hold them whole.
    const __m128i exponents = _mm_shuffle_epi32(_mm_srli_epi64(bits, 52), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128d k = _mm_add_pd(_mm_sub_pd(_mm_cvtepi32_pd(exponents), _mm_set1_pd(exponentBias)),
                                 _mm_and_pd(aboveSqrt2, _mm_set1_pd(1.0)));
    mantissa = {
        _mm_or_pd(_mm_and_pd(aboveSqrt2, _mm_mul_pd(m, _mm_set1_pd(0.5))), _mm_andnot_pd(aboveSqrt2, m))};
    exponent = {k};
}

// Comparisons with NaN are false, so NaN fails here along with zero, subnormals, negatives and
// infinities; the mask is 3 when both lanes pass.
bool bothNormal(__m128d x) noexcept
{
    const __m128d normal = _mm_and_pd(_mm_cmpge_pd(x, _mm_set1_pd(detail::smallestNormal)),
                                      _mm_cmple_pd(x, _mm_set1_pd(detail::largestFinite)));
    return _mm_movemask_pd(normal) == 3;
}
} // namespace

void powersToDb(const double* powers, double* db, int count) noexcept
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m128d x = _mm_loadu_pd(powers + i);
        const __m128d y = _mm_loadu_pd(powers + i + 2);
        if (!bothNormal(x) || !bothNormal(y))
        {
            // One power out of range sends its whole group through the scalar function, which
            // checks the range per value.
            for (int j = i; j < i + 4; ++j)
                db[j] = powerToDb(powers[j]);
            continue;
        }
        Pairs m, k;
        splitTwo(x, m.first, k.first);
        splitTwo(y, m.second, k.second);
        const Pairs result = detail::dbOfParts(m, k);
        result.first.store(db + i);
        result.second.store(db + i + 2);
    }
    // Up to three powers remain: a count of 10 leaves two.
    for (; i < count; ++i)
        db[i] = powerToDb(powers[i]);
}
#else
void powersToDb(const double* powers, double* db, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        db[i] = powerToDb(powers[i]);
}
#endif
} // namespace power_db
