/*
 * Turns the detector's filter settings into biquad coefficients and moves them smoothly when they
 * change. update() stores new values as the target, glide() brings current a step closer per call,
 * and designChains() writes the same design into both lanes' chains, which keep their own states.
 * Filter memory survives a redesign unless a filter comes on, a section is added or a frequency
 * jumps by more than an octave.
 */
#include "engine/SidechainFilter.h"

#include "engine/CurveFunctions.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double hpfBypassHz = 21.0;
constexpr double lpfBypassHz = 19500.0;
constexpr double maxFrequencyRatio = 0.45;
constexpr double bellBypassDb = 0.001;
constexpr double glideSnapLog2 = 1e-4;
constexpr double glideSnapDb = 1e-4;
constexpr double changeEpsilon = 1e-6;

// The floor of 1 Hz keeps log2 finite. From 100 Hz, 200 Hz is exactly one octave and does not
// count, while 250 Hz does.
bool movedMoreThanAnOctave(double frequency, double lastFrequency) noexcept
{
    return std::abs(std::log2(std::max(frequency, 1.0) / std::max(lastFrequency, 1.0))) > 1.0;
}

// Clears every section after a jump or when the filter was off, otherwise only the sections being added.
void clearForRedesign(SidechainChain::Section* sections, bool wasOn, bool jumped, int oldCount, int newCount)
{
    // Going from 2 to 4 sections clears sections 2 and 3. Going back clears nothing, since the
    // loop is empty; the idle states are cleared when their sections return.
    const int first = (!wasOn || jumped) ? 0 : oldCount;
    const int last = (!wasOn || jumped) ? SidechainChain::maxSections : newCount;
    for (int i = first; i < last; ++i)
        sections[i].state.clear();
}

// One frame of a one-pole glide in the log2 domain; returns the target once within the snap distance.
double glideLog2(double currentValue, double targetValue, double glideCoef) noexcept
{
    const double targetLog = std::log2(targetValue);
    // Going from 1000 to 4000 Hz with a coefficient of 0.5 gives 2000 Hz. Both values must be
    // above zero.
    const double l = std::log2(currentValue) + (targetLog - std::log2(currentValue)) * glideCoef;
    // The snap lets the glide end: glide() compares with an epsilon of 0, so it redesigns until
    // the values are exactly equal.
    return std::abs(l - targetLog) < glideSnapLog2 ? targetValue : std::exp2(l);
}

// A gain in dB can be zero or negative, where a logarithm has no value, so it glides linearly.
double glideLinear(double currentValue, double targetValue, double glideCoef) noexcept
{
    const double g = currentValue + (targetValue - currentValue) * glideCoef;
    return std::abs(g - targetValue) < glideSnapDb ? targetValue : g;
}

bool curvesDiffer(const SidechainCurve& a, const SidechainCurve& b, double epsilon) noexcept
{
    return std::abs(a.hpfHz - b.hpfHz) > epsilon || std::abs(a.lpfHz - b.lpfHz) > epsilon ||
           std::abs(a.bellHz - b.bellHz) > epsilon || std::abs(a.bellGainDb - b.bellGainDb) > epsilon ||
           std::abs(a.bellQ - b.bellQ) > epsilon;
}
} // namespace

void SidechainChain::design(const SidechainCurve& curve, int hpfSectionCount, int lpfSectionCount) noexcept
{
    const int newHpfSections = std::clamp(hpfSectionCount, 1, maxSections);
    const int newLpfSections = std::clamp(lpfSectionCount, 1, maxSections);
    // At 32 kHz the rate limit is 14400 Hz, so a low-pass set higher is left out; at 48 kHz
    // lpfBypassHz is the lower limit.
    const bool newLpfOn = curve.lpfHz < lpfBypassHz && curve.lpfHz < maxFrequencyRatio * sampleRate;
    const bool newHpfOn = curve.hpfHz > hpfBypassHz;

    // Has to run before the members below are overwritten, as it compares the new design with the
    // last one.
    if (newHpfOn)
        clearForRedesign(hpf, hpfOn, movedMoreThanAnOctave(curve.hpfHz, lastHpfHz), hpfSections,
                         newHpfSections);
    if (newLpfOn)
        clearForRedesign(lpf, lpfOn, movedMoreThanAnOctave(curve.lpfHz, lastLpfHz), lpfSections,
                         newLpfSections);

    hpfOn = newHpfOn;
    lpfOn = newLpfOn;
    hpfSections = newHpfSections;
    lpfSections = newLpfSections;
    lastHpfHz = curve.hpfHz;
    lastLpfHz = curve.lpfHz;

    if (hpfOn)
    {
        const double frequency = std::min(curve.hpfHz, maxFrequencyRatio * sampleRate);
        for (int i = 0; i < hpfSections; ++i)
            hpf[i].coefficients = highPassDesign(sampleRate, frequency, butterworthQs(hpfSections).q[i]);
    }
    if (lpfOn)
        for (int i = 0; i < lpfSections; ++i)
            lpf[i].coefficients = lowPassDesign(sampleRate, curve.lpfHz, butterworthQs(lpfSections).q[i]);

    const bool newBellOn = std::abs(curve.bellGainDb) > bellBypassDb;
    if (newBellOn)
    {
        const double frequency =
            curve.bellHz < 20.0 ? 20.0 : std::min(maxFrequencyRatio * sampleRate, curve.bellHz);
        if (!bellOn || movedMoreThanAnOctave(curve.bellHz, lastBellHz))
            bell.state.clear();
        bell.coefficients =
            peakingDesign(sampleRate, frequency, std::clamp(curve.bellQ, 0.1, 12.0), curve.bellGainDb);
    }
    lastBellHz = curve.bellHz;
    bellOn = newBellOn;
}

void SidechainChain::clearStates() noexcept
{
    for (int i = 0; i < maxSections; ++i)
    {
        hpf[i].state.clear();
        lpf[i].state.clear();
    }
    bell.state.clear();
}

void SidechainFilter::prepare(double sampleRate) noexcept
{
    // design() uses the chain's rate for its limits and coefficients, so the rate is set first.
    for (auto& chain : chains)
        chain.sampleRate = sampleRate;
    clearStates();
    designChains();
}

void SidechainFilter::update(const SidechainCurve& values, int hpfSectionCount, int lpfSectionCount) noexcept
{
    // Taken before the first update overwrites current, after which the two would be equal.
    const bool changed = curvesDiffer(values, current, changeEpsilon);
    const bool wasInitialised = sidechainInitialised;
    target = values;
    if (!sidechainInitialised)
    {
        current = values;
        sidechainInitialised = true;
    }
    // Once initialised, new values alone stop here and glide() does the redesign; a changed
    // section count redesigns at once from current.
    if (hpfSectionCount == hpfSections && lpfSectionCount == lpfSections && (wasInitialised || !changed))
        return;
    hpfSections = hpfSectionCount;
    lpfSections = lpfSectionCount;
    designChains();
}

void SidechainFilter::glide(double glideCoef) noexcept
{
    if (!sidechainInitialised || !curvesDiffer(current, target, 0.0))
        return;
    current.hpfHz = glideLog2(current.hpfHz, target.hpfHz, glideCoef);
    current.lpfHz = glideLog2(current.lpfHz, target.lpfHz, glideCoef);
    current.bellHz = glideLog2(current.bellHz, target.bellHz, glideCoef);
    current.bellQ = glideLog2(current.bellQ, target.bellQ, glideCoef);
    current.bellGainDb = glideLinear(current.bellGainDb, target.bellGainDb, glideCoef);
    designChains();
}

void SidechainFilter::clearStates() noexcept
{
    for (auto& chain : chains)
        chain.clearStates();
}

void SidechainFilter::restartFromCurrent() noexcept
{
    target = current;
    sidechainInitialised = false;
}

void SidechainFilter::designChains() noexcept
{
    for (auto& chain : chains)
        chain.design(current, hpfSections, lpfSections);
}
