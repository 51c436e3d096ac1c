// The band-pass bank four slots per step. Compiled with AVX; only Double4 loops are instantiated here,
// so no code shared with the other widths is built for AVX.
#include "engine/BandFilterBankKernels.h"
#include "engine/DoublePack4.h"

void BandFilterBank::pushFour(BankState& b, double x, bool peakMode) noexcept
{
    if (peakMode)
        pushFrom<Double4, true>(b, x, 0);
    else
        pushFrom<Double4, false>(b, x, 0);
}

void BandFilterBank::pushPairFour(BankState& a, double x, BankState& b, double y, bool peakMode) noexcept
{
    if (peakMode)
        pushPairWith<Double4, true>(a, x, b, y);
    else
        pushPairWith<Double4, false>(a, x, b, y);
}

void BandFilterBank::pushRunFour(BankState& b, const double* x, int samples, bool peakMode) noexcept
{
    BankState* const bank[] = {&b};
    const double* const in[] = {x};
    if (peakMode)
        pushRunBySlots<Double4, true, 1>(bank, in, samples);
    else
        pushRunBySlots<Double4, false, 1>(bank, in, samples);
}

void BandFilterBank::pushPairRunFour(BankState& a, const double* x, BankState& b, const double* y,
                                     int samples, bool peakMode) noexcept
{
    BankState* const bank[] = {&a, &b};
    const double* const in[] = {x, y};
    if (peakMode)
        pushRunBySlots<Double4, true, 2>(bank, in, samples);
    else
        pushRunBySlots<Double4, false, 2>(bank, in, samples);
}
