// Feeds arbitrary bytes to the two doors through which outside data reaches the plug-in's state: a
// host's session block and a preset file's content. Each input runs on a fresh instance, so any
// crash reproduces from that input alone.
#include "state/ParameterLayout.h"
#include "state/PresetManager.h"
#include "state/StateDocumentReader.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace
{
// The plug-in's state handling as a host reaches it, without the audio engine and the editor: the
// plug-in's processor owns the same three objects and hands its state calls to the manager.
class StateHost : public juce::AudioProcessor
{
public:
    StateHost()
        : parameters(*this, &undoManager, "PARAMETERS", createPluginParameterLayout())
        , presetManager(parameters)
    {
        undoManager.clearUndoHistory();
    }

    void getStateInformation(juce::MemoryBlock& destination) override
    {
        presetManager.writeSessionState(destination);
    }
    void setStateInformation(const void* data, int sizeInBytes) override
    {
        presetManager.restoreSessionState(data, sizeInBytes);
    }

    const juce::String getName() const override { return "StateHost"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameters;
    PresetManager presetManager;
};

// Whatever the plug-in accepted, the session it then writes must read back.
void requireReadableSession(StateHost& host)
{
    juce::MemoryBlock session;
    host.getStateInformation(session);
    const auto readBack =
        StateDocumentReader::parseBinaryWrapped(session.getData(), static_cast<int>(session.getSize()));
    if (readBack == nullptr)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Kept for the whole run and never torn down: shutting JUCE down from an exit handler would run
    // after the framework's own static arrays are gone.
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused(juceInitialiser);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return 0;

    StateHost host;
    host.setStateInformation(data, static_cast<int>(size));
    host.presetManager.loadPresetData(data, size, "Fuzzed");

    // Undo, redo and an A/B round trip walk back and forth over whatever the load wrote.
    host.undoManager.undo();
    host.undoManager.redo();
    host.presetManager.selectSlot(1);
    host.presetManager.selectSlot(0);
    requireReadableSession(host);
    return 0;
}
