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
    Pack minusB0, a1, a2, release, attack;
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

namespace bank_kernels
{
// The states and envelopes of one slot step.
template<class Pack>
struct SlotStates
{
    Pack s1a, s2a, s1b, s2b, envelope;
};

// One sample through the band-pass pair and the envelope of one slot step.
template<class Pack, bool peakMode, class Coefficients>
TVT_ALWAYS_INLINE void stepSlots(const Coefficients& k, SlotStates<Pack>& st, Pack in) noexcept
{
    // With b0 negated, -(b0 x + a2 y) is (-b0) x - a2 y and needs no negation of its own: the same
    // values, at most a zero's sign apart in the states, which the envelopes square or take the size of.
    const Pack minusBx1 = k.minusB0 * in;
    const Pack y1 = st.s1a - minusBx1;
    st.s1a = st.s2a - k.a1 * y1;
    st.s2a = minusBx1 - k.a2 * y1;

    const Pack minusBx2 = k.minusB0 * y1;
    const Pack y = st.s1b - minusBx2;
    st.s1b = st.s2b - k.a1 * y;
    st.s2b = minusBx2 - k.a2 * y;

    const Pack e = st.envelope;
    if constexpr (peakMode)
    {
        const Pack level = abs(y);
        st.envelope = e + (level - e) * select(level > e, k.attack, k.release);
    }
    else
    {
        st.envelope = e + (y * y - e) * k.release;
    }
}
} // namespace bank_kernels

// The band-pass pair and the envelope of the bands in slots [i, i + width).
template<class Pack, bool peakMode, class Coefficients>
TVT_ALWAYS_INLINE void BandFilterBank::runSlots(const Coefficients& k, BankState& b, int i, Pack in) noexcept
{
    bank_kernels::SlotStates<Pack> st{Pack::load(b.s1a + i), Pack::load(b.s2a + i), Pack::load(b.s1b + i),
                                      Pack::load(b.s2b + i), Pack::load(b.envelope + i)};
    bank_kernels::stepSlots<Pack, peakMode>(k, st, in);
    st.s1a.store(b.s1a + i);
    st.s2a.store(b.s2a + i);
    st.s1b.store(b.s1b + i);
    st.s2b.store(b.s2b + i);
    st.envelope.store(b.envelope + i);
}

// Each slot step of a group through all of its samples in the given banks (one or two, each with its
// own samples), the states in registers meanwhile; two banks give the processor two chains at once.
template<class Pack, bool peakMode, std::size_t runBanks>
TVT_ALWAYS_INLINE void BandFilterBank::runGroupOverSamples(Group group, const double* const* x, int samples,
                                                           BankState* const* b) noexcept
{
    const SharedCoefficients& c = coefficients;
    for (int i = group.firstSlot; i < group.endSlot; i += Pack::width)
    {
        const bank_kernels::SlotCoefficients<Pack> k{Pack::load(c.minusB0 + i), Pack::load(c.a1 + i),
                                                     Pack::load(c.a2 + i), Pack::load(c.envCoef + i),
                                                     Pack::load(c.peakAttackCoef + i)};
        bank_kernels::SlotStates<Pack> st[runBanks];
        for (std::size_t n = 0; n < runBanks; ++n)
            st[n] = {Pack::load(b[n]->s1a + i), Pack::load(b[n]->s2a + i), Pack::load(b[n]->s1b + i),
                     Pack::load(b[n]->s2b + i), Pack::load(b[n]->envelope + i)};
        for (int t = 0; t < samples; ++t)
            for (std::size_t n = 0; n < runBanks; ++n)
                bank_kernels::stepSlots<Pack, peakMode>(k, st[n], Pack::broadcast(x[n][t]));
        for (std::size_t n = 0; n < runBanks; ++n)
        {
            st[n].s1a.store(b[n]->s1a + i);
            st[n].s2a.store(b[n]->s2a + i);
            st[n].s1b.store(b[n]->s1b + i);
            st[n].s2b.store(b[n]->s2b + i);
            st[n].envelope.store(b[n]->envelope + i);
        }
    }
}

namespace bank_kernels
{
// processBiquad over a pack, its states held by the caller.
template<class Pack>
TVT_ALWAYS_INLINE Pack biquadStep(const BiquadCoefficients& c, Pack& s1, Pack& s2, Pack x) noexcept
{
    const Pack y = Pack::broadcast(c.b0) * x + s1;
    s1 = Pack::broadcast(c.b1) * x - Pack::broadcast(c.a1) * y + s2;
    s2 = Pack::broadcast(c.b2) * x - Pack::broadcast(c.a2) * y;
    return y;
}
} // namespace bank_kernels

// Two banks' decimators of one stage, in step, over the same count of samples as one two-wide pack, the
// states in registers meanwhile: decimate's operations on each. Returns the outputs produced per bank.
TVT_ALWAYS_INLINE int BandFilterBank::decimatePairRun(Decimator& a, const double* x, double* outX,
                                                      Decimator& b, const double* y, double* outY,
                                                      int samples) const noexcept
{
    Double2 s1[2], s2[2];
    for (int n = 0; n < 2; ++n)
    {
        s1[n] = Double2::make(a.sections[n].s1, b.sections[n].s1);
        s2[n] = Double2::make(a.sections[n].s2, b.sections[n].s2);
    }
    bool due = a.outputDue;
    int produced = 0;
    for (int t = 0; t < samples; ++t)
    {
        const Double2 low =
            bank_kernels::biquadStep(decimatorSections[0], s1[0], s2[0], Double2::make(x[t], y[t]));
        const Double2 out = bank_kernels::biquadStep(decimatorSections[1], s1[1], s2[1], low);
        outX[produced] = out.lo();
        outY[produced] = out.hi();
        produced += due ? 1 : 0;
        due = !due;
    }
    for (int n = 0; n < 2; ++n)
    {
        a.sections[n] = {s1[n].lo(), s2[n].lo()};
        b.sections[n] = {s1[n].hi(), s2[n].hi()};
    }
    a.outputDue = b.outputDue = due;
    return produced;
}

// The stages are independent but for the samples they pass down, so a run can take them one after the
// other: each stage's group on all of its samples, then its decimator on them. Banks whose decimators
// are in step run side by side; otherwise each goes on by itself.
template<class Pack, bool peakMode, std::size_t runBanks>
TVT_ALWAYS_INLINE void BandFilterBank::pushRunBySlots(BankState* const* b, const double* const* x,
                                                      int samples) noexcept
{
    double decimated[runBanks][2][maxRun];
    const double* in[runBanks];
    int counts[runBanks];
    for (std::size_t n = 0; n < runBanks; ++n)
    {
        in[n] = x[n];
        counts[n] = samples;
    }
    for (int stage = 0;; ++stage)
    {
        bool inStep = true;
        for (std::size_t n = 1; n < runBanks; ++n)
            inStep = inStep && counts[n] == counts[0];
        if (inStep)
            runGroupOverSamples<Pack, peakMode, runBanks>(groups[stage], in, counts[0], b);
        else
            for (std::size_t n = 0; n < runBanks; ++n)
                runGroupOverSamples<Pack, peakMode, 1>(groups[stage], in + n, counts[n], b + n);
        if (stage == decimatorStages)
            return;
        if constexpr (runBanks == 2)
            if (counts[0] == counts[1] &&
                b[0]->decimators[stage].outputDue == b[1]->decimators[stage].outputDue)
            {
                double* outX = decimated[0][stage % 2];
                double* outY = decimated[1][stage % 2];
                counts[0] = counts[1] = decimatePairRun(b[0]->decimators[stage], in[0], outX,
                                                        b[1]->decimators[stage], in[1], outY, counts[0]);
                in[0] = outX;
                in[1] = outY;
                if (counts[0] == 0)
                    return;
                continue;
            }
        bool any = false;
        for (std::size_t n = 0; n < runBanks; ++n)
        {
            double* out = decimated[n][stage % 2];
            int produced = 0;
            for (int t = 0; t < counts[n]; ++t)
                if (decimate(b[n]->decimators[stage], in[n][t], out[produced]))
                    ++produced;
            in[n] = out;
            counts[n] = produced;
            any = any || produced > 0;
        }
        if (!any)
            return;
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
        const bank_kernels::SlotCoefficients<Pack> k{Pack::load(c.minusB0 + i), Pack::load(c.a1 + i),
                                                     Pack::load(c.a2 + i), Pack::load(c.envCoef + i),
                                                     Pack::load(c.peakAttackCoef + i)};
        runSlots<Pack, peakMode>(k, a, i, inA);
        if (b != nullptr)
            runSlots<Pack, peakMode>(k, *b, i, inB);
    }
}
