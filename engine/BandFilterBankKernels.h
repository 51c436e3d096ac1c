#pragma once

// The band-pass bank's loops, written once over the pack type and instantiated for each kernel width:
// by BandFilterBank.cpp for the scalar and two-wide packs, by BandFilterBankAvx.cpp for the four-wide.

#include "engine/BandFilterBank.h"
#include "engine/DoublePack.h"

namespace bank_kernels
{
// One slot step's share of the bank coefficients, loaded once for every bank that runs it.
template<class Pack>
struct SlotCoefficients
{
    Pack b0, a1, a2, release, attack;
};
} // namespace bank_kernels

// Produces an output at every second input, starting with the second. Inline, so that the two banks'
// decimators of a pair run side by side.
TVT_ALWAYS_INLINE bool BandFilterBank::decimate(Decimator& decimator, double x, double& y) const noexcept
{
    const double low = processBiquad(decimatorSections[0], decimator.sections[0], x);
    y = processBiquad(decimatorSections[1], decimator.sections[1], low);
    const bool due = decimator.outputDue;
    decimator.outputDue = !due;
    return due;
}

// Each decimator output feeds the next lower-rate group and the next decimator.
template<class Pack, bool peakMode>
TVT_ALWAYS_INLINE void BandFilterBank::pushFrom(BankState& b, double x, int firstStage) noexcept
{
    for (int stage = firstStage;; ++stage)
    {
        runGroup<Pack, peakMode>(groups[stage], x, b);
        if (stage == decimatorStages || !decimate(b.decimators[stage], x, x))
            return;
    }
}

// Two banks side by side share the coefficient loads and give the processor two independent chains.
template<class Pack, bool peakMode>
TVT_ALWAYS_INLINE void BandFilterBank::pushPairWith(BankState& a, double x, BankState& b, double y) noexcept
{
    for (int stage = 0;; ++stage)
    {
        runGroup<Pack, peakMode>(groups[stage], x, a, y, &b);
        if (stage == decimatorStages)
            return;
        const bool dueA = decimate(a.decimators[stage], x, x);
        const bool dueB = decimate(b.decimators[stage], y, y);
        if (dueA != dueB) // the banks have been fed different sample counts: each goes on by itself
        {
            if (dueA)
                pushFrom<Pack, peakMode>(a, x, stage + 1);
            else
                pushFrom<Pack, peakMode>(b, y, stage + 1);
            return;
        }
        if (!dueA)
            return;
    }
}

// The band-pass pair and the envelope of the bands in slots [i, i + width).
template<class Pack, bool peakMode, class Coefficients>
TVT_ALWAYS_INLINE void BandFilterBank::runSlots(const Coefficients& k, BankState& b, int i, Pack in) noexcept
{
    const Pack bx1 = k.b0 * in;
    const Pack y1 = bx1 + Pack::load(b.s1a + i);
    (Pack::load(b.s2a + i) - k.a1 * y1).store(b.s1a + i);
    (-(bx1 + k.a2 * y1)).store(b.s2a + i);

    const Pack bx2 = k.b0 * y1;
    const Pack y = bx2 + Pack::load(b.s1b + i);
    (Pack::load(b.s2b + i) - k.a1 * y).store(b.s1b + i);
    (-(bx2 + k.a2 * y)).store(b.s2b + i);

    const Pack e = Pack::load(b.envelope + i);
    if constexpr (peakMode)
    {
        const Pack level = abs(y);
        (e + (level - e) * select(level > e, k.attack, k.release)).store(b.envelope + i);
    }
    else
    {
        (e + (y * y - e) * k.release).store(b.envelope + i);
    }
}

template<class Pack, bool peakMode>
TVT_ALWAYS_INLINE void BandFilterBank::runGroup(Group group, double x, BankState& a, double y,
                                                BankState* b) noexcept
{
    const SharedCoefficients& c = coefficients;
    const Pack inA = Pack::broadcast(x);
    const Pack inB = Pack::broadcast(y);
    for (int i = group.firstSlot; i < group.endSlot; i += Pack::width)
    {
        const bank_kernels::SlotCoefficients<Pack> k{Pack::load(c.b0 + i), Pack::load(c.a1 + i),
                                                     Pack::load(c.a2 + i), Pack::load(c.envCoef + i),
                                                     Pack::load(c.peakAttackCoef + i)};
        runSlots<Pack, peakMode>(k, a, i, inA);
        if (b != nullptr)
            runSlots<Pack, peakMode>(k, *b, i, inB);
    }
}
