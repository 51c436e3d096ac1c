#include "display/DisplayAnimation.h"

#include "display/ScopedFlushDenormals.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
constexpr int layoutCopyAttempts = 4;
constexpr int linkSwitchGlideTicks = 18;
constexpr int layoutChangeGlideTicks = 8;
constexpr float slowCoefficient = 0.1f;
constexpr float risingCoefficient = 0.85f;
constexpr float fallingCoefficient = 0.14f;
constexpr float fadeInRate = 0.35f;
constexpr float fadeOutRate = 0.06f;
constexpr float fadedOut = 0.02f;

void copyArray(const float* from, float* to) noexcept
{
    std::copy(from, from + DisplayAnimation::maxBands, to);
}

float clampDrawn(float db) noexcept
{
    return std::clamp(db, DisplayAnimation::drawnFloorDb, 0.0f);
}

void fade(float& alpha, bool wanted) noexcept
{
    const float target = wanted ? 1.0f : 0.0f;
    alpha += (target - alpha) * (wanted ? fadeInRate : fadeOutRate);
    if (!wanted && alpha < fadedOut)
        alpha = 0.0f;
}
} // namespace

void DisplayAnimation::tick(const TickInput& input) noexcept
{
    copyArray(levelNow, levelPrev);
    copyArray(sidechainLevelNow, sidechainLevelPrev);
    copyArray(reductionNow, reductionPrev);

    if (lastTickMs > 0.0)
        tickIntervalMs = std::clamp(input.nowMs - lastTickMs, 10.0, 100.0);
    lastTickMs = input.nowMs;

    runAnalyserIfLive();

    // A layout that keeps changing during the copy is taken as read after the last attempt.
    feed.copyLayout(layout, layoutCopyAttempts);
    const int na = std::clamp(analyser.analysisBandCount(), 0, maxBands);
    const double sigmaA = analyser.spacingDesigned() > 0.0 ? analyser.spacingDesigned() : layout.spacing;
    const int nr = layout.count;
    const double sigmaR = layout.spacing;

    const bool wasReady = analysisReady;
    const bool layoutChanged =
        !analysisReady || na != analysisCount || std::abs(sigmaA - analysisSpacing) > 1e-9;
    const OldLayout oldLevels{oldLevel, analysisCount, analysisSpacing > 0.0 ? analysisSpacing : sigmaA};
    const OldLayout oldSidechainLevels{oldSidechainLevel, oldLevels.count, oldLevels.spacing};
    layoutStep = !layoutChanged ? LayoutStep::none : wasReady ? LayoutStep::resample : LayoutStep::first;
    if (layoutStep == LayoutStep::resample)
    {
        copyArray(levelNow, oldLevel);
        copyArray(sidechainLevelNow, oldSidechainLevel);
        copyArray(reductionNow, oldReduction);
    }
    analysisCount = na;
    analysisSpacing = sigmaA;
    analysisReady = true;

    followLinkState(input.linkState, layoutChanged);

    const bool extOn = input.externalSidechain;
    const bool externalInUse = feed.externalSidechainInUse();
    sidechainShown = extOn && externalInUse;
    noSidechainWarning = extOn && !externalInUse;

    updateLevels(na, sigmaA, nr, sigmaR, oldLevels);
    updateReductions(nr, sigmaR);
    updateSidechainLevels(na, sigmaA, oldSidechainLevels);
    fadeReadouts(input);

    if (slowSmoothingTicks > 0)
        --slowSmoothingTicks;
    // Painting must not blend across a change of layout.
    if (layoutChanged)
    {
        copyArray(levelNow, levelPrev);
        copyArray(sidechainLevelNow, sidechainLevelPrev);
        copyArray(reductionNow, reductionPrev);
    }
}

void DisplayAnimation::runAnalyserIfLive() noexcept
{
    const ScopedFlushDenormals noDenormals;
    if (feed.isDisplayLive())
        analyser.runAnalyser();
}

// Switching between stereo and mid/side linking, and a new band layout, glide instead of jumping.
void DisplayAnimation::followLinkState(int linkState, bool layoutChanged) noexcept
{
    if (lastLinkState != -9 && lastLinkState != linkState)
        slowSmoothingTicks = linkSwitchGlideTicks;
    lastLinkState = linkState;
    if (layoutChanged)
        slowSmoothingTicks = std::max(slowSmoothingTicks, layoutChangeGlideTicks);
}

// The drawn level of each analysis band follows the analyser's input level while the external
// sidechain is shown, else the engine's detector level of the nearest engine band.
void DisplayAnimation::updateLevels(int na, double sigmaA, int nr, double sigmaR,
                                    const OldLayout& old) noexcept
{
    float analysed[maxBands], detected[maxBands];
    for (int j = 0; j < na; ++j)
        analysed[j] = feed.takeInputLevelPeak(j);
    for (int j = 0; j < nr; ++j)
        detected[j] = feed.takeLevelPeak(j);

    const bool engineBands = nr > 0 && sigmaR > 0.0;
    for (int j = 0; j < na; ++j)
    {
        float target = clampDrawn(analysed[j]);
        if (!sidechainShown)
        {
            // Before the engine has published a layout there is no band to take a level from.
            const int i =
                engineBands ? std::clamp(static_cast<int>(std::lround(j * sigmaA / sigmaR)), 0, nr - 1) : -1;
            target = i >= 0 ? clampDrawn(detected[i]) : drawnFloorDb;
        }
        levelNow[j] = follow(levelNow[j], target, old, j, sigmaA, true);
    }
}

void DisplayAnimation::updateReductions(int nr, double sigmaR) noexcept
{
    const OldLayout old{oldReduction, reductionBandCount > 0 ? reductionBandCount : nr,
                        reductionBandSpacing > 0.0 ? reductionBandSpacing : sigmaR};
    for (int j = 0; j < maxBands; ++j)
    {
        const float target = j < nr ? feed.takeReductionPeak(j) : 0.0f;
        reductionNow[j] = follow(reductionNow[j], target, old, j, sigmaR, true);
    }
    reductionBandCount = nr;
    reductionBandSpacing = sigmaR;
}

// The analyser's sidechain maxima are drained every tick; they are drawn only while the sidechain is
// shown, and the first tick that shows it starts from them without smoothing.
void DisplayAnimation::updateSidechainLevels(int na, double sigmaA, const OldLayout& old) noexcept
{
    for (int j = 0; j < na; ++j)
    {
        const float v = clampDrawn(feed.takeSidechainLevelPeak(j));
        if (sidechainShown)
            sidechainLevelNow[j] =
                sidechainShownBefore ? follow(sidechainLevelNow[j], v, old, j, sigmaA, false) : v;
    }
    sidechainShownBefore = sidechainShown;
}

void DisplayAnimation::fadeReadouts(const TickInput& input) noexcept
{
    fade(highPassReadoutAlpha, input.highPassReadoutWanted);
    fade(lowPassReadoutAlpha, input.lowPassReadoutWanted);
    fade(bellFreqAlpha, input.bellFreqWanted);
    fade(bellGainAlpha, input.bellGainWanted);
    fade(bellQAlpha, input.bellQWanted);
}

// One drawn entry toward its target: the first layout takes the target as it is; a new layout first
// carries the old curve over to the new bands; then a one-pole step, fast up and slower down, or slow
// both ways while a glide is running (where allowed).
float DisplayAnimation::follow(float cur, float target, const OldLayout& old, int j, double spacing,
                               bool slowAllowed) const noexcept
{
    const bool nothingToCarry = old.count <= 0 || !(old.spacing > 0.0);
    if (layoutStep == LayoutStep::first || (layoutStep == LayoutStep::resample && nothingToCarry))
        return target;
    if (layoutStep == LayoutStep::resample)
        cur = resampled(old, j, spacing);
    const float c = slowAllowed && slowSmoothingTicks >= 1 ? slowCoefficient
                    : target > cur                         ? risingCoefficient
                                                           : fallingCoefficient;
    return cur + (target - cur) * c;
}

// The old curve's value at the centre of new band j, interpolated between its two nearest bands.
float DisplayAnimation::resampled(const OldLayout& old, int j, double spacing) noexcept
{
    const double p = j * spacing / old.spacing;
    const int i0 = std::clamp(static_cast<int>(std::floor(p)), 0, old.count - 1);
    const int i1 = std::clamp(i0 + 1, 0, old.count - 1);
    const double t = std::clamp(p - i0, 0.0, 1.0);
    return static_cast<float>(old.values[i0] + t * (old.values[i1] - old.values[i0]));
}

bool DisplayAnimation::refresh(double timestampSeconds) noexcept
{
    const double dt = timestampSeconds - lastVBlankSeconds;
    lastVBlankSeconds = timestampSeconds;
    if (dt > 0.0 && dt < 0.05)
        vblankPeriod = vblankPeriod <= 0.0 ? dt : vblankPeriod + (dt - vblankPeriod) * 0.1;

    const double rate = vblankPeriod > 0.0 ? 1.0 / vblankPeriod : 60.0;
    const int divider = std::clamp(static_cast<int>(std::floor(rate / 50.0 + 0.05)), 1, 8);
    ++vblankCount;
    return vblankCount % divider == 0;
}

void DisplayAnimation::drawnLevels(double nowMs, DrawnLevels& out) const noexcept
{
    const float t = static_cast<float>(std::clamp((nowMs - lastTickMs) / tickIntervalMs, 0.0, 1.0));
    for (int j = 0; j < maxBands; ++j)
    {
        out.level[j] = levelPrev[j] + (levelNow[j] - levelPrev[j]) * t;
        out.reduction[j] = reductionPrev[j] + (reductionNow[j] - reductionPrev[j]) * t;
        out.sidechainLevel[j] = sidechainLevelPrev[j] + (sidechainLevelNow[j] - sidechainLevelPrev[j]) * t;
    }
}
