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

namespace
{
// Lanes whose updates run ahead side by side: four independent chains hide more of each one's latency,
// where the 32 registers of AVX-512 hold them.
constexpr int lanesSideBySide = TVT_DOUBLE4_AVX512 ? 4 : 2;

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

// What a group's update may change while it runs ahead, to be put back when the group cannot go on.
template<class Pack4>
struct DynamicEq::GroupSnapshot
{
    Double4 smoothed[2], smooth2[2], gain[2];
};

namespace
{
// The bands of a four-bit mask, in order, as the bytes 0..3 of a word, and how many there are.
struct BandsOfBits
{
    std::uint32_t bytes[16];
    int count[16];

    constexpr BandsOfBits() noexcept
        : bytes()
        , count()
    {
        for (int bits = 0; bits < 16; ++bits)
            for (int k = 0; k < 4; ++k)
                if (((bits >> k) & 1) != 0)
                    bytes[bits] |= std::uint32_t(k) << (8 * count[bits]++);
    }
};

constexpr BandsOfBits bandsOfBits;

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

// peakingFromAmplitude of four bells; a1 equals b1.
struct FourBells
{
    alignas(32) double b0[4], b1[4], b2[4], a2[4];
};

void fourBellCoefficients(Double4 cosW0, Double4 alpha, Double4 gainDb, const GainStep* table,
                          FourBells& out) noexcept
{
    const Double4 amplitude = gainsToA(gainDb, table);
    const Double4 one = Double4::broadcast(1.0);
    const Double4 d = one / (one + alpha / amplitude);
    ((one + alpha * amplitude) * d).store(out.b0);
    (Double4::broadcast(-2.0) * cosW0 * d).store(out.b1);
    ((one - alpha * amplitude) * d).store(out.b2);
    ((one - alpha / amplitude) * d).store(out.a2);
}
} // namespace

// One lane of a group of four running bands, updated over a sub-block ahead of its bells: the arithmetic
// of updateLaneBands while every band keeps reducing, where the only changes are new bell gains. Those
// are listed here, in sample order, and turned into coefficients after the loop, so that the loop
// itself has no branch that depends on the signal.
template<class Pack4>
struct DynamicEq::LaneAhead
{
    int lane = 0;
    int band = 0;
    const double* targets = nullptr;
    int bands = 0xf;                        // bit k: band band + k exists
    GroupChanges<Pack4>* changes = nullptr; // where the group's new bells go
    bool reducing = false;
    alignas(32) double gains[skewedBlock][4]; // the second stage at each sample
    // Sample x 4 + band offset of each new bell, in order; each step writes four bytes.
    std::uint8_t moves[skewedBlock * 4];
    int moveCount = 0;
};

// The lanes' smoothing chains, independent of each other, run side by side over samples [first, end).
// Their states stay in registers; where a lane had a band stop reducing, nothing is stored.
template<class Pack4, std::size_t count>
TVT_ALWAYS_INLINE void DynamicEq::updateLanesAhead(LaneAhead<Pack4>* runs, int first, int end,
                                                   double attackCoef, const BandSet& bands) noexcept
{
    const Double4 attack = Double4::broadcast(attackCoef);
    const Double4 activeFloor = Double4::broadcast(activeReductionDb);
    const Double4 step = Double4::broadcast(dynamic_eq_kernels::coefficientStepDb);
    // What the loop reads is loaded before it, and the move counts kept in registers: the byte stores of
    // the moves could alias anything in memory, so that the compiler would reload it at every sample.
    Double4 r[count], s[count], gain[count], target[count], release[count], smooth2[count];
    Mask4 reducing[count], inGroup[count];
    int moveCount[count];
    for (std::size_t c = 0; c < count; ++c)
    {
        const Lane& l = lanes[runs[c].lane];
        const int j = runs[c].band;
        r[c] = Double4::load(l.smoothedReduction + j);
        s[c] = Double4::load(l.smooth2State + j);
        gain[c] = Double4::load(l.bellGain + j);
        target[c] = Double4::load(runs[c].targets + j);
        release[c] = Double4::load(bandReleaseCoef + j);
        smooth2[c] = Double4::load(bands.smooth2Coef + j);
        inGroup[c] = Mask4::fromBits(runs[c].bands);
        reducing[c] = Mask4::fromBits(15);
        moveCount[c] = 0;
    }
    for (int i = first; i < end; ++i)
        for (std::size_t c = 0; c < count; ++c)
        {
            r[c] = dynamic_eq_kernels::smoothReduction(target[c], r[c], attack, release[c]);
            reducing[c] = reducing[c] & (r[c] > activeFloor);
            s[c] = dynamic_eq_kernels::secondStage(r[c], s[c], smooth2[c]);
            const Mask4 moved = (abs(s[c] - gain[c]) > step) & inGroup[c];
            gain[c] = select(moved, s[c], gain[c]);
            s[c].store(runs[c].gains[i]);
            const int bits = moved.bits();
            const std::uint32_t entries = bandsOfBits.bytes[bits] + std::uint32_t(4 * i) * 0x01010101u;
            std::memcpy(runs[c].moves + moveCount[c], &entries, sizeof entries);
            moveCount[c] += bandsOfBits.count[bits];
        }
    for (std::size_t c = 0; c < count; ++c)
        runs[c].moveCount = moveCount[c];
    for (std::size_t c = 0; c < count; ++c)
    {
        runs[c].reducing = (reducing[c].bits() & runs[c].bands) == runs[c].bands;
        if (!runs[c].reducing)
            continue;
        Lane& l = lanes[runs[c].lane];
        const int j = runs[c].band;
        r[c].store(l.smoothedReduction + j);
        s[c].store(l.smooth2State + j);
        gain[c].store(l.bellGain + j);
    }
}

// A new bell of a lane updated ahead: its run and its move there.
template<class Pack4>
struct DynamicEq::NewBell
{
    const LaneAhead<Pack4>* run;
    int move;
};

// The coefficients of the runs' new bells, kept aside for the cascade, designed four at a time whichever
// runs they come from. With laneBFollows, lane B takes lane A's new bell unless it already has it, as
// finishFollowing does.
template<class Pack4>
void DynamicEq::takeOnNewBells(const LaneAhead<Pack4>* runs, int count, bool laneBFollows,
                               const BandSet& bands) noexcept
{
    NewBell<Pack4> pending[4];
    int waiting = 0;
    const GainStep* table = gainSteps();
    for (int c = 0; c < count; ++c)
        for (int m = 0; m < runs[c].moveCount; ++m)
        {
            pending[waiting++] = {runs + c, m};
            if (waiting < 4)
                continue;
            takeOnFourBells(pending, waiting, laneBFollows, bands, table);
            waiting = 0;
        }
    if (waiting > 0)
        takeOnFourBells(pending, waiting, laneBFollows, bands, table);
}

// Up to four new bells designed as one pack (unused elements at 0 dB).
template<class Pack4>
void DynamicEq::takeOnFourBells(const NewBell<Pack4>* newBells, int count, bool laneBFollows,
                                const BandSet& bands, const GainStep* gainTable) noexcept
{
    alignas(32) double gain[4] = {}, cosW0[4] = {}, alpha[4] = {};
    for (int n = 0; n < count; ++n)
    {
        const LaneAhead<Pack4>& run = *newBells[n].run;
        const int move = run.moves[newBells[n].move];
        const int k = move & 3;
        gain[n] = run.gains[move >> 2][k];
        cosW0[n] = bands.bellCosW0[run.band + k];
        alpha[n] = bands.bellAlpha[run.band + k];
    }
    FourBells c;
    fourBellCoefficients(Double4::load(cosW0), Double4::load(alpha), Double4::load(gain), gainTable, c);
    Lane& b = lanes[1];
    for (int n = 0; n < count; ++n)
    {
        const LaneAhead<Pack4>& run = *newBells[n].run;
        GroupChanges<Pack4>& changes = *run.changes;
        const int move = run.moves[newBells[n].move];
        const int i = move >> 2;
        const int k = move & 3;
        const int j = run.band + k;
        const BiquadCoefficients bell{c.b0[n], c.b1[n], c.b2[n], c.b1[n], c.a2[n]};
        changes.add(i, 2 * k + run.lane, bell);
        if (!laneBFollows || std::abs(b.bellGain[j] - gain[n]) <= dynamic_eq_kernels::linkedGainTolerance)
            continue;
        changes.add(i, 2 * k + 1, bell);
        b.bellGain[j] = gain[n];
    }
}

// A group whose lanes all kept reducing goes ahead, lane B following lane A's smoothing when it follows;
// otherwise the group is put back as it was. Returns whether it went ahead.
template<class Pack4>
bool DynamicEq::finishGroupAhead(const LaneAhead<Pack4>* runs, int count, bool laneBFollows,
                                 const GroupSnapshot<Pack4>& saved) noexcept
{
    const int band = runs[0].band;
    for (int c = 0; c < count; ++c)
        if (!runs[c].reducing)
        {
            restore<Pack4>(band, saved);
            return false;
        }
    if (laneBFollows)
    {
        Double4::load(lanes[0].smoothedReduction + band).store(lanes[1].smoothedReduction + band);
        Double4::load(lanes[0].smooth2State + band).store(lanes[1].smooth2State + band);
    }
    return true;
}

// The updates of the groups that go ahead, their lanes' smoothing chains side by side: with lane B
// own, both lanes of each group; with lane B following, lane A alone.
template<class Pack4, DynamicEq::LaneB laneB>
void DynamicEq::updateGroupsAhead(int first, int end, int band, int groups, bool* ahead,
                                  GroupChanges<Pack4>* changes, const GroupSnapshot<Pack4>* saved,
                                  const BandSet& bands, const DynamicEqInputs& inputs) noexcept
{
    static_assert(laneB != LaneB::catchesUp);
    constexpr bool laneBFollows = laneB == LaneB::followsInStep;
    constexpr int lanesPerGroup = laneBFollows ? 1 : 2;
    LaneAhead<Pack4> runs[std::size_t{lanesPerGroup * reducingBatch}];
    int waiting[reducingBatch];
    int count = 0;
    for (int g = 0; g < groups; ++g)
    {
        if (!ahead[g])
            continue;
        for (int lane = 0; lane < lanesPerGroup; ++lane)
        {
            LaneAhead<Pack4>& run = runs[lanesPerGroup * count + lane];
            run.lane = lane;
            run.band = band + 4 * g;
            run.targets = lane == 0 ? inputs.targetReductionA : inputs.targetReductionB;
            run.bands = changes[g].bands;
            run.changes = changes + g;
        }
        waiting[count++] = g;
    }
    const int runCount = lanesPerGroup * count;
    for (int r = 0; r < runCount; r += lanesSideBySide)
    {
        const int n = std::min(lanesSideBySide, runCount - r);
        if (n == 1)
            updateLanesAhead<Pack4, 1>(runs + r, first, end, inputs.attackCoef, bands);
        else if (n == 2)
            updateLanesAhead<Pack4, 2>(runs + r, first, end, inputs.attackCoef, bands);
        else if constexpr (lanesSideBySide == 4)
        {
            if (n == 3)
                updateLanesAhead<Pack4, 3>(runs + r, first, end, inputs.attackCoef, bands);
            else
                updateLanesAhead<Pack4, 4>(runs + r, first, end, inputs.attackCoef, bands);
        }
    }
    // The runs of the groups that go ahead, moved down over those of the groups that do not.
    int aheadRuns = 0;
    for (int w = 0; w < count; ++w)
    {
        const int g = waiting[w];
        ahead[g] = finishGroupAhead<Pack4>(runs + lanesPerGroup * w, lanesPerGroup, laneBFollows, saved[g]);
        if (!ahead[g])
            continue;
        for (int lane = 0; lane < lanesPerGroup; ++lane)
            if (aheadRuns != lanesPerGroup * w + lane)
                runs[aheadRuns++] = runs[lanesPerGroup * w + lane];
            else
                ++aheadRuns;
    }
    takeOnNewBells<Pack4>(runs, aheadRuns, laneBFollows, bands);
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
    GroupSnapshot<Pack4> saved[reducingBatch];
    bool ahead[reducingBatch] = {};
    for (int g = 0; g < groups; ++g)
    {
        const int j = band + 4 * g;
        changes[g].bands = (1 << std::min(4, bands.bandCount - j)) - 1;
        std::uint32_t flags;
        std::memcpy(&flags, runningLanes + j, sizeof flags);
        const std::uint32_t own = dueBandBytes.bytes[changes[g].bands];
        ahead[g] = stereo && (flags & own) == (allLanesOfFour & own);
        for (int lane = 0; lane < 2; ++lane)
        {
            saved[g].smoothed[lane] = Double4::load(lanes[lane].smoothedReduction + j);
            saved[g].smooth2[lane] = Double4::load(lanes[lane].smooth2State + j);
            saved[g].gain[lane] = Double4::load(lanes[lane].bellGain + j);
        }
    }
    updateGroupsAhead<Pack4, laneB>(first, end, band, groups, ahead, changes, saved, bands, inputs);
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
            runSkewedGroup<Pack4, laneB>(x, first, end, j, stereo, bands, inputs), ++g;
        else
            return j;
    }
    return band + 4 * groups;
}

template<class Pack4>
void DynamicEq::restore(int band, const GroupSnapshot<Pack4>& saved) noexcept
{
    for (int lane = 0; lane < 2; ++lane)
    {
        saved.smoothed[lane].store(lanes[lane].smoothedReduction + band);
        saved.smooth2[lane].store(lanes[lane].smooth2State + band);
        saved.gain[lane].store(lanes[lane].bellGain + band);
    }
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
    const auto dueAt = [first, end](int s)
    {
        int due = 0;
        for (int k = 0; k < 4; ++k)
            due |= (s - k >= first && s - k < end ? 1 : 0) << k;
        return due;
    };

    // Every band due from step first + 3 to the last sample's.
    const bool whole = changes.bands == 0xf;
    if (!whole || end - first < 3)
    {
        for (int s = first; s < end + 3; ++s)
            maskedStep(s, dueAt(s));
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
    const auto dueAt = [first, end](int s)
    {
        int due = 0;
        for (int k = 0; k < 4; ++k)
            due |= (s - k >= first && s - k < end ? 1 : 0) << k;
        return due;
    };
    // The iterations at either end, where some bands have nothing due, each spelt out (which takes the
    // position tests out of them) when the steps in the middle have every band due.
    constexpr int endSteps = 3 + lag * (count - 1);
    if (end - first < endSteps)
    {
        for (int t = first; t < end + endSteps; ++t)
            iteration(t, dueAt(t), dueAt(t - lag));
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
