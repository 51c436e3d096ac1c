#pragma once

// The output trim's gain. A new target is reached by a linear ramp of a fixed length, counted in
// samples from the block in which it was set, so the same automation gives the same output whatever
// the host's block size.
class OutputTrim
{
public:
    // 16 frames: about 5 ms at 48 kHz.
    static constexpr int rampSamples = 256;

    // Jumps to a gain without ramping.
    void reset(float gain) noexcept;

    // A target that differs from the current one starts a new ramp from the gain reached so far.
    void setTarget(float target) noexcept;

    // Multiplies every channel by the gain, advancing the ramp once per sample.
    void process(float* const* channels, int numChannels, int numSamples) noexcept;

    // The gain the next sample gets.
    float gain() const noexcept;

private:
    float rampStart = 1.0f;
    float rampTarget = 1.0f;
    float increment = 0.0f;
    int position = rampSamples; // samples of the current ramp done
};
