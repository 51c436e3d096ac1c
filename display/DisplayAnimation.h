#pragma once

#include "display/DisplayBandAnalyser.h"
#include "engine/DisplayFeed.h"

// Everything the detector display animates on its own clock, and the work of one timer tick: run the
// band analyser, copy the band layout, drain the per-band maxima, smooth the drawn levels and
// reductions (resampling them when the band layout changes), follow the sidechain state and fade the
// readouts. Also the divider of the display-refresh callback and the blend between two ticks that
// painting uses. It reads the engine only through the feed's consumer side, knows nothing of
// components and allocates nothing, so it runs the same in the display and in tests.
//
// The members are plain and public for painting and tests to read; only tick() and refresh() write
// them.
class DisplayAnimation
{
public:
    static constexpr int maxBands = DisplayFeed::maxBands;
    static constexpr float drawnFloorDb = -80.0f;

    // What one tick takes from the display: the clock, two parameters and which readouts are wanted.
    struct TickInput
    {
        double nowMs = 0.0;             // high-resolution millisecond clock
        bool externalSidechain = false; // the extSc parameter is on
        int linkState = 0;              // 1 for mid/side linking, 0 otherwise
        bool highPassReadoutWanted = false;
        bool lowPassReadoutWanted = false;
        bool bellFreqWanted = false;
        bool bellGainWanted = false;
        bool bellQWanted = false;
    };

    // The drawn arrays blended between the previous and the current tick.
    struct DrawnLevels
    {
        float level[maxBands];
        float reduction[maxBands];
        float sidechainLevel[maxBands];
    };

    explicit DisplayAnimation(DisplayFeed::Consumer& consumer) noexcept
        : feed(consumer)
        , analyser(consumer)
    {
    }

    void tick(const TickInput& input) noexcept;

    // One display refresh at the given time (seconds): measures the refresh period and returns whether
    // this refresh should repaint, so that painting runs at about 50 to 60 Hz on faster screens.
    bool refresh(double timestampSeconds) noexcept;

    void drawnLevels(double nowMs, DrawnLevels& out) const noexcept;

    float levelNow[maxBands] = {}, levelPrev[maxBands] = {};         // per analysis band, dB
    float reductionNow[maxBands] = {}, reductionPrev[maxBands] = {}; // per engine band, positive dB
    float sidechainLevelNow[maxBands] = {}, sidechainLevelPrev[maxBands] = {};

    double lastTickMs = 0.0;
    double tickIntervalMs = 33.3; // measured, 10...100

    double lastVBlankSeconds = 0.0;
    double vblankPeriod = 0.0;
    int vblankCount = 0;

    bool sidechainShown = false; // extSc is on and the engine uses the external sidechain
    bool sidechainShownBefore = false;
    bool noSidechainWarning = false; // extSc is on but the engine has no external sidechain

    int reductionBandCount = 0;
    double reductionBandSpacing = 0.25;
    DisplayFeed::BandLayout layout; // the band layout last copied from the feed
    int analysisCount = 0;
    double analysisSpacing = 0.125;
    bool analysisReady = false;

    int slowSmoothingTicks = 0; // ticks left that smooth with 0.1 both ways
    int lastLinkState = -9;     // -9: none seen yet

    float highPassReadoutAlpha = 0.0f;
    float lowPassReadoutAlpha = 0.0f;
    float bellFreqAlpha = 0.0f;
    float bellGainAlpha = 0.0f;
    float bellQAlpha = 0.0f;

private:
    // One array's view of a layout change: its values before the change, their count and spacing.
    struct OldLayout
    {
        const float* values;
        int count;
        double spacing;
    };

    // What the current tick does about the analysis layout.
    enum class LayoutStep
    {
        none,     // unchanged
        first,    // laid out for the first time: take the targets as they are
        resample, // changed: carry the old curves over to the new bands, then glide
    };

    void runAnalyserIfLive() noexcept;
    void followLinkState(int linkState, bool layoutChanged) noexcept;
    void updateLevels(int na, double sigmaA, int nr, double sigmaR, const OldLayout& old) noexcept;
    void updateReductions(int nr, double sigmaR) noexcept;
    void updateSidechainLevels(int na, double sigmaA, const OldLayout& old) noexcept;
    void fadeReadouts(const TickInput& input) noexcept;
    float follow(float cur, float target, const OldLayout& old, int j, double spacing,
                 bool slowAllowed) const noexcept;
    static float resampled(const OldLayout& old, int j, double spacing) noexcept;

    DisplayFeed::Consumer& feed;
    DisplayBandAnalyser analyser;
    LayoutStep layoutStep = LayoutStep::none;

    // The drawn arrays as they were before a layout change, for resampling.
    float oldLevel[maxBands] = {}, oldReduction[maxBands] = {}, oldSidechainLevel[maxBands] = {};
};
