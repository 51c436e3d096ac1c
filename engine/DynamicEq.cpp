#include "engine/DynamicEq.h"

#include "engine/CurveFunctions.h"
#include "engine/DoublePack.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
constexpr double activeReductionDb = 0.01; // a lane starts and keeps following above this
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
double processLane(Bell& bell, int lane, double x) noexcept
{
    const double y = bell.b0[lane] * x + bell.s1[lane];
    bell.s1[lane] = bell.b1[lane] * x - bell.a1[lane] * y + bell.s2[lane];
    bell.s2[lane] = bell.b2[lane] * x - bell.a2[lane] * y;
    return y;
}

// Both elements at once; the same arithmetic as processLane.
template<class Bell>
Double2 processPair(Bell& bell, Double2 x) noexcept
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
// neighbours have zero matrix entries and zero targets).
void DynamicEq::solve(double* targets, int bandCount) const noexcept
{
    if (std::all_of(targets, targets + bandCount, [](double t) { return t == 0.0; }))
        return; // nothing to share out: the solution is all zeros as well
    double padded[maxBands + 2 * neighbourReach] = {};
    double* t = padded + neighbourReach;
    std::copy(targets, targets + bandCount, t);
    for (int sweep = 0; sweep < solveSweeps; ++sweep)
        for (int i = 0; i < bandCount; ++i)
        {
            const double* m = interactionMatrix[i];
            const double* n = t + i - neighbourReach;
            // The band just below was updated a moment ago; adding it last keeps the sweep's chain short.
            const double spill =
                (m[0] * n[0] + m[1] * n[1]) + (m[4] * n[4] + m[5] * n[5]) + m[6] * n[6] + m[2] * n[2];
            t[i] = std::max(targets[i] - spill, 0.0);
        }
    std::copy(t, t + bandCount, targets);
}

void DynamicEq::process(float* ch0, float* ch1, int numSamples, const BandSet& bands,
                        const DynamicEqInputs& inputs) noexcept
{
    const bool stereo = ch1 != nullptr;
    for (int i = 0; i < numSamples; ++i)
    {
        updateLane(0, inputs.targetReductionA, inputs.attackCoef, inputs.lanesLinked, bands);
        if (!inputs.lanesLinked)
            updateLane(1, inputs.targetReductionB, inputs.attackCoef, false, bands);
        double x0 = ch0[i];
        double x1 = stereo ? ch1[i] : 0.0;
        runCascade(x0, x1, stereo, bands.bandCount);
        ch0[i] = (float)x0;
        if (stereo)
            ch1[i] = (float)x1;
    }
}

// Two bands at a time, with a one-band tail; only bands whose bell must change leave the packed path.
void DynamicEq::updateLane(int lane, const double* targets, double attackCoef, bool laneBFollows,
                           const BandSet& bands) noexcept
{
    const int pairedEnd = bands.bandCount & ~1;
    updateLaneBands<Double2>(lane, 0, pairedEnd, targets, attackCoef, laneBFollows, bands);
    updateLaneBands<Double1>(lane, pairedEnd, bands.bandCount, targets, attackCoef, laneBFollows, bands);
}

// Attack/release and the second smoothing stage for every band of the lane. A band is finished one at
// a time when its lane starts, needs new coefficients, or has ended its release. With linked lanes,
// lane B follows each pair of bands as soon as lane A has been updated.
template<class Pack>
void DynamicEq::updateLaneBands(int lane, int first, int end, const double* targets, double attackCoef,
                                bool laneBFollows, const BandSet& bands) noexcept
{
    Lane& l = lanes[lane];
    const Pack attack = Pack::broadcast(attackCoef);
    const Pack zero = Pack::broadcast(0.0);
    const Pack activeFloor = Pack::broadcast(activeReductionDb);
    for (int j = first; j < end; j += Pack::width)
    {
        const Pack t = Pack::load(targets + j);
        const Pack previous = Pack::load(l.smoothedReduction + j);
        const Pack r = t + (previous - t) * select(t > previous, attack, Pack::load(bandReleaseCoef + j));
        r.store(l.smoothedReduction + j);

        const auto active = Pack::load(l.active + j) != zero;
        const Pack gain = Pack::load(l.bellGain + j);
        const auto follows = (r > activeFloor) | (active & (abs(gain) > Pack::broadcast(activeGainDb)));
        // A lane that starts follows from a cleared second stage.
        const Pack stored = Pack::load(l.smooth2State + j);
        const Pack s = (r + select(active, stored, zero)) * Pack::load(bands.smooth2Coef + j) - r;
        select(follows, s, stored).store(l.smooth2State + j);

        const auto moved = (abs(s - gain) > Pack::broadcast(coefficientStepDb)) |
                           ((r <= activeFloor) & (abs(gain) > abs(s)));
        const auto changes = (follows & (~active | moved)) | (~follows & active);
        for (int bits = changes.bits(), k = 0; bits != 0; bits >>= 1, ++k)
            if ((bits & 1) != 0)
                finishLaneUpdate(lane, j + k, bands);
        if (laneBFollows)
            followLaneA<Pack>(j, bands);
    }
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

// Lane B mirrors lane A: the same smoothing state, and lane A's bell whenever lane A runs.
template<class Pack>
void DynamicEq::followLaneA(int j, const BandSet& bands) noexcept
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
    for (int bits = changes.bits(), k = 0; bits != 0; bits >>= 1, ++k)
        if ((bits & 1) != 0)
            finishFollowing(j + k, bands);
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
        b.active[band] = 1.0;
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
        l.active[band] = 0.0;
    }
}

// The packed update has already started the lane's second stage from zero.
void DynamicEq::activate(int lane, int band, const BandSet& bands) noexcept
{
    clearBellState(lane, band);
    setBellGain(lane, band, 0.0, bands);
    lanes[lane].active[band] = 1.0;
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

void DynamicEq::runCascade(double& x0, double& x1, bool stereo, int bandCount) noexcept
{
    if (!stereo)
    {
        for (int band = 0; band < bandCount; ++band)
            if (laneActive(0, band))
                x0 = processLane(bells[band], 0, x0);
        return;
    }
    Double2 x = Double2::make(x0, x1);
    for (int band = 0; band < bandCount; ++band)
    {
        const bool activeA = laneActive(0, band);
        const bool activeB = laneActive(1, band);
        if (activeA && activeB)
        {
            x = processPair(bells[band], x);
        }
        else if (activeA)
        {
            x = Double2::make(processLane(bells[band], 0, x.lo()), x.hi());
        }
        else if (activeB)
        {
            x = Double2::make(x.lo(), processLane(bells[band], 1, x.hi()));
        }
    }
    x0 = x.lo();
    x1 = x.hi();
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
