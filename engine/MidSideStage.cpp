#include "engine/MidSideStage.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float settledThreshold = 1e-6f;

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
MidSideStage::MixRamp rampMatrix(float* ch0, float* ch1, int numSamples, MidSideStage::MixRamp ramp,
                                 Matrix matrix)
{
    if (ramp.holds())
    {
        const float mix = ramp.mix; // what every step gives, so that the matrix is set up once
        for (int i = 0; i < numSamples; ++i)
            matrix(ch0[i], ch1[i], mix);
        return ramp;
    }
    for (int i = 0; i < numSamples; ++i)
        matrix(ch0[i], ch1[i], ramp.next());
    return ramp;
}

const auto encode = [](float& left, float& right, float mix) { encodeSample(left, right, mix); };
const auto decode = [](float& a, float& b, float mix) { decodeSample(a, b, mix); };
} // namespace

void MidSideStage::MixRamp::advance(int numSamples) noexcept
{
    for (int i = 0; i < numSamples && mix != target; ++i)
        next();
}

double MidSideStage::LaneAmounts::amount(int lane) const noexcept
{
    return std::clamp(laneAmount(lane == 0 ? midShare : sideShare, ramp.mix), 0.0, 1.0);
}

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
    plan.ramp = {mix, wanted ? 1.0f : 0.0f, rampStep};

    // Away from full mid/side both lanes keep part of their reduction, so the balance fades in with
    // the matrix.
    plan.share[0] = std::clamp((100.0 - balance) / 50.0, 0.0, 1.0);
    plan.share[1] = std::clamp(balance / 50.0, 0.0, 1.0);

    LaneAmounts amounts;
    amounts.msActive = plan.path;
    amounts.midShare = plan.share[0];
    amounts.sideShare = plan.share[1];
    amounts.ramp = plan.ramp;
    amounts.midAmount = amounts.amount(0);
    amounts.sideAmount = amounts.amount(1);
    if (!plan.path)
        return amounts;

    mix = rampMatrix(main[0], main[1], numSamples, plan.ramp, encode).mix;

    const bool needsDry = laneMayBeUntouched(0) || laneMayBeUntouched(1) || lanesBypassed;
    if (!deltaOn && needsDry && numSamples > 0 && numSamples <= scratch.capacity)
    {
        std::copy(main[0], main[0] + numSamples, scratch.channels[0]);
        std::copy(main[1], main[1] + numSamples, scratch.channels[1]);
        plan.dryCopied = true;
    }

    if (numSidechainChannels == 2)
        rampMatrix(sidechain[0], sidechain[1], numSamples, plan.ramp, encode);
    return amounts;
}

// A lane with no share of its reduction is left untouched once the matrix is fully in.
bool MidSideStage::laneMayBeUntouched(int lane) const noexcept
{
    return laneAmount(plan.share[lane], 1.0f) <= 0.0 && (plan.ramp.mix >= 1.0f || plan.ramp.target >= 1.0f);
}

// A lane whose amount reached zero fades to its dry copy (or to silence in delta mode, where the
// output is what was removed); a lane that is processed again fades back the same way. The amount
// follows the mix sample by sample, so the fade starts on the sample where the matrix is fully in,
// whatever the host's block size.
void MidSideStage::restoreLane(float* channel, const float* dry, int numSamples, int lane) noexcept
{
    float& bypass = laneBypass[lane];
    MixRamp ramp = plan.ramp;
    if (ramp.holds() && numSamples > 0)
    {
        // Every sample has the same goal; a lane settled at it stays there through the block.
        const float goal = laneAmount(plan.share[lane], ramp.mix) <= 0.0 ? 1.0f : 0.0f;
        if (std::abs(bypass - goal) < settledThreshold)
        {
            if (goal == 1.0f && !plan.deltaOn && !plan.dryCopied)
                return;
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
    }
    for (int i = 0; i < numSamples; ++i)
    {
        const float goal = laneAmount(plan.share[lane], ramp.next()) <= 0.0 ? 1.0f : 0.0f;
        const bool settled = std::abs(bypass - goal) < settledThreshold;
        const bool needsDry = !plan.deltaOn && (goal == 1.0f || !settled);
        if (needsDry && !plan.dryCopied)
            continue;
        if (settled)
        {
            bypass = goal;
            if (goal == 1.0f)
                channel[i] = plan.deltaOn ? 0.0f : dry[i];
            continue;
        }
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
    rampMatrix(main[0], main[1], numSamples, plan.ramp, decode);
}
