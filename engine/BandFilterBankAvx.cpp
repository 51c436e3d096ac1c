// The band-pass bank four slots per step. Compiled with AVX, and again with AVX-512
// (BandFilterBankAvx512.cpp); only loops over the build's own Double4 are instantiated here, so no code
// shared with the other widths is built for AVX.
#include "engine/BandFilterBankKernels.h"
#include "engine/DoublePack4.h"

template<class Pack4>
void BandFilterBank::pushFour(BankState& b, double x, bool peakMode) noexcept
{
    if (peakMode)
        pushFrom<Pack4, true>(b, x, 0);
    else
        pushFrom<Pack4, false>(b, x, 0);
}

template<class Pack4>
void BandFilterBank::pushPairFour(BankState& a, double x, BankState& b, double y, bool peakMode) noexcept
{
    if (peakMode)
        pushPairWith<Pack4, true>(a, x, b, y);
    else
        pushPairWith<Pack4, false>(a, x, b, y);
}

template<class Pack4>
void BandFilterBank::pushRunFour(BankState& b, const double* x, int samples, bool peakMode) noexcept
{
    BankState* const bank[] = {&b};
    const double* const in[] = {x};
    if (peakMode)
        pushRunBySlots<Pack4, true, 1>(bank, in, samples);
    else
        pushRunBySlots<Pack4, false, 1>(bank, in, samples);
}

template<class Pack4>
void BandFilterBank::pushPairRunFour(BankState& a, const double* x, BankState& b, const double* y,
                                     int samples, bool peakMode) noexcept
{
    BankState* const bank[] = {&a, &b};
    const double* const in[] = {x, y};
    if (peakMode)
        pushRunBySlots<Pack4, true, 2>(bank, in, samples);
    else
        pushRunBySlots<Pack4, false, 2>(bank, in, samples);
}

template void BandFilterBank::pushFour<Double4>(BankState&, double, bool) noexcept;
template void BandFilterBank::pushPairFour<Double4>(BankState&, double, BankState&, double, bool) noexcept;
template void BandFilterBank::pushRunFour<Double4>(BankState&, const double*, int, bool) noexcept;
template void BandFilterBank::pushPairRunFour<Double4>(BankState&, const double*, BankState&, const double*,
                                                       int, bool) noexcept;
