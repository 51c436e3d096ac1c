#pragma once

// Flushes denormal results and inputs to zero for the lifetime of the object and restores the previous
// floating-point mode afterwards (what JUCE's ScopedNoDenormals does, for code that does not link JUCE).
#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>

class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept
        : saved(_mm_getcsr())
    {
        _mm_setcsr(saved | flushToZero | denormalsAreZero);
    }
    ~ScopedFlushDenormals() { _mm_setcsr(saved); }
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
    static constexpr unsigned flushToZero = 0x8000;
    static constexpr unsigned denormalsAreZero = 0x0040;
    unsigned saved;
};
#else
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept = default;
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;
};
#endif
