#pragma once

#include "engine/BandSet.h"
#include "engine/Biquad.h"
#include "engine/KernelWidth.h"

#include <cstddef>

// The detector's two multirate band-pass banks (lanes A and B), each with its three half-rate
// decimators and its per-band envelopes. The banks share their coefficients.
//
// Storage is a structure of arrays over a slot index rather than the band index: the bands of each
// decimation group (1/8, 1/4, 1/2 and full rate) start on a multiple of four slots and the group is
// padded with silent slots (all coefficients zero), so every group runs in whole steps of four bands.
class BandFilterBank
{
public:
    enum Bank
    {
        detectionA,
        detectionB,
        bankCount
    };

    // Takes the band-pass and envelope coefficients of the band set, designs the decimators and clears
    // every state and envelope.
    void design(const BandSet& bands) noexcept;

    // One full-rate sample into a bank: runs every band due at this sample and updates its envelope
    // (mean square, or peak amplitude when peakMode).
    void push(Bank bank, double x, bool peakMode) noexcept;

    // One sample into each of the two banks (lanes A and B) in one pass.
    void pushPair(Bank first, double x, Bank second, double y, bool peakMode) noexcept;

    // A run of at most maxRun samples: the same as push or pushPair for each sample in turn. The
    // four-wide kernel takes each slot step through the whole run with its states in registers.
    static constexpr int maxRun = 16;
    void pushRun(Bank bank, const double* x, int samples, bool peakMode) noexcept;
    void pushPairRun(Bank first, const double* x, Bank second, const double* y, int samples,
                     bool peakMode) noexcept;

    // The same arithmetic one band at a time; the reference that the vectorised push is checked against.
    void pushReference(Bank bank, double x, bool peakMode) noexcept;

    // The widest on this processor unless set; every width gives the same bits.
    void setKernelWidth(KernelWidth newWidth) noexcept { width = newWidth; }
    KernelWidth kernelWidth() const noexcept { return width; }

    void clearBandPassStates() noexcept;
    void clearDecimators() noexcept;
    void clearEnvelopes(Bank bank) noexcept;
    void clearAllEnvelopes() noexcept;

    int bandCount() const noexcept { return count; }
    double envelope(Bank bank, int band) const noexcept { return banks[bank].envelope[slotOfBand[band]]; }
    void setEnvelope(Bank bank, int band, double value) noexcept
    {
        banks[bank].envelope[slotOfBand[band]] = value;
    }
    // Sum of the bank's envelopes, for the finiteness check: its rounding follows no particular order.
    double envelopeSum(Bank bank) const noexcept;

private:
    static constexpr int step = 4;
    static constexpr int maxSlots = BandSet::maxBands + 4 * (step - 1);
    static constexpr int decimatorStages = 3;

    // Slots [firstSlot, endSlot) of one decimation group; index 0 is the full rate, 3 the 1/8 rate.
    struct Group
    {
        int firstSlot = 0;
        int endSlot = 0;
    };

    // Band-pass pairs: b1 is zero and b2 is -b0 by design, so only b0, a1 and a2 are kept, b0 negated (see
    // stepSlots).
    struct alignas(64) SharedCoefficients
    {
        double minusB0[maxSlots];
        double a1[maxSlots];
        double a2[maxSlots];
        double envCoef[maxSlots];
        double peakAttackCoef[maxSlots];
    };

    struct Decimator
    {
        BiquadState sections[2];
        bool outputDue = false;
    };

    struct alignas(64) BankState
    {
        double s1a[maxSlots];
        double s2a[maxSlots];
        double s1b[maxSlots];
        double s2b[maxSlots];
        double envelope[maxSlots];
        Decimator decimators[decimatorStages];
    };

    template<class Pack, bool peakMode>
    void pushFrom(BankState& b, double x, int firstStage) noexcept;
    template<class Pack, bool peakMode>
    void pushPairWith(BankState& a, double x, BankState& b, double y) noexcept;
    // Runs a group in bank a with input x and, when b is given, in bank b with input y.
    template<class Pack, bool peakMode>
    void runGroup(Group group, double x, BankState& a, double y = 0.0, BankState* b = nullptr) noexcept;
    template<class Pack, bool peakMode, class Coefficients>
    static void runSlots(const Coefficients& k, BankState& b, int i, Pack in) noexcept;
    // Runs of one or two banks stage by stage, each group slot step by slot step over all of its samples.
    template<class Pack, bool peakMode, std::size_t runBanks>
    void pushRunBySlots(BankState* const* b, const double* const* x, int samples) noexcept;
    template<class Pack, bool peakMode, std::size_t runBanks>
    void runGroupOverSamples(Group group, const double* const* x, int samples, BankState* const* b) noexcept;
    template<class Pack>
    void pushPairWithWidth(BankState& a, double x, BankState& b, double y, bool peakMode) noexcept;
    // The four-wide loops, in BandFilterBankAvx.cpp, built for AVX and again for AVX-512 over each
    // build's own pack (Pack4); called only when the processor runs that build.
    template<class Pack4>
    void pushFour(BankState& b, double x, bool peakMode) noexcept;
    template<class Pack4>
    void pushPairFour(BankState& a, double x, BankState& b, double y, bool peakMode) noexcept;
    template<std::size_t runBanks>
    void pushRunTwo(BankState* const (&b)[runBanks], const double* const (&x)[runBanks], int samples,
                    bool peakMode) noexcept;
    template<class Pack4>
    void pushRunFour(BankState& b, const double* x, int samples, bool peakMode) noexcept;
    template<class Pack4>
    void pushPairRunFour(BankState& a, const double* x, BankState& b, const double* y, int samples,
                         bool peakMode) noexcept;
    bool decimate(Decimator& decimator, double x, double& y) const noexcept;
    int decimatePairRun(Decimator& a, const double* x, double* outX, Decimator& b, const double* y,
                        double* outY, int samples) const noexcept;

    SharedCoefficients coefficients{};
    BiquadCoefficients decimatorSections[2];
    Group groups[decimatorStages + 1];
    int slotOfBand[BandSet::maxBands] = {};
    int count = 0;
    KernelWidth width = widestKernelWidth();
    BankState banks[bankCount]{};
};
