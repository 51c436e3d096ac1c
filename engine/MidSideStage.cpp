#include "engine/MidSideStage.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float settledThreshold = 1e-6f;

float stepToward(float value, float target, float step)
{
    return value < target ? std::min(value + step, target) : std::max(value - step, target);
}

// The mix F blends the identity (F = 0) into the mid/side rotation (F = 1) through b = F / 2.
void encodeSample(float& left, float& right, float mix)
{
    const double b = 0.5 * mix;
    const double l = left, r = right;
    left = static_cast<float>((1.0 - b) * l + b * r);
    right = static_cast<float>((1.0 - b) * r - b * l);
}

void decodeSample(float& a, float& b, float mix)
{
    const double k = 0.5 * mix;
    const double d = (1.0 - k) * (1.0 - k) + k * k;
    const double mid = a, side = b;
    a = static_cast<float>(((1.0 - k) * mid - k * side) / d);
    b = static_cast<float>((k * mid + (1.0 - k) * side) / d);
}

// Runs a matrix over two channels while the mix moves one step per sample; each sample uses the mix
// reached at that sample, so encode and decode of the same block see the same sequence.
template<typename Matrix>
float rampMatrix(float* ch0, float* ch1, int numSamples, float mix, float target, float step, Matrix matrix)
{
    for (int i = 0; i < numSamples; ++i)
    {
        mix = stepToward(mix, target, step);
        matrix(ch0[i], ch1[i], mix);
    }
    return mix;
}
} // namespace

void MidSideStage::prepare(double sampleRate) noexcept
{
    rampStep = static_cast<float>(1.0 / std::max(0.04 * sampleRate, 1.0));
    mix = 0.0f;
    laneBypass[0] = laneBypass[1] = 0.0f;
    plan = BlockPlan{};
}

MidSideStage::LaneAmounts MidSideStage::preProcess(float* const* main, int numMainChannels,
                                                   float* const* sidechain, int numSidechainChannels,
                                                   int numSamples, float msBalance, bool deltaOn,
                                                   const LaneScratch& scratch) noexcept
{
    const float balance = std::clamp(msBalance, 0.0f, 100.0f);
    const bool stereo = numMainChannels >= 2;
    const bool wanted = std::abs(balance - 50.0f) > 0.05f && stereo && scratch.capacity >= numSamples;
    const bool lanesBypassed = laneBypass[0] > settledThreshold || laneBypass[1] > settledThreshold;

    plan = BlockPlan{};
    plan.path = stereo && (wanted || mix > settledThreshold || lanesBypassed);
    plan.deltaOn = deltaOn;
    plan.startMix = mix;
    plan.targetMix = wanted ? 1.0f : 0.0f;

    // Away from full mid/side both lanes keep part of their reduction, so the balance fades in with
    // the matrix.
    const double midShare = std::clamp((100.0 - balance) / 50.0, 0.0, 1.0);
    const double sideShare = std::clamp(balance / 50.0, 0.0, 1.0);
    plan.laneAmount[0] = 1.0 + (midShare - 1.0) * plan.startMix;
    plan.laneAmount[1] = 1.0 + (sideShare - 1.0) * plan.startMix;

    LaneAmounts amounts;
    amounts.msActive = plan.path;
    amounts.midAmount = std::clamp(plan.laneAmount[0], 0.0, 1.0);
    amounts.sideAmount = std::clamp(plan.laneAmount[1], 0.0, 1.0);
    if (!plan.path)
        return amounts;

    mix = rampMatrix(main[0], main[1], numSamples, plan.startMix, plan.targetMix, rampStep, encodeSample);

    const bool needsDry = plan.laneAmount[0] <= 0.0 || plan.laneAmount[1] <= 0.0 || lanesBypassed;
    if (!deltaOn && needsDry && numSamples > 0 && numSamples <= scratch.capacity)
    {
        std::copy(main[0], main[0] + numSamples, scratch.channels[0]);
        std::copy(main[1], main[1] + numSamples, scratch.channels[1]);
        plan.dryCopied = true;
    }

    if (numSidechainChannels == 2)
        rampMatrix(sidechain[0], sidechain[1], numSamples, plan.startMix, plan.targetMix, rampStep,
                   encodeSample);
    return amounts;
}

// A lane whose amount reached zero fades to its dry copy (or to silence in delta mode, where the
// output is what was removed); a lane that is processed again fades back the same way.
void MidSideStage::restoreLane(float* channel, const float* dry, int numSamples, int lane) noexcept
{
    float& bypass = laneBypass[lane];
    const float goal = plan.laneAmount[lane] <= 0.0 ? 1.0f : 0.0f;
    const bool settled = std::abs(bypass - goal) < settledThreshold;
    const bool needsDry = !plan.deltaOn && (goal == 1.0f || !settled);
    if (needsDry && !plan.dryCopied)
        return;

    if (settled)
    {
        bypass = goal;
        if (goal == 1.0f)
        {
            if (plan.deltaOn)
                std::fill(channel, channel + numSamples, 0.0f);
            else
                std::copy(dry, dry + numSamples, channel);
        }
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        bypass = stepToward(bypass, goal, rampStep);
        if (plan.deltaOn)
            channel[i] *= 1.0f - bypass;
        else
            channel[i] += (dry[i] - channel[i]) * bypass;
    }
}

void MidSideStage::postProcess(float* const* main, int numSamples, const LaneScratch& scratch) noexcept
{
    if (!plan.path)
        return;
    for (int lane = 0; lane < 2; ++lane)
        restoreLane(main[lane], scratch.channels[lane], numSamples, lane);
    rampMatrix(main[0], main[1], numSamples, plan.startMix, plan.targetMix, rampStep, decodeSample);
}
