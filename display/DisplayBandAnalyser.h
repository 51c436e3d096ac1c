#pragma once

#include "engine/DisplayFeed.h"

// The display's own band analyser over the raw samples of the feed's rings, one bank for the main
// input and one for the external sidechain: per band two identical band-pass sections in series and an
// envelope (magnitude in peak mode, else mean square), read as a calibrated level in dB every 16
// samples. Its state lives in the feed's analyser room, so it persists with the processor; it runs on
// the message thread only and allocates nothing.
class DisplayBandAnalyser
{
public:
    static constexpr int levelInterval = 16; // samples between two level readings

    explicit DisplayBandAnalyser(DisplayFeed::Consumer& consumer) noexcept
        : feed(consumer)
    {
    }

    // Restarts after an engine reset or prepare, designs the bands for the feed's spacing and rate,
    // then analyses what is new in the sidechain ring and in the input ring and raises the per-band
    // level maxima of the feed. Call with denormals flushed to zero.
    void runAnalyser() noexcept;

    // Number of analysis bands (2...128 once designed, 0 before) and the spacing they are designed
    // for in octaves (negative while not designed).
    int analysisBandCount() const noexcept { return feed.analyserState().bandCount; }
    double spacingDesigned() const noexcept { return feed.analyserState().spacingDesigned; }

private:
    using Bank = DisplayAnalyserState::Bank;
    using Ring = DisplayFeed::Ring;

    void followGeneration() noexcept;
    void designForFeed() noexcept;
    void design(double spacing, double sampleRate) noexcept;
    void analyse(Ring ring, Bank& bank) noexcept;
    template<class Pack, bool peakMode>
    void runSamples(Bank& bank, const float* x0, const float* x1, int count) noexcept;
    void readLevels(Bank& bank, bool stereo, bool peakMode, double* loudest, double* latest) noexcept;

    DisplayFeed::Consumer& feed;
};
