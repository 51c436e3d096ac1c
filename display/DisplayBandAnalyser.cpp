#include "display/DisplayBandAnalyser.h"

#include "engine/CurveFunctions.h"
#include "engine/DoublePack.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
constexpr int maxBands = DisplayAnalyserState::maxBands;
constexpr double lowestCentreHz = 20.0;
constexpr double highestCentreHz = 20.0 * 1024.0; // ten octaves up
constexpr double highestCentreOfRate = 0.42;
// Narrows the two-section band-pass so that the pair is about one band spacing wide.
constexpr double qScale = 0.64359425;
constexpr double levelOffset = 1e-12;
constexpr int chunkLength = 256; // samples copied out of a ring at a time, a multiple of levelInterval
static_assert(chunkLength % DisplayBandAnalyser::levelInterval == 0, "level readings stay on the grid");

void clearBank(DisplayAnalyserState::Bank& bank) noexcept
{
    std::fill(std::begin(bank.bands), std::end(bank.bands), DisplayAnalyserState::BandState{});
}

// One band of one bank (or both channels of it) held in registers: two band-pass sections in
// transposed direct form II with b1 = 0 and b2 = -b0, then the envelope.
template<class Pack, bool peakMode>
struct BandRun
{
    Pack b0, a1, a2, release, attack;
    Pack s1a, s2a, s1b, s2b, envelope;

    TVT_ALWAYS_INLINE BandRun(const DisplayAnalyserState::BandCoefficients& k,
                              const DisplayAnalyserState::BandState& band, Pack peakAttack) noexcept
        : b0(Pack::load(k.b0))
        , a1(Pack::load(k.a1))
        , a2(Pack::load(k.a2))
        , release(Pack::load(k.release))
        , attack(peakAttack)
        , s1a(Pack::load(band.s1a))
        , s2a(Pack::load(band.s2a))
        , s1b(Pack::load(band.s1b))
        , s2b(Pack::load(band.s2b))
        , envelope(Pack::load(band.envelope))
    {
    }

    // The states are kept negated (m1 = -s1, m2 = -s2), which spares the negation of the usual form
    // and gives exactly the same output.
    static TVT_ALWAYS_INLINE Pack section(Pack b0, Pack a1, Pack a2, Pack& m1, Pack& m2, Pack x) noexcept
    {
        const Pack bx = b0 * x;
        const Pack y = bx - m1;
        m1 = a1 * y + m2;
        m2 = bx + a2 * y;
        return y;
    }

    TVT_ALWAYS_INLINE void step(Pack x) noexcept
    {
        const Pack y = section(b0, a1, a2, s1b, s2b, section(b0, a1, a2, s1a, s2a, x));
        if constexpr (peakMode)
        {
            const Pack level = abs(y);
            envelope = envelope + (level - envelope) * select(level > envelope, attack, release);
        }
        else
            envelope = envelope + (y * y - envelope) * release;
    }

    TVT_ALWAYS_INLINE void store(DisplayAnalyserState::BandState& band) const noexcept
    {
        s1a.store(band.s1a);
        s2a.store(band.s2a);
        s1b.store(band.s1b);
        s2b.store(band.s2b);
        envelope.store(band.envelope);
    }
};

// Both channels of a stereo sample in one pack; a mono sample alone.
template<class Pack>
Pack samplePack(const float* x0, const float* x1, int i) noexcept;

template<>
TVT_ALWAYS_INLINE Double1 samplePack<Double1>(const float* x0, const float*, int i) noexcept
{
    return Double1::broadcast(x0[i]);
}

template<>
TVT_ALWAYS_INLINE Double2 samplePack<Double2>(const float* x0, const float* x1, int i) noexcept
{
    return Double2::make(x0[i], x1[i]);
}
} // namespace

void DisplayBandAnalyser::runAnalyser() noexcept
{
    followGeneration();
    designForFeed();
    DisplayAnalyserState& state = feed.analyserState();
    if (feed.sidechainRingActive())
        analyse(Ring::sidechain, state.sidechain);
    else
        feed.skipToNewest(Ring::sidechain);
    analyse(Ring::input, state.input);
}

// After an engine reset or prepare: silence, skip what the rings hold, design anew.
void DisplayBandAnalyser::followGeneration() noexcept
{
    DisplayAnalyserState& state = feed.analyserState();
    const std::int32_t generation = feed.generation();
    if (generation == state.generationSeen)
        return;
    state.generationSeen = generation;
    clearBank(state.input);
    clearBank(state.sidechain);
    feed.skipToNewest(Ring::input);
    feed.skipToNewest(Ring::sidechain);
    state.spacingDesigned = -1.0;
}

void DisplayBandAnalyser::designForFeed() noexcept
{
    DisplayFeed::BandLayout layout;
    if (!feed.copyLayout(layout, 4) || layout.sampleRate <= 0.0 || layout.spacing <= 0.0)
        return;
    const DisplayAnalyserState& state = feed.analyserState();
    if (std::abs(layout.spacing - state.spacingDesigned) > 1e-9 ||
        layout.sampleRate != state.sampleRateDesigned)
        design(layout.spacing, layout.sampleRate);
}

void DisplayBandAnalyser::design(double spacing, double sampleRate) noexcept
{
    DisplayAnalyserState& state = feed.analyserState();
    // After a reset every state is clear anyway; otherwise the bands that existed keep theirs.
    const int keep = state.spacingDesigned >= 0.0 ? state.bandCount : 0;
    state.spacingDesigned = spacing;
    state.sampleRateDesigned = sampleRate;

    const double highest = std::min(highestCentreHz, highestCentreOfRate * sampleRate);
    int count = 0;
    while (count < maxBands && lowestCentreHz * std::exp2(spacing * count) < highest)
        ++count;
    state.bandCount = std::clamp(count, 2, maxBands);

    const double ratio = std::exp2(spacing);
    const double bandQ = qScale * std::sqrt(ratio) / (ratio - 1.0);
    const double halfBandwidth = std::asinh(1.0 / (2.0 * bandQ));
    for (int j = 0; j < state.bandCount; ++j)
    {
        const double centre = lowestCentreHz * std::exp2(spacing * j);
        const double w0 = twoPi * centre / sampleRate;
        const double alpha = std::sin(w0) * std::sinh(halfBandwidth * w0 / std::sin(w0));
        const double b0 = alpha / (1.0 + alpha);
        const double a1 = -2.0 * std::cos(w0) / (1.0 + alpha);
        const double a2 = (1.0 - alpha) / (1.0 + alpha);
        const double tau = std::clamp(5.0 / centre, 0.001, 0.02);
        const double release = 1.0 - std::exp(-1.0 / (tau * sampleRate));
        state.coefficients[j] = {{b0, b0}, {a1, a1}, {a2, a2}, {release, release}};
        const double g = biquadMagnitudeSquared(b0, 0.0, -b0, a1, a2, w0);
        state.weight[j] = std::clamp(1.0 / std::max(g * g, 1e-9), 1.0, 1000.0);
        if (j >= keep)
            state.input.bands[j] = state.sidechain.bands[j] = {};
    }
}

// Everything written since the last run (the feed never holds more than a ring's length unread).
// Levels are read every levelInterval samples and once at the end; each band's loudest reading since
// the timer's last take goes to the feed, and for the input ring also the latest.
void DisplayBandAnalyser::analyse(Ring ring, Bank& bank) noexcept
{
    int pending = feed.unread(ring);
    if (pending == 0)
        return;
    const bool stereo = feed.isStereo(ring);
    const bool peakMode = feed.peakDetection();
    const int bands = feed.analyserState().bandCount;

    double loudest[maxBands], latest[maxBands];
    std::fill(loudest, loudest + bands, 0.0);
    float x[2][chunkLength];
    while (pending > 0)
    {
        const int count = feed.drain(ring, x[0], stereo ? x[1] : nullptr, std::min(pending, chunkLength));
        pending -= count;
        for (int start = 0; start < count; start += levelInterval)
        {
            const int length = std::min(levelInterval, count - start);
            if (stereo)
                peakMode ? runSamples<Double2, true>(bank, x[0] + start, x[1] + start, length)
                         : runSamples<Double2, false>(bank, x[0] + start, x[1] + start, length);
            else
                peakMode ? runSamples<Double1, true>(bank, x[0] + start, nullptr, length)
                         : runSamples<Double1, false>(bank, x[0] + start, nullptr, length);
            if (length == levelInterval)
                readLevels(bank, stereo, peakMode, loudest, latest);
        }
    }
    readLevels(bank, stereo, peakMode, loudest, latest);

    // The log is monotonic, so the loudest level is the level of the loudest reading.
    const double* weight = feed.analyserState().weight;
    auto levelDb = [](double power) { return static_cast<float>(10.0 * std::log10(levelOffset + power)); };
    for (int j = 0; j < bands; ++j)
    {
        const float loudestDb = levelDb(loudest[j] * weight[j]);
        if (ring == Ring::input)
            feed.publishInputLevels(j, levelDb(latest[j] * weight[j]), loudestDb);
        else
            feed.raiseSidechainLevelPeak(j, loudestDb);
    }
}

// Runs count samples (at most levelInterval) through every band. A band's state stays in registers for
// the whole run, and two bands run side by side so that their recursions overlap; a Double2 pack
// carries both channels of a band, a Double1 pack channel 0 alone.
template<class Pack, bool peakMode>
void DisplayBandAnalyser::runSamples(Bank& bank, const float* x0, const float* x1, int count) noexcept
{
    Pack in[levelInterval];
    for (int n = 0; n < count; ++n)
        in[n] = samplePack<Pack>(x0, x1, n);

    const DisplayAnalyserState& state = feed.analyserState();
    const int bands = state.bandCount;
    const Pack attack = Pack::broadcast(feed.peakAttackCoef());
    int j = 0;
    for (; j + 1 < bands; j += 2)
    {
        BandRun<Pack, peakMode> first(state.coefficients[j], bank.bands[j], attack);
        BandRun<Pack, peakMode> second(state.coefficients[j + 1], bank.bands[j + 1], attack);
        for (int n = 0; n < count; ++n)
        {
            first.step(in[n]);
            second.step(in[n]);
        }
        first.store(bank.bands[j]);
        second.store(bank.bands[j + 1]);
    }
    if (j < bands)
    {
        BandRun<Pack, peakMode> last(state.coefficients[j], bank.bands[j], attack);
        for (int n = 0; n < count; ++n)
            last.step(in[n]);
        last.store(bank.bands[j]);
    }
}

// One level reading: a failed envelope restarts from 0; the louder channel counts in stereo; a peak
// envelope is squared so that both modes read as power.
void DisplayBandAnalyser::readLevels(Bank& bank, bool stereo, bool peakMode, double* loudest,
                                     double* latest) noexcept
{
    const int bands = feed.analyserState().bandCount;
    for (int j = 0; j < bands; ++j)
    {
        double* e = bank.bands[j].envelope;
        for (int ch = 0; ch < 2; ++ch)
            if (!std::isfinite(e[ch]))
                e[ch] = 0.0;
        double v = stereo ? std::max(e[0], e[1]) : e[0];
        if (peakMode)
            v *= v;
        latest[j] = v;
        loudest[j] = std::max(loudest[j], v);
    }
}
