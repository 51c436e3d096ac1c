// The bell cascade four bands per AVX step. Within a group of four neighbouring bands, band j + k runs
// k samples behind band j, so that at every step each band takes the output that the band below it
// produced at the step before: the four bands' updates form one four-wide pack, their bells two (each
// holding two bands' lanes A and B). Every band still runs each of its samples through exactly the same
// operations as in the band-by-band order, so the bits are the same.
//
// Compiled with AVX. Only Double4 code is instantiated here; the bands above the last group of four and
// the first linked sample after unlinked ones run through the two-wide code of DynamicEq.cpp, so
// nothing shared with the other widths is built for AVX.
#include "engine/DoublePack4.h"
#include "engine/DynamicEqKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Running lanes of two bands (bit 0 band j lane A, bit 1 lane B, bit 2 band j + 1 lane A, ...) as a
// mask over the four slots of a bell pack.
struct LaneMasks
{
    alignas(32) double mask[16][4];

    LaneMasks() noexcept
    {
        for (int bits = 0; bits < 16; ++bits)
            for (int k = 0; k < 4; ++k)
            {
                const std::uint64_t word = ((bits >> k) & 1) != 0 ? ~std::uint64_t{0} : 0;
                std::memcpy(&mask[bits][k], &word, sizeof word);
            }
    }
};

const LaneMasks laneMasks;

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
    const Mask4 runs{_mm256_load_pd(laneMasks.mask[runningBits])};
    const Double4 s1 = Double4::load(bells.s1 + slot);
    const Double4 s2 = Double4::load(bells.s2 + slot);
    const Double4 y = Double4::load(bells.b0 + slot) * x + s1;
    select(runs, Double4::load(bells.b1 + slot) * x - Double4::load(bells.a1 + slot) * y + s2, s1)
        .store(bells.s1 + slot);
    select(runs, Double4::load(bells.b2 + slot) * x - Double4::load(bells.a2 + slot) * y, s2)
        .store(bells.s2 + slot);
    return select(runs, y, x);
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

void DynamicEq::processSkewed(float* ch0, float* ch1, int numSamples, const BandSet& bands,
                              const DynamicEqInputs& inputs) noexcept
{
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
        band =
            inputs.lanesLinked
                ? runGroups<LaneB::followsInStep>(x, first, numSamples, band, groups, stereo, bands, inputs)
                : runGroups<LaneB::own>(x, first, numSamples, band, groups, stereo, bands, inputs);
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
template<DynamicEq::LaneB laneB>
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
            updateBands<Double4, laneB>(band, bands, inputs, Mask4{_mm256_load_pd(laneMasks.mask[due])});

        std::uint32_t flags;
        std::memcpy(&flags, runningLanes + band, sizeof flags);
        skewedBellStep(bells, x, s, end, slot, due, flags & laneFilter, carry);
    }
}

// The new coefficients of a group's slots, by sample, and for every step of the skewed cascade the slots
// that take theirs on at it.
struct DynamicEq::GroupChanges
{
    static constexpr int groupSlots = 8;
    // Plain values, left unset until a change is made: only the entries marked in slotsAtStep are read.
    struct Coefficients
    {
        double b0, b1, b2, a1, a2;
    };
    Coefficients coefficients[skewedBlock][groupSlots];
    std::uint8_t slotsAtStep[skewedBlock + 3] = {};
    int bands = 0xf; // bit k: band k of the group exists

    void add(int sample, int slot, const BiquadCoefficients& c) noexcept
    {
        coefficients[sample][slot] = {c.b0, c.b1, c.b2, c.a1, c.a2};
        slotsAtStep[sample + slot / 2] |= static_cast<std::uint8_t>(1 << slot);
    }
};

// Sample i of a lane's smoothing for four running bands, the arithmetic of updateLaneBands, with the new
// bells of the bands whose gain moved kept aside; returns their bits, or -1 when a band no longer reduces.
TVT_ALWAYS_INLINE int DynamicEq::updateReducingLane(int lane, int i, int band, const double* targets,
                                                    double attackCoef, const BandSet& bands,
                                                    GroupChanges& changes) noexcept
{
    Lane& l = lanes[lane];
    const Double4 r = dynamic_eq_kernels::smoothReduction(
        Double4::load(targets + band), Double4::load(l.smoothedReduction + band),
        Double4::broadcast(attackCoef), Double4::load(bandReleaseCoef + band));
    r.store(l.smoothedReduction + band);
    const int inGroup = changes.bands;
    if (((r > Double4::broadcast(activeReductionDb)).bits() & inGroup) != inGroup)
        return -1;
    const Double4 s = dynamic_eq_kernels::secondStage(r, Double4::load(l.smooth2State + band),
                                                      Double4::load(bands.smooth2Coef + band));
    s.store(l.smooth2State + band);
    const Double4 gain = Double4::load(l.bellGain + band);
    const int moved =
        (abs(s - gain) > Double4::broadcast(dynamic_eq_kernels::coefficientStepDb)).bits() & inGroup;
    dynamic_eq_kernels::forEachBit(moved, band,
                                   [&](int j)
                                   {
                                       const double newGain = l.smooth2State[j];
                                       changes.add(i, 2 * (j - band) + lane,
                                                   bellCoefficients(j, newGain, bands));
                                       l.bellGain[j] = newGain;
                                   });
    return moved;
}

// Sample i's update of the group, as updateBands would make it while all lanes run and reduce: the only
// changes are new bell gains. False when a band stops reducing.
template<DynamicEq::LaneB laneB>
TVT_ALWAYS_INLINE bool DynamicEq::updateReducingSample(int i, int band, const BandSet& bands,
                                                       const DynamicEqInputs& inputs,
                                                       GroupChanges& changes) noexcept
{
    static_assert(laneB != LaneB::catchesUp);
    const int movedA =
        updateReducingLane(0, i, band, inputs.targetReductionA, inputs.attackCoef, bands, changes);
    if (movedA < 0)
        return false;
    if constexpr (laneB == LaneB::own)
    {
        if (updateReducingLane(1, i, band, inputs.targetReductionB, inputs.attackCoef, bands, changes) < 0)
            return false;
    }
    else
    {
        Lane& a = lanes[0];
        Lane& b = lanes[1];
        Double4::load(a.smoothedReduction + band).store(b.smoothedReduction + band);
        Double4::load(a.smooth2State + band).store(b.smooth2State + band);
        // finishFollowing: lane B takes lane A's new bell unless it already has it.
        dynamic_eq_kernels::forEachBit(
            movedA, band,
            [&](int j)
            {
                if (std::abs(b.bellGain[j] - a.bellGain[j]) <= dynamic_eq_kernels::linkedGainTolerance)
                    return;
                const int k = 2 * (j - band);
                changes.coefficients[i][k + 1] = changes.coefficients[i][k];
                changes.slotsAtStep[i + k / 2] |= static_cast<std::uint8_t>(2 << k);
                b.bellGain[j] = a.bellGain[j];
            });
    }
    return true;
}

// What a group's update may change while it runs ahead, to be put back when the group cannot go on.
struct DynamicEq::GroupSnapshot
{
    Double4 smoothed[2], smooth2[2], gain[2];
};

// Groups band / 4 .. band / 4 + groups - 1 in turn. Those whose lanes all run update ahead together, so
// that their smoothing chains, independent of each other, overlap. The last group may reach past the
// last band; it runs only ahead, and otherwise is left to the caller: returns the first band not run.
template<DynamicEq::LaneB laneB>
int DynamicEq::runGroups(double* x, int first, int end, int band, int groups, bool stereo,
                         const BandSet& bands, const DynamicEqInputs& inputs) noexcept
{
    constexpr std::uint32_t allLanesOfFour = 0x03030303;
    GroupChanges changes[reducingBatch];
    GroupSnapshot saved[reducingBatch];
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
    for (int i = first; i < end; ++i)
        for (int g = 0; g < groups; ++g)
            if (ahead[g] && !updateReducingSample<laneB>(i, band + 4 * g, bands, inputs, changes[g]))
            {
                restore(band + 4 * g, saved[g]);
                ahead[g] = false;
            }
    for (int g = 0; g < groups; ++g)
    {
        const int j = band + 4 * g;
        if (ahead[g])
            cascadeGroup(x, first, end, j, changes[g]);
        else if (changes[g].bands == 0xf)
            runSkewedGroup<laneB>(x, first, end, j, stereo, bands, inputs);
        else
            return j;
    }
    return band + 4 * groups;
}

void DynamicEq::restore(int band, const GroupSnapshot& saved) noexcept
{
    for (int lane = 0; lane < 2; ++lane)
    {
        saved.smoothed[lane].store(lanes[lane].smoothedReduction + band);
        saved.smooth2[lane].store(lanes[lane].smooth2State + band);
        saved.gain[lane].store(lanes[lane].bellGain + band);
    }
}

// The group's skewed cascade with every lane running; each band takes its new coefficients on at the
// step at which its update made them. Coefficients and states stay in registers between the changes:
// the arithmetic is bellPack's, and maskedBellPack's on the steps at either end where some bands have
// nothing due.
void DynamicEq::cascadeGroup(double* x, int first, int end, int band, const GroupChanges& changes) noexcept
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

    // Both lanes of each due band: the lane bits of maskedBellPack.
    static constexpr int dueLanes[4] = {0, 3, 12, 15};
    const auto run = [](Pack& p, Double4 in, int due) noexcept
    {
        const Double4 y = p.b0 * in + p.s1;
        const Double4 s1 = p.b1 * in - p.a1 * y + p.s2;
        const Double4 s2 = p.b2 * in - p.a2 * y;
        if (due == 3)
        {
            p.s1 = s1;
            p.s2 = s2;
            return y;
        }
        const Mask4 runs{_mm256_load_pd(laneMasks.mask[dueLanes[due]])};
        p.s1 = select(runs, s1, p.s1);
        p.s2 = select(runs, s2, p.s2);
        return select(runs, y, in);
    };

    __m128d carry[4] = {};
    int due = 0;
    for (int s = first; s < end + 3; ++s)
    {
        due = ((due << 1) | (s < end ? 1 : 0)) & 0xf;
        if (changes.slotsAtStep[s] != 0)
        {
            dynamic_eq_kernels::forEachBit(changes.slotsAtStep[s], 0,
                                           [&](int k)
                                           {
                                               const GroupChanges::Coefficients& c =
                                                   changes.coefficients[s - k / 2][k];
                                               bells.b0[slot + k] = c.b0;
                                               bells.b1[slot + k] = c.b1;
                                               bells.b2[slot + k] = c.b2;
                                               bells.a1[slot + k] = c.a1;
                                               bells.a2[slot + k] = c.a2;
                                           });
            if ((changes.slotsAtStep[s] & 0x0f) != 0)
                loadCoefficients(low, slot);
            if ((changes.slotsAtStep[s] & 0xf0) != 0)
                loadCoefficients(high, slot + 4);
        }
        const int runs = due & changes.bands;
        const Double4 lowOut = run(low, join(_mm_loadu_pd(x + 2 * std::min(s, end - 1)), carry[1]), runs & 3);
        const Double4 highOut = run(high, join(carry[2], carry[3]), runs >> 2);
        carry[1] = _mm256_castpd256_pd128(lowOut.v);
        carry[2] = _mm256_extractf128_pd(lowOut.v, 1);
        carry[3] = _mm256_castpd256_pd128(highOut.v);
        if ((due & 8) != 0) // the group's output, from its last band
            _mm_storeu_pd(x + 2 * (s - 3), _mm256_extractf128_pd(highOut.v, 1));
    }
    low.s1.store(bells.s1 + slot);
    low.s2.store(bells.s2 + slot);
    high.s1.store(bells.s1 + slot + 4);
    high.s2.store(bells.s2 + slot + 4);
}
