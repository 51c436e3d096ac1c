#pragma once

// How many doubles the engine's vector kernels process per step. Every width performs the same
// operations in the same order on every element, so all of them give the same bits; the scalar one
// is the reference that the others are checked against.
enum class KernelWidth
{
    scalar = 1,
    two = 2,  // SSE2, on every x86-64 processor
    four = 4, // AVX, where the processor and the system support it
};

// The widest kernel this processor runs, found once from its features.
KernelWidth widestKernelWidth() noexcept;
