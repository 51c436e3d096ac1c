#include "engine/KernelWidth.h"

#if defined(_MSC_VER)
#include <immintrin.h>
#include <intrin.h>
#endif

namespace
{
// AVX needs the processor's support and the system's saving of the wide registers (OSXSAVE, XCR0).
bool processorRunsAvx() noexcept
{
#if defined(_MSC_VER)
    int info[4] = {};
    __cpuid(info, 1);
    const bool avx = (info[2] & (1 << 28)) != 0;
    const bool osxsave = (info[2] & (1 << 27)) != 0;
    return avx && osxsave && (_xgetbv(0) & 0x6) == 0x6;
#elif defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
#else
    return false;
#endif
}
} // namespace

KernelWidth widestKernelWidth() noexcept
{
    static const KernelWidth widest = processorRunsAvx() ? KernelWidth::four : KernelWidth::two;
    return widest;
}
