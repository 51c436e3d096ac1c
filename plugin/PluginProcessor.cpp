/*
 * Connects the host to the engine: it reads the parameters, runs the audio through the engine and
 * answers the host's questions about buses, programs and state. prepareToPlay sizes the scratch
 * buffer and resets the ramps, and must come before processing. For a block, processBlock looks
 * for gaps and transport starts, finds the sidechain and passes the settings on, then runs
 * mid/side encoding, the engine, decoding, output trim and switch fade in place on the main
 * channels. The sidechain fade is a small state machine in scSwitchState: 0 idle, 1 fading down, 2
 * fading up.
 */
#include "plugin/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "state/ParameterIds.h"
#include "state/ParameterLayout.h"

namespace
{
constexpr double gapResetMs = 500.0;
constexpr double sidechainDipSeconds = 0.006;
constexpr double autoGainRiseSeconds = 0.35;
constexpr double autoGainFallSeconds = 0.6;

// The tree owns the returned atomic. Keeping the pointer lets the audio thread read a value
// without looking its ID up by name.
std::atomic<float>* rawHandle(juce::AudioProcessorValueTreeState& tree, const char* id)
{
    auto* handle = tree.getRawParameterValue(id);
    jassert(handle != nullptr);
    return handle;
}

bool isMonoOrStereo(const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}

// Settings the engine is warmed up with before the first real block: every stage is exercised. The
// rest are the engine's defaults (RMS detection, full link and depth, open sidechain filters).
EngineSettings warmUpSettings()
{
    EngineSettings s;
    s.thresholdDb = -30.0;
    s.attackMs = 5.0;
    s.releaseMs = 100.0;
    s.hpfSections = 4;
    s.lpfSections = 4;
    s.autoGainOn = true;
    return s;
}

// Uniform noise in [-0.1, 0.1) from a 32-bit xorshift, alternating channels sample by sample.
void fillWarmUpNoise(juce::AudioBuffer<float>& noise)
{
    // The seed must not be zero, as a xorshift never leaves zero. A fixed seed gives the same
    // noise at each prepare.
    juce::uint32 state = 0x9E3779B9u;
    for (int i = 0; i < noise.getNumSamples(); ++i)
    {
        for (int ch = 0; ch < noise.getNumChannels(); ++ch)
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            noise.setSample(ch, i, static_cast<float>((state * (1.0 / 4294967296.0) - 0.5) * 0.2));
        }
    }
}

// The view points into the buffer, so processing it changes the buffer, and it never has more
// channels than the buffer.
AudioView viewOf(juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    return {buffer.getArrayOfWritePointers(), juce::jmin(numChannels, buffer.getNumChannels()), numSamples};
}
} // namespace

VorlexAudioProcessor::VorlexAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)
                               .withInput("Sidechain", juce::AudioChannelSet::stereo(), false))
    , parameterTree(*this, &undoHistory, "PARAMETERS", createParameterLayout())
    , presets(parameterTree)
{
    // Filled by position, so the order here has to match the order of the fields in handles.
    handles = {rawHandle(parameterTree, ParamId::threshold),  rawHandle(parameterTree, ParamId::attack),
               rawHandle(parameterTree, ParamId::release),    rawHandle(parameterTree, ParamId::autoGain),
               rawHandle(parameterTree, ParamId::detMode),    rawHandle(parameterTree, ParamId::delta),
               rawHandle(parameterTree, ParamId::stereoLink), rawHandle(parameterTree, ParamId::depthAmt),
               rawHandle(parameterTree, ParamId::output),     rawHandle(parameterTree, ParamId::scHpfFreq),
               rawHandle(parameterTree, ParamId::scHpfSlope), rawHandle(parameterTree, ParamId::scLpfFreq),
               rawHandle(parameterTree, ParamId::scLpfSlope), rawHandle(parameterTree, ParamId::scBellFreq),
               rawHandle(parameterTree, ParamId::scBellGain), rawHandle(parameterTree, ParamId::scBellQ),
               rawHandle(parameterTree, ParamId::extSc),      rawHandle(parameterTree, ParamId::msBalance),
               rawHandle(parameterTree, ParamId::tilt)};
    // A preset changes what the session saves beyond the parameters; telling the host also makes
    // the LV2 client announce every parameter, the unchanged ones included.
    presets.onPresetLoaded = [this]
    { updateHostDisplay(ChangeDetails().withNonParameterStateChanged(true)); };
    undoHistory.clearUndoHistory();
}

VorlexAudioProcessor::~VorlexAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout VorlexAudioProcessor::createParameterLayout()
{
    return createPluginParameterLayout();
}

const juce::String VorlexAudioProcessor::getName() const
{
    return JucePlugin_Name;
}

void VorlexAudioProcessor::prepareToPlay(double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    sampleRate = newSampleRate;
    // A floor of -1000 dB keeps low settings as real gains: -100 dB gives 0.00001, where JUCE's
    // default floor would give 0. The reset starts playback at this gain without a ramp.
    outputTrim.reset(juce::Decibels::decibelsToGain(raw(handles.output), -1000.0f));
    // Room for twice the announced block, 1024 samples for 512, and never under 64. The last
    // argument keeps the existing allocation if it is large enough.
    laneScratch.setSize(2, juce::jmax(64, 2 * maximumExpectedSamplesPerBlock), false, false, true);
    laneScratch.clear();
    dynamicEqEngine.prepare(sampleRate);
    dynamicEqEngine.setMidSide({});
    midSide.prepare(sampleRate);

    juce::AudioBuffer<float> noise(2, 64);
    fillWarmUpNoise(noise);
    dynamicEqEngine.applySettings(warmUpSettings());
    dynamicEqEngine.suspendDisplayFeed(true);
    const AudioView noiseView = viewOf(noise, 2, noise.getNumSamples());
    for (int pass = 0; pass < 4; ++pass)
        dynamicEqEngine.process(noiseView, {});
    dynamicEqEngine.suspendDisplayFeed(false);
    // Comes after the warm-up passes so that their 256 samples of noise do not carry over into the
    // first real block.
    dynamicEqEngine.reset();
    dynamicEqEngine.clearAutoGainFlag();

    // At 48 kHz the fade takes about 288 samples each way. The lower bound of 1 keeps the step
    // from exceeding a full fade.
    scSwitchStep = static_cast<float>(1.0 / juce::jmax(sidechainDipSeconds * sampleRate, 1.0));
    scSwitchState = 0;
    scSwitchGain = 1.0f;
    scPresenceKnown = false;
}

void VorlexAudioProcessor::releaseResources()
{
    dynamicEqEngine.reset();
}

// Resets the engine alone; the trim ramp, the mid/side mix and the switch fade keep their
// positions.
void VorlexAudioProcessor::reset()
{
    dynamicEqEngine.reset();
}

void VorlexAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();

    // Channels without an input can hold leftover data from the host, which must not reach the
    // output.
    for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
        buffer.clear(ch, 0, n);

    resetOnProcessingGap();
    watchTransport();

    // The turn to fading up waits for a block start. If the gain reaches zero after 288 samples of
    // a 512-sample block, the other 224 stay muted.
    if (scSwitchState == 1 && scSwitchGain <= 0.0f)
        scSwitchState = 2;

    const AudioView sidechain = findSidechain(buffer);
    trackSidechainPresence(sidechain.numChannels > 0);

    dynamicEqEngine.applySettings(readSettings());
    dynamicEqEngine.setExactSolve(true); // the fixed value of hugThreshold
    dynamicEqEngine.startBandMatrix();

    const AudioView main = viewOf(buffer, getMainBusNumOutputChannels(), n);
    // The two mid/side calls must enclose the engine, since the second decodes what the first
    // encoded and relies on the block plan and scratch it left.
    midSidePreStage(main, sidechain);
    dynamicEqEngine.process(main, sidechain);
    midSidePostStage(main);
    applyOutputTrim(main);
    applySidechainSwitchFade(main);
}

void VorlexAudioProcessor::resetOnProcessingGap()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    // A negative time means no block has run yet. Offline renders are left out because the clock
    // time between their blocks says nothing about gaps in the audio.
    const bool longGap = lastProcessTimeMs >= 0.0 && !isNonRealtime() && now - lastProcessTimeMs > gapResetMs;
    // Auto gain that has already sat through silence keeps its make-up instead of restarting.
    if (longGap && dynamicEqEngine.autoGainSilenceSamples() <= 0.05 * dynamicEqEngine.getSampleRate())
        dynamicEqEngine.reset();
    lastProcessTimeMs = now;
}

void VorlexAudioProcessor::watchTransport()
{
    // Without a play head or a position the last known state stands, so a missing answer does not
    // look like a stop and a later start.
    bool playing = wasPlaying;
    if (auto* hostPlayHead = getPlayHead())
        if (auto position = hostPlayHead->getPosition())
            playing = position->getIsPlaying();
    if (playing && !wasPlaying)
        dynamicEqEngine.autoGainPlayStartReset();
    wasPlaying = playing;
}

AudioView VorlexAudioProcessor::findSidechain(juce::AudioBuffer<float>& buffer)
{
    if (raw(handles.extSc) <= 0.5f || getBusCount(true) < 2)
        return {};
    auto* bus = getBus(true, 1);
    if (bus == nullptr || !bus->isEnabled() || bus->getNumberOfChannels() < 1)
        return {};
    const int firstChannel = bus->getChannelIndexInProcessBlockBuffer(0);
    // Stereo main and stereo sidechain give a first channel of 2; a 4-channel buffer then yields
    // both sidechain channels, a 3-channel one yields one, and a 2-channel one none.
    const int channels = juce::jmin(2, bus->getNumberOfChannels(), buffer.getNumChannels() - firstChannel);
    if (channels < 1)
        return {};
    return {buffer.getArrayOfWritePointers() + firstChannel, channels, buffer.getNumSamples()};
}

void VorlexAudioProcessor::trackSidechainPresence(bool present)
{
    if (!scPresenceKnown)
    {
        scPresenceKnown = true;
        scWasPresent = present;
    }
    else if (present != scWasPresent)
    {
        // The gain is left as it is, so a change during a fade up turns it round without a jump.
        scSwitchState = 1;
        scWasPresent = present;
    }
}

EngineSettings VorlexAudioProcessor::readSettings() const
{
    EngineSettings s;
    s.thresholdDb = raw(handles.threshold);
    s.attackMs = raw(handles.attack);
    s.releaseMs = raw(handles.release);
    s.hpfHz = raw(handles.scHpfFreq);
    // A slope value of 0 gives one filter section and 3 gives four.
    s.hpfSections = juce::roundToInt(raw(handles.scHpfSlope)) + 1;
    s.lpfHz = raw(handles.scLpfFreq);
    s.lpfSections = juce::roundToInt(raw(handles.scLpfSlope)) + 1;
    s.autoGainOn = raw(handles.autoGain) > 0.5f;
    s.peakMode = juce::roundToInt(raw(handles.detMode)) == 1;
    s.deltaMode = raw(handles.delta) > 0.5f;
    s.linkAmount = raw(handles.stereoLink) * 0.01;
    s.depth = raw(handles.depthAmt) * 0.01;
    s.externalSidechain = raw(handles.extSc) > 0.5f;
    s.tiltDbPerOct = raw(handles.tilt);
    s.autoGainSpeed = 1.0;
    s.autoGainRiseSeconds = autoGainRiseSeconds;
    s.autoGainFallSeconds = autoGainFallSeconds;
    s.bellHz = raw(handles.scBellFreq);
    s.bellGainDb = raw(handles.scBellGain);
    s.bellQ = raw(handles.scBellQ);
    return s;
}

// Fetched anew for each stage, as the pointers are valid only until laneScratch is resized. The
// unprepared case has null channels and a capacity of 0.
MidSideStage::LaneScratch VorlexAudioProcessor::laneScratchView() noexcept
{
    MidSideStage::LaneScratch scratch;
    if (laneScratch.getNumChannels() < 2) // not prepared yet: mid/side cannot engage
        return scratch;
    scratch.channels[0] = laneScratch.getWritePointer(0);
    scratch.channels[1] = laneScratch.getWritePointer(1);
    scratch.capacity = laneScratch.getNumSamples();
    return scratch;
}

void VorlexAudioProcessor::midSidePreStage(const AudioView& main, const AudioView& sidechain)
{
    const MidSideStage::LaneAmounts lanes = midSide.preProcess(
        main.channels, main.numChannels, sidechain.channels, sidechain.numChannels, main.numSamples,
        raw(handles.msBalance), raw(handles.delta) > 0.5f, laneScratchView());
    // Must reach the engine before process(), since the lane amounts and the ramp belong to this
    // block.
    dynamicEqEngine.setMidSide(lanes);
}

void VorlexAudioProcessor::midSidePostStage(const AudioView& main)
{
    midSide.postProcess(main.channels, main.numSamples, laneScratchView());
}

void VorlexAudioProcessor::applyOutputTrim(const AudioView& main)
{
    outputTrim.setTarget(juce::Decibels::decibelsToGain(raw(handles.output), -1000.0f));
    outputTrim.process(main.channels, main.numChannels, main.numSamples);
}

void VorlexAudioProcessor::applySidechainSwitchFade(const AudioView& main)
{
    if (scSwitchState == 0)
        return;
    float* ch0 = main.channel(0);
    float* ch1 = main.channel(1);
    for (int i = 0; i < main.numSamples; ++i)
    {
        // Advanced once per sample, outside the channel checks, so both channels get the same
        // gain.
        scSwitchGain = scSwitchState == 1 ? juce::jmax(0.0f, scSwitchGain - scSwitchStep)
                                          : juce::jmin(1.0f, scSwitchGain + scSwitchStep);
        const float g = scSwitchGain;
        // Smoothstep flattens the fade at both ends: 0.25 gives 0.15625 and 0.5 gives 0.5.
        const float smooth = (3.0f - 2.0f * g) * g * g;
        if (ch0 != nullptr)
            ch0[i] *= smooth;
        if (ch1 != nullptr)
            ch1[i] *= smooth;
    }
    if (scSwitchState == 2 && scSwitchGain >= 1.0f)
        scSwitchState = 0;
}

double VorlexAudioProcessor::getTailLengthSeconds() const
{
    return 4.0;
}

bool VorlexAudioProcessor::acceptsMidi() const
{
    return false;
}

bool VorlexAudioProcessor::producesMidi() const
{
    return false;
}

bool VorlexAudioProcessor::supportsMPE() const
{
    return false;
}

bool VorlexAudioProcessor::isMidiEffect() const
{
    return false;
}

// The caller takes ownership of the editor.
juce::AudioProcessorEditor* VorlexAudioProcessor::createEditor()
{
    return new VorlexAudioProcessorEditor(*this);
}

bool VorlexAudioProcessor::hasEditor() const
{
    return true;
}

int VorlexAudioProcessor::getNumPrograms()
{
    return 1;
}

int VorlexAudioProcessor::getCurrentProgram()
{
    return 0;
}

void VorlexAudioProcessor::setCurrentProgram(int) {}

// VST3 hosts and conformance checks reject an unnamed program, so the single program has a name.
const juce::String VorlexAudioProcessor::getProgramName(int)
{
    return "Default";
}

void VorlexAudioProcessor::changeProgramName(int, const juce::String&) {}

void VorlexAudioProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    presets.writeSessionState(destination);
}

void VorlexAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    presets.restoreSessionState(data, sizeInBytes);
}

bool VorlexAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto mainOut = layouts.getMainOutputChannelSet();
    // Input and output must match, both mono or both stereo; a disabled main bus fails too.
    if (!isMonoOrStereo(mainOut) || layouts.getMainInputChannelSet() != mainOut)
        return false;
    if (layouts.inputBuses.size() > 1)
    {
        // The sidechain need not match the main bus: mono main with a stereo sidechain is
        // accepted.
        const auto& sidechain = layouts.inputBuses.getReference(1);
        if (!sidechain.isDisabled() && !isMonoOrStereo(sidechain))
            return false;
    }
    return true;
}

// JUCE's plug-in wrapper calls this to create an instance and owns the result.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VorlexAudioProcessor();
}
