// The four-wide band-pass bank built for AVX-512 (F, VL, DQ): the same loops as BandFilterBankAvx.cpp,
// over this build's own Double4, with 32 registers and mask-register selects.
#include "engine/BandFilterBankAvx.cpp"
