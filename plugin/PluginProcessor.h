#pragma once

#include "engine/DynamicEqEngine.h"
#include "engine/MidSideStage.h"
#include "engine/OutputTrim.h"
#include "state/PresetManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// The object the host drives: one per plug-in instance. It owns the parameters with their undo
// history, the state manager and the engine, and wraps the engine in the stages the engine does not
// do itself: transport watching, parameter mapping, the mid/side matrix, the output trim and a short
// dip of the output whenever the sidechain source comes or goes.
class VorlexAudioProcessor : public juce::AudioProcessor
{
public:
    VorlexAudioProcessor();
    ~VorlexAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool supportsMPE() const override;
    bool isMidiEffect() const override;
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // What the editor, the tools and the tests reach: the parameter tree with its undo history, the
    // state and preset manager, and the engine (whose display feed the graph reads).
    juce::AudioProcessorValueTreeState& parameters() noexcept { return parameterTree; }
    juce::UndoManager& undoManager() noexcept { return undoHistory; }
    PresetManager& presetManager() noexcept { return presets; }
    DynamicEqEngine& engine() noexcept { return dynamicEqEngine; }
    const DynamicEqEngine& engine() const noexcept { return dynamicEqEngine; }

    // The editor's size as the user last left it, so that the next editor of this session opens at
    // it; empty until an editor has been sized. Not part of the saved state. Message thread only.
    std::optional<juce::Point<int>> lastEditorSize() const { return editorSize; }
    void rememberEditorSize(juce::Point<int> size) { editorSize = size; }

private:
    void resetOnProcessingGap();
    void watchTransport();
    AudioView findSidechain(juce::AudioBuffer<float>& buffer);
    void trackSidechainPresence(bool present);
    EngineSettings readSettings() const;
    void midSidePreStage(const AudioView& main, const AudioView& sidechain);
    void midSidePostStage(const AudioView& main);
    MidSideStage::LaneScratch laneScratchView() noexcept;
    void applyOutputTrim(const AudioView& main);
    void applySidechainSwitchFade(const AudioView& main);
    float raw(const std::atomic<float>* handle) const noexcept
    {
        return handle->load(std::memory_order_relaxed);
    }

    bool wasPlaying = false;
    double lastProcessTimeMs = -1.0;

    juce::UndoManager undoHistory;
    juce::AudioProcessorValueTreeState parameterTree;
    PresetManager presets;
    DynamicEqEngine dynamicEqEngine;

    double sampleRate = 48000.0;
    std::optional<juce::Point<int>> editorSize;

    struct RawHandles
    {
        std::atomic<float>*threshold, *attack, *release, *autoGain, *detMode, *delta, *stereoLink, *depthAmt,
            *output, *scHpfFreq, *scHpfSlope, *scLpfFreq, *scLpfSlope, *scBellFreq, *scBellGain, *scBellQ,
            *extSc, *msBalance, *tilt;
    };
    RawHandles handles;

    OutputTrim outputTrim;
    juce::AudioBuffer<float> laneScratch;
    MidSideStage midSide;

    // Sidechain-switch fade: 0 idle, 1 fading out, 2 fading in.
    int scSwitchState = 0;
    float scSwitchGain = 1.0f;
    float scSwitchStep = 0.02f;
    bool scWasPresent = false;
    bool scPresenceKnown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VorlexAudioProcessor)
};
