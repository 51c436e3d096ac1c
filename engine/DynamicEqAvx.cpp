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
    for (; band + 4 <= count; band += 4)
    {
        if (inputs.lanesLinked)
            runSkewedGroup<LaneB::followsInStep>(x, first, numSamples, band, stereo, bands, inputs);
        else
            runSkewedGroup<LaneB::own>(x, first, numSamples, band, stereo, bands, inputs);
    }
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
    constexpr std::uint32_t allLanesOfFour = 0x03030303; // the same in either byte order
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
        flags &= laneFilter;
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
            const auto runningBits = [&](int firstBand)
            {
                int bits = 0;
                for (int k = 0; k < 2; ++k)
                    if ((due >> (firstBand + k) & 1) != 0)
                        bits |= int((flags >> (8 * (firstBand + k))) & 3u) << (2 * k);
                return bits;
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
}
