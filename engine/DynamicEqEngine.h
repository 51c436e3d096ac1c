#pragma once

#include "engine/AudioView.h"
#include "engine/AutoGain.h"
#include "engine/BandFilterBank.h"
#include "engine/BandSet.h"
#include "engine/DisplayFeed.h"
#include "engine/DynamicEq.h"
#include "engine/EngineSettings.h"
#include "engine/GainComputer.h"
#include "engine/MidSideStage.h"
#include "engine/SidechainFilter.h"

// The signal-processing object the processor owns by value. It holds every filter, envelope and
// smoothing state inline and never allocates after construction. Each process call is cut into
// sub-blocks aligned to a global grid of 16-sample frames carried across calls, so the per-frame
// work lands on the same samples whatever the host's block size.
class DynamicEqEngine
{
public:
    static constexpr int frameLength = 16;

    DynamicEqEngine() = default;

    // Builds everything for the rate and ends with reset().
    void prepare(double newSampleRate);

    // Returns every signal state to silence and unity; the band set, coefficients and settings stay.
    void reset();

    // Called once per block before process().
    void applySettings(const EngineSettings& settings);

    // Processes the main channels in place. The sidechain is read only (one or two channels), and
    // is used when the external sidechain is switched on and covers the whole block.
    void process(const AudioView& main, const AudioView& sidechain);

    // Transport start seen by the processor: the loudness measurement starts again.
    void autoGainPlayStartReset();

    // Consecutive samples of silent input counted by the auto gain while it is on.
    double autoGainSilenceSamples() const noexcept { return autoGain.agSilenceSamples(); }

    // Clears the remembered auto-gain switch so the next block with auto gain on captures anew.
    void clearAutoGainFlag() noexcept { settings.autoGainOn = false; }

    // The display animates and wants the feed; written by the display, read once per process call.
    bool isDisplayLive() const noexcept { return feed.isDisplayLive(); }
    // While suspended (the processor's warm-up) the engine feeds nothing, whatever the display wants;
    // the display's own flag is left alone.
    void suspendDisplayFeed(bool suspended) noexcept { displayFeedSuspended = suspended; }

    // Everything the detector display reads from the audio thread; the display reaches it through the
    // feed's consumer side.
    DisplayFeed& displayFeed() noexcept { return feed; }
    const DisplayFeed& displayFeed() const noexcept { return feed; }

    // Written by the processor's mid/side stage every block. The lanes' amounts follow the matrix mix
    // sample by sample; the gain computer takes them at each frame end.
    void setMidSide(const MidSideStage::LaneAmounts& amounts) noexcept;

    // Whether the gain computer runs the band solve; written by the processor every block.
    void setExactSolve(bool exact) noexcept { exactSolve = exact; }
    // Starts the incremental band interaction matrix unless it is ready or already being computed.
    void startBandMatrix() noexcept { dynamicEq.startMatrix(bands.bandCount); }

    // The vector width of the detection banks and the bell cascade: the widest the processor runs
    // unless set (the benchmark and the tests compare them). Every width gives the same bits.
    void setKernelWidth(KernelWidth width) noexcept
    {
        detector.setKernelWidth(width);
        dynamicEq.setKernelWidth(width);
    }

    const BandSet& bandSet() const noexcept { return bands; }
    const DynamicEq& dynamicEqStage() const noexcept { return dynamicEq; }
    const GainComputer& gainComputerStage() const noexcept { return gainComputer; }
    const AutoGain& autoGainStage() const noexcept { return autoGain; }
    // Overwrites a band's detection envelope, so that the recovery from a failed filter can be exercised.
    void overrideDetectionEnvelope(int band, double value) noexcept
    {
        detector.setEnvelope(BandFilterBank::detectionA, band, value);
    }

    double getSampleRate() const noexcept { return sampleRate; }
    int getFramePhase() const noexcept { return framePhase; }

private:
    // Which signal the detector hears in the current call.
    struct DetectorSource
    {
        const float* left = nullptr;
        const float* right = nullptr; // none with a mono main bus
        bool externalInUse = false;
        bool missing = false; // the external sidechain is wanted but unusable
        // The sidechain as the display's ring receives it: both of its channels whatever the main bus.
        const float* feedLeft = nullptr;
        const float* feedRight = nullptr;
    };

    DetectorSource chooseDetectorSource(const AudioView& main, const AudioView& sidechain) const noexcept;
    void processSubBlock(float* ch0, float* ch1, const DetectorSource& source, int start, int length,
                         bool frameDone, bool live);
    void runDetection(const DetectorSource& source, bool silenced, int start, int length) noexcept;
    void runGainAndEq(float* ch0, float* ch1, int start, int length, bool frameDone, bool live,
                      bool equalise) noexcept;
    void runFrame(bool live) noexcept;
    void glideThreshold() noexcept;
    static void sanitise(float* ch0, float* ch1, int start, int length) noexcept;
    static bool sumIsFinite(const float* ch0, const float* ch1, int start, int length) noexcept;
    void smoothDepth() noexcept;
    void runGatedDetection(const DetectorSource& source, bool sidechainBad, int start, int length) noexcept;
    void detectRun(const DetectorSource& source, bool silenced, int start, int end) noexcept;
    bool heardAt(const DetectorSource& source, bool sidechainBad, int i) const noexcept;
    void writeDeltaOutput(float* ch0, float* ch1, int start, int length) noexcept;

    // Loudness-matching auto gain around the dynamic EQ.
    void autoGainToggleCapture() noexcept { autoGain.captureToggle(); }
    void autoGainMeasureInput(const float* ch0, const float* ch1, int start, int length) noexcept;
    // equalised: the bells ran over the sub-block; otherwise the output is still the measured input.
    void autoGainMeasureOutput(const float* ch0, const float* ch1, int start, int length,
                               bool equalised) noexcept;
    void autoGainApply(float* ch0, float* ch1, int start, int length) noexcept;
    void autoGainFullReset() noexcept { autoGain.resetAll(); }

    // Display feed: the sub-block's samples, the per-band maxima at a frame end, the band layout.
    void pushDisplayRings(const float* ch0, const float* ch1, const DetectorSource& source, int start,
                          int length) noexcept;
    void publishBandPeaks() noexcept;
    void publishLayout() noexcept;

    double sampleRate = 48000.0;
    double bandSpacing = 0.25;

    // The settings last applied, limited to the engine's ranges; the threshold and the depth in it are
    // the targets of their glides.
    EngineSettings settings;
    double thresholdDb = 0.0; // smoothed
    bool thresholdInitialised = false;
    double attackCoef = 0.0;
    double depthSmoothed = 1.0; // steps once per frame
    double depthFrameCoef = 0.0;

    double glideCoef = 0.05;

    int framePhase = 0;

    static constexpr int silentSamplesCap = 1 << 30;
    int silentSamples = 0;
    bool detectorSilent = false;
    bool allBandsIdle = false;
    bool bellsRanInFrame = true; // the bells ran since the last frame end (or may have: after a reset)

    bool stereoInput = false;
    MidSideStage::LaneAmounts laneAmounts;
    bool exactSolve = false;
    bool layoutPending = false;
    bool displayFeedSuspended = false;

    float dry[2][frameLength] = {};
    // Per band, the highest power whose level was published since the display last took the peak.
    double publishedLevelPower[BandSet::maxBands] = {};

    BandSet bands;
    BandFilterBank detector;
    SidechainFilter sidechainFilter;
    GainComputer gainComputer;
    DynamicEq dynamicEq;
    AutoGain autoGain;
    DisplayFeed feed;
};
