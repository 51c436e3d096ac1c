#include "engine/BandFilterBank.h"

#include "engine/CurveFunctions.h"
#include "engine/DoublePack.h"

#include <algorithm>
#include <iterator>

namespace
{
constexpr double decimatorCutoff = 0.11; // of the decimator's input rate
} // namespace

void BandFilterBank::design(const BandSet& bands) noexcept
{
    count = bands.bandCount;
    coefficients = {};

    // Bands in ascending order: 0..lastBandAt8 at 1/8, then 1/4, 1/2 and the full rate.
    const int lastBandOfGroup[decimatorStages + 1] = {count - 1, bands.lastBandAt2, bands.lastBandAt4,
                                                      bands.lastBandAt8};
    int band = 0;
    int slot = 0;
    for (int g = decimatorStages; g >= 0; --g)
    {
        groups[g].firstSlot = slot;
        for (; band <= lastBandOfGroup[g]; ++band, ++slot)
        {
            slotOfBand[band] = slot;
            coefficients.b0[slot] = bands.bandPass[band].b0;
            coefficients.a1[slot] = bands.bandPass[band].a1;
            coefficients.a2[slot] = bands.bandPass[band].a2;
            coefficients.envCoef[slot] = bands.envCoef[band];
            coefficients.peakAttackCoef[slot] = bands.peakAttackBandCoef[band];
        }
        slot = (slot + step - 1) / step * step;
        groups[g].endSlot = slot;
    }

    // Together a fourth-order Butterworth low-pass; the cutoff is relative, so every stage shares it.
    const ButterworthQs& qs = butterworthQs(2);
    for (int i = 0; i < 2; ++i)
        decimatorSections[i] = lowPassDesign(1.0, decimatorCutoff, qs.q[i]);

    clearBandPassStates();
    clearDecimators();
    clearAllEnvelopes();
}

namespace
{
// One slot step's share of the bank coefficients, loaded once for every bank that runs it.
template<class Pack>
struct SlotCoefficients
{
    Pack b0, a1, a2, release, attack;
};
} // namespace

void BandFilterBank::push(Bank bank, double x, bool peakMode) noexcept
{
    if (peakMode)
        pushFrom<Double2, true>(banks[bank], x, 0);
    else
        pushFrom<Double2, false>(banks[bank], x, 0);
}

void BandFilterBank::pushPair(Bank first, double x, Bank second, double y, bool peakMode) noexcept
{
    if (peakMode)
        pushPairWith<Double2, true>(banks[first], x, banks[second], y);
    else
        pushPairWith<Double2, false>(banks[first], x, banks[second], y);
}

void BandFilterBank::pushReference(Bank bank, double x, bool peakMode) noexcept
{
    if (peakMode)
        pushFrom<Double1, true>(banks[bank], x, 0);
    else
        pushFrom<Double1, false>(banks[bank], x, 0);
}

// Each decimator output feeds the next lower-rate group and the next decimator.
template<class Pack, bool peakMode>
void BandFilterBank::pushFrom(BankState& b, double x, int firstStage) noexcept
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
void BandFilterBank::pushPairWith(BankState& a, double x, BankState& b, double y) noexcept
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
void BandFilterBank::runGroup(Group group, double x, BankState& a, double y, BankState* b) noexcept
{
    const SharedCoefficients& c = coefficients;
    const Pack inA = Pack::broadcast(x);
    const Pack inB = Pack::broadcast(y);
    for (int i = group.firstSlot; i < group.endSlot; i += Pack::width)
    {
        const SlotCoefficients<Pack> k{Pack::load(c.b0 + i), Pack::load(c.a1 + i), Pack::load(c.a2 + i),
                                       Pack::load(c.envCoef + i), Pack::load(c.peakAttackCoef + i)};
        runSlots<Pack, peakMode>(k, a, i, inA);
        if (b != nullptr)
            runSlots<Pack, peakMode>(k, *b, i, inB);
    }
}

// Produces an output at every second input, starting with the second.
bool BandFilterBank::decimate(Decimator& decimator, double x, double& y) const noexcept
{
    const double low = processBiquad(decimatorSections[0], decimator.sections[0], x);
    y = processBiquad(decimatorSections[1], decimator.sections[1], low);
    const bool due = decimator.outputDue;
    decimator.outputDue = !due;
    return due;
}

void BandFilterBank::clearBandPassStates() noexcept
{
    for (auto& b : banks)
    {
        std::fill(std::begin(b.s1a), std::end(b.s1a), 0.0);
        std::fill(std::begin(b.s2a), std::end(b.s2a), 0.0);
        std::fill(std::begin(b.s1b), std::end(b.s1b), 0.0);
        std::fill(std::begin(b.s2b), std::end(b.s2b), 0.0);
    }
}

void BandFilterBank::clearDecimators() noexcept
{
    for (auto& b : banks)
        for (auto& d : b.decimators)
            d = {};
}

void BandFilterBank::clearEnvelopes(Bank bank) noexcept
{
    std::fill(std::begin(banks[bank].envelope), std::end(banks[bank].envelope), 0.0);
}

void BandFilterBank::clearAllEnvelopes() noexcept
{
    for (int bank = 0; bank < bankCount; ++bank)
        clearEnvelopes((Bank)bank);
}

double BandFilterBank::envelopeSum(Bank bank) const noexcept
{
    double sum = 0.0;
    for (int band = 0; band < count; ++band)
        sum += envelope(bank, band);
    return sum;
}
