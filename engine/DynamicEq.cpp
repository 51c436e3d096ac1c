#include "engine/DynamicEq.h"

#include "engine/CurveFunctions.h"
#include "engine/DoublePack.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace
{
constexpr double activeGainDb = 0.02;      // ... or while its bell is deeper than this
constexpr double coefficientStepDb = 0.01; // gain movement that triggers new coefficients
constexpr double ringDownFactor = 0.995;   // per sample, once the bell is back at unity
constexpr double ringDownFloor = 1e-7;     // |s1| + |s2| below which the lane stops
constexpr double linkedGainTolerance = 1e-9;
constexpr double probeGainDb = -6.0; // bell gain at which the interaction matrix is measured
constexpr int solveSweeps = 4;
constexpr int matrixRowsPerStep = 16;

// One transposed direct form II step of element `lane` of a pairwise bell.
template<class Bell>
TVT_ALWAYS_INLINE double processLane(Bell& bell, int lane, double x) noexcept
{
    const double y = bell.b0[lane] * x + bell.s1[lane];
    bell.s1[lane] = bell.b1[lane] * x - bell.a1[lane] * y + bell.s2[lane];
    bell.s2[lane] = bell.b2[lane] * x - bell.a2[lane] * y;
    return y;
}

// Keeps the stepped second stage s where a lane follows its reduction r (else the stored one) and
// returns the bits of the bands that start, stop, or need new coefficients for their gain.
template<class Pack, class Mask>
TVT_ALWAYS_INLINE int storeSecondStage(double* smooth2State, Pack r, Pack s, Pack stored, Pack gain,
                                       Mask active) noexcept
{
    const Pack activeFloor = Pack::broadcast(DynamicEq::activeReductionDb);
    const auto reducing = r > activeFloor;
    const auto gainMoved = abs(s - gain) > Pack::broadcast(coefficientStepDb);
    if ((active & reducing).bits() == (1 << Pack::width) - 1)
    {
        // The usual case while reducing, which the rule below comes down to: every band of the pack
        // follows, and only a gain that has moved needs new coefficients.
        s.store(smooth2State);
        return gainMoved.bits();
    }
    const auto follows = reducing | (active & (abs(gain) > Pack::broadcast(activeGainDb)));
    select(follows, s, stored).store(smooth2State);
    const auto moved = gainMoved | ((r <= activeFloor) & (abs(gain) > abs(s)));
    // Starts (follows, not active) and ends (active, no longer follows) are where the two flags
    // differ; a lane that keeps following changes only when its gain has moved.
    return ((follows ^ active) | (follows & moved)).bits();
}

// Calls f(first + k) for every set bit k of bits.
template<class F>
TVT_ALWAYS_INLINE void forEachBit(int bits, int first, F&& f)
{
    for (int k = 0; bits != 0; bits >>= 1, ++k)
        if ((bits & 1) != 0)
            f(first + k);
}

// Both elements at once; the same arithmetic as processLane.
template<class Bell>
TVT_ALWAYS_INLINE Double2 processPair(Bell& bell, Double2 x) noexcept
{
    const Double2 y = Double2::load(bell.b0) * x + Double2::load(bell.s1);
    (Double2::load(bell.b1) * x - Double2::load(bell.a1) * y + Double2::load(bell.s2)).store(bell.s1);
    (Double2::load(bell.b2) * x - Double2::load(bell.a2) * y).store(bell.s2);
    return y;
}
} // namespace

void DynamicEq::reset(const BandSet& bands) noexcept
{
    for (auto& lane : lanes)
        lane = {};
    std::fill(std::begin(runningLanes), std::end(runningLanes), 0);
    laneBInStep = false;
    for (int band = 0; band < maxBands; ++band)
    {
        bells[band] = {};
        if (band < bands.bandCount)
            for (int lane = 0; lane < 2; ++lane)
                setBellGain(lane, band, 0.0, bands);
    }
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
    }
}

// Gauss-Seidel: each band's target less what its neighbours' current targets already contribute.
// The targets are padded with zeros so that the edge bands need no range checks (their missing
// neighbours have zero matrix entries and zero targets). The three bands below, updated in this very
// sweep, are carried in registers, and the one just below is taken off last, so that the chain from
// band to band stays short.
void DynamicEq::solve(double* targets, int bandCount) const noexcept
{
    if (std::all_of(targets, targets + bandCount, [](double t) { return t == 0.0; }))
        return; // nothing to share out: the solution is all zeros as well
    double padded[maxBands + 2 * neighbourReach] = {};
    double* t = padded + neighbourReach;
    std::copy(targets, targets + bandCount, t);
    for (int sweep = 0; sweep < solveSweeps; ++sweep)
    {
        double below3 = 0.0, below2 = 0.0, below1 = 0.0;
        for (int i = 0; i < bandCount; ++i)
        {
            const double* m = interactionMatrix[i];
            const double others =
                (m[0] * below3 + m[1] * below2) + (m[4] * t[i + 1] + m[5] * t[i + 2]) + m[6] * t[i + 3];
            const double solved = std::max((targets[i] - others) - m[2] * below1, 0.0);
            t[i] = solved;
            below3 = below2;
            below2 = below1;
            below1 = solved;
        }
    }
    std::copy(t, t + bandCount, targets);
}

template<class Pack, DynamicEq::LaneB laneB>
TVT_ALWAYS_INLINE void DynamicEq::updateBands(int band, const BandSet& bands,
                                              const DynamicEqInputs& inputs) noexcept
{
    if constexpr (laneB == LaneB::followsInStep)
    {
        updateLaneBands<Pack, true>(0, band, inputs.targetReductionA, inputs.attackCoef, bands);
        return;
    }
    updateLaneBands<Pack, false>(0, band, inputs.targetReductionA, inputs.attackCoef, bands);
    if constexpr (laneB == LaneB::own)
        updateLaneBands<Pack, false>(1, band, inputs.targetReductionB, inputs.attackCoef, bands);
    else
        followLaneA<Pack>(band, bands);
}

// Attack/release and the second smoothing stage of one lane for the bands of one pack. A band is
// finished on its own when its lane starts, needs new coefficients, or has ended its release.
// With laneBFollows, lane B mirrors lane A's smoothing and follows lane A's bell changes as they
// happen; on its own it only has to ring down after lane A has stopped.
template<class Pack, bool laneBFollows>
TVT_ALWAYS_INLINE void DynamicEq::updateLaneBands(int lane, int j, const double* targets, double attackCoef,
                                                  const BandSet& bands) noexcept
{
    Lane& l = lanes[lane];
    const Pack zero = Pack::broadcast(0.0);
    const Pack t = Pack::load(targets + j);
    const Pack previous = Pack::load(l.smoothedReduction + j);
    const Pack coef = select(t > previous, Pack::broadcast(attackCoef), Pack::load(bandReleaseCoef + j));
    const Pack r = t + (previous - t) * coef;
    r.store(l.smoothedReduction + j);

    const auto active = Pack::load(l.active + j) != zero;
    // A lane that starts follows from a cleared second stage.
    const Pack stored = Pack::load(l.smooth2State + j);
    const Pack s = (r + select(active, stored, zero)) * Pack::load(bands.smooth2Coef + j) - r;
    const int changed =
        storeSecondStage(l.smooth2State + j, r, s, stored, Pack::load(l.bellGain + j), active);
    forEachBit(changed, j, [&](int band) { finishLaneUpdate(lane, band, bands); });

    if constexpr (laneBFollows)
    {
        Lane& b = lanes[1];
        r.store(b.smoothedReduction + j);
        Pack::load(l.smooth2State + j).store(b.smooth2State + j);
        // The flags are 1 or 0, so lane B runs while lane A has stopped exactly where B's is the larger.
        const auto ringsAlone = Pack::load(b.active + j) > Pack::load(l.active + j);
        forEachBit(changed | ringsAlone.bits(), j, [&](int band) { finishFollowing(band, bands); });
    }
}

void DynamicEq::process(float* ch0, float* ch1, int numSamples, const BandSet& bands,
                        const DynamicEqInputs& inputs) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const Double2 x = processSample(Double2::make(ch0[i], ch1 != nullptr ? ch1[i] : 0.0), ch1 != nullptr,
                                        bands, inputs);
        ch0[i] = (float)x.lo();
        if (ch1 != nullptr)
            ch1[i] = (float)x.hi();
    }
}

Double2 DynamicEq::processSample(Double2 x, bool stereo, const BandSet& bands,
                                 const DynamicEqInputs& inputs) noexcept
{
    if (!inputs.lanesLinked)
        x = processBands<LaneB::own>(x, stereo, bands, inputs);
    else if (laneBInStep)
        x = processBands<LaneB::followsInStep>(x, stereo, bands, inputs);
    else
        x = processBands<LaneB::catchesUp>(x, stereo, bands, inputs);
    laneBInStep = inputs.lanesLinked;
    return x;
}

// Bands are updated two at a time and each pair's bells run as soon as they are up to date, so that
// the cascade's chain from band to band overlaps the independent update work of the bands above. The
// loop exists once per way of updating lane B, so that the choice is not made again for every pair.
template<DynamicEq::LaneB laneB>
TVT_ALWAYS_INLINE Double2 DynamicEq::processBands(Double2 x, bool stereo, const BandSet& bands,
                                                  const DynamicEqInputs& inputs) noexcept
{
    // A local copy, which the out-of-line band updates cannot reach: its values can stay in registers
    // across them instead of being loaded again for every pair.
    const DynamicEqInputs in = inputs;
    const int count = bands.bandCount;
    int band = 0;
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
        Bell& bell = bells[band];
        bell.b0[1] = bell.b0[0];
        bell.b1[1] = bell.b1[0];
        bell.b2[1] = bell.b2[0];
        bell.a1[1] = bell.a1[0];
        bell.a2[1] = bell.a2[0];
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
    Bell& bell = bells[band];
    bell.s1[lane] *= ringDownFactor;
    bell.s2[lane] *= ringDownFactor;
    if (std::abs(bell.s1[lane]) + std::abs(bell.s2[lane]) < ringDownFloor)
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

void DynamicEq::setBellGain(int lane, int band, double gainDb, const BandSet& bands) noexcept
{
    const BiquadCoefficients c =
        peakingFromAmplitude(bands.bellCosW0[band], bands.bellAlpha[band], gainToA(gainDb));
    Bell& bell = bells[band];
    bell.b0[lane] = c.b0;
    bell.b1[lane] = c.b1;
    bell.b2[lane] = c.b2;
    bell.a1[lane] = c.a1;
    bell.a2[lane] = c.a2;
    lanes[lane].bellGain[band] = gainDb;
}

void DynamicEq::clearBellState(int lane, int band) noexcept
{
    bells[band].s1[lane] = 0.0;
    bells[band].s2[lane] = 0.0;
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
            return processPair(bells[band], x);
        case 1:
            return Double2::make(processLane(bells[band], 0, x.lo()), x.hi());
        case 2:
            return Double2::make(x.lo(), processLane(bells[band], 1, x.hi()));
        default:
            return x;
    }
}

// Bands band and band + 1 in turn. While a stereo signal is being reduced both lanes of both bells
// run, so that case is recognised from the two flag bytes at once and skips the per-bell dispatch.
TVT_ALWAYS_INLINE Double2 DynamicEq::runBellPair(int band, Double2 x, bool stereo) noexcept
{
    constexpr std::uint16_t bothLanesOfBoth = 0x0303; // the same in either byte order
    std::uint16_t flags;
    std::memcpy(&flags, runningLanes + band, sizeof flags);
    if (stereo && flags == bothLanesOfBoth)
        return processPair(bells[band + 1], processPair(bells[band], x));
    return runBell(band + 1, runBell(band, x, stereo), stereo);
}

bool DynamicEq::anyBandActive(int bandCount) const noexcept
{
    for (int band = 0; band < bandCount; ++band)
        if (bandActive(band))
            return true;
    return false;
}

double DynamicEq::smoothedReductionSum(int bandCount) const noexcept
{
    double sum = 0.0;
    for (int band = 0; band < bandCount; ++band)
        sum += lanes[0].smoothedReduction[band] + lanes[1].smoothedReduction[band];
    return sum;
}
