/*
 * Carries samples, levels, flags and the band layout from the engine to the display, and the
 * display's live flag back. Samples enter through pushToRing, which copies and then advances the
 * write counter, and leave through Consumer::drain, which copies and then frees the places by
 * publishing its read position. Per-band peaks are raised by raiseTo and emptied by the take
 * methods, while the layout goes through a counter that copyLayout checks before and after.
 * prepare and resetForEngine leave the ring counters alone and bump the generation, which is the
 * display's cue to call skipToNewest.
 */
#include "engine/DisplayFeed.h"

#include <algorithm>
#include <cmath>

namespace
{
// Both ring counters are running totals that are not wrapped back; the mask takes the slot from
// them, so a total of 16390 is slot 6.
constexpr std::uint64_t ringMask = DisplayFeed::ringSize - 1;
static_assert((DisplayFeed::ringSize & ringMask) == 0, "the ring index is the counter masked");

// How a ring takes its samples: as written (a plain copy), or with each non-finite one as 0.
struct AsWritten
{
};

struct FiniteOrZero
{
};

void writeSamples(const float* from, int count, float* to, AsWritten) noexcept
{
    std::copy(from, from + count, to);
}

void writeSamples(const float* from, int count, float* to, FiniteOrZero) noexcept
{
    std::transform(from, from + count, to, [](float x) { return std::isfinite(x) ? x : 0.0f; });
}
} // namespace

DisplayFeed::DisplayFeed() noexcept
{
    // The arrays of atomics have no initialisers in the class, so they get their first values
    // here, before the display can read them.
    fill(bandBellCosW0, 1.0f);
    fill(bandBellAlpha, 0.0f);
    fill(bandLevelPeakDb, levelFloorDb);
    fill(bandReductionPeakDb, reductionFloorDb);
    fill(inputLevelDb, levelFloorDb);
    fill(inputLevelPeakDb, levelFloorDb);
    fill(sidechainLevelPeakDb, levelFloorDb);
}

void DisplayFeed::fill(std::atomic<float> (&values)[maxBands], float value) noexcept
{
    for (std::atomic<float>& v : values)
        v.store(value, std::memory_order_relaxed);
}

void DisplayFeed::prepare(double sampleRate) noexcept
{
    peakAttackCoef.store(1.0 - std::exp(-1.0 / (BandSet::peakAttackSeconds * sampleRate)),
                         std::memory_order_relaxed);
    // The bump follows the store with release order, so a display that sees the new generation
    // also sees the new coefficient.
    feedGeneration.fetch_add(1, std::memory_order_acq_rel);
}

void DisplayFeed::resetForEngine() noexcept
{
    fill(bandReductionPeakDb, reductionFloorDb);
    fill(bandLevelPeakDb, levelFloorDb);
    fill(inputLevelDb, levelFloorDb);
    fill(inputLevelPeakDb, levelFloorDb);
    fill(sidechainLevelPeakDb, levelFloorDb);
    externalSidechainInUse.store(false, std::memory_order_relaxed);
    sidechainRingActive.store(false, std::memory_order_relaxed);
    feedGeneration.fetch_add(1, std::memory_order_acq_rel);
}

void DisplayFeed::publishProcessFlags(bool inputStereo, bool sidechainInUse, bool peakMode) noexcept
{
    inputRingStereo.store(inputStereo, std::memory_order_relaxed);
    externalSidechainInUse.store(sidechainInUse, std::memory_order_relaxed);
    peakDetection.store(peakMode, std::memory_order_relaxed);
}

DisplayFeed::RingView DisplayFeed::view(Ring ring) noexcept
{
    if (ring == Ring::input)
        return {inputRing, inputRingWrite, inputRingConsumed, inputRingStereo};
    return {sidechainRing, sidechainRingWrite, sidechainRingConsumed, sidechainRingStereo};
}

template<typename Sample>
int DisplayFeed::pushToRing(RingView ring, const float* ch0, const float* ch1, int numSamples,
                            Sample sample) noexcept
{
    // Only the producer writes the counter, so its own relaxed load is current.
    const std::uint64_t write = ring.write.load(std::memory_order_relaxed);
    // The acquire pairs with the release in drain: places counted as free have been copied out
    // already. The cap keeps ringSize - unread from going below zero.
    const std::uint64_t unread = std::min<std::uint64_t>(
        write - ring.consumed.load(std::memory_order_acquire), static_cast<std::uint64_t>(ringSize));
    // With 16000 samples unread, a block of 512 writes its first 384 and drops the other 128; a
    // negative numSamples counts as 0.
    const int count = static_cast<int>(
        std::min<std::uint64_t>(ringSize - unread, static_cast<std::uint64_t>(std::max(numSamples, 0))));

    // In at most two pieces, before and after the ring's end.
    const auto writePiece = [&](int from, int to, int length)
    {
        writeSamples(ch0 + from, length, ring.samples[0] + to, sample);
        // A null ch1 leaves older samples in the second channel, so readers must go by the stereo
        // flag.
        if (ch1 != nullptr)
            writeSamples(ch1 + from, length, ring.samples[1] + to, sample);
    };
    const int first = static_cast<int>(write & ringMask);
    const int beforeEnd = std::min(count, ringSize - first);
    writePiece(0, first, beforeEnd);
    // The second piece starts at slot 0 and has length 0 when nothing wraps: from slot 16300, 200
    // samples split into 84 and 116.
    writePiece(beforeEnd, 0, count - beforeEnd);
    ring.write.store(write + static_cast<std::uint64_t>(count), std::memory_order_release);
    return count;
}

int DisplayFeed::pushInput(const float* ch0, const float* ch1, int numSamples) noexcept
{
    return pushToRing(view(Ring::input), ch0, ch1, numSamples, AsWritten{});
}

int DisplayFeed::pushSidechain(const float* ch0, const float* ch1, int numSamples) noexcept
{
    // Both flags are stored before the counter's release, so a display that acquires the new count
    // sees them at least this fresh. The stereo flag tells the real channel count, although both
    // ring channels get filled.
    sidechainRingStereo.store(ch1 != nullptr, std::memory_order_relaxed);
    sidechainRingActive.store(true, std::memory_order_relaxed);
    return pushToRing(view(Ring::sidechain), ch0, ch1 != nullptr ? ch1 : ch0, numSamples, FiniteOrZero{});
}

// Release stores keep the odd counter ahead of every field a reader may see from this write.
void DisplayFeed::publishLayout(int bandCount, double spacing, double sampleRate, const double* bellCosW0,
                                const double* bellAlpha) noexcept
{
    const int count = std::clamp(bandCount, 0, maxBands);
    const std::uint32_t seq = bandLayoutSeq.load(std::memory_order_relaxed);
    // Only one thread publishes at a time, so a load and a store suffice instead of an atomic add;
    // an even seq goes odd here and even again at the end.
    bandLayoutSeq.store(seq + 1, std::memory_order_relaxed);

    bandLayoutCount.store(count, std::memory_order_release);
    bandLayoutSpacing.store(spacing, std::memory_order_release);
    bandLayoutSampleRate.store(sampleRate, std::memory_order_release);
    for (int i = 0; i < count; ++i)
    {
        bandBellCosW0[i].store(static_cast<float>(bellCosW0[i]), std::memory_order_release);
        bandBellAlpha[i].store(static_cast<float>(bellAlpha[i]), std::memory_order_release);
    }

    bandLayoutSeq.store(seq + 2, std::memory_order_release);
}

// ---- Consumer side ----

int DisplayFeed::Consumer::unread(Ring ring) const noexcept
{
    const RingView r = feed.view(ring);
    return static_cast<int>(std::min<std::uint64_t>(r.write.load(std::memory_order_acquire) - position(ring),
                                                    static_cast<std::uint64_t>(ringSize)));
}

int DisplayFeed::Consumer::drain(Ring ring, float* dest0, float* dest1, int maxSamples) noexcept
{
    const RingView r = feed.view(ring);
    std::uint64_t& read = position(ring);
    const std::uint64_t write = r.write.load(std::memory_order_acquire);
    const int count = static_cast<int>(
        std::min<std::uint64_t>(write - read, static_cast<std::uint64_t>(std::max(maxSamples, 0))));

    for (int i = 0; i < count; ++i)
    {
        const std::uint64_t index = (read + static_cast<std::uint64_t>(i)) & ringMask;
        dest0[i] = r.samples[0][index];
        if (dest1 != nullptr)
            dest1[i] = r.samples[1][index];
    }
    read += static_cast<std::uint64_t>(count);
    // Published after the copy: any earlier and the producer could overwrite samples still being
    // read.
    r.consumed.store(read, std::memory_order_release);
    return count;
}

void DisplayFeed::Consumer::skipToNewest(Ring ring) noexcept
{
    const RingView r = feed.view(ring);
    std::uint64_t& read = position(ring);
    // Unread samples are given up and their places freed at once; unread then returns 0 until the
    // next push.
    read = r.write.load(std::memory_order_acquire);
    r.consumed.store(read, std::memory_order_release);
}

std::uint64_t DisplayFeed::Consumer::readPosition(Ring ring) const noexcept
{
    return position(ring);
}

std::uint64_t DisplayFeed::Consumer::written(Ring ring) const noexcept
{
    return feed.view(ring).write.load(std::memory_order_acquire);
}

bool DisplayFeed::Consumer::isStereo(Ring ring) const noexcept
{
    return feed.view(ring).stereo.load(std::memory_order_relaxed);
}

bool DisplayFeed::Consumer::sidechainRingActive() const noexcept
{
    return feed.sidechainRingActive.load(std::memory_order_relaxed);
}

bool DisplayFeed::Consumer::externalSidechainInUse() const noexcept
{
    return feed.externalSidechainInUse.load(std::memory_order_relaxed);
}

bool DisplayFeed::Consumer::peakDetection() const noexcept
{
    return feed.peakDetection.load(std::memory_order_relaxed);
}

double DisplayFeed::Consumer::peakAttackCoef() const noexcept
{
    return feed.peakAttackCoef.load(std::memory_order_relaxed);
}

std::int32_t DisplayFeed::Consumer::generation() const noexcept
{
    return feed.feedGeneration.load(std::memory_order_acquire);
}

void DisplayFeed::Consumer::setDisplayLive(bool live) noexcept
{
    feed.displayLive.store(live, std::memory_order_relaxed);
}

bool DisplayFeed::Consumer::isDisplayLive() const noexcept
{
    return feed.isDisplayLive();
}

// Acquire loads keep the second counter read behind every field read, so a copy that overlapped a
// write always sees the counter change.
bool DisplayFeed::Consumer::copyLayout(BandLayout& out, int maxAttempts) const noexcept
{
    const DisplayFeed& f = feed;
    for (int attempt = 0; maxAttempts <= 0 || attempt < maxAttempts; ++attempt)
    {
        const std::uint32_t before = f.bandLayoutSeq.load(std::memory_order_acquire);
        // An odd counter means a write is under way; the pass still counts against maxAttempts.
        if ((before & 1u) != 0)
            continue;

        out.count = std::clamp(f.bandLayoutCount.load(std::memory_order_acquire), 0, maxBands);
        out.spacing = f.bandLayoutSpacing.load(std::memory_order_acquire);
        out.sampleRate = f.bandLayoutSampleRate.load(std::memory_order_acquire);
        for (int i = 0; i < out.count; ++i)
        {
            out.cosW0[i] = f.bandBellCosW0[i].load(std::memory_order_acquire);
            out.alpha[i] = f.bandBellAlpha[i].load(std::memory_order_acquire);
        }

        // If 4 was read before and a write began meanwhile, the counter is now 5 or more, and the
        // loop copies again while attempts remain.
        if (f.bandLayoutSeq.load(std::memory_order_relaxed) == before)
            return true;
    }
    return false;
}

float DisplayFeed::Consumer::takeLevelPeak(int band) noexcept
{
    // Exchange reads and empties in one step; a load followed by a store would lose a peak raised
    // in between. band is not checked and must lie in 0..127.
    return feed.bandLevelPeakDb[band].exchange(levelFloorDb);
}

float DisplayFeed::Consumer::takeReductionPeak(int band) noexcept
{
    // raiseTo accepts only values above the floor, so a result of 0 means no reduction was
    // recorded since the last take.
    return feed.bandReductionPeakDb[band].exchange(reductionFloorDb);
}

void DisplayFeed::Consumer::publishInputLevels(int band, float latestDb, float loudestDb) noexcept
{
    feed.inputLevelDb[band].store(latestDb, std::memory_order_relaxed);
    // The latest level is overwritten on each call, while the loudest only climbs until
    // takeInputLevelPeak or an engine reset empties it.
    raiseTo(feed.inputLevelPeakDb[band], loudestDb);
}

void DisplayFeed::Consumer::raiseSidechainLevelPeak(int band, float levelDb) noexcept
{
    raiseTo(feed.sidechainLevelPeakDb[band], levelDb);
}

float DisplayFeed::Consumer::inputLevel(int band) const noexcept
{
    // A plain read that leaves the value in place, unlike the take methods.
    return feed.inputLevelDb[band].load(std::memory_order_relaxed);
}

float DisplayFeed::Consumer::takeInputLevelPeak(int band) noexcept
{
    return feed.inputLevelPeakDb[band].exchange(levelFloorDb);
}

float DisplayFeed::Consumer::takeSidechainLevelPeak(int band) noexcept
{
    return feed.sidechainLevelPeakDb[band].exchange(levelFloorDb);
}
