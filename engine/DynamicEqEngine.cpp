/*
 * Equalises audio in place in sub-blocks that end on 16-sample frame boundaries, with framePhase
 * carrying the position between calls. Each sub-block is cleaned, measured, detected, equalised
 * and measured again, then gets the auto gain or becomes the delta output. Smoothed parameters and
 * new targets are worked out at frame ends from what the detector has gathered. The silence gate
 * and the EQ share allBandsIdle: long silence stops detection, then the EQ once no band is active,
 * until detection runs again. prepare must come before applySettings, which derives coefficients
 * from the sample rate.
 */
#include "engine/DynamicEqEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
// Linear peak, equal to -100 dB relative to full scale; a sample exactly at this level still
// counts as signal.
constexpr float silenceThreshold = 1.0e-5f;
// At 48 kHz this is 12000 silent samples before the detector stops.
constexpr double detectorSilenceSeconds = 0.25;
constexpr double depthSmoothingSeconds = 0.015;
constexpr double thresholdGlideSeconds = 0.008;
// The glide closes a fraction of the distance per frame and would only creep towards its target;
// within this distance it lands exactly, so the equality test in glideThreshold can end the work.
constexpr double thresholdSnapDb = 1.0e-4;

// With no section switched on, the conditioning chains hand on their input as it is.
bool passesThrough(const SidechainFilter& filter) noexcept
{
    // One section switched on in either chain is enough to send both lanes through the filters,
    // because runDetection picks one path for the two.
    for (const SidechainChain* chain : {&filter.chainA(), &filter.chainB()})
        if (chain->hpfOn || chain->lpfOn || chain->bellOn)
            return false;
    return true;
}

// What unconditioned chains give for the samples, or for silence when there are none.
void heardThrough(double* heard, const float* samples, int count) noexcept
{
    if (samples == nullptr)
        std::fill(heard, heard + count, 0.0);
    else
        std::copy(samples, samples + count, heard);
}
} // namespace

// The bands are built first because the release coefficients, the EQ and the detector are all
// derived from them. The settings stay as they were, so applySettings has to follow for the attack
// coefficient to match the new rate.
void DynamicEqEngine::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    bandSpacing = 1.0 / 3.0;
    bands.build(sampleRate, bandSpacing);
    dynamicEq.computeReleaseCoefficients(bands, settings.releaseMs);
    dynamicEq.onBandsBuilt(bands, exactSolve);
    detector.design(bands);
    feed.prepare(sampleRate);
    sidechainFilter.prepare(sampleRate);
    autoGain.prepare(sampleRate);
    // Share of the remaining distance covered per frame, since the glides step once per 16
    // samples: at 48 kHz, 1 - exp(-16 / 384) is about 0.041.
    glideCoef = 1.0 - std::exp(-double(frameLength) / (sampleRate * thresholdGlideSeconds));
    // Here the coefficient is the share of the distance that is kept, the opposite sense to
    // glideCoef: at 48 kHz, exp(-16 / 720) is about 0.978.
    depthFrameCoef = std::exp(-double(frameLength) / (depthSmoothingSeconds * sampleRate));
    thresholdInitialised = false;
    sidechainFilter.restartFromCurrent();
    publishLayout();
    framePhase = 0;
    reset();
}

// Smoothed values jump to their targets instead of gliding from old ones: the depth here, the
// threshold at the next applySettings call. Clearing allBandsIdle makes the next frame end run the
// gain computer even if the input is silent.
void DynamicEqEngine::reset()
{
    detector.clearBandPassStates();
    detector.clearDecimators();
    detector.clearAllEnvelopes();
    sidechainFilter.clearStates();
    dynamicEq.reset(bands);
    silentSamples = 0;
    detectorSilent = false;
    allBandsIdle = false;
    bellsRanInFrame = true;
    feed.resetForEngine();
    depthSmoothed = settings.depth;
    sidechainFilter.restartFromCurrent();
    thresholdInitialised = false;
    framePhase = 0;
    autoGainFullReset();
}

// The switches are compared with the previous settings, so both comparisons must come before the
// assignment that overwrites them. Everything derived below uses the limited values, not the
// caller's.
void DynamicEqEngine::applySettings(const EngineSettings& newSettings)
{
    if (newSettings.autoGainOn != settings.autoGainOn)
        autoGainToggleCapture();
    if (newSettings.peakMode != settings.peakMode)
    {
        // Envelopes gathered in one detection mode are not carried into the other; both lanes
        // start again from cleared values.
        detector.clearEnvelopes(BandFilterBank::detectionA);
        detector.clearEnvelopes(BandFilterBank::detectionB);
    }

    settings = newSettings;
    settings.tiltDbPerOct = std::clamp(settings.tiltDbPerOct, -12.0, 12.0);
    settings.autoGainSpeed = std::clamp(settings.autoGainSpeed, 0.0, 10.0);
    settings.linkAmount = std::clamp(settings.linkAmount, 0.0, 1.0);
    settings.depth = std::clamp(settings.depth, 0.0, 2.0);
    // A negative time would give a coefficient above 1, and an envelope smoothed with it would
    // grow instead of settling.
    settings.attackMs = std::max(settings.attackMs, 0.01);
    settings.releaseMs = std::max(settings.releaseMs, 1.0);

    // The first settings after prepare or reset set the threshold at once; later changes only move
    // the target that glideThreshold follows.
    if (!thresholdInitialised)
    {
        thresholdDb = settings.thresholdDb;
        thresholdInitialised = true;
    }

    // Coefficient per sample, not per frame: 10 ms at 48 kHz gives exp(-1 / 480), about 0.9979.
    attackCoef = std::exp(-1.0 / (settings.attackMs * 0.001 * sampleRate));
    dynamicEq.updateReleaseTime(bands, settings.releaseMs);

    SidechainCurve curve;
    curve.hpfHz = settings.hpfHz;
    curve.lpfHz = settings.lpfHz;
    curve.bellHz = settings.bellHz;
    curve.bellGainDb = settings.bellGainDb;
    curve.bellQ = settings.bellQ;
    sidechainFilter.update(curve, settings.hpfSections, settings.lpfSections);
}

void DynamicEqEngine::autoGainPlayStartReset()
{
    autoGain.resetForPlayStart();
}

void DynamicEqEngine::setMidSide(const MidSideStage::LaneAmounts& amounts) noexcept
{
    laneAmounts = amounts;
}

DynamicEqEngine::DetectorSource
DynamicEqEngine::chooseDetectorSource(const AudioView& main, const AudioView& sidechain) const noexcept
{
    DetectorSource source;
    const bool stereo = main.numChannels >= 2;
    // The detector reads the sidechain at the main block's own offsets, so a sidechain shorter
    // than the block would be read past its end.
    const bool sidechainUsable =
        settings.externalSidechain && sidechain.numChannels >= 1 && sidechain.numSamples >= main.numSamples;
    if (sidechainUsable)
    {
        source.externalInUse = true;
        source.left = sidechain.channels[0];
        // A mono sidechain drives both lanes of a stereo main bus from the same samples.
        if (stereo)
            source.right = sidechain.numChannels >= 2 ? sidechain.channels[1] : sidechain.channels[0];
        source.feedLeft = sidechain.channels[0];
        source.feedRight = sidechain.channel(1);
    }
    else
    {
        // These pointers also stand when the external sidechain is wanted but unusable. The
        // missing flag then makes the detector hear silence, so it does not fall back to the main
        // input.
        source.left = main.channels[0];
        source.right = stereo ? main.channels[1] : nullptr;
    }
    source.missing = settings.externalSidechain && !sidechainUsable;
    return source;
}

// The detector source and the display's state are settled once and hold for the whole call. An
// empty block returns early and leaves the frame phase alone.
void DynamicEqEngine::process(const AudioView& main, const AudioView& sidechain)
{
    const int n = main.numSamples;
    if (n <= 0 || main.numChannels <= 0)
        return;

    float* ch0 = main.channels[0];
    float* ch1 = main.channel(1);
    stereoInput = ch1 != nullptr;
    const bool live = isDisplayLive() && !displayFeedSuspended;

    const DetectorSource source = chooseDetectorSource(main, sidechain);
    feed.publishProcessFlags(stereoInput, source.externalInUse, settings.peakMode);

    for (int start = 0; start < n;)
    {
        // A sub-block never crosses a frame end. With framePhase at 10 and 40 samples to process,
        // the lengths are 6, 16, 16 and 2, and the next call starts at phase 2.
        const int length = std::min(n - start, frameLength - framePhase);
        const bool frameDone = framePhase + length >= frameLength;
        processSubBlock(ch0, ch1, source, start, length, frameDone, live);
        framePhase = frameDone ? 0 : framePhase + length;
        start += length;
    }
    if (layoutPending)
        publishLayout();
}

// The order matters: cleaning comes before anything measures or stores the samples, detection
// before the frame's targets are computed, and the input measurement before the bells change the
// buffer.
void DynamicEqEngine::processSubBlock(float* ch0, float* ch1, const DetectorSource& source, int start,
                                      int length, bool frameDone, bool live)
{
    if (!sumIsFinite(ch0, ch1, start, length))
        sanitise(ch0, ch1, start, length);
    // The sidechain is read only and cannot be repaired in place, so the detector hears zeros for
    // this whole sub-block instead.
    const bool sidechainBad = source.externalInUse && !sumIsFinite(source.left, source.right, start, length);

    // Stepped before runGainAndEq so that the targets computed at this frame end use the new
    // depth. It runs even while the bands are idle.
    if (frameDone)
        smoothDepth();
    if (laneAmounts.msActive)
        laneAmounts.ramp.advance(length); // to the mix of the sub-block's last sample

    // The dry copy is taken after cleaning and before the bells. It fits because a sub-block is at
    // most one frame long.
    if (settings.deltaMode)
    {
        std::copy(ch0 + start, ch0 + start + length, dry[0]);
        if (ch1 != nullptr)
            std::copy(ch1 + start, ch1 + start + length, dry[1]);
    }

    autoGainMeasureInput(ch0, ch1, start, length);
    runGatedDetection(source, sidechainBad, start, length);
    if (live)
        pushDisplayRings(ch0, ch1, source, start, length);
    else
        feed.markSidechainIdle();

    // The band matrix advances one step per frame, which spreads its cost over time and keeps its
    // progress independent of the host's block size.
    if (frameDone && dynamicEq.matrixComputing())
        dynamicEq.stepMatrix(bands);
    // Taken after detection, which may have ended the idle state, and before runGainAndEq, which
    // may change both flags at a frame end. The output measurement below needs to know what
    // happened to this sub-block, not what the next one will do.
    const bool equalises = !allBandsIdle && gainComputer.eqActive;
    if (!allBandsIdle)
        runGainAndEq(ch0, ch1, start, length, frameDone, live, equalises);

    autoGainMeasureOutput(ch0, ch1, start, length, equalises);
    if (settings.deltaMode)
    {
        writeDeltaOutput(ch0, ch1, start, length);
        if (frameDone)
            autoGain.skipApply();
    }
    else
        autoGainApply(ch0, ch1, start, length);
    // Computed last, after both measurements of the frame and after the current gains were
    // applied.
    if (frameDone)
        autoGain.computeGains(settings, stereoInput, frameLength);
}

void DynamicEqEngine::autoGainMeasureInput(const float* ch0, const float* ch1, int start, int length) noexcept
{
    autoGain.measureInput(ch0 + start, ch1 != nullptr ? ch1 + start : nullptr, length, stereoInput);
}

void DynamicEqEngine::autoGainMeasureOutput(const float* ch0, const float* ch1, int start, int length,
                                            bool equalised) noexcept
{
    const float* out1 = ch1 != nullptr ? ch1 + start : nullptr;
    if (equalised)
        autoGain.measureOutput(ch0 + start, out1, length, stereoInput);
    else
        autoGain.measureUnchangedOutput(ch0 + start, out1, length, stereoInput);
}

// Each frame ramps to the gains computed at the end of the one before.
void DynamicEqEngine::autoGainApply(float* ch0, float* ch1, int start, int length) noexcept
{
    autoGain.apply(ch0 + start, ch1 != nullptr ? ch1 + start : nullptr, length, stereoInput, framePhase,
                   frameLength);
}

// The display hears the engine's input as it enters (after the mid/side encode and sanitising) and the
// external sidechain as the detector receives it.
void DynamicEqEngine::pushDisplayRings(const float* ch0, const float* ch1, const DetectorSource& source,
                                       int start, int length) noexcept
{
    feed.pushInput(ch0 + start, ch1 != nullptr ? ch1 + start : nullptr, length);
    if (source.externalInUse)
        feed.pushSidechain(source.feedLeft + start,
                           source.feedRight != nullptr ? source.feedRight + start : nullptr, length);
    else
        feed.markSidechainIdle();
}

void DynamicEqEngine::publishBandPeaks() noexcept
{
    for (int j = 0; j < bands.bandCount; ++j)
    {
        // A band's level is worked out only when it can raise the peak: until the display takes the
        // peak, it holds the level of the highest power published since, and the level grows with
        // the power.
        const double power = gainComputer.bandLevelPower[j];
        if (power > publishedLevelPower[j] || feed.levelPeakTaken(j))
        {
            publishedLevelPower[j] = power;
            feed.publishLevelPeak(j, static_cast<float>(GainComputer::levelDb(power)));
        }
        // The larger reduction of the two lanes stands for the band.
        feed.publishReductionPeak(j, static_cast<float>(std::max(dynamicEq.smoothedReduction(0, j),
                                                                 dynamicEq.smoothedReduction(1, j))));
    }
}

void DynamicEqEngine::publishLayout() noexcept
{
    feed.publishLayout(bands.bandCount, bandSpacing, sampleRate, bands.bellCosW0, bands.bellAlpha);
    layoutPending = false;
}

// The detector hears silence when the sidechain it wants is missing or not finite. The sidechain
// filters run first over a piece of the run and the banks then take the piece whole.
void DynamicEqEngine::runDetection(const DetectorSource& source, bool silenced, int start,
                                   int length) noexcept
{
    double heardA[BandFilterBank::maxRun];
    double heardB[BandFilterBank::maxRun];
    for (int done = 0; done < length; done += BandFilterBank::maxRun)
    {
        const int first = start + done;
        const int count = std::min(BandFilterBank::maxRun, length - done);
        // With the chains bypassed the samples are only widened to double, without a filter call
        // per sample.
        if (passesThrough(sidechainFilter))
        {
            heardThrough(heardA, silenced ? nullptr : source.left + first, count);
            if (source.right != nullptr)
                heardThrough(heardB, silenced ? nullptr : source.right + first, count);
        }
        else
        {
            for (int t = 0; t < count; ++t)
            {
                // A silenced source still goes through the filters as zeros, so their states decay
                // naturally instead of freezing at the last signal.
                heardA[t] = sidechainFilter.processA(silenced ? 0.0 : source.left[first + t]);
                if (source.right != nullptr)
                    heardB[t] = sidechainFilter.processB(silenced ? 0.0 : source.right[first + t]);
            }
        }
        // Without a right signal heardB was never filled, so only the first lane may be pushed.
        if (source.right == nullptr)
            detector.pushRun(BandFilterBank::detectionA, heardA, count, settings.peakMode);
        else
            detector.pushPairRun(BandFilterBank::detectionA, heardA, BandFilterBank::detectionB, heardB,
                                 count, settings.peakMode);
    }
}

// Every sample of a frame is equalised with the targets of the previous frame end, however the host
// splits the frame into blocks; the targets computed at this frame's end take over from the next sample.
// The bells run over the sub-block when equalise (the EQ was active at the last frame end).
void DynamicEqEngine::runGainAndEq(float* ch0, float* ch1, int start, int length, bool frameDone, bool live,
                                   bool equalise) noexcept
{
    // Gathers over all the sub-blocks of a frame, since a frame may arrive in several pieces;
    // runFrame hands the result on and clears it.
    bellsRanInFrame = bellsRanInFrame || equalise;
    if (equalise)
    {
        const DynamicEqInputs inputs{gainComputer.targetReductionA, gainComputer.targetReductionB, attackCoef,
                                     gainComputer.lanesLinked};
        dynamicEq.process(ch0 + start, ch1 != nullptr ? ch1 + start : nullptr, length, bands, inputs);
    }
    if (!frameDone)
        return;
    runFrame(live);
    if (live)
        publishBandPeaks();
    // Both conditions are needed: after the detector stops, the bells must keep running until
    // their reductions have died away. While idle, runFrame is skipped, so the threshold and
    // sidechain filter glides stand still until detectRun clears the flag.
    if (detectorSilent && !dynamicEq.anyBandActive(bands.bandCount))
        allBandsIdle = true;
}

// The glides step first so that the targets are computed from this frame's values.
void DynamicEqEngine::runFrame(bool live) noexcept
{
    glideThreshold();
    sidechainFilter.glide(glideCoef);

    GainComputerInputs inputs;
    inputs.thresholdDb = thresholdDb;
    inputs.depth = depthSmoothed;
    // The ramp has already advanced over this sub-block, so these are the amounts at the frame's
    // last sample.
    inputs.midAmount = laneAmounts.amount(0);
    inputs.sideAmount = laneAmounts.amount(1);
    inputs.stereoInput = stereoInput;
    inputs.msActive = laneAmounts.msActive;
    inputs.exactSolve = exactSolve;
    inputs.displayLive = live;
    inputs.bellsRan = bellsRanInFrame;
    gainComputer.computeTargets(settings, inputs, bands, detector, dynamicEq);
    bellsRanInFrame = false;
}

void DynamicEqEngine::glideThreshold() noexcept
{
    if (thresholdDb == settings.thresholdDb)
        return;
    // From 0 dB towards -20 dB at 48 kHz, the first frame reaches about -0.82 dB and the second
    // about -1.60 dB.
    thresholdDb += (settings.thresholdDb - thresholdDb) * glideCoef;
    if (std::abs(settings.thresholdDb - thresholdDb) < thresholdSnapDb)
        thresholdDb = settings.thresholdDb;
}

// A single addition per sample replaces a test per sample: an infinity or NaN survives the
// summing, and opposite infinities give NaN. Finite samples large enough to overflow the sum also
// return false; sanitise then tests the main samples one by one and leaves those unchanged.
bool DynamicEqEngine::sumIsFinite(const float* ch0, const float* ch1, int start, int length) noexcept
{
    float sum = 0.0f;
    for (int i = start; i < start + length; ++i)
        sum += ch0[i];
    if (ch1 != nullptr)
        for (int i = start; i < start + length; ++i)
            sum += ch1[i];
    return std::isfinite(sum);
}

void DynamicEqEngine::sanitise(float* ch0, float* ch1, int start, int length) noexcept
{
    for (float* channel : {ch0, ch1})
    {
        if (channel == nullptr)
            continue;
        for (int i = start; i < start + length; ++i)
            if (!std::isfinite(channel[i]))
                channel[i] = 0.0f;
    }
}

// The distance to the target shrinks by a fixed factor per frame: going from 1 to 0 at 48 kHz, the
// depth reads about 0.978, then 0.957, and finally snaps to the target.
void DynamicEqEngine::smoothDepth() noexcept
{
    depthSmoothed = settings.depth + (depthSmoothed - settings.depth) * depthFrameCoef;
    if (std::abs(depthSmoothed - settings.depth) < 1.0e-4)
        depthSmoothed = settings.depth;
}

// A sidechain that is not finite counts as signal; a missing one as silence.
inline bool DynamicEqEngine::heardAt(const DetectorSource& source, bool sidechainBad, int i) const noexcept
{
    // Counting it as signal resets the silence count, so detection goes on with zeros and the
    // envelopes can fall.
    if (sidechainBad)
        return true;
    if (source.missing)
        return false;
    const float peak = source.right != nullptr ? std::max(std::abs(source.left[i]), std::abs(source.right[i]))
                                               : std::abs(source.left[i]);
    return peak >= silenceThreshold;
}

// The silence gate counts sample by sample, so that detection stops and restarts on the same sample
// whatever the host's block size; the samples it lets through are detected in runs.
void DynamicEqEngine::runGatedDetection(const DetectorSource& source, bool sidechainBad, int start,
                                        int length) noexcept
{
    const bool silenced = source.missing || sidechainBad;
    const double silentLimit = detectorSilenceSeconds * sampleRate;
    const int end = start + length;
    // Quick path for the usual case. At 48 kHz a count of 11980 plus 16 samples stays within
    // 12000; from 11996 the next 16 could pass it, so the loop below decides sample by sample.
    if (length > 0 && silentSamples + length <= silentLimit)
    {
        // The count cannot pass the limit within the sub-block: the detector hears all of it, and the
        // count ends at the silent samples that end the sub-block.
        int trailingSilence = 0;
        while (trailingSilence < length && !heardAt(source, sidechainBad, end - 1 - trailingSilence))
            ++trailingSilence;
        // If the whole sub-block is silent the earlier count continues; otherwise the last heard
        // sample restarted it, and only the silence after that counts.
        silentSamples = trailingSilence == length ? silentSamples + length : trailingSilence;
        detectorSilent = false;
        detectRun(source, silenced, start, end);
        return;
    }
    int runStart = start;
    for (int i = start; i < end; ++i)
    {
        // The cap keeps the count from overflowing during endless silence.
        silentSamples = heardAt(source, sidechainBad, i) ? 0 : std::min(silentSamples + 1, silentSamplesCap);
        // The sample that reaches the limit is still detected and the one after it is not, which
        // agrees with the quick path's comparison.
        detectorSilent = silentSamples > silentLimit;
        if (!detectorSilent)
            continue;
        // Hands over the samples gathered before this silent one. With a count of 11995 and a
        // limit of 12000, five silent samples are detected and the sixth closes the run; further
        // silent samples give empty runs, and a heard sample opens a new one at its own position.
        detectRun(source, silenced, runStart, i);
        runStart = i + 1;
    }
    // Samples after the last gated one are still waiting here.
    detectRun(source, silenced, runStart, end);
}

// Detection of even one sample wakes the EQ, so the same sub-block goes on through runGainAndEq.
// An empty run must return first, or silence would end the idle state.
void DynamicEqEngine::detectRun(const DetectorSource& source, bool silenced, int start, int end) noexcept
{
    if (end <= start)
        return;
    allBandsIdle = false;
    runDetection(source, silenced, start, end - start);
}

// Leaves what the EQ took away: a dry sample of 0.5 equalised to 0.4 gives 0.1, and an untouched
// sample gives 0.
void DynamicEqEngine::writeDeltaOutput(float* ch0, float* ch1, int start, int length) noexcept
{
    for (int i = 0; i < length; ++i)
        ch0[start + i] = dry[0][i] - ch0[start + i];
    if (ch1 != nullptr)
        for (int i = 0; i < length; ++i)
            ch1[start + i] = dry[1][i] - ch1[start + i];
}
