/*
 * Measures the weighted power of the signal before and after processing and raises the output by
 * what was lost, between 0 and 24 dB. For each block measureInput comes first, then measureOutput
 * or measureUnchangedOutput; computeGains ends the frame by consuming the gathered sums and
 * setting target gains, and apply moves the applied gains towards them. The make-up is kept in dB
 * per lane, with a hold that withdraws it in silence and a frozen amount that fades out after a
 * toggle. prepare must supply the sample rate before any of this, since all the time constants
 * depend on it.
 */
#include "engine/AutoGain.h"

#include "engine/CurveFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace
{
// The two stages of the BS.1770 K-weighting curve.
constexpr double shelfFrequency = 1681.974450955532;
constexpr double shelfGainDb = 3.999843853973347;
constexpr double shelfQ = 0.7071752369554193;
constexpr double highPassFrequency = 38.13547087613982;
constexpr double highPassQ = 0.5003270373253953;

constexpr double maxMakeUpDb = 24.0;
// As a mean square this is -70 dB; the peak limit below it equals -120 dB. The floor keeps the
// logarithm in lossDb finite when a power is zero.
constexpr double silentPower = 1e-7;
constexpr double silentPeak = 1e-6;
constexpr double powerFloor = 1e-12;

BiquadCoefficients designHighShelf(double frequency, double gainDb, double q, double sampleRate)
{
    // The 40 makes this the square root of the shelf's linear gain: about 1.26 for 4 dB, so high
    // frequencies gain 1.26 squared, about 1.58, while 0 Hz stays at 1.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w = twoPi * frequency / sampleRate;
    const double cosW = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * q);
    const double twoSqrtAAlpha = 2.0 * std::sqrt(a) * alpha;
    const double a0 = (a + 1.0) - (a - 1.0) * cosW + twoSqrtAAlpha;

    // Everything is divided by a0, so the filter can take that coefficient as 1.
    BiquadCoefficients c;
    c.b0 = a * ((a + 1.0) + (a - 1.0) * cosW + twoSqrtAAlpha) / a0;
    c.b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW) / a0;
    c.b2 = a * ((a + 1.0) + (a - 1.0) * cosW - twoSqrtAAlpha) / a0;
    c.a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cosW) / a0;
    c.a2 = ((a + 1.0) - (a - 1.0) * cosW - twoSqrtAAlpha) / a0;
    return c;
}

// One-pole factor for a time constant in seconds; a vanishing time constant jumps at once.
double smoothingFactor(double numSamples, double sampleRate, double seconds, RememberedExp& exp)
{
    return seconds <= 1e-9 ? 0.0 : exp(-numSamples / (sampleRate * seconds));
}

// An input power of 0.01 against an output of 0.0025 gives about 6 dB. An output louder than the
// input gives 0, so the make-up only ever raises the level.
double lossDb(double inputPower, double outputPower)
{
    return std::clamp(10.0 * std::log10((inputPower + powerFloor) / (outputPower + powerFloor)), 0.0,
                      maxMakeUpDb);
}

double dbToGain(double db)
{
    return std::pow(10.0, db / 20.0);
}

bool isUnity(double gain)
{
    return std::abs(gain - 1.0) <= 1e-6;
}

// Compares bits, not values: identical NaNs match, while 0.0 and -0.0 differ. Only identical bits
// let one lane's result stand in for another's.
template<class T>
bool sameBits(const T& a, const T& b) noexcept
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}
} // namespace

// Replaces the sample rate and filter coefficients only; filter states, powers and gains carry on
// until one of the resets clears them.
void AutoGain::prepare(double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    for (KWeightingFilter* filter : {&inputFilterA, &inputFilterB, &outputFilterA, &outputFilterB})
    {
        filter->shelf = designHighShelf(shelfFrequency, shelfGainDb, shelfQ, sampleRate);
        filter->highPass = highPassDesign(sampleRate, highPassFrequency, highPassQ);
    }
}

void AutoGain::Accumulator::add(KWeightingFilter& filter, const float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        // Energy is taken after the weighting filter, but the peak from the raw sample, so silence
        // is judged on the signal itself.
        const double y = filter.process(samples[i]);
        energy += y * y;
        peak = std::max(peak, static_cast<double>(std::abs(samples[i])));
    }
}

// Ends a frame: returns its figures and empties the accumulator. numSamples must be the number
// added since the last call, as it is the divisor: an energy of 4.8 over 480 samples gives 0.01.
AutoGain::Measurement AutoGain::Accumulator::take(KWeightingFilter& filter, int numSamples) noexcept
{
    Measurement m;
    m.peak = peak;
    if (!std::isfinite(energy))
        filter.clear(); // a non-finite sample would poison the filter for good: skip this frame
    else if (numSamples > 0)
        m.meanSquare = energy / numSamples;
    *this = {};
    return m;
}

// Both lanes' filters two-wide: per lane the same arithmetic as KWeightingFilter::process and add.
void AutoGain::addLanePair(Accumulator& gatheredA, KWeightingFilter& filterA, const float* samplesA,
                           Accumulator& gatheredB, KWeightingFilter& filterB, const float* samplesB,
                           int numSamples) noexcept
{
    // The pairs are loaded from both filters here and written back after the loop; without
    // storeStates the next block would start from old filter states.
    SectionPair shelf(filterA.shelf, filterA.shelfState, filterB.shelf, filterB.shelfState);
    SectionPair highPass(filterA.highPass, filterA.highPassState, filterB.highPass, filterB.highPassState);
    Double2 energy = Double2::make(gatheredA.energy, gatheredB.energy);
    Double2 peak = Double2::make(gatheredA.peak, gatheredB.peak);
    for (int i = 0; i < numSamples; ++i)
    {
        const Double2 x = Double2::make(samplesA[i], samplesB[i]);
        const Double2 y = highPass.process(shelf.process(x));
        energy = energy + y * y;
        peak = max(peak, abs(x));
    }
    shelf.storeStates(filterA.shelfState, filterB.shelfState);
    highPass.storeStates(filterA.highPassState, filterB.highPassState);
    gatheredA.energy = energy.lo();
    gatheredB.energy = energy.hi();
    gatheredA.peak = peak.lo();
    gatheredB.peak = peak.hi();
}

// With equal filter states and equal sums, the same samples must lead both sides to the same
// result. Lane B counts only in stereo.
bool AutoGain::outputInStepWithInput(bool stereo) const noexcept
{
    const auto inStep = [](const KWeightingFilter& in, const Accumulator& gatheredIn,
                           const KWeightingFilter& out, const Accumulator& gatheredOut)
    {
        return sameBits(in.shelfState, out.shelfState) && sameBits(in.highPassState, out.highPassState) &&
               sameBits(gatheredIn.energy, gatheredOut.energy) && sameBits(gatheredIn.peak, gatheredOut.peak);
    };
    return inStep(inputFilterA, gatheredInA, outputFilterA, gatheredOutA) &&
           (!stereo || inStep(inputFilterB, gatheredInB, outputFilterB, gatheredOutB));
}

void AutoGain::measureInput(const float* ch0, const float* ch1, int numSamples, bool stereo) noexcept
{
    // Must be compared before the input filters advance over this block, as afterwards they are
    // ahead of the output's.
    outputWasInStep = outputInStepWithInput(stereo);
    if (stereo)
        addLanePair(gatheredInA, inputFilterA, ch0, gatheredInB, inputFilterB, ch1, numSamples);
    else
        gatheredInA.add(inputFilterA, ch0, numSamples);
}

void AutoGain::measureOutput(const float* ch0, const float* ch1, int numSamples, bool stereo) noexcept
{
    if (stereo)
        addLanePair(gatheredOutA, outputFilterA, ch0, gatheredOutB, outputFilterB, ch1, numSamples);
    else
        gatheredOutA.add(outputFilterA, ch0, numSamples);
}

// For a block whose output equals its input. If both sides were in step before the block, the
// input's new states and sums are copied, which saves a second filter run; otherwise the output is
// measured as usual. It relies on measureInput having just run on the same block with the same
// stereo flag.
void AutoGain::measureUnchangedOutput(const float* ch0, const float* ch1, int numSamples,
                                      bool stereo) noexcept
{
    if (!outputWasInStep)
    {
        measureOutput(ch0, ch1, numSamples, stereo);
        return;
    }
    outputFilterA.shelfState = inputFilterA.shelfState;
    outputFilterA.highPassState = inputFilterA.highPassState;
    gatheredOutA = gatheredInA;
    if (!stereo)
        return;
    outputFilterB.shelfState = inputFilterB.shelfState;
    outputFilterB.highPassState = inputFilterB.highPassState;
    gatheredOutB = gatheredInB;
}

void AutoGain::takeMeasurements(bool stereo, int numSamples) noexcept
{
    inA = gatheredInA.take(inputFilterA, numSamples);
    outA = gatheredOutA.take(outputFilterA, numSamples);
    // In mono, lane B reports an empty measurement and its accumulators are left alone.
    inB = stereo ? gatheredInB.take(inputFilterB, numSamples) : Measurement{};
    outB = stereo ? gatheredOutB.take(outputFilterB, numSamples) : Measurement{};
}

bool AutoGain::stateIsFinite() const noexcept
{
    for (double x :
         {agInPowA, agInPowB, agOutPowA, agOutPowB, agValueA, agValueB, agFrozenA, agFrozenB, agBlend})
        if (!std::isfinite(x))
            return false;
    return true;
}

// Fades the frozen amount with a time constant of 25 ms. From 1 it drops below 0.001 after about
// 6.9 time constants, some 173 ms, and is then set to exactly 0.
void AutoGain::decayBlend(double numSamples) noexcept
{
    if (agBlend < 0.001) // a blend this small ends whatever the decay
    {
        agBlend = 0.0;
        return;
    }
    agBlend *= blendDecay(-numSamples / (0.025 * sampleRate));
    if (agBlend < 0.001)
        agBlend = 0.0;
}

// While the input is silent the holds climb to the make-up values, withdrawing the make-up within
// about 10 ms; when signal returns they decay and the make-up comes back at its previous amount.
void AutoGain::updateSilenceHolds(bool stereo, double numSamples) noexcept
{
    const double b = 1.0 - holdDecay(-numSamples / (0.01 * sampleRate));
    const double peak = stereo ? std::max(inA.peak, inB.peak) : inA.peak;
    const bool silent = peak <= silentPeak;

    auto update = [&](double& hold, double value)
    {
        if (silent)
            hold += (value - hold) * b;
        else
        {
            hold *= 1.0 - b;
            if (std::abs(hold) < 1e-4)
                hold = 0.0;
        }
        // Keeps the hold between 0 and the make-up, so it can cancel the make-up but never turn it
        // into a cut: with 6 dB of make-up, a full hold of 6 leaves 0 dB.
        hold = hold < 0.0 ? 0.0 : std::min(hold, std::max(value, 0.0));
    };
    update(agHoldA, agValueA);
    update(agHoldB, agValueB);
}

// The input and output powers move together and only while the lane's input is above the silence
// limit, so their ratio survives a pause. The time constant is 0.3 s times the speed, with the
// speed taken as at least 0.1, which makes 30 ms the shortest.
void AutoGain::smoothPowers(const EngineSettings& settings, bool stereo, double numSamples) noexcept
{
    const double h = powerDecay(-numSamples / (std::max(settings.autoGainSpeed, 0.1) * 0.3 * sampleRate));
    if (inA.meanSquare > silentPower)
    {
        agInPowA = inA.meanSquare + (agInPowA - inA.meanSquare) * h;
        agOutPowA = outA.meanSquare + (agOutPowA - outA.meanSquare) * h;
    }
    if (stereo && inB.meanSquare > silentPower)
    {
        agInPowB = inB.meanSquare + (agInPowB - inB.meanSquare) * h;
        agOutPowB = outB.meanSquare + (agOutPowB - outB.meanSquare) * h;
    }
}

void AutoGain::followMakeUp(const EngineSettings& settings, bool stereo, double numSamples) noexcept
{
    // In stereo the louder lane decides, so one silent lane does not freeze the other.
    const double loudest = stereo ? std::max(inA.meanSquare, inB.meanSquare) : inA.meanSquare;
    if (loudest <= silentPower)
    {
        // Silent input: the make-up is frozen at its values.
        silentSampleCount += numSamples;
        return;
    }
    silentSampleCount = 0.0;

    // The shared loss comes from the summed powers, so the louder lane weighs more than it would
    // in an average of two dB values.
    const double shared = lossDb(agInPowA + agInPowB, agOutPowA + agOutPowB);
    double targetA = shared, targetB = shared;
    if (stereo && settings.linkAmount < 0.999)
    {
        const double link = settings.linkAmount;
        // At a link of 0.5, a lane loss of 2 dB and a shared loss of 4 dB give a target of 3 dB.
        // From 0.999 upwards both lanes simply use the shared loss.
        targetA = (1.0 - link) * lossDb(agInPowA, agOutPowA) + link * shared;
        targetB = (1.0 - link) * lossDb(agInPowB, agOutPowB) + link * shared;
    }

    auto follow = [&](double& value, double target)
    {
        const bool rising = target > value;
        // Rising and falling have separate times, and each direction its own remembered
        // exponential, since their arguments differ.
        const double seconds =
            settings.autoGainSpeed * (rising ? settings.autoGainRiseSeconds : settings.autoGainFallSeconds);
        value = target + (value - target) *
                             smoothingFactor(numSamples, sampleRate, seconds, rising ? riseDecay : fallDecay);
    };
    follow(agValueA, targetA);
    follow(agValueB, targetB);

    // Set by captureToggle. The first frame with signal goes straight to its target while the
    // blend covers the step; silent frames return earlier and leave the flag waiting.
    if (agSnap)
    {
        agValueA = targetA;
        agValueB = targetB;
        agSnap = false;
    }
}

// While auto gain is off, any remaining make-up fades to 0 dB with a time constant of 0.6 s times
// the speed.
void AutoGain::decayMakeUp(const EngineSettings& settings, double numSamples) noexcept
{
    const double k = smoothingFactor(numSamples, sampleRate, settings.autoGainSpeed * 0.6, makeUpDecay);
    agValueA *= k;
    agValueB *= k;
}

// With a value of 6, a hold of 2, a frozen amount of 3 and a blend of 0.5, the result is 4 × 0.5 +
// 0.5 × 3 = 3.5 dB.
double AutoGain::heldGainDb(double value, double hold, double frozen) const noexcept
{
    return (value - std::min(std::max(value, 0.0), hold)) * (1.0 - agBlend) + agBlend * frozen;
}

// The same mix without the hold, for when auto gain is off.
double AutoGain::releasedGainDb(double value, double frozen) const noexcept
{
    return agBlend * frozen + value * (1.0 - agBlend);
}

// The order matters: the measurements are taken first because the later steps read them, the holds
// work with the previous frame's make-up, and the powers are smoothed before followMakeUp compares
// them. numSamples is the length of the whole gathered frame.
void AutoGain::computeGains(const EngineSettings& settings, bool stereo, int numSamples) noexcept
{
    takeMeasurements(stereo, numSamples);
    // A non-finite value would survive every smoothing step, so the state starts again from 0 dB.
    if (!stateIsFinite())
        resetAll();

    const double v = numSamples;
    decayBlend(v);
    updateSilenceHolds(stereo, v);
    smoothPowers(settings, stereo, v);

    double gainDbA, gainDbB;
    if (settings.autoGainOn)
    {
        followMakeUp(settings, stereo, v);
        gainDbA = heldGainDb(agValueA, agHoldA, agFrozenA);
        gainDbB = heldGainDb(agValueB, agHoldB, agFrozenB);
    }
    else
    {
        decayMakeUp(settings, v);
        gainDbA = releasedGainDb(agValueA, agFrozenA);
        gainDbB = releasedGainDb(agValueB, agFrozenB);
    }
    agTargetGainA = dbToGain(gainDbA);
    agTargetGainB = dbToGain(gainDbB);
}

void AutoGain::applyRamp(float* samples, int numSamples, double applied, double target, int position,
                         int rampSamples) noexcept
{
    // A lower gain applies at once to the whole block, so a louder signal is not raised by the old
    // gain; only increases are ramped.
    if (target < applied)
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = static_cast<float>(samples[i] * target);
        return;
    }
    const double step = (target - applied) / rampSamples;
    // Going from 1 to 2 over 4 samples gives 1.25, 1.5, 1.75 and 2. Two calls of 2 samples at
    // positions 0 and 2 give the same values, so a frame may be split.
    for (int i = 0; i < numSamples; ++i)
        samples[i] = static_cast<float>(samples[i] * (applied + (position + i + 1) * step));
}

void AutoGain::apply(float* ch0, float* ch1, int numSamples, bool stereo, int framePosition,
                     int frameSamples) noexcept
{
    // A frameSamples of 0 makes this block a whole frame of its own.
    const int rampSamples = frameSamples > 0 ? frameSamples : numSamples;
    // With all four gains at 1 the samples are left untouched, bit for bit.
    const bool unity = isUnity(agTargetGainA) && isUnity(agTargetGainB) && isUnity(agAppliedGainA) &&
                       isUnity(agAppliedGainB);
    if (!unity && numSamples > 0)
    {
        applyRamp(ch0, numSamples, agAppliedGainA, agTargetGainA, framePosition, rampSamples);
        if (stereo)
            applyRamp(ch1, numSamples, agAppliedGainB, agTargetGainB, framePosition, rampSamples);
    }
    // The applied gains are the ramp's start and must stay put until the frame's last part; moving
    // them sooner would bend the ramp.
    if (framePosition + numSamples >= rampSamples)
        skipApply();
}

// Takes the target as reached without touching samples, so the next ramp starts there.
void AutoGain::skipApply() noexcept
{
    agAppliedGainA = agTargetGainA;
    agAppliedGainB = agTargetGainB;
}

// Freezes the gain in force and starts the fade away from it. With a blend of 1 the gain equals
// the frozen amount, so the switch makes no jump: 8 dB without hold or blend freezes 8 dB, a gain
// of about 2.51. The frozen amounts must be worked out before the blend and values are
// overwritten.
void AutoGain::captureToggle() noexcept
{
    agFrozenA = (agValueA - agHoldA) * (1.0 - agBlend) + agFrozenA * agBlend;
    agFrozenB = (agValueB - agHoldB) * (1.0 - agBlend) + agFrozenB * agBlend;
    agBlend = 1.0;
    agValueA = agValueB = 0.0;
    agSnap = true;
    agTargetGainA = dbToGain(agFrozenA);
    agTargetGainB = dbToGain(agFrozenB);
}

// Forgets what was measured but keeps the make-up values, the frozen amounts and the gains.
void AutoGain::resetMeasurement() noexcept
{
    gatheredInA = gatheredInB = gatheredOutA = gatheredOutB = Accumulator{};
    agInPowA = agInPowB = agOutPowA = agOutPowB = 0.0;
    agHoldA = agHoldB = 0.0;
    silentSampleCount = 0.0;
    for (KWeightingFilter* filter : {&inputFilterA, &inputFilterB, &outputFilterA, &outputFilterB})
        filter->clear();
}

// The target and applied gains stay, so the next computed gain is still reached from the one last
// applied.
void AutoGain::clearMakeUp() noexcept
{
    resetMeasurement();
    agValueA = agValueB = 0.0;
    agFrozenA = agFrozenB = 0.0;
    agBlend = 0.0;
}

void AutoGain::resetForPlayStart() noexcept
{
    clearMakeUp();
    // Drops a waiting snap, so the make-up climbs from 0 at its normal rate.
    agSnap = false;
}

// Also returns the gains to 1, so the next ramp starts from unity; a waiting snap is kept.
void AutoGain::resetAll() noexcept
{
    clearMakeUp();
    agTargetGainA = agTargetGainB = 1.0;
    agAppliedGainA = agAppliedGainB = 1.0;
}
