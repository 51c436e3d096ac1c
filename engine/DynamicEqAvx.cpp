// The bell cascade four bands per AVX step. Within a group of four neighbouring bands, band j + k runs
// k samples behind band j, so that at every step each band takes the output that the band below it
// produced at the step before: the four bands' updates form one four-wide pack, their bells two (each
// holding two bands' lanes A and B). Every band still runs each of its samples through exactly the same
// operations as in the band-by-band order, so the bits are the same.
//
// Compiled with AVX, and again with AVX-512 (DynamicEqAvx512.cpp). Only code over the build's own
// Double4 is instantiated here; the bands above the last group of four and the first linked sample after
// unlinked ones run through the two-wide code of DynamicEq.cpp, so nothing shared with the other widths
// is built for AVX.
#include "engine/CurveFunctions.h"
#include "engine/DoublePack4.h"
#include "engine/DynamicEqKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>
#if defined(_MSC_VER)
#include <intrin.h>
#endif

namespace
{
// Pairs of lanes whose updates run ahead side by side: up to four independent chains hide more of each
// one's latency, where the 32 registers of AVX-512 hold them.
constexpr int pairsSideBySide = TVT_DOUBLE4_AVX512 ? 4 : 1;

// Bit k of a due mask as 0xff in byte k, so that it picks the due bands' lane flags.
struct DueBandBytes
{
    std::uint32_t bytes[16];

    constexpr DueBandBytes() noexcept
        : bytes()
    {
        for (int due = 0; due < 16; ++due)
            for (int k = 0; k < 4; ++k)
                if (((due >> k) & 1) != 0)
                    bytes[due] |= 0xffu << (8 * k);
    }
};

constexpr DueBandBytes dueBandBytes;

// Two bands' bells, both lanes, at once; the same arithmetic as the two-wide pair.
template<class Bells>
TVT_ALWAYS_INLINE Double4 bellPack(Bells& bells, int slot, Double4 x) noexcept
{
    const Double4 y = Double4::load(bells.b0 + slot) * x + Double4::load(bells.s1 + slot);
    (Double4::load(bells.b1 + slot) * x - Double4::load(bells.a1 + slot) * y + Double4::load(bells.s2 + slot))
        .store(bells.s1 + slot);
    (Double4::load(bells.b2 + slot) * x - Double4::load(bells.a2 + slot) * y).store(bells.s2 + slot);
    return y;
}

// The same with only the running lanes: the others keep their state and pass x on.
template<class Bells>
TVT_ALWAYS_INLINE Double4 maskedBellPack(Bells& bells, int slot, Double4 x, int runningBits) noexcept
{
    const Mask4 runs = Mask4::fromBits(runningBits);
    const Double4 s1 = Double4::load(bells.s1 + slot);
    const Double4 s2 = Double4::load(bells.s2 + slot);
    const Double4 y = Double4::load(bells.b0 + slot) * x + s1;
    select(runs, Double4::load(bells.b1 + slot) * x - Double4::load(bells.a1 + slot) * y + s2, s1)
        .store(bells.s1 + slot);
    select(runs, Double4::load(bells.b2 + slot) * x - Double4::load(bells.a2 + slot) * y, s2)
        .store(bells.s2 + slot);
    return select(runs, y, x);
}

// The pack with the elements of a mask taken from values, which are read only there.
TVT_ALWAYS_INLINE Double4 withElements(Double4 pack, Mask4 elements, const double* values) noexcept
{
#if TVT_DOUBLE4_AVX512
    return {_mm256_mask_loadu_pd(pack.v, elements.m, values)};
#else
    return select(elements, Double4{_mm256_maskload_pd(values, _mm256_castpd_si256(elements.m))}, pack);
#endif
}

TVT_ALWAYS_INLINE Double4 join(__m128d low, __m128d high) noexcept
{
    return {_mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1)};
}

// In a group's skewed cascade over samples [first, end): bit k is set where band k has sample s - k.
TVT_ALWAYS_INLINE int bandsDueAt(int s, int first, int end) noexcept
{
    int due = 0;
    for (int k = 0; k < 4; ++k)
        due |= (s - k >= first && s - k < end ? 1 : 0) << k;
    return due;
}

// One step of a group's skewed cascade: the bells of bands slot / 2 .. slot / 2 + 3 where due, each on
// what the band below produced at the step before (carry), the lowest on sample s. flags holds the
// running lanes of the four bands, a byte each.
template<class Bells>
TVT_ALWAYS_INLINE void skewedBellStep(Bells& bells, double* x, int s, int end, int slot, int due,
                                      std::uint32_t flags, __m128d (&carry)[4]) noexcept
{
    constexpr std::uint32_t allLanesOfFour = 0x03030303; // the same in either byte order
    const Double4 lowIn = join(_mm_loadu_pd(x + 2 * std::min(s, end - 1)), carry[1]);
    const Double4 highIn = join(carry[2], carry[3]);
    Double4 low, high;
    if (due == 0xf && flags == allLanesOfFour)
    {
        low = bellPack(bells, slot, lowIn);
        high = bellPack(bells, slot + 4, highIn);
    }
    else
    {
        // Lane bits of two bands, each band's two lanes only where it is due.
        const std::uint32_t dueLanes = flags & dueBandBytes.bytes[due];
        const auto runningBits = [dueLanes](int firstBand)
        {
            const std::uint32_t pair = dueLanes >> (8 * firstBand);
            return int((pair & 3u) | ((pair >> 6) & 12u));
        };
        low = maskedBellPack(bells, slot, lowIn, runningBits(0));
        high = maskedBellPack(bells, slot + 4, highIn, runningBits(2));
    }
    carry[1] = _mm256_castpd256_pd128(low.v);
    carry[2] = _mm256_extractf128_pd(low.v, 1);
    carry[3] = _mm256_castpd256_pd128(high.v);
    if ((due & 8) != 0) // the group's output, from its last band
        _mm_storeu_pd(x + 2 * (s - 3), _mm256_extractf128_pd(high.v, 1));
}
} // namespace

template<class Pack4>
void DynamicEq::processSkewed(float* ch0, float* ch1, int numSamples, const BandSet& bands,
                              const DynamicEqInputs& inputs) noexcept
{
    static_assert(std::is_same_v<Pack4, Double4>, "each build instantiates its own pack");
    const bool stereo = ch1 != nullptr;
    alignas(16) double x[2 * skewedBlock];
    for (int i = 0; i < numSamples; ++i)
    {
        x[2 * i] = ch0[i];
        x[2 * i + 1] = stereo ? ch1[i] : 0.0;
    }

    // The first linked sample after unlinked ones brings lane B in line, band by band.
    int first = 0;
    if (numSamples > 0 && inputs.lanesLinked && !laneBInStep)
    {
        _mm_storeu_pd(x, processSample<false>(Double2{_mm_loadu_pd(x)}, stereo, bands, inputs).v);
        first = 1;
    }

    const int count = bands.bandCount;
    int band = 0;
    // A stereo signal also takes the bands above the last full group as a group, when they all reduce.
    const int groupedBands = stereo ? count : count / 4 * 4;
    while (band < groupedBands)
    {
        const int groups = std::min(reducingBatch, (groupedBands - band + 3) / 4);
        const int end = band + 4 * groups;
        band = inputs.lanesLinked
                   ? runGroups<Pack4, LaneB::followsInStep>(x, first, numSamples, band, groups, stereo, bands,
                                                            inputs)
                   : runGroups<Pack4, LaneB::own>(x, first, numSamples, band, groups, stereo, bands, inputs);
        if (band < end)
            break;
    }
    band = std::min(band, count);
    // Fewer than four bands left: sample by sample, which costs less than a skewed group of them.
    if (band < count)
        for (int i = first; i < numSamples; ++i)
            _mm_storeu_pd(x + 2 * i,
                          processBandsFrom(band, Double2{_mm_loadu_pd(x + 2 * i)}, stereo, bands, inputs).v);
    if (numSamples > 0)
        laneBInStep = inputs.lanesLinked;

    for (int i = 0; i < numSamples; ++i)
    {
        ch0[i] = static_cast<float>(x[2 * i]);
        if (stereo)
            ch1[i] = static_cast<float>(x[2 * i + 1]);
    }
}

// Bands band .. band + 3 over samples [first, end) of x (channels 0 and 1 interleaved). At step s band
// band + k runs sample s - k; carry[k] holds what band band + k - 1 produced at the step before. The
// first and last three steps leave some bands with nothing due: their elements keep their values.
template<class Pack4, DynamicEq::LaneB laneB>
void DynamicEq::runSkewedGroup(double* x, int first, int end, int band, bool stereo, const BandSet& bands,
                               const DynamicEqInputs& inputs) noexcept
{
    const std::uint32_t laneFilter = stereo ? 0x03030303u : 0x01010101u;
    const int slot = 2 * band;
    __m128d carry[4] = {};
    // Bit k: band band + k has a sample due at this step, which is where band + k - 1 had one before.
    int due = 0;
    for (int s = first; s < end + 3; ++s)
    {
        due = ((due << 1) | (s < end ? 1 : 0)) & 0xf;
        if (due == 0xf)
            updateBands<Double4, laneB>(band, bands, inputs);
        else
            updateBands<Double4, laneB>(band, bands, inputs, Mask4::fromBits(due));

        std::uint32_t flags;
        std::memcpy(&flags, runningLanes + band, sizeof flags);
        skewedBellStep(bells, x, s, end, slot, due, flags & laneFilter, carry);
    }
}

// The new coefficients of a group's slots by the step of the skewed cascade at which each is taken on
// (slot k's made at sample i at step i + k / 2), so that the changes of one step load as whole packs;
// and for every step the slots that take theirs on at it.
template<class Pack4>
struct DynamicEq::GroupChanges
{
    static constexpr int groupSlots = 8;
    static constexpr int steps = skewedBlock + 3;
    // Plain values, left unset until a change is made: only the entries marked in slotsAtStep are read.
    struct alignas(64) Coefficients
    {
        double b0[groupSlots], b1[groupSlots], b2[groupSlots], a1[groupSlots], a2[groupSlots];
    };
    Coefficients atStep[steps];
    std::uint8_t slotsAtStep[steps] = {};
    int bands = 0xf; // bit k: band k of the group exists

    void add(int sample, int slot, const BiquadCoefficients& c) noexcept
    {
        const int step = sample + slot / 2;
        Coefficients& at = atStep[step];
        at.b0[slot] = c.b0;
        at.b1[slot] = c.b1;
        at.b2[slot] = c.b2;
        at.a1[slot] = c.a1;
        at.a2[slot] = c.a2;
        slotsAtStep[step] |= static_cast<std::uint8_t>(1 << slot);
    }
};

namespace
{
#if !TVT_DOUBLE4_AVX512
// gainToA of four gains, with exactly its operations on each, over the table of gainSteps().
Double4 gainsToA(Double4 gainDb, const GainStep* table) noexcept
{
    const Double4 x =
        (min(gainDb, Double4::broadcast(gain_table::maxDb)) - Double4::broadcast(gain_table::minDb)) *
        Double4::broadcast(gain_table::stepsPerDb);
    // Clamped below too, so that the gains the selects below replace still read inside the table.
    const __m128i steps = _mm_max_epi32(
        _mm_min_epi32(_mm256_cvttpd_epi32(x.v), _mm_set1_epi32(gain_table::size - 2)), _mm_setzero_si128());
    alignas(16) int index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), steps);
    const auto pairOf = [table, &index](int a, int b)
    {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(&table[index[a]].amplitude)),
                                    _mm_loadu_pd(&table[index[b]].amplitude), 1);
    };
    const __m256d steps02 = pairOf(0, 2), steps13 = pairOf(1, 3);
    const Double4 amplitude{_mm256_unpacklo_pd(steps02, steps13)};
    const Double4 rise{_mm256_unpackhi_pd(steps02, steps13)};
    const Double4 interpolated = amplitude + rise * (x - Double4{_mm256_cvtepi32_pd(steps)});
    const Double4 inTable = select(gainDb >= Double4::broadcast(gain_table::minDb), interpolated,
                                   Double4::broadcast(table[0].amplitude));
    return select(gainDb == Double4::broadcast(0.0), Double4::broadcast(1.0), inTable);
}
#endif

// gainToA of eight gains: with AVX-512 the same operations eight-wide, the table read by gathers (each
// of all elements, for the reason given at Double8's min).
Double8 gainsToA(Double8 gainDb, const GainStep* table) noexcept
{
#if TVT_DOUBLE4_AVX512
    const Double8 x =
        (min(gainDb, Double8::broadcast(gain_table::maxDb)) - Double8::broadcast(gain_table::minDb)) *
        Double8::broadcast(gain_table::stepsPerDb);
    const __m256i steps = _mm256_max_epi32(
        _mm256_min_epi32(_mm512_maskz_cvttpd_epi32(0xff, x.v), _mm256_set1_epi32(gain_table::size - 2)),
        _mm256_setzero_si256());
    // Two doubles to a step of the table.
    const __m256i doubles = _mm256_add_epi32(steps, steps);
    const Double8 amplitude{
        _mm512_mask_i32gather_pd(_mm512_setzero_pd(), 0xff, doubles, &table->amplitude, sizeof(double))};
    const Double8 rise{
        _mm512_mask_i32gather_pd(_mm512_setzero_pd(), 0xff, doubles, &table->rise, sizeof(double))};
    const Double8 interpolated = amplitude + rise * (x - Double8{_mm512_maskz_cvtepi32_pd(0xff, steps)});
    const Double8 inTable = select(gainDb >= Double8::broadcast(gain_table::minDb), interpolated,
                                   Double8::broadcast(table[0].amplitude));
    return select(gainDb == Double8::broadcast(0.0), Double8::broadcast(1.0), inTable);
#else
    return {gainsToA(gainDb.lo, table), gainsToA(gainDb.hi, table)};
#endif
}

// peakingFromAmplitude of eight bells; a1 equals b1.
struct EightBells
{
    alignas(64) double b0[8], b1[8], b2[8], a2[8];
};

void eightBellCoefficients(Double8 cosW0, Double8 alpha, Double8 gainDb, const GainStep* table,
                           EightBells& out) noexcept
{
    const Double8 amplitude = gainsToA(gainDb, table);
    const Double8 one = Double8::broadcast(1.0);
    const Double8 d = one / (one + alpha / amplitude);
    ((one + alpha * amplitude) * d).store(out.b0);
    (Double8::broadcast(-2.0) * cosW0 * d).store(out.b1);
    ((one - alpha * amplitude) * d).store(out.b2);
    ((one - alpha / amplitude) * d).store(out.a2);
}

// The index of the lowest set bit of a word that is not zero.
TVT_ALWAYS_INLINE int lowestBit(std::uint64_t word) noexcept
{
#if defined(_MSC_VER)
    unsigned long index;
    _BitScanForward64(&index, word);
    return static_cast<int>(index);
#else
    return __builtin_ctzll(word);
#endif
}
} // namespace

// One lane of a group of four running bands, updated over a sub-block ahead of its bells: the arithmetic
// of updateLaneBands while every band keeps reducing, where the only changes are new bell gains.
template<class Pack4>
struct DynamicEq::LaneAhead
{
    int lane = 0;
    int band = 0;
    const double* targets = nullptr;
    int bands = 0xf;                        // bit k: band band + k exists; none in a pair's empty half
    GroupChanges<Pack4>* changes = nullptr; // where the group's new bells go
    int group = 0;
    bool goesAhead = false; // every lane of the group kept reducing throughout
};

// Two lanes updated side by side, the first's four bands in elements 0-3 of an eight-wide pack and the
// second's in 4-7: their second stages, and the bells due, by sample. The new bells are listed here, and
// turned into coefficients after the loop, so that the loop itself has no branch that depends on the
// signal.
template<class Pack4>
struct DynamicEq::LanePairAhead
{
    alignas(64) double gains[skewedBlock][8];
    // Bit 8 x (i % 8) + element of word i / 8: the element's gain moved at sample i.
    std::uint64_t moved[2];
};

// The pairs' smoothing chains, independent of each other, run side by side over samples [first, end).
// Their states stay in registers, and are stored only for the groups that go ahead: those whose lanes
// all kept reducing (with laneBFollows each run is a group's lane A, else a pair is a group's two lanes).
template<class Pack4, std::size_t count, bool laneBFollows>
TVT_ALWAYS_INLINE void DynamicEq::updateLanesAhead(LanePairAhead<Pack4>* pairs, LaneAhead<Pack4>* runs,
                                                   int first, int end, double attackCoef,
                                                   const BandSet& bands) noexcept
{
    const Double8 attack = Double8::broadcast(attackCoef);
    const Double8 activeFloor = Double8::broadcast(activeReductionDb);
    const Double8 step = Double8::broadcast(dynamic_eq_kernels::coefficientStepDb);
    Double8 r[count], s[count], gain[count], target[count], release[count], smooth2[count];
    Mask8 reducing[count], inGroup[count];
    for (std::size_t c = 0; c < count; ++c)
    {
        const LaneAhead<Pack4>& low = runs[2 * c];
        const LaneAhead<Pack4>& high = runs[2 * c + 1];
        const auto joined = [&low, &high](auto&& arrayOf) {
            return Double8::join(Double4::load(arrayOf(low) + low.band),
                                 Double4::load(arrayOf(high) + high.band));
        };
        r[c] = joined([this](const LaneAhead<Pack4>& run) { return lanes[run.lane].smoothedReduction; });
        s[c] = joined([this](const LaneAhead<Pack4>& run) { return lanes[run.lane].smooth2State; });
        gain[c] = joined([this](const LaneAhead<Pack4>& run) { return lanes[run.lane].bellGain; });
        target[c] = joined([](const LaneAhead<Pack4>& run) { return run.targets; });
        release[c] = joined([this](const LaneAhead<Pack4>&) { return bandReleaseCoef; });
        smooth2[c] = joined([&bands](const LaneAhead<Pack4>&) { return bands.smooth2Coef; });
        inGroup[c] = Mask8::fromBits(low.bands | high.bands << 4);
        reducing[c] = Mask8::fromBits(0xff);
    }
    // Each half of the sub-block fills one word of move bits, kept in a register.
    for (int half = 0; half < 2; ++half)
    {
        std::uint64_t moved[count] = {};
        for (int i = std::max(first, 8 * half); i < std::min(end, 8 * half + 8); ++i)
            for (std::size_t c = 0; c < count; ++c)
            {
                r[c] = dynamic_eq_kernels::smoothReduction(target[c], r[c], attack, release[c]);
                reducing[c] = reducing[c] & (r[c] > activeFloor);
                s[c] = dynamic_eq_kernels::secondStage(r[c], s[c], smooth2[c]);
                const Mask8 moves = (abs(s[c] - gain[c]) > step) & inGroup[c];
                gain[c] = select(moves, s[c], gain[c]);
                s[c].store(pairs[c].gains[i]);
                moved[c] |= std::uint64_t(moves.bits()) << (8 * (i - 8 * half));
            }
        for (std::size_t c = 0; c < count; ++c)
            pairs[c].moved[half] = moved[c];
    }
    for (std::size_t c = 0; c < count; ++c)
        finishLanePair(pairs[c], runs + 2 * c, laneBFollows, reducing[c].bits(),
                       {r[c].low(), s[c].low(), gain[c].low()}, {r[c].high(), s[c].high(), gain[c].high()});
}

// A lane's smoothing states at the end of a sub-block.
template<class Pack4>
struct DynamicEq::LaneState
{
    Pack4 smoothed, smooth2, gain;
};

// Where a pair's lanes go ahead, their states at the end of the sub-block are stored (with lane B
// following, lane A's smoothing is lane B's too); elsewhere the moves are dropped and nothing changes.
template<class Pack4>
void DynamicEq::finishLanePair(LanePairAhead<Pack4>& pair, LaneAhead<Pack4>* runs, bool laneBFollows,
                               int reducingBits, const LaneState<Pack4>& low,
                               const LaneState<Pack4>& high) noexcept
{
    bool reduces[2];
    for (int half = 0; half < 2; ++half)
        reduces[half] = ((reducingBits >> (4 * half)) & runs[half].bands) == runs[half].bands;
    constexpr std::uint64_t lowElements = 0x0f0f0f0f0f0f0f0f;
    for (int half = 0; half < 2; ++half)
    {
        LaneAhead<Pack4>& run = runs[half];
        run.goesAhead = laneBFollows ? reduces[half] : reduces[0] && reduces[1];
        if (!run.goesAhead)
        {
            const std::uint64_t others = half == 0 ? ~lowElements : lowElements;
            pair.moved[0] &= others;
            pair.moved[1] &= others;
            continue;
        }
        if (run.bands == 0)
            continue;
        const LaneState<Pack4>& state = half == 0 ? low : high;
        for (int lane = run.lane; lane < (laneBFollows ? 2 : run.lane + 1); ++lane)
        {
            state.smoothed.store(lanes[lane].smoothedReduction + run.band);
            state.smooth2.store(lanes[lane].smooth2State + run.band);
        }
        state.gain.store(lanes[run.lane].bellGain + run.band);
    }
}

// The coefficients of the pairs' new bells, kept aside for the cascade, designed eight at a time whichever
// lanes they come from. With laneBFollows, lane B takes lane A's new bell unless it already has it, as
// finishFollowing does.
template<class Pack4>
void DynamicEq::takeOnNewBells(const LanePairAhead<Pack4>* pairs, const LaneAhead<Pack4>* runs, int pairCount,
                               bool laneBFollows, const BandSet& bands) noexcept
{
    // Each as pair x 128 + 8 x sample + element, in sample order within a pair; more entries repeat the
    // last, so that every design reads a full pack.
    constexpr int perDesign = Double8::width;
    std::uint16_t moves[reducingBatch * 128 + perDesign - 1];
    int count = 0;
    for (int p = 0; p < pairCount; ++p)
        for (int half = 0; half < 2; ++half)
            for (std::uint64_t word = pairs[p].moved[half]; word != 0; word &= word - 1)
                moves[count++] = static_cast<std::uint16_t>(128 * p + 64 * half + lowestBit(word));
    if (count == 0)
        return;
    for (int m = count; m < count + perDesign - 1; ++m)
        moves[m] = moves[count - 1];
    const GainStep* table = gainSteps();
    for (int m = 0; m < count; m += perDesign)
        takeOnEightBells(pairs, runs, moves + m, std::min(perDesign, count - m), laneBFollows, bands, table);
}

// Eight new bells designed as one pack, of which the first count are taken on.
template<class Pack4>
void DynamicEq::takeOnEightBells(const LanePairAhead<Pack4>* pairs, const LaneAhead<Pack4>* runs,
                                 const std::uint16_t* moves, int count, bool laneBFollows,
                                 const BandSet& bands, const GainStep* gainTable) noexcept
{
    struct Bell
    {
        const LaneAhead<Pack4>* run;
        int sample;
        int k;
    };
    const auto bellOf = [runs](int move)
    {
        const int element = move & 7;
        return Bell{runs + 2 * (move >> 7) + (element >> 2), (move >> 3) & 15, element & 3};
    };
    // The packs are put together in registers: loaded whole from scalars just stored, they would wait
    // for the stores to reach the cache.
    double gain[8], cosW0[8], alpha[8];
    for (int n = 0; n < 8; ++n)
    {
        const Bell bell = bellOf(moves[n]);
        const int j = bell.run->band + bell.k;
        gain[n] = pairs[moves[n] >> 7].gains[bell.sample][moves[n] & 7];
        cosW0[n] = bands.bellCosW0[j];
        alpha[n] = bands.bellAlpha[j];
    }
    EightBells c;
    eightBellCoefficients(Double8::of(cosW0), Double8::of(alpha), Double8::of(gain), gainTable, c);
    Lane& b = lanes[1];
    for (int n = 0; n < count; ++n)
    {
        const Bell bell = bellOf(moves[n]);
        GroupChanges<Pack4>& changes = *bell.run->changes;
        const int i = bell.sample;
        const int k = bell.k;
        const int j = bell.run->band + k;
        const BiquadCoefficients coefficients{c.b0[n], c.b1[n], c.b2[n], c.b1[n], c.a2[n]};
        changes.add(i, 2 * k + bell.run->lane, coefficients);
        if (!laneBFollows || std::abs(b.bellGain[j] - gain[n]) <= dynamic_eq_kernels::linkedGainTolerance)
            continue;
        changes.add(i, 2 * k + 1, coefficients);
        b.bellGain[j] = gain[n];
    }
}

// The updates of the groups that go ahead, their lanes' smoothing chains two to a pack: with lane B
// own, a group's two lanes; with lane B following, the lanes A of two groups. Clears ahead[g] for the
// groups that cannot go on, which are left as they were.
template<class Pack4, DynamicEq::LaneB laneB>
void DynamicEq::updateGroupsAhead(int first, int end, int band, int groups, bool* ahead,
                                  GroupChanges<Pack4>* changes, const BandSet& bands,
                                  const DynamicEqInputs& inputs) noexcept
{
    static_assert(laneB != LaneB::catchesUp);
    constexpr bool laneBFollows = laneB == LaneB::followsInStep;
    constexpr int lanesPerGroup = laneBFollows ? 1 : 2;
    LaneAhead<Pack4> runs[std::size_t{2 * reducingBatch}];
    int count = 0;
    for (int g = 0; g < groups; ++g)
    {
        if (!ahead[g])
            continue;
        for (int lane = 0; lane < lanesPerGroup; ++lane)
        {
            LaneAhead<Pack4>& run = runs[count++];
            run.lane = lane;
            run.band = band + 4 * g;
            run.targets = lane == 0 ? inputs.targetReductionA : inputs.targetReductionB;
            run.bands = changes[g].bands;
            run.changes = changes + g;
            run.group = g;
        }
    }
    if (count == 0)
        return;
    // An odd lane out shares its pack with a copy of itself that has no bands.
    if (count % 2 != 0)
    {
        runs[count] = runs[count - 1];
        runs[count++].bands = 0;
    }
    LanePairAhead<Pack4> pairs[reducingBatch];
    const int pairCount = count / 2;
    for (int p = 0; p < pairCount; p += pairsSideBySide)
    {
        LanePairAhead<Pack4>* const at = pairs + p;
        const int n = std::min(pairsSideBySide, pairCount - p);
        if (n == 1)
            updateLanesAhead<Pack4, 1, laneBFollows>(at, runs + 2 * p, first, end, inputs.attackCoef, bands);
        else if constexpr (pairsSideBySide >= 2)
        {
            if (n == 2)
                updateLanesAhead<Pack4, 2, laneBFollows>(at, runs + 2 * p, first, end, inputs.attackCoef,
                                                         bands);
            else if (n == 3)
                updateLanesAhead<Pack4, 3, laneBFollows>(at, runs + 2 * p, first, end, inputs.attackCoef,
                                                         bands);
            else
                updateLanesAhead<Pack4, 4, laneBFollows>(at, runs + 2 * p, first, end, inputs.attackCoef,
                                                         bands);
        }
    }
    for (int r = 0; r < count; ++r)
        if (runs[r].bands != 0)
            ahead[runs[r].group] = runs[r].goesAhead;
    takeOnNewBells<Pack4>(pairs, runs, pairCount, laneBFollows, bands);
}

// Groups band / 4 .. band / 4 + groups - 1 in turn. Those whose lanes all run update ahead, the
// smoothing chains of two lanes side by side. The last group may reach past the last band; it runs
// only ahead, and otherwise is left to the caller: returns the first band not run.
template<class Pack4, DynamicEq::LaneB laneB>
int DynamicEq::runGroups(double* x, int first, int end, int band, int groups, bool stereo,
                         const BandSet& bands, const DynamicEqInputs& inputs) noexcept
{
    constexpr std::uint32_t allLanesOfFour = 0x03030303;
    GroupChanges<Pack4> changes[reducingBatch];
    bool ahead[reducingBatch] = {};
    for (int g = 0; g < groups; ++g)
    {
        const int j = band + 4 * g;
        changes[g].bands = (1 << std::min(4, bands.bandCount - j)) - 1;
        std::uint32_t flags;
        std::memcpy(&flags, runningLanes + j, sizeof flags);
        const std::uint32_t own = dueBandBytes.bytes[changes[g].bands];
        ahead[g] = stereo && (flags & own) == (allLanesOfFour & own);
    }
    updateGroupsAhead<Pack4, laneB>(first, end, band, groups, ahead, changes, bands, inputs);
    for (int g = 0; g < groups;)
    {
        const int j = band + 4 * g;
        if (ahead[g])
        {
            int next = g + 1;
            while (next < groups && ahead[next])
                ++next;
            cascadeGroups<Pack4>(x, first, end, j, changes + g, next - g);
            g = next;
        }
        else if (changes[g].bands == 0xf)
        {
            runSkewedGroup<Pack4, laneB>(x, first, end, j, stereo, bands, inputs);
            ++g;
        }
        else
            return j;
    }
    return band + 4 * groups;
}

// The group's skewed cascade with every lane running, over two 256-bit packs; each band takes its new
// coefficients on at the step at which its update made them, into its elements of the packs.
// Coefficients and states stay in registers throughout and are stored once at the end: the arithmetic
// is bellPack's, and maskedBellPack's on the steps at either end where some bands have nothing due (and
// throughout a group that reaches past the last band).
template<class Pack4>
void DynamicEq::cascadeGroup(double* x, int first, int end, int band,
                             const GroupChanges<Pack4>& changes) noexcept
{
    const int slot = 2 * band;
    struct Pack
    {
        Double4 b0, b1, b2, a1, a2, s1, s2;
    };
    const auto loadCoefficients = [this](Pack& p, int at)
    {
        p.b0 = Double4::load(bells.b0 + at);
        p.b1 = Double4::load(bells.b1 + at);
        p.b2 = Double4::load(bells.b2 + at);
        p.a1 = Double4::load(bells.a1 + at);
        p.a2 = Double4::load(bells.a2 + at);
    };
    Pack low, high;
    loadCoefficients(low, slot);
    loadCoefficients(high, slot + 4);
    low.s1 = Double4::load(bells.s1 + slot);
    low.s2 = Double4::load(bells.s2 + slot);
    high.s1 = Double4::load(bells.s1 + slot + 4);
    high.s2 = Double4::load(bells.s2 + slot + 4);

    // Into the packs themselves: reloading a pack over the narrow stores just made would stall the
    // cascade until they reached the cache.
    const auto takeOnChanges = [&](int s)
    {
        const int changed = changes.slotsAtStep[s];
        if (changed == 0)
            return;
        const typename GroupChanges<Pack4>::Coefficients& at = changes.atStep[s];
        // Each pack on its own, so that both stay in registers.
        const auto takeOn = [&at](Pack& p, int elements, int firstSlot) TVT_ALWAYS_INLINE_LAMBDA
        {
            if (elements == 0)
                return;
            const Mask4 changing = Mask4::fromBits(elements);
            p.b0 = withElements(p.b0, changing, at.b0 + firstSlot);
            p.b1 = withElements(p.b1, changing, at.b1 + firstSlot);
            p.b2 = withElements(p.b2, changing, at.b2 + firstSlot);
            p.a1 = withElements(p.a1, changing, at.a1 + firstSlot);
            p.a2 = withElements(p.a2, changing, at.a2 + firstSlot);
        };
        takeOn(low, changed & 0xf, 0);
        takeOn(high, changed >> 4, 4);
    };
    const auto run = [](Pack& p, Double4 in) noexcept
    {
        const Double4 y = p.b0 * in + p.s1;
        p.s1 = p.b1 * in - p.a1 * y + p.s2;
        p.s2 = p.b2 * in - p.a2 * y;
        return y;
    };
    // Both lanes of each due band: the lane bits of maskedBellPack.
    static constexpr int dueLanes[4] = {0, 3, 12, 15};
    const auto runMasked = [](Pack& p, Double4 in, int due) noexcept
    {
        const Double4 y = p.b0 * in + p.s1;
        const Double4 s1 = p.b1 * in - p.a1 * y + p.s2;
        const Double4 s2 = p.b2 * in - p.a2 * y;
        const Mask4 runs = Mask4::fromBits(dueLanes[due]);
        p.s1 = select(runs, s1, p.s1);
        p.s2 = select(runs, s2, p.s2);
        return select(runs, y, in);
    };

    // Each pack's input: band j on sample i (the step's, or the last one past the end) and band j + 1 on
    // what band j produced at the step before; the high pack's on what the low pack's bands produced.
    __m256d lowOut = _mm256_setzero_pd();
    __m256d highOut = _mm256_setzero_pd();
    const auto inputs = [&](int i, Double4& lowIn, Double4& highIn)
    {
        const __m256d sample = _mm256_castpd128_pd256(_mm_loadu_pd(x + 2 * i));
        lowIn = {_mm256_permute2f128_pd(sample, lowOut, 0x20)};
        highIn = {_mm256_permute2f128_pd(lowOut, highOut, 0x21)};
    };
    // A pack's two bands: neither due (the input passes on), both, or one.
    const auto runPack = [&](Pack& p, Double4 in, int due) noexcept TVT_ALWAYS_INLINE_LAMBDA {
        return due == 0 ? in : due == 3 ? run(p, in) : runMasked(p, in, due);
    };
    // due: bit k is set where band band + k has sample s - k to run.
    const auto maskedStep = [&](int s, int due) TVT_ALWAYS_INLINE_LAMBDA
    {
        const int runs = due & changes.bands;
        takeOnChanges(s);
        Double4 lowIn, highIn;
        inputs(std::min(s, end - 1), lowIn, highIn);
        lowOut = runPack(low, lowIn, runs & 3).v;
        highOut = runPack(high, highIn, runs >> 2).v;
        if ((due & 8) != 0) // the group's output, from its last band
            _mm_storeu_pd(x + 2 * (s - 3), _mm256_extractf128_pd(highOut, 1));
    };

    // Every band due from step first + 3 to the last sample's.
    const bool whole = changes.bands == 0xf;
    if (!whole || end - first < 3)
    {
        for (int s = first; s < end + 3; ++s)
            maskedStep(s, bandsDueAt(s, first, end));
    }
    else
    {
        // The three steps at either end with the bands they have due spelt out, which takes the
        // position tests and most selects out of them.
        maskedStep(first, 0x1);
        maskedStep(first + 1, 0x3);
        maskedStep(first + 2, 0x7);
        for (int s = first + 3; s < end; ++s)
        {
            takeOnChanges(s);
            Double4 lowIn, highIn;
            inputs(s, lowIn, highIn);
            lowOut = run(low, lowIn).v;
            highOut = run(high, highIn).v;
            _mm_storeu_pd(x + 2 * (s - 3), _mm256_extractf128_pd(highOut, 1));
        }
        maskedStep(end, 0xe);
        maskedStep(end + 1, 0xc);
        maskedStep(end + 2, 0x8);
    }
    const auto store = [this](const Pack& p, int at)
    {
        p.b0.store(bells.b0 + at);
        p.b1.store(bells.b1 + at);
        p.b2.store(bells.b2 + at);
        p.a1.store(bells.a1 + at);
        p.a2.store(bells.a2 + at);
        p.s1.store(bells.s1 + at);
        p.s2.store(bells.s2 + at);
    };
    store(low, slot);
    store(high, slot + 4);
}

// Neighbouring groups that all go ahead, from the lowest. With AVX-512, whose registers hold two groups
// in 512-bit packs, two at a time side by side.
template<class Pack4>
void DynamicEq::cascadeGroups(double* x, int first, int end, int band, const GroupChanges<Pack4>* changes,
                              int count) noexcept
{
#if TVT_DOUBLE4_AVX512
    for (; count >= 2; count -= 2, band += 8, changes += 2)
        cascadeSideBySide<Pack4, 2>(x, first, end, band, changes);
    if (count == 1)
        cascadeSideBySide<Pack4, 1>(x, first, end, band, changes);
#else
    for (int g = 0; g < count; ++g)
        cascadeGroup<Pack4>(x, first, end, band + 4 * g, changes[g]);
#endif
}

#if TVT_DOUBLE4_AVX512
// In this build's own namespace rather than an unnamed one: the cascade's lambdas capture its types.
namespace avx512
{
// Bit k of a four-bit band mask as the bits 2k and 2k + 1 of band k's two lanes.
constexpr __mmask8 lanesOfBands(int bands) noexcept
{
    const int apart = (bands | (bands << 2)) & 0x33; // bits 0, 1, 4, 5
    return static_cast<__mmask8>(((apart | (apart << 1)) & 0x55) * 3);
}
static_assert(lanesOfBands(0xf) == 0xff && lanesOfBands(0x5) == 0x33 && lanesOfBands(0xa) == 0xcc);

// A group's bells with one 512-bit pack for each coefficient and state (element 2k + lane for band k),
// and what each band produced at the group's last step.
struct WideGroup
{
    __m512d b0, b1, b2, a1, a2, s1, s2, y;

    template<class Bells>
    static WideGroup load(const Bells& bells, int slot) noexcept
    {
        return {_mm512_loadu_pd(bells.b0 + slot), _mm512_loadu_pd(bells.b1 + slot),
                _mm512_loadu_pd(bells.b2 + slot), _mm512_loadu_pd(bells.a1 + slot),
                _mm512_loadu_pd(bells.a2 + slot), _mm512_loadu_pd(bells.s1 + slot),
                _mm512_loadu_pd(bells.s2 + slot), _mm512_setzero_pd()};
    }

    template<class Bells>
    void store(Bells& bells, int slot) const noexcept
    {
        _mm512_storeu_pd(bells.b0 + slot, b0);
        _mm512_storeu_pd(bells.b1 + slot, b1);
        _mm512_storeu_pd(bells.b2 + slot, b2);
        _mm512_storeu_pd(bells.a1 + slot, a1);
        _mm512_storeu_pd(bells.a2 + slot, a2);
        _mm512_storeu_pd(bells.s1 + slot, s1);
        _mm512_storeu_pd(bells.s2 + slot, s2);
    }

    // The coefficients that the slots take on at step s, straight into the packs. Loaded at every step,
    // changes or not: a branch on them would often be mispredicted.
    template<class Changes>
    TVT_ALWAYS_INLINE void takeOn(const Changes& changes, int s) noexcept
    {
        const __mmask8 changing = changes.slotsAtStep[s];
        const auto& at = changes.atStep[s];
        b0 = _mm512_mask_loadu_pd(b0, changing, at.b0);
        b1 = _mm512_mask_loadu_pd(b1, changing, at.b1);
        b2 = _mm512_mask_loadu_pd(b2, changing, at.b2);
        a1 = _mm512_mask_loadu_pd(a1, changing, at.a1);
        a2 = _mm512_mask_loadu_pd(a2, changing, at.a2);
    }

    // The step's input: band 0 on the two lanes of sample, band k + 1 on what band k produced before.
    TVT_ALWAYS_INLINE __m512d inputFrom(const double* sample) const noexcept
    {
        const __m512i lowest = _mm512_set_epi64(13, 12, 11, 10, 9, 8, 1, 0);
        return _mm512_permutex2var_pd(_mm512_castpd128_pd512(_mm_loadu_pd(sample)), lowest, y);
    }

    // The same with band 0 on what the top band of the group below produced at its last step.
    TVT_ALWAYS_INLINE __m512d inputAbove(const WideGroup& below) const noexcept
    {
        const __m512i above = _mm512_set_epi64(13, 12, 11, 10, 9, 8, 7, 6);
        return _mm512_permutex2var_pd(below.y, above, y);
    }

    // bellPack's arithmetic on all eight slots.
    TVT_ALWAYS_INLINE void run(__m512d in) noexcept
    {
        y = _mm512_add_pd(_mm512_mul_pd(b0, in), s1);
        s1 = _mm512_add_pd(_mm512_sub_pd(_mm512_mul_pd(b1, in), _mm512_mul_pd(a1, y)), s2);
        s2 = _mm512_sub_pd(_mm512_mul_pd(b2, in), _mm512_mul_pd(a2, y));
    }

    // maskedBellPack's: the lanes not running keep their states and pass their input on.
    TVT_ALWAYS_INLINE void runMasked(__m512d in, __mmask8 running) noexcept
    {
        const __m512d out = _mm512_add_pd(_mm512_mul_pd(b0, in), s1);
        s1 =
            _mm512_mask_add_pd(s1, running, _mm512_sub_pd(_mm512_mul_pd(b1, in), _mm512_mul_pd(a1, out)), s2);
        s2 = _mm512_mask_sub_pd(s2, running, _mm512_mul_pd(b2, in), _mm512_mul_pd(a2, out));
        y = _mm512_mask_mov_pd(in, running, out);
    }
};

// f(0), f(1), .. f(count - 1), each call spelt out.
template<class F, int... i>
TVT_ALWAYS_INLINE void forEachIndex(F&& f, std::integer_sequence<int, i...>) noexcept
{
    (f(i), ...);
}

template<int count, class F>
TVT_ALWAYS_INLINE void forEachIndex(F&& f) noexcept
{
    forEachIndex(f, std::make_integer_sequence<int, count>{});
}
} // namespace avx512

// count (one or two) neighbouring groups side by side, the upper running step t - 4 at iteration t,
// where the lower runs step t: the upper's lowest band takes what the lower's top band produced at the
// iteration before, so that their bands make one skewed cascade, and the two groups' dependency chains
// overlap. Each band's arithmetic is cascadeGroup's.
template<class Pack4, int count>
void DynamicEq::cascadeSideBySide(double* x, int first, int end, int band,
                                  const GroupChanges<Pack4>* changes) noexcept
{
    static_assert(count == 1 || count == 2);
    using avx512::WideGroup;
    constexpr int lag = 4;
    WideGroup lower = WideGroup::load(bells, 2 * band);
    WideGroup upper = count == 2 ? WideGroup::load(bells, 2 * band + 8) : lower;
    // One group's step, with bit k of due set where band k has a sample.
    const auto step = [&](WideGroup& group, const GroupChanges<Pack4>& groupChanges, int s, __m512d in,
                          int due) TVT_ALWAYS_INLINE_LAMBDA
    {
        group.takeOn(groupChanges, s);
        const int runs = due & groupChanges.bands;
        if (runs == 0xf)
            group.run(in);
        else
            group.runMasked(in, avx512::lanesOfBands(runs));
    };
    const auto output = [x](const WideGroup& top, int s, int due) TVT_ALWAYS_INLINE_LAMBDA
    {
        if ((due & 8) != 0) // from the top band
            _mm_storeu_pd(x + 2 * (s - 3), _mm512_extractf64x2_pd(top.y, 3));
    };
    // Iteration t, where the groups' bands have lowerDue and upperDue; a group with none due waits.
    // The upper group first, so that it reads what the lower produced at the iteration before.
    const auto iteration = [&](int t, int lowerDue, int upperDue) TVT_ALWAYS_INLINE_LAMBDA
    {
        if (count == 2 && upperDue != 0)
        {
            step(upper, changes[count - 1], t - lag, upper.inputAbove(lower), upperDue);
            output(upper, t - lag, upperDue);
        }
        if (lowerDue != 0)
        {
            step(lower, changes[0], t, lower.inputFrom(x + 2 * std::min(t, end - 1)), lowerDue);
            if (count == 1)
                output(lower, t, lowerDue);
        }
    };
    // The iterations at either end, where some bands have nothing due, each spelt out (which takes the
    // position tests out of them) when the steps in the middle have every band due.
    constexpr int endSteps = 3 + lag * (count - 1);
    if (end - first < endSteps)
    {
        for (int t = first; t < end + endSteps; ++t)
            iteration(t, bandsDueAt(t, first, end), bandsDueAt(t - lag, first, end));
    }
    else
    {
        // Bit k set from step k on, and up to step k + 3.
        const auto startingDue = [](int i) { return i < 0 ? 0 : i < 3 ? (2 << i) - 1 : 0xf; };
        const auto endingDue = [](int i) { return i < 0 ? 0xf : i < 3 ? (0xe << i) & 0xf : 0; };
        avx512::forEachIndex<endSteps>([&](int i) TVT_ALWAYS_INLINE_LAMBDA
                                       { iteration(first + i, startingDue(i), startingDue(i - lag)); });
        for (int t = first + endSteps; t < end; ++t)
            iteration(t, 0xf, 0xf);
        avx512::forEachIndex<endSteps>([&](int i) TVT_ALWAYS_INLINE_LAMBDA
                                       { iteration(end + i, endingDue(i), endingDue(i - lag)); });
    }
    lower.store(bells, 2 * band);
    if constexpr (count == 2)
        upper.store(bells, 2 * band + 8);
}
#endif

template void DynamicEq::processSkewed<Double4>(float*, float*, int, const BandSet&,
                                                const DynamicEqInputs&) noexcept;
