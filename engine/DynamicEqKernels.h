#pragma once

// The dynamic EQ's per-sample band update, written once over the pack type and instantiated for each
// kernel width: DynamicEq.cpp builds the scalar and two-wide ones, DynamicEqAvx.cpp the four-wide one.
// Each element of a pack is a band of its own, so the elements may stand at different samples.

#include "engine/DoublePack.h"
#include "engine/DynamicEq.h"

namespace dynamic_eq_kernels
{
constexpr double activeGainDb = 0.02;        // a lane keeps following while its bell is deeper than this
constexpr double coefficientStepDb = 0.01;   // gain movement that triggers new coefficients
constexpr double linkedGainTolerance = 1e-9; // lane B's bell differs from lane A's beyond this

// Attack/release towards the target t.
template<class Pack>
TVT_ALWAYS_INLINE Pack smoothReduction(Pack t, Pack previous, Pack attackCoef, Pack releaseCoef) noexcept
{
    return t + (previous - t) * select(t > previous, attackCoef, releaseCoef);
}

// The second smoothing stage, kept as its negative, stepping from the state from.
template<class Pack>
TVT_ALWAYS_INLINE Pack secondStage(Pack r, Pack from, Pack coef) noexcept
{
    return (r + from) * coef - r;
}

// Every element of a pack is due at this step (the usual case), or only those of a mask: in a step
// of the skewed order that is partly empty, the other elements must keep their values.
struct AllDue
{
};

template<class Pack>
TVT_ALWAYS_INLINE Pack keepDue(AllDue, Pack now, Pack) noexcept
{
    return now;
}

template<class Pack, class Mask>
TVT_ALWAYS_INLINE Pack keepDue(Mask due, Pack now, Pack before) noexcept
{
    return select(due, now, before);
}

template<class Pack>
TVT_ALWAYS_INLINE int dueBits(AllDue) noexcept
{
    return (1 << Pack::width) - 1;
}

template<class Pack, class Mask>
TVT_ALWAYS_INLINE int dueBits(Mask due) noexcept
{
    return due.bits();
}

// Keeps the stepped second stage s where a lane follows its reduction r (else the stored one) and
// returns the bits of the bands that start, stop, or need new coefficients for their gain.
template<class Pack, class Mask, class Due>
TVT_ALWAYS_INLINE int storeSecondStage(double* smooth2State, Pack r, Pack s, Pack stored, Pack gain,
                                       Mask active, Due due) noexcept
{
    const int all = (1 << Pack::width) - 1;
    const int dueMask = dueBits<Pack>(due);
    const Pack activeFloor = Pack::broadcast(DynamicEq::activeReductionDb);
    const auto reducing = r > activeFloor;
    const auto gainMoved = abs(s - gain) > Pack::broadcast(coefficientStepDb);
    if (((active & reducing).bits() | (all & ~dueMask)) == all)
    {
        // The usual case while reducing, which the rule below comes down to: every band of the pack
        // follows, and only a gain that has moved needs new coefficients.
        keepDue(due, s, stored).store(smooth2State);
        return gainMoved.bits() & dueMask;
    }
    const auto follows = reducing | (active & (abs(gain) > Pack::broadcast(activeGainDb)));
    keepDue(due, select(follows, s, stored), stored).store(smooth2State);
    const auto moved = gainMoved | ((r <= activeFloor) & (abs(gain) > abs(s)));
    // Starts (follows, not active) and ends (active, no longer follows) are where the two flags
    // differ; a lane that keeps following changes only when its gain has moved.
    return ((follows ^ active) | (follows & moved)).bits() & dueMask;
}

// Calls f(first + k) for every set bit k of bits.
template<class F>
TVT_ALWAYS_INLINE void forEachBit(int bits, int first, F&& f)
{
    for (int k = 0; bits != 0; bits >>= 1, ++k)
        if ((bits & 1) != 0)
            f(first + k);
}
} // namespace dynamic_eq_kernels

template<class Pack, DynamicEq::LaneB laneB, class Due>
TVT_ALWAYS_INLINE void DynamicEq::updateBands(int band, const BandSet& bands, const DynamicEqInputs& inputs,
                                              Due due) noexcept
{
    if constexpr (laneB == LaneB::followsInStep)
    {
        updateLaneBands<Pack, true>(0, band, inputs.targetReductionA, inputs.attackCoef, bands, due);
        return;
    }
    updateLaneBands<Pack, false>(0, band, inputs.targetReductionA, inputs.attackCoef, bands, due);
    if constexpr (laneB == LaneB::own)
        updateLaneBands<Pack, false>(1, band, inputs.targetReductionB, inputs.attackCoef, bands, due);
    else
        followLaneA<Pack>(band, bands);
}

// Attack/release and the second smoothing stage of one lane for the bands of one pack. A band is
// finished on its own when its lane starts, needs new coefficients, or has ended its release.
// With laneBFollows, lane B mirrors lane A's smoothing and follows lane A's bell changes as they
// happen; on its own it only has to ring down after lane A has stopped.
template<class Pack, bool laneBFollows, class Due>
TVT_ALWAYS_INLINE void DynamicEq::updateLaneBands(int lane, int j, const double* targets, double attackCoef,
                                                  const BandSet& bands, Due due) noexcept
{
    using dynamic_eq_kernels::keepDue;
    Lane& l = lanes[lane];
    const Pack zero = Pack::broadcast(0.0);
    const Pack t = Pack::load(targets + j);
    const Pack previous = Pack::load(l.smoothedReduction + j);
    const Pack r = dynamic_eq_kernels::smoothReduction(t, previous, Pack::broadcast(attackCoef),
                                                       Pack::load(bandReleaseCoef + j));
    keepDue(due, r, previous).store(l.smoothedReduction + j);

    const auto active = Pack::load(l.active + j) != zero;
    // A lane that starts follows from a cleared second stage.
    const Pack stored = Pack::load(l.smooth2State + j);
    const Pack s =
        dynamic_eq_kernels::secondStage(r, select(active, stored, zero), Pack::load(bands.smooth2Coef + j));
    const int changed = dynamic_eq_kernels::storeSecondStage(l.smooth2State + j, r, s, stored,
                                                             Pack::load(l.bellGain + j), active, due);
    dynamic_eq_kernels::forEachBit(changed, j, [&](int band) { finishLaneUpdate(lane, band, bands); });

    if constexpr (laneBFollows)
    {
        Lane& b = lanes[1];
        keepDue(due, r, Pack::load(b.smoothedReduction + j)).store(b.smoothedReduction + j);
        keepDue(due, Pack::load(l.smooth2State + j), Pack::load(b.smooth2State + j))
            .store(b.smooth2State + j);
        // The flags are 1 or 0, so lane B runs while lane A has stopped exactly where B's is the larger.
        const auto ringsAlone = Pack::load(b.active + j) > Pack::load(l.active + j);
        dynamic_eq_kernels::forEachBit(changed | (ringsAlone.bits() & dynamic_eq_kernels::dueBits<Pack>(due)),
                                       j, [&](int band) { finishFollowing(band, bands); });
    }
}
