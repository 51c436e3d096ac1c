#pragma once

#include "engine/BandSet.h"
#include "engine/DisplayAnalyserState.h"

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
class DisplayFeed
{
public:
    static constexpr int ringSize = 16384;
    static constexpr int maxBands = BandSet::maxBands;
    static constexpr float levelFloorDb = -120.0f;
    static constexpr float reductionFloorDb = 0.0f;

    enum class Ring
    {
        input,
        sidechain
    };

    // A copy of the band layout, which also carries the engine's sample rate and band spacing.
    struct BandLayout
    {
        int count = 0;
        double spacing = 0.0;
        double sampleRate = 0.0;
        float cosW0[maxBands] = {};
        float alpha[maxBands] = {};
    };

    class Consumer;

    DisplayFeed() noexcept;
    DisplayFeed(const DisplayFeed&) = delete;
    DisplayFeed& operator=(const DisplayFeed&) = delete;

    // ---- Producer side (audio thread, or prepare) ----

    // Stores the rate-dependent constants of the display analyser and starts a new generation.
    void prepare(double sampleRate) noexcept;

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
    // The display took the band's level peak since it was last raised, or the feed was reset.
    bool levelPeakTaken(int band) const noexcept
    {
        return bandLevelPeakDb[band].load(std::memory_order_relaxed) == levelFloorDb;
    }
    void publishReductionPeak(int band, float reductionDb) noexcept
    {
        raiseTo(bandReductionPeakDb[band], reductionDb);
    }

    // Writes the layout under the sequence counter: per band, cos w0 and alpha of its dynamic bell.
    void publishLayout(int bandCount, double spacing, double sampleRate, const double* bellCosW0,
                       const double* bellAlpha) noexcept;

    // Written by the display; the engine reads it once per process call.
    bool isDisplayLive() const noexcept { return displayLive.load(std::memory_order_relaxed); }

    // ---- Consumer side ----

    // The one consumer of this feed (the display's timer on the message thread).
    Consumer& consumer() noexcept;

private:
    friend class Consumer;

    struct RingView
    {
        float (&samples)[2][ringSize];
        std::atomic<std::uint64_t>& write;
        std::atomic<std::uint64_t>& consumed;
        std::atomic<bool>& stereo;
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

    static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "ring counters must be lock-free");
    static_assert(std::atomic<double>::is_always_lock_free, "feed constants must be lock-free");
    static_assert(std::atomic<float>::is_always_lock_free, "per-band values must be lock-free");
    static_assert(std::atomic<bool>::is_always_lock_free, "flags must be lock-free");

public:
    // The consumer side: every operation the display may perform on the feed, with its own read
    // positions. There is exactly one per feed, reached through consumer(); it cannot be copied, so a
    // second reader of the rings cannot come into being.
    class Consumer
    {
    public:
        Consumer(const Consumer&) = delete;
        Consumer& operator=(const Consumer&) = delete;

        // ---- Rings ----

        // Samples written and not yet read; the acquire load makes them readable.
        int unread(Ring ring) const noexcept;
        // Copies up to maxSamples unread samples (dest1 may be null) and publishes the new read
        // position, which frees their places. Returns the number of samples copied.
        int drain(Ring ring, float* dest0, float* dest1, int maxSamples) noexcept;
        // Skips everything written so far, e.g. when the display becomes live or the generation changes.
        void skipToNewest(Ring ring) noexcept;
        std::uint64_t readPosition(Ring ring) const noexcept;
        // Total samples ever written into the ring.
        std::uint64_t written(Ring ring) const noexcept;
        bool isStereo(Ring ring) const noexcept;
        // Sidechain samples were written in the engine's latest sub-block.
        bool sidechainRingActive() const noexcept;

        // ---- Flags and constants ----

        bool externalSidechainInUse() const noexcept;
        bool peakDetection() const noexcept;
        double peakAttackCoef() const noexcept;
        std::int32_t generation() const noexcept;
        void setDisplayLive(bool live) noexcept;
        bool isDisplayLive() const noexcept;

        // ---- Band layout and per-band maxima ----

        // Copies the layout under the sequence counter, retrying while a write overlaps, at most
        // maxAttempts times (0: until a copy is consistent). Returns whether the copy is consistent;
        // after failed attempts whatever was copied last stays in out.
        bool copyLayout(BandLayout& out, int maxAttempts = 0) const noexcept;
        float takeLevelPeak(int band) noexcept;
        float takeReductionPeak(int band) noexcept;

        // ---- The display analyser's results and state ----

        // Stores the latest input level of a band and raises its maximum since the last take.
        void publishInputLevels(int band, float latestDb, float loudestDb) noexcept;
        void raiseSidechainLevelPeak(int band, float levelDb) noexcept;
        float inputLevel(int band) const noexcept;
        float takeInputLevelPeak(int band) noexcept;
        float takeSidechainLevelPeak(int band) noexcept;
        DisplayAnalyserState& analyserState() noexcept { return analyser; }
        const DisplayAnalyserState& analyserState() const noexcept { return analyser; }

    private:
        friend class DisplayFeed;
        explicit Consumer(DisplayFeed& owner) noexcept
            : feed(owner)
        {
        }

        std::uint64_t& position(Ring ring) noexcept
        {
            return ring == Ring::input ? inputRead : sidechainRead;
        }
        std::uint64_t position(Ring ring) const noexcept
        {
            return ring == Ring::input ? inputRead : sidechainRead;
        }

        DisplayFeed& feed;
        std::uint64_t inputRead = 0;
        std::uint64_t sidechainRead = 0;
        DisplayAnalyserState analyser;
    };

private:
    Consumer consumerSide{*this};
};

inline DisplayFeed::Consumer& DisplayFeed::consumer() noexcept
{
    return consumerSide;
}
