/*
 * Decides which kernel widths can run here by combining the processor's feature bits with the
 * register states that the system saves. Both must agree, since registers lost on a task switch
 * would corrupt a kernel's results. The detection runs on first use and stays in a function
 * static, which processorRuns reads and widestKernelWidth builds on.
 */
#include "engine/KernelWidth.h"

#if defined(_MSC_VER)
#include <immintrin.h>
#include <intrin.h>
#elif defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#define TVT_GNU_CPUID 1
#endif

namespace
{
struct Features
{
    bool avx = false;
    bool avx512 = false;
};

#if defined(_MSC_VER) || defined(TVT_GNU_CPUID)
struct CpuidRegisters
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
};

CpuidRegisters cpuid(unsigned int leaf) noexcept
{
    CpuidRegisters r;
#if defined(_MSC_VER)
    int info[4] = {};
    __cpuidex(info, (int)leaf, 0);
    r = {(unsigned int)info[0], (unsigned int)info[1], (unsigned int)info[2], (unsigned int)info[3]};
#else
    // Zero is returned for a leaf above the highest supported one; cleared registers then read as
    // no features.
    if (__get_cpuid_count(leaf, 0, &r.eax, &r.ebx, &r.ecx, &r.edx) == 0)
        r = {};
#endif
    return r;
}

// The register states that the system saves on a task switch (XCR0); read only after OSXSAVE is seen.
unsigned long long savedRegisterStates() noexcept
{
#if defined(_MSC_VER)
    return _xgetbv(0);
#else
    unsigned int low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return ((unsigned long long)high << 32) | low;
#endif
}

constexpr unsigned long long sseAndAvxStates = 0x6; // XMM and the upper halves of YMM
constexpr unsigned long long avx512States = 0xe0;   // the mask registers, upper ZMM halves, ZMM16-31

Features processorFeatures() noexcept
{
    Features f;
    const CpuidRegisters basic = cpuid(1);
    const bool osxsave = (basic.ecx & (1u << 27)) != 0;
    // Without OSXSAVE the xgetbv instruction itself faults, so this return must come before the
    // states are read.
    if (!osxsave)
        return f;
    const unsigned long long states = savedRegisterStates();
    // Both state bits must be set: states of 0x7 leave 0x6 and pass, 0x3 leaves 0x2 and fails.
    f.avx = (basic.ecx & (1u << 28)) != 0 && (states & sseAndAvxStates) == sseAndAvxStates;
    // AVX-512 is reported only on top of AVX, and leaf 7 is read only where leaf 0 says it exists.
    if (!f.avx || cpuid(0).eax < 7)
        return f;
    const CpuidRegisters extended = cpuid(7);
    const unsigned int foundationDqVl = (1u << 16) | (1u << 17) | (1u << 31);
    f.avx512 = (extended.ebx & foundationDqVl) == foundationDqVl && (states & avx512States) == avx512States;
    return f;
}
#else
// Neither flag is set on other targets, so the widest width there is two.
Features processorFeatures() noexcept
{
    return {};
}
#endif

const Features& features() noexcept
{
    static const Features found = processorFeatures();
    return found;
}
} // namespace

bool processorRuns(KernelWidth width) noexcept
{
    switch (width)
    {
        case KernelWidth::scalar:
        case KernelWidth::two:
            return true;
        case KernelWidth::four:
            return features().avx;
        case KernelWidth::fourAvx512:
            return features().avx512;
    }
    // Reached only by a value that is none of the enumerators.
    return false;
}

KernelWidth widestKernelWidth() noexcept
{
    static const KernelWidth widest = processorRuns(KernelWidth::fourAvx512) ? KernelWidth::fourAvx512
                                      : processorRuns(KernelWidth::four)     ? KernelWidth::four
                                                                             : KernelWidth::two;
    return widest;
}
