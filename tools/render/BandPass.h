#pragma once

#include "engine/Biquad.h"

#include <cmath>

// RBJ band-pass with 0 dB at the centre, used to measure bands and to make narrow resonances.
inline BiquadCoefficients bandPassDesign(double sampleRate, double centreHz, double q) noexcept
{
    const double w0 = 6.283185307179586476925286766559 * centreHz / sampleRate;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    return {alpha / a0, 0.0, -alpha / a0, -2.0 * std::cos(w0) / a0, (1.0 - alpha) / a0};
}
