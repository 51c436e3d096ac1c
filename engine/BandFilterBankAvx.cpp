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
