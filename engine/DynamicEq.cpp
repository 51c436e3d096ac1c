#include "engine/DynamicEq.h"

#include "engine/CurveFunctions.h"
#include "engine/DynamicEqKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace
{
using dynamic_eq_kernels::activeGainDb;
using dynamic_eq_kernels::coefficientStepDb;
using dynamic_eq_kernels::forEachBit;
using dynamic_eq_kernels::linkedGainTolerance;
constexpr double ringDownFactor = 0.995; // per sample, once the bell is back at unity
constexpr double ringDownFloor = 1e-7;   // |s1| + |s2| below which the lane stops
constexpr double probeGainDb = -6.0;     // bell gain at which the interaction matrix is measured
constexpr int solveSweeps = 4;
constexpr int matrixRowsPerStep = 16;

// One transposed direct form II step of one slot's bell.
template<class Bells>
TVT_ALWAYS_INLINE double processLane(Bells& bells, int slot, double x) noexcept
{
    const double y = bells.b0[slot] * x + bells.s1[slot];
    bells.s1[slot] = bells.b1[slot] * x - bells.a1[slot] * y + bells.s2[slot];
    bells.s2[slot] = bells.b2[slot] * x - bells.a2[slot] * y;
    return y;
}

// Both lanes of a band at once; the same arithmetic as processLane.
template<class Bells>
TVT_ALWAYS_INLINE Double2 processPair(Bells& bells, int band, Double2 x) noexcept
{
    const int s = 2 * band;
    const Double2 y = Double2::load(bells.b0 + s) * x + Double2::load(bells.s1 + s);
    (Double2::load(bells.b1 + s) * x - Double2::load(bells.a1 + s) * y + Double2::load(bells.s2 + s))
        .store(bells.s1 + s);
    (Double2::load(bells.b2 + s) * x - Double2::load(bells.a2 + s) * y).store(bells.s2 + s);
    return y;
}
} // namespace

void DynamicEq::reset(const BandSet& bands) noexcept
{
    for (auto& lane : lanes)
        lane = {};
    std::fill(std::begin(runningLanes), std::end(runningLanes), 0);
    laneBInStep = false;
    bells = {};
    std::fill(std::begin(bells.b0), std::end(bells.b0), 1.0);
    for (int band = 0; band < bands.bandCount; ++band)
        for (int lane = 0; lane < 2; ++lane)
            setBellGain(lane, band, 0.0, bands);
}

void DynamicEq::computeReleaseCoefficients(const BandSet& bands, double releaseMs) noexcept
{
    for (int band = 0; band < bands.bandCount; ++band)
    {
        const double seconds = std::max(1000.0 / bands.centreHz(band), releaseMs) * 0.001;
        bandReleaseCoef[band] = std::exp(-1.0 / (seconds * bands.sampleRate));
    }
    releaseMsUsed = releaseMs;
}

void DynamicEq::updateReleaseTime(const BandSet& bands, double releaseMs) noexcept
{
    if (std::abs(releaseMs - releaseMsUsed) > 1e-9)
        computeReleaseCoefficients(bands, releaseMs);
}

void DynamicEq::onBandsBuilt(const BandSet& bands, bool exactSolve) noexcept
{
    ready = false;
    matrixRow = -1;
    if (!exactSolve)
        return;
    startMatrix(bands.bandCount);
    while (matrixComputing())
        stepMatrix(bands);
}

void DynamicEq::startMatrix(int bandCount) noexcept
{
    if (ready || bandCount <= 0 || matrixRow >= 0)
        return;
    for (auto& row : interactionMatrix)
        std::fill(std::begin(row), std::end(row), 0.0);
    for (auto& row : pairedMatrix)
        for (auto& entry : row)
            entry[0] = entry[1] = 0.0;
    for (auto& row : laggedMatrix)
        for (auto& entry : row)
            std::fill(std::begin(entry), std::end(entry), 0.0);
    matrixRow = 0;
}

void DynamicEq::stepMatrix(const BandSet& bands) noexcept
{
    if (matrixRow < 0)
        return;
    const int end = std::min(matrixRow + matrixRowsPerStep, bands.bandCount);
    for (; matrixRow < end; ++matrixRow)
        computeRow(bands, matrixRow);
    if (matrixRow >= bands.bandCount)
    {
        matrixRow = -1;
        ready = true;
    }
}

// Entry k: the fraction of band (row + k)'s dB gain that lands on band row's centre.
void DynamicEq::computeRow(const BandSet& bands, int row) noexcept
{
    const double w = twoPi * bands.centreHz(row) / bands.sampleRate;
    const double cosW = std::cos(w);
    const double sinW = std::sin(w);
    for (int k = -neighbourReach; k <= neighbourReach; ++k)
    {
        const int b = row + k;
        double fraction = 0.0;
        if (k == 0)
            fraction = 1.0;
        else if (b >= 0 && b < bands.bandCount)
            fraction = bellMagnitudeDb(bands.bellCosW0[b], bands.bellAlpha[b], cosW, sinW, probeGainDb) /
                       probeGainDb;
        interactionMatrix[row][k + neighbourReach] = fraction;
        pairedMatrix[row][k + neighbourReach][0] = pairedMatrix[row][k + neighbourReach][1] = fraction;
        for (int sweep = 0; sweep < 4; ++sweep)
            laggedMatrix[row + sweep * laggedSweepLag][k + neighbourReach][sweep] = fraction;
    }
}

namespace
{
TVT_ALWAYS_INLINE bool allZero(const double* targets, int bandCount) noexcept
{
    for (int i = 0; i < bandCount; ++i)
        if (targets[i] != 0.0)
            return false;
    return true;
}

// Sweep n + 1 runs this many bands behind sweep n, so that the bands above the one it solves already
// hold sweep n's results, which is all that it reads of sweep n.
constexpr int sweepLag = 4;

// Gauss-Seidel: each band's target less what its neighbours' current targets already contribute, for
// two lanes side by side with the same steps per lane. The targets are padded with zeros so that the
// edge bands need no range checks (their missing neighbours have zero matrix entries and zero targets). The
// three bands below, updated in the same sweep, are carried in registers, and the one just below is taken off
// last, so that the chain from band to band stays short. The sweeps run two at once, the second sweepLag
// bands behind the first: every band still sees exactly the values it sees with one sweep after the other,
// and the two chains overlap.
template<class Pack, class Entry, class Given>
TVT_ALWAYS_INLINE void runSweeps(Entry&& matrixEntry, Given&& given, Pack* t, int bandCount) noexcept
{
    static_assert(solveSweeps % 2 == 0, "the sweeps run in pairs");
    const Pack zero = Pack::broadcast(0.0);
    struct Below
    {
        Pack below3, below2, below1;
    };
    const auto step = [&](Below& b, int i) TVT_ALWAYS_INLINE_LAMBDA
    {
        const auto entry = [&matrixEntry, i](int k) { return matrixEntry(i, k); };
        const Pack others = (entry(0) * b.below3 + entry(1) * b.below2) +
                            (entry(4) * t[i + 1] + entry(5) * t[i + 2]) + entry(6) * t[i + 3];
        const Pack solved = max((given(i) - others) - entry(2) * b.below1, zero);
        t[i] = solved;
        b.below3 = b.below2;
        b.below2 = b.below1;
        b.below1 = solved;
    };
    for (int pair = 0; pair < solveSweeps; pair += 2)
    {
        Below first{zero, zero, zero}, second{zero, zero, zero};
        // At stage s the first sweep solves band s and the second band s - sweepLag, where they exist.
        int s = 0;
        for (; s < std::min(sweepLag, bandCount); ++s)
            step(first, s);
        for (; s < bandCount; ++s)
        {
            step(first, s);
            step(second, s - sweepLag);
        }
        for (s = std::max(bandCount - sweepLag, 0); s < bandCount; ++s)
            step(second, s);
    }
}
} // namespace

int DynamicEq::padForLaggedSolve(const double* targets, int bandCount, double* padded) noexcept
{
    const int stages = bandCount + 3 * laggedSweepLag;
    double* given = padded + laggedBefore;
    std::fill(padded, given, 0.0);
    std::copy(targets, targets + bandCount, given);
    std::fill(given + bandCount, given + stages + neighbourReach, 0.0);
    return stages;
}

// The steps of runSweeps for one lane, its four sweeps in two packs: pack 0 holds sweeps 0 and 1 at
// bands s and s - lag, pack 1 sweeps 2 and 3 at bands s - 2 lag and s - 3 lag. Each pack's results of
// the last stages stay in registers: they are its sweeps' bands below, and the bands above that the
// next sweeps read. A sweep outside the bands has zero entries and targets and gives exact zeros,
// which is what the padding past the edges holds, so that every stage runs the same steps.
void DynamicEq::solve(double* targets, int bandCount) const noexcept
{
    static_assert(solveSweeps == 4, "the sweeps run as two packs of two");
    constexpr int lag = laggedSweepLag;
    static_assert(lag >= neighbourReach + 2, "a sweep reads the one before at least two stages late");
    if (allZero(targets, bandCount))
        return; // nothing to share out: the solution is all zeros as well
    if (width == KernelWidth::four || width == KernelWidth::fourAvx512)
    {
        solveFourWide(targets, bandCount);
        return;
    }
    double padded[laggedPadded];
    const int stages = padForLaggedSolve(targets, bandCount, padded);
    const double* given = padded + laggedBefore;

    // first[d], second[d]: pack 0's and pack 1's results of stage s - 1 - d, back to the stage at which
    // the next sweeps' lowest band above was solved.
    constexpr int kept = lag - 1;
    Double2 first[kept] = {}, second[kept] = {}; // all zeros
    const auto stage = [&](int s) TVT_ALWAYS_INLINE_LAMBDA
    {
        const auto step = [](const double(*m)[4], int half, Double2 givenPair, const Double2* below,
                             Double2 above1, Double2 above2, Double2 above3) TVT_ALWAYS_INLINE_LAMBDA
        {
            const auto entry = [m, half](int k) { return Double2::load(m[k] + half); };
            const Double2 others = (entry(0) * below[2] + entry(1) * below[1]) +
                                   (entry(4) * above1 + entry(5) * above2) + entry(6) * above3;
            return max((givenPair - others) - entry(2) * below[0], Double2::broadcast(0.0));
        };
        // Band b + j of sweep k - 1 was solved at stage s - lag + j: results first[lag - 1 - j] and
        // second[lag - 1 - j].
        const auto late = [](int j) { return lag - 1 - j; };
        const Double2 solvedFirst = step(laggedMatrix[s], 0, Double2::make(given[s], given[s - lag]), first,
                                         Double2::make(given[s + 1], first[late(1)].lo()),
                                         Double2::make(given[s + 2], first[late(2)].lo()),
                                         Double2::make(given[s + 3], first[late(3)].lo()));
        const Double2 solvedSecond =
            step(laggedMatrix[s], 2, Double2::make(given[s - 2 * lag], given[s - 3 * lag]), second,
                 Double2::make(first[late(1)].hi(), second[late(1)].lo()),
                 Double2::make(first[late(2)].hi(), second[late(2)].lo()),
                 Double2::make(first[late(3)].hi(), second[late(3)].lo()));
        for (int d = kept - 1; d > 0; --d)
        {
            first[d] = first[d - 1];
            second[d] = second[d - 1];
        }
        first[0] = solvedFirst;
        second[0] = solvedSecond;
    };
    int s = 0;
    for (; s < 3 * lag; ++s)
        stage(s);
    for (; s < stages; ++s)
    {
        stage(s);
        targets[s - 3 * lag] = second[0].hi();
    }
}

void DynamicEq::solve(double* targetsA, double* targetsB, int bandCount) const noexcept
{
    if (allZero(targetsA, bandCount) || allZero(targetsB, bandCount))
    {
        solve(targetsA, bandCount);
        solve(targetsB, bandCount);
        return;
    }
    if (width == KernelWidth::fourAvx512)
    {
        solveEightWide(targetsA, targetsB, bandCount);
        return;
    }
    if (width == KernelWidth::four)
    {
        solveFourWide(targetsA, targetsB, bandCount);
        return;
    }
    Double2 padded[maxBands + 2 * neighbourReach] = {};
    Double2* t = padded + neighbourReach;
    for (int i = 0; i < bandCount; ++i)
        t[i] = Double2::make(targetsA[i], targetsB[i]);
    Double2 given[maxBands];
    std::copy(t, t + bandCount, given);
    runSweeps([this](int i, int k) { return Double2::load(pairedMatrix[i][k]); },
              [&given](int i) { return given[i]; }, t, bandCount);
    for (int i = 0; i < bandCount; ++i)
    {
        targetsA[i] = t[i].lo();
        targetsB[i] = t[i].hi();
    }
}

void DynamicEq::process(float* ch0, float* ch1, int numSamples, const BandSet& bands,
                        const DynamicEqInputs& inputs) noexcept
{
    if (width == KernelWidth::four || width == KernelWidth::fourAvx512)
    {
        const auto skewed = width == KernelWidth::four ? &DynamicEq::processSkewed<avx::Double4>
                                                       : &DynamicEq::processSkewed<avx512::Double4>;
        for (int done = 0; done < numSamples; done += skewedBlock)
            (this->*skewed)(ch0 + done, ch1 != nullptr ? ch1 + done : nullptr,
                            std::min(skewedBlock, numSamples - done), bands, inputs);
        return;
    }
    for (int i = 0; i < numSamples; ++i)
    {
        const Double2 in = Double2::make(ch0[i], ch1 != nullptr ? ch1[i] : 0.0);
        const Double2 x = width == KernelWidth::scalar
                              ? processSample<true>(in, ch1 != nullptr, bands, inputs)
                              : processSample<false>(in, ch1 != nullptr, bands, inputs);
        ch0[i] = (float)x.lo();
        if (ch1 != nullptr)
            ch1[i] = (float)x.hi();
    }
}

template<bool scalar>
Double2 DynamicEq::processSample(Double2 x, bool stereo, const BandSet& bands,
                                 const DynamicEqInputs& inputs) noexcept
{
    if (!inputs.lanesLinked)
        x = processBands<LaneB::own, scalar>(x, stereo, bands, inputs);
    else if (laneBInStep)
        x = processBands<LaneB::followsInStep, scalar>(x, stereo, bands, inputs);
    else
        x = processBands<LaneB::catchesUp, scalar>(x, stereo, bands, inputs);
    laneBInStep = inputs.lanesLinked;
    return x;
}

template Double2 DynamicEq::processSample<false>(Double2, bool, const BandSet&,
                                                 const DynamicEqInputs&) noexcept;

// The bands above the skewed loop's last full group, the two-wide way; lane B own or in step.
Double2 DynamicEq::processBandsFrom(int firstBand, Double2 x, bool stereo, const BandSet& bands,
                                    const DynamicEqInputs& inputs) noexcept
{
    if (inputs.lanesLinked)
        return processBands<LaneB::followsInStep, false>(x, stereo, bands, inputs, firstBand);
    return processBands<LaneB::own, false>(x, stereo, bands, inputs, firstBand);
}

// Bands are updated two at a time and each pair's bells run as soon as they are up to date, so that
// the cascade's chain from band to band overlaps the independent update work of the bands above. The
// loop exists once per way of updating lane B, so that the choice is not made again for every pair.
// The scalar reference runs the same steps one band and one lane at a time.
template<DynamicEq::LaneB laneB, bool scalar>
TVT_ALWAYS_INLINE Double2 DynamicEq::processBands(Double2 x, bool stereo, const BandSet& bands,
                                                  const DynamicEqInputs& inputs, int firstBand) noexcept
{
    // A local copy, which the out-of-line band updates cannot reach: its values can stay in registers
    // across them instead of being loaded again for every pair.
    const DynamicEqInputs in = inputs;
    const int count = bands.bandCount;
    int band = firstBand;
    if constexpr (scalar)
    {
        for (; band < count; ++band)
        {
            updateBands<Double1, laneB>(band, bands, in);
            x = runBellScalar(band, x, stereo);
        }
        return x;
    }
    for (; band + 2 <= count; band += 2)
    {
        updateBands<Double2, laneB>(band, bands, in);
        x = runBellPair(band, x, stereo);
    }
    for (; band < count; ++band)
    {
        updateBands<Double1, laneB>(band, bands, in);
        x = runBell(band, x, stereo);
    }
    return x;
}

void DynamicEq::finishLaneUpdate(int lane, int band, const BandSet& bands) noexcept
{
    Lane& l = lanes[lane];
    const double r = l.smoothedReduction[band];
    if (r > activeReductionDb || (laneActive(lane, band) && std::abs(l.bellGain[band]) > activeGainDb))
    {
        if (!laneActive(lane, band))
            activate(lane, band, bands);
        const double s = l.smooth2State[band];
        const double gain = l.bellGain[band];
        if (std::abs(s - gain) > coefficientStepDb ||
            (r <= activeReductionDb && std::abs(gain) > std::abs(s)))
            setBellGain(lane, band, s, bands);
    }
    else
    {
        ringDown(lane, band, bands);
    }
}

// Lane B mirrors lane A: the same smoothing state, and lane A's bell whenever lane A runs. This full
// comparison brings lane B in line on the first linked sample; afterwards lane A's updates keep it so.
template<class Pack>
TVT_ALWAYS_INLINE void DynamicEq::followLaneA(int j, const BandSet& bands) noexcept
{
    const Lane& a = lanes[0];
    Lane& b = lanes[1];
    Pack::load(a.smoothedReduction + j).store(b.smoothedReduction + j);
    Pack::load(a.smooth2State + j).store(b.smooth2State + j);
    const Pack zero = Pack::broadcast(0.0);
    const auto activeA = Pack::load(a.active + j) != zero;
    const auto activeB = Pack::load(b.active + j) != zero;
    const auto gainDiffers =
        abs(Pack::load(b.bellGain + j) - Pack::load(a.bellGain + j)) > Pack::broadcast(linkedGainTolerance);
    const auto changes = (activeA & (~activeB | gainDiffers)) | (~activeA & activeB);
    forEachBit(changes.bits(), j, [&](int band) { finishFollowing(band, bands); });
}

void DynamicEq::finishFollowing(int band, const BandSet& bands) noexcept
{
    if (!laneActive(0, band))
    {
        ringDown(1, band, bands);
        return;
    }
    Lane& b = lanes[1];
    if (!laneActive(1, band))
    {
        clearBellState(1, band);
        setLaneActive(1, band, true);
    }
    if (std::abs(b.bellGain[band] - lanes[0].bellGain[band]) > linkedGainTolerance)
    {
        const int a = 2 * band;
        bells.b0[a + 1] = bells.b0[a];
        bells.b1[a + 1] = bells.b1[a];
        bells.b2[a + 1] = bells.b2[a];
        bells.a1[a + 1] = bells.a1[a];
        bells.a2[a + 1] = bells.a2[a];
        b.bellGain[band] = lanes[0].bellGain[band];
    }
}

// The release has ended: back to unity once, then let the state decay before the lane stops.
void DynamicEq::ringDown(int lane, int band, const BandSet& bands) noexcept
{
    Lane& l = lanes[lane];
    if (std::abs(l.bellGain[band]) > 1e-12)
    {
        setBellGain(lane, band, 0.0, bands);
        l.smooth2State[band] = 0.0;
    }
    const int s = 2 * band + lane;
    bells.s1[s] *= ringDownFactor;
    bells.s2[s] *= ringDownFactor;
    if (std::abs(bells.s1[s]) + std::abs(bells.s2[s]) < ringDownFloor)
    {
        clearBellState(lane, band);
        setLaneActive(lane, band, false);
    }
}

// The packed update has already started the lane's second stage from zero.
void DynamicEq::activate(int lane, int band, const BandSet& bands) noexcept
{
    clearBellState(lane, band);
    setBellGain(lane, band, 0.0, bands);
    setLaneActive(lane, band, true);
}

BiquadCoefficients DynamicEq::bellCoefficients(int band, double gainDb, const BandSet& bands) const noexcept
{
    return peakingFromAmplitude(bands.bellCosW0[band], bands.bellAlpha[band], gainToA(gainDb));
}

void DynamicEq::setBellGain(int lane, int band, double gainDb, const BandSet& bands) noexcept
{
    const BiquadCoefficients c = bellCoefficients(band, gainDb, bands);
    const int s = 2 * band + lane;
    bells.b0[s] = c.b0;
    bells.b1[s] = c.b1;
    bells.b2[s] = c.b2;
    bells.a1[s] = c.a1;
    bells.a2[s] = c.a2;
    lanes[lane].bellGain[band] = gainDb;
}

void DynamicEq::clearBellState(int lane, int band) noexcept
{
    bells.s1[2 * band + lane] = 0.0;
    bells.s2[2 * band + lane] = 0.0;
}

void DynamicEq::setLaneActive(int lane, int band, bool active) noexcept
{
    lanes[lane].active[band] = active ? 1.0 : 0.0;
    const auto bit = static_cast<std::uint8_t>(1 << lane);
    runningLanes[band] =
        static_cast<std::uint8_t>(active ? runningLanes[band] | bit : runningLanes[band] & ~bit);
}

// Lane A runs on channel 0, lane B on channel 1; both together as one two-wide step.
TVT_ALWAYS_INLINE Double2 DynamicEq::runBell(int band, Double2 x, bool stereo) noexcept
{
    switch (runningLanes[band] & (stereo ? 3 : 1))
    {
        case 3:
            return processPair(bells, band, x);
        case 1:
            return Double2::make(processLane(bells, 2 * band, x.lo()), x.hi());
        case 2:
            return Double2::make(x.lo(), processLane(bells, 2 * band + 1, x.hi()));
        default:
            return x;
    }
}

TVT_ALWAYS_INLINE Double2 DynamicEq::runBellScalar(int band, Double2 x, bool stereo) noexcept
{
    const int running = runningLanes[band] & (stereo ? 3 : 1);
    const double x0 = (running & 1) != 0 ? processLane(bells, 2 * band, x.lo()) : x.lo();
    const double x1 = (running & 2) != 0 ? processLane(bells, 2 * band + 1, x.hi()) : x.hi();
    return Double2::make(x0, x1);
}

// Bands band and band + 1 in turn. While a stereo signal is being reduced both lanes of both bells
// run, so that case is recognised from the two flag bytes at once and skips the per-bell dispatch.
TVT_ALWAYS_INLINE Double2 DynamicEq::runBellPair(int band, Double2 x, bool stereo) noexcept
{
    constexpr std::uint16_t bothLanesOfBoth = 0x0303; // the same in either byte order
    std::uint16_t flags;
    std::memcpy(&flags, runningLanes + band, sizeof flags);
    if (stereo && flags == bothLanesOfBoth)
        return processPair(bells, band + 1, processPair(bells, band, x));
    return runBell(band + 1, runBell(band, x, stereo), stereo);
}

// From the running flags, which mirror the lanes' active values.
bool DynamicEq::anyBandActive(int bandCount) const noexcept
{
    std::uint8_t any = 0;
    for (int band = 0; band < bandCount; ++band)
        any |= runningLanes[band];
    return any != 0;
}

double DynamicEq::smoothedReductionSum(int bandCount) const noexcept
{
    return interleavedSum(bandCount, [this](int band)
                          { return lanes[0].smoothedReduction[band] + lanes[1].smoothedReduction[band]; });
}
