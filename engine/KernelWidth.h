#pragma once

// How many doubles the engine's vector kernels process per step, and for which instruction set they
// are built. Every width performs the same operations in the same order on every element, so all of
// them give the same bits; the scalar one is the reference that the others are checked against.
enum class KernelWidth
{
    scalar = 1,
    two = 2,  // SSE2, on every x86-64 processor
    four = 4, // AVX, where the processor and the system support it
    // The four-wide kernels built for AVX-512 (F, VL, DQ): 32 vector registers, so that the cascade's
    // coefficients stay in registers, and selects of one instruction through the mask registers.
    fourAvx512 = 5,
};

// Every width, narrowest first.
inline constexpr KernelWidth allKernelWidths[] = {KernelWidth::scalar, KernelWidth::two, KernelWidth::four,
                                                  KernelWidth::fourAvx512};

// Whether this processor and its system run the kernels of a width, found once from its features.
bool processorRuns(KernelWidth width) noexcept;

// The fastest kernel this processor runs.
KernelWidth widestKernelWidth() noexcept;

// The four-wide packs of each instruction set, defined in DoublePack4.h for the sources built for it;
// the kernels are templates over them, so that both builds of the same source have names of their own.
namespace avx
{
struct Double4;
}
namespace avx512
{
struct Double4;
}
