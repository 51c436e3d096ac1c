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

void BandFilterBank::push(Bank bank, double x, bool peakMode) noexcept
{
    if (peakMode)
        pushWith<Double2, true>(banks[bank], x);
    else
        pushWith<Double2, false>(banks[bank], x);
}

void BandFilterBank::pushReference(Bank bank, double x, bool peakMode) noexcept
{
    if (peakMode)
        pushWith<Double1, true>(banks[bank], x);
    else
        pushWith<Double1, false>(banks[bank], x);
}

// Each decimator output feeds the next lower-rate group and the next decimator.
template<class Pack, bool peakMode>
void BandFilterBank::pushWith(BankState& b, double x) noexcept
{
    for (int stage = 0;; ++stage)
    {
        runGroup<Pack, peakMode>(coefficients, b, groups[stage], x);
        if (stage == decimatorStages || !decimate(b.decimators[stage], x, x))
            return;
    }
}

template<class Pack, bool peakMode>
void BandFilterBank::runGroup(const SharedCoefficients& c, BankState& b, Group group, double x) noexcept
{
    const Pack in = Pack::broadcast(x);
    for (int i = group.firstSlot; i < group.endSlot; i += Pack::width)
    {
        const Pack b0 = Pack::load(c.b0 + i);
        const Pack a1 = Pack::load(c.a1 + i);
        const Pack a2 = Pack::load(c.a2 + i);

        const Pack bx1 = b0 * in;
        const Pack y1 = bx1 + Pack::load(b.s1a + i);
        (Pack::load(b.s2a + i) - a1 * y1).store(b.s1a + i);
        (-(bx1 + a2 * y1)).store(b.s2a + i);

        const Pack bx2 = b0 * y1;
        const Pack y = bx2 + Pack::load(b.s1b + i);
        (Pack::load(b.s2b + i) - a1 * y).store(b.s1b + i);
        (-(bx2 + a2 * y)).store(b.s2b + i);

        const Pack e = Pack::load(b.envelope + i);
        if constexpr (peakMode)
        {
            const Pack level = abs(y);
            const Pack coef = select(level > e, Pack::load(c.peakAttackCoef + i), Pack::load(c.envCoef + i));
            (e + (level - e) * coef).store(b.envelope + i);
        }
        else
        {
            (e + (y * y - e) * Pack::load(c.envCoef + i)).store(b.envelope + i);
        }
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
