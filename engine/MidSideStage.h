#pragma once

#include <algorithm>

// The processor's mid/side wrapper around the engine. Before the engine it rotates left/right into
// lane A = mid and lane B = side (crossfading the matrix over 40 ms whenever the mode changes); after
// the engine it crossfades a lane that must stay untouched back to its dry copy (or mutes it in delta
// mode) and rotates back. At the centre of the balance the plug-in stays in left/right and nothing is
// touched once the matrix has faded out.
class MidSideStage
{
public:
    // Two float channels owned by the caller, holding the dry lanes between the two stages.
    struct LaneScratch
    {
        float* channels[2] = {nullptr, nullptr};
        int capacity = 0;
    };

    // The matrix mix F (0 = left/right, 1 = full mid/side) and its ramp toward the target, one step per
    // sample.
    struct MixRamp
    {
        float mix = 0.0f;
        float target = 0.0f;
        float step = 1.0f;

        // Moves one sample on and returns the mix of that sample.
        float next() noexcept
        {
            mix = stepToward(mix, target, step);
            return mix;
        }
        void advance(int numSamples) noexcept;
        // At its target: every step gives the mix it has.
        bool holds() const noexcept { return mix == target; }
    };

    // What the engine needs to know about this block: the lanes' shares of their reduction at full
    // mid/side and the ramp of the matrix, from which it follows the lanes' amounts sample by sample.
    struct LaneAmounts
    {
        bool msActive = false;
        double midAmount = 1.0; // at the start of the block
        double sideAmount = 1.0;
        double midShare = 1.0;
        double sideShare = 1.0;
        MixRamp ramp; // at the start of the block

        // The part of a lane's reduction that applies at the mix reached so far, 0..1 (0 mid, 1 side).
        double amount(int lane) const noexcept;
    };

    // One step of at most step from value toward target.
    static float stepToward(float value, float target, float step) noexcept
    {
        return value < target ? std::min(value + step, target) : std::max(value - step, target);
    }

    // A lane's amount for its share at mix F: the balance fades in with the matrix.
    static double laneAmount(double share, float mix) noexcept { return 1.0 + (share - 1.0) * mix; }

    // Stores the ramp rate and returns to left/right with both lanes processed.
    void prepare(double sampleRate) noexcept;

    // Encodes channels 0 and 1 of the main view (and a two-channel sidechain the same way) in place.
    // msBalance is 0..100: 0 reduces only the mid, 100 only the side, 50 is left/right.
    LaneAmounts preProcess(float* const* main, int numMainChannels, float* const* sidechain,
                           int numSidechainChannels, int numSamples, float msBalance, bool deltaOn,
                           const LaneScratch& scratch) noexcept;

    // Restores untouched lanes and decodes the main view after the engine has run on it.
    void postProcess(float* const* main, int numSamples, const LaneScratch& scratch) noexcept;

    float msMix() const noexcept { return mix; }
    float midBypass() const noexcept { return laneBypass[0]; }
    float sideBypass() const noexcept { return laneBypass[1]; }

private:
    // Facts of the current block that the post-stage repeats or relies on.
    struct BlockPlan
    {
        bool path = false;
        bool deltaOn = false;
        bool dryCopied = false;
        MixRamp ramp; // as it was at the start of the block
        double share[2] = {1.0, 1.0};
    };

    void restoreLane(float* channel, const float* dry, int numSamples, int lane) noexcept;

    bool laneMayBeUntouched(int lane) const noexcept;

    float rampStep = 1.0f;
    // 0 = left/right, 1 = full mid/side.
    float mix = 0.0f;
    // How far lane A (mid) and lane B (side) are replaced by their dry copy, or muted in delta mode.
    float laneBypass[2] = {0.0f, 0.0f};
    BlockPlan plan;
};
