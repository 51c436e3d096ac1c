/*
 * Supplies repeatable test input, sines computed from the sample index and noise from a seeded
 * generator, together with a gain-to-decibel conversion and the list of kernel widths the running
 * processor supports.
 */
#pragma once

#include "engine/CurveFunctions.h"
#include "engine/KernelWidth.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace dsp_test
{
// The kernel widths this processor runs, the scalar reference first.
inline std::vector<KernelWidth> kernelWidthsOnThisProcessor()
{
    std::vector<KernelWidth> widths;
    for (KernelWidth width : allKernelWidths)
        if (processorRuns(width))
            widths.push_back(width);
    return widths;
}

inline double sine(double amplitude, double frequency, double sampleRate, long index)
{
    return amplitude * std::sin(twoPi * frequency * static_cast<double>(index) / sampleRate);
}

// Deterministic white noise in [-1, 1).
class Noise
{
public:
    // The seed must not be zero: shifting and XORing zero gives zero again, so every draw would be
    // -1.
    explicit Noise(std::uint32_t seed = 0x2545F491u)
        : state(seed)
    {
    }

    double next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state * (2.0 / 4294967296.0) - 1.0;
    }

private:
    std::uint32_t state;
};

inline double toDb(double gain)
{
    return 20.0 * std::log10(gain);
}
} // namespace dsp_test
