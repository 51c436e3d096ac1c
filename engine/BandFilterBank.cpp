/*
 * Lays a band set out in slots and routes samples to the kernel loop of the chosen width. design()
 * must come first, since it fills the coefficients, group ranges and band-to-slot table that the
 * pushes and envelope accessors read. A push runs the full-rate group, then passes the sample
 * through the decimators to the lower-rate groups when they are due. The widths share one slot
 * layout and one set of states.
 */
#include "engine/BandFilterBank.h"
#include "engine/BandFilterBankKernels.h"

#include "engine/CurveFunctions.h"
#include "engine/DoublePack.h"

#include <algorithm>
#include <iterator>

namespace
{
// The halved rate can carry up to 0.25 of the input rate, so 0.11 leaves room for the filter's
// slope: from 48 kHz, the cutoff is 5280 Hz and the output's limit 12 kHz.
constexpr double decimatorCutoff = 0.11; // of the decimator's input rate
} // namespace

void BandFilterBank::design(const BandSet& bands) noexcept
{
    count = bands.bandCount;
    // Zeroing matters for the padding slots, where coefficients left from an earlier band set
    // would otherwise keep running.
    coefficients = {};

    // Bands in ascending order: 0..lastBandAt8 at 1/8, then 1/4, 1/2 and the full rate.
    const int lastBandOfGroup[decimatorStages + 1] = {count - 1, bands.lastBandAt2, bands.lastBandAt4,
                                                      bands.lastBandAt8};
    // With 10 bands and last bands 2, 4 and 4 at 1/8, 1/4 and 1/2, the groups take slots 0-3, 4-7,
    // none and 8-15. An empty group has firstSlot equal to endSlot, so its loop does not run.
    int band = 0;
    int slot = 0;
    for (int g = decimatorStages; g >= 0; --g)
    {
        groups[g].firstSlot = slot;
        for (; band <= lastBandOfGroup[g]; ++band, ++slot)
        {
            slotOfBand[band] = slot;
            coefficients.minusB0[slot] = -bands.bandPass[band].b0;
            coefficients.a1[slot] = bands.bandPass[band].a1;
            coefficients.a2[slot] = bands.bandPass[band].a2;
            coefficients.envCoef[slot] = bands.envCoef[band];
            coefficients.peakAttackCoef[slot] = bands.peakAttackBandCoef[band];
        }
        // Rounds up to a multiple of four, such as 13 to 16, so that a four-wide step never
        // reaches into a group of another rate.
        slot = (slot + step - 1) / step * step;
        groups[g].endSlot = slot;
    }

    // Together a fourth-order Butterworth low-pass; the cutoff is relative, so every stage shares it.
    const ButterworthQs& qs = butterworthQs(2);
    for (int i = 0; i < 2; ++i)
        decimatorSections[i] = lowPassDesign(1.0, decimatorCutoff, qs.q[i]);

    // A slot may now stand for another band, so its old states and envelope no longer apply.
    clearBandPassStates();
    clearDecimators();
    clearAllEnvelopes();
}

void BandFilterBank::push(Bank bank, double x, bool peakMode) noexcept
{
    if (width == KernelWidth::four)
        pushFour<avx::Double4>(banks[bank], x, peakMode);
    else if (width == KernelWidth::fourAvx512)
        pushFour<avx512::Double4>(banks[bank], x, peakMode);
    else if (width == KernelWidth::scalar)
        pushReference(bank, x, peakMode);
    else if (peakMode)
        pushFrom<Double2, true>(banks[bank], x, 0);
    else
        pushFrom<Double2, false>(banks[bank], x, 0);
}

void BandFilterBank::pushPair(Bank first, double x, Bank second, double y, bool peakMode) noexcept
{
    if (width == KernelWidth::four)
        pushPairFour<avx::Double4>(banks[first], x, banks[second], y, peakMode);
    else if (width == KernelWidth::fourAvx512)
        pushPairFour<avx512::Double4>(banks[first], x, banks[second], y, peakMode);
    else if (width == KernelWidth::scalar)
        pushPairWithWidth<Double1>(banks[first], x, banks[second], y, peakMode);
    else
        pushPairWithWidth<Double2>(banks[first], x, banks[second], y, peakMode);
}

// The scalar reference takes a run sample by sample; the vector widths slot step by slot step.
void BandFilterBank::pushRun(Bank bank, const double* x, int samples, bool peakMode) noexcept
{
    BankState* const one[] = {&banks[bank]};
    const double* const in[] = {x};
    if (width == KernelWidth::four)
        pushRunFour<avx::Double4>(banks[bank], x, samples, peakMode);
    else if (width == KernelWidth::fourAvx512)
        pushRunFour<avx512::Double4>(banks[bank], x, samples, peakMode);
    else if (width == KernelWidth::two)
        pushRunTwo(one, in, samples, peakMode);
    else
        for (int t = 0; t < samples; ++t)
            pushReference(bank, x[t], peakMode);
}

void BandFilterBank::pushPairRun(Bank first, const double* x, Bank second, const double* y, int samples,
                                 bool peakMode) noexcept
{
    // The two banks must differ: the states of both are held side by side, and storing the second
    // would overwrite the first.
    BankState* const pair[] = {&banks[first], &banks[second]};
    const double* const in[] = {x, y};
    if (width == KernelWidth::four)
        pushPairRunFour<avx::Double4>(banks[first], x, banks[second], y, samples, peakMode);
    else if (width == KernelWidth::fourAvx512)
        pushPairRunFour<avx512::Double4>(banks[first], x, banks[second], y, samples, peakMode);
    else if (width == KernelWidth::two)
        pushRunTwo(pair, in, samples, peakMode);
    else
        for (int t = 0; t < samples; ++t)
            pushPair(first, x[t], second, y[t], peakMode);
}

template<std::size_t runBanks>
void BandFilterBank::pushRunTwo(BankState* const (&b)[runBanks], const double* const (&x)[runBanks],
                                int samples, bool peakMode) noexcept
{
    // Turning peakMode into a template argument here keeps the test out of the slot loops.
    if (peakMode)
        pushRunBySlots<Double2, true, runBanks>(b, x, samples);
    else
        pushRunBySlots<Double2, false, runBanks>(b, x, samples);
}

template<class Pack>
void BandFilterBank::pushPairWithWidth(BankState& a, double x, BankState& b, double y, bool peakMode) noexcept
{
    if (peakMode)
        pushPairWith<Pack, true>(a, x, b, y);
    else
        pushPairWith<Pack, false>(a, x, b, y);
}

void BandFilterBank::pushReference(Bank bank, double x, bool peakMode) noexcept
{
    if (peakMode)
        pushFrom<Double1, true>(banks[bank], x, 0);
    else
        pushFrom<Double1, false>(banks[bank], x, 0);
}

void BandFilterBank::clearBandPassStates() noexcept
{
    // The silent slots are cleared too: zero times an infinite sample is NaN, which would stay in
    // their states.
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
    // This also resets outputDue, which puts both banks back in step, with an output due at their
    // second sample.
    for (auto& b : banks)
        for (auto& d : b.decimators)
            d = {};
}

// Both detection modes keep their level in this array; the filter states run on undisturbed.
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
    // The silent slots between the groups stay at zero while the bands are finite, so the slots can be
    // summed in their order, without looking up each band's slot.
    const BankState& b = banks[bank];
    // The full-rate group is laid out last, so its endSlot is the count of all slots in use.
    return interleavedSum(groups[0].endSlot, [&](int slot) { return b.envelope[slot]; });
}
