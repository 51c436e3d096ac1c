/*
 * Applies the output gain in place, with setTarget starting a ramp that later process calls carry
 * on across block borders until position reaches rampSamples.
 */
#include "engine/OutputTrim.h"

#include <algorithm>
#include <cmath>

namespace
{
bool isUnity(float gain)
{
    return std::abs(gain - 1.0f) <= 1.0e-6f;
}
} // namespace

void OutputTrim::reset(float gain) noexcept
{
    rampStart = rampTarget = gain;
    increment = 0.0f;
    position = rampSamples;
}

void OutputTrim::setTarget(float target) noexcept
{
    if (target == rampTarget)
        return;
    // Must run before rampTarget changes, because gain() returns the old target once a ramp is
    // done.
    rampStart = gain();
    rampTarget = target;
    increment = (target - rampStart) / static_cast<float>(rampSamples);
    position = 0;
}

float OutputTrim::gain() const noexcept
{
    return position < rampSamples ? rampStart + increment * static_cast<float>(position) : rampTarget;
}

void OutputTrim::process(float* const* channels, int numChannels, int numSamples) noexcept
{
    // With position at 200 and a 512-sample block, 56 samples finish the ramp and 456 get
    // rampTarget exactly.
    const int ramped = std::clamp(rampSamples - position, 0, numSamples);
    if (ramped == 0 && isUnity(rampTarget))
        return;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* samples = channels[ch];
        for (int i = 0; i < ramped; ++i)
            samples[i] *= rampStart + increment * static_cast<float>(position + i);
        for (int i = ramped; i < numSamples; ++i)
            samples[i] *= rampTarget;
    }
    position += ramped;
}
