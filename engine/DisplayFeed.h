#pragma once

#include <atomic>
#include <cstdint>

// Everything the audio thread hands to the detector display, without locks or allocation. It lives
// inline in the engine object. One producer (the audio thread, or the thread that prepares) and one
// consumer (the message thread):
// - two single-producer single-consumer sample rings (main input, external sidechain): samples are
//   written before the write counter is published with release; the consumer publishes its read
//   position with release only after it has copied the samples, and a full ring drops new samples
//   rather than overwriting unread ones;
// - per-band maxima of detector level and reduction since the display last took them (relaxed
//   load/max/store by the producer, exchange by the consumer);
// - a band layout snapshot under a sequence counter that is odd while it is being written;
// - a generation counter that changes on every engine prepare and reset, and a few flags.
struct DisplayFeed
{
    static constexpr int ringSize = 16384;
    static constexpr int maxBands = 128;
    static constexpr float levelFloorDb = -120.0f;
    static constexpr float reductionFloorDb = 0.0f;

    enum class Ring
    {
        input,
        sidechain
    };

    // A consistent copy of the band layout.
    struct BandLayout
    {
        int count = 0;
        double spacing = 0.0;
        double sampleRate = 0.0;
        float cosW0[maxBands] = {};
        float alpha[maxBands] = {};
    };

    DisplayFeed() noexcept;

    // ---- Producer side (audio thread, or prepare) ----

    // Stores rate and spacing for the display analyser and starts a new generation.
    void prepare(double sampleRate, double bandSpacing) noexcept;

    // Engine reset: maxima and the display's level arrays to their floors, sidechain flags off, and a
    // new generation so that the display restarts its analysis.
    void resetForEngine() noexcept;

    // Flags copied once per process call.
    void publishProcessFlags(bool inputStereo, bool sidechainInUse, bool peakMode) noexcept;

    // Appends a sub-block of the main input (ch1 null for a mono main bus); returns the samples written.
    int pushInput(const float* ch0, const float* ch1, int numSamples) noexcept;

    // Appends a sub-block of the external sidechain with non-finite samples written as 0; a one-channel
    // sidechain (ch1 null) fills both ring channels. Marks the sidechain ring active.
    int pushSidechain(const float* ch0, const float* ch1, int numSamples) noexcept;

    // No sidechain samples were written in this sub-block.
    void markSidechainIdle() noexcept { sidechainRingActive.store(false, std::memory_order_relaxed); }

    void publishLevelPeak(int band, float levelDb) noexcept { raiseTo(bandLevelPeakDb[band], levelDb); }
    void publishReductionPeak(int band, float reductionDb) noexcept
    {
        raiseTo(bandReductionPeakDb[band], reductionDb);
    }

    // Writes the layout under the sequence counter: per band, cos w0 and alpha of its dynamic bell.
    void publishLayout(int bandCount, double spacing, double sampleRate, const double* bellCosW0,
                       const double* bellAlpha) noexcept;

    // ---- Consumer side (message thread) ----

    // Copies up to maxSamples unread samples from readPosition on (dest1 may be null) and publishes the
    // new read position. Returns the number of samples copied.
    int drain(Ring ring, std::uint64_t& readPosition, float* dest0, float* dest1, int maxSamples) noexcept;

    // Skips everything written so far, e.g. when the display becomes live or the generation changes.
    void skipToNewest(Ring ring, std::uint64_t& readPosition) noexcept;

    void copyLayout(BandLayout& out) const noexcept;

    float takeLevelPeak(int band) noexcept { return bandLevelPeakDb[band].exchange(levelFloorDb); }
    float takeReductionPeak(int band) noexcept
    {
        return bandReductionPeakDb[band].exchange(reductionFloorDb);
    }

    std::int32_t generation() const noexcept { return feedGeneration.load(std::memory_order_acquire); }
    void setDisplayLive(bool live) noexcept { displayLive.store(live, std::memory_order_relaxed); }
    bool isDisplayLive() const noexcept { return displayLive.load(std::memory_order_relaxed); }

    // ---- Fields ----

    float inputRing[2][ringSize] = {};
    std::atomic<std::uint64_t> inputRingWrite{0};
    std::atomic<std::uint64_t> inputRingConsumed{0};
    std::atomic<bool> inputRingStereo{false};

    float sidechainRing[2][ringSize] = {};
    std::atomic<std::uint64_t> sidechainRingWrite{0};
    std::atomic<std::uint64_t> sidechainRingConsumed{0};
    std::atomic<bool> sidechainRingStereo{false};
    std::atomic<bool> sidechainRingActive{false};

    std::atomic<bool> externalSidechainInUse{false};
    std::atomic<bool> peakDetection{false};
    std::atomic<bool> displayLive{false};

    std::atomic<double> peakAttackCoef{0.05};
    std::atomic<double> feedSampleRate{0.0};
    std::atomic<double> feedBandSpacing{0.0};
    std::atomic<std::int32_t> feedGeneration{1};

    std::atomic<std::uint32_t> bandLayoutSeq{0};
    std::atomic<std::int32_t> bandLayoutCount{0};
    std::atomic<double> bandLayoutSpacing{0.0};
    std::atomic<double> bandLayoutSampleRate{0.0};
    std::atomic<float> bandBellCosW0[maxBands];
    std::atomic<float> bandBellAlpha[maxBands];

    std::atomic<float> bandLevelPeakDb[maxBands];
    std::atomic<float> bandReductionPeakDb[maxBands];

    // Results of the display's own band analyser; the engine only clears them on reset.
    std::atomic<float> inputLevelDb[maxBands];
    std::atomic<float> inputLevelPeakDb[maxBands];
    std::atomic<float> sidechainLevelPeakDb[maxBands];

private:
    struct RingView
    {
        float (&samples)[2][ringSize];
        std::atomic<std::uint64_t>& write;
        std::atomic<std::uint64_t>& consumed;
    };

    RingView view(Ring ring) noexcept;

    // Not a read-modify-write: a maximum racing with the consumer's exchange may be lost for one frame.
    static void raiseTo(std::atomic<float>& peak, float value) noexcept
    {
        if (value > peak.load(std::memory_order_relaxed))
            peak.store(value, std::memory_order_relaxed);
    }

    template<typename Sample>
    static int pushToRing(RingView ring, const float* ch0, const float* ch1, int numSamples,
                          Sample sample) noexcept;

    static void fill(std::atomic<float> (&values)[maxBands], float value) noexcept;

    static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "ring counters must be lock-free");
    static_assert(std::atomic<double>::is_always_lock_free, "feed constants must be lock-free");
    static_assert(std::atomic<float>::is_always_lock_free, "per-band values must be lock-free");
    static_assert(std::atomic<bool>::is_always_lock_free, "flags must be lock-free");
};
