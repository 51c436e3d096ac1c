#pragma once

// One second-order section in transposed direct form II, double precision, a0 normalised to 1.
// The default coefficients are the identity.
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

struct BiquadState
{
    double s1 = 0.0, s2 = 0.0;

    void clear() noexcept { s1 = s2 = 0.0; }
};

inline double processBiquad(const BiquadCoefficients& c, BiquadState& s, double x) noexcept
{
    const double y = c.b0 * x + s.s1;
    s.s1 = c.b1 * x - c.a1 * y + s.s2;
    s.s2 = c.b2 * x - c.a2 * y;
    return y;
}
