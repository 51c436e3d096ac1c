/*
 * Loads the built VST3 bundle through JUCE's host and checks what a host sees of it: identity,
 * parameters, bus layouts, latency and tail, audio, saved state and heap use. The fixture gives
 * every test an instance of its own, and the tests mostly talk to it through JUCE's plug-in
 * interface. The two heap tests go past JUCE to the VST3 component instead, one to show that the
 * counter sees the plug-in's allocations, the other to show that processing makes none. Where a
 * test processes audio, the bus layout comes first, then prepareToPlay, then the blocks.
 */
#include "tests/HostVisibleParameters.h"
#include "tests/host/AllocationCounter.h"
#include "tests/host/HostedPlugin.h"

#include <gtest/gtest.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>

#include <array>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
// Also the length of the buffers in PluginProcessCall, so no block size used with it may be
// larger.
constexpr int maxBlockSize = 512;

using Layout = juce::AudioProcessor::BusesLayout;
using Set = juce::AudioChannelSet;

// A disabled sidechain is added too, as an empty channel set, so the layout keeps two input buses
// with the sidechain at index 1.
Layout layoutOf(const Set& mainInput, const Set& sidechain, const Set& mainOutput)
{
    Layout layout;
    layout.inputBuses.add(mainInput);
    layout.inputBuses.add(sidechain);
    layout.outputBuses.add(mainOutput);
    return layout;
}

// The plug-in's VST3 component, which JUCE's host hands out to visitors of its VST3 extensions.
Steinberg::Vst::IComponent* componentOf(juce::AudioPluginInstance& instance)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        // Called back during getExtensions, and only for a VST3 instance; otherwise component
        // stays null. No reference is added, so the pointer is good only as long as the instance.
        void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    };
    Visitor visitor;
    instance.getExtensions(visitor);
    return visitor.component;
}

// Calls the plug-in's own IAudioProcessor::process on buffers laid out once beforehand, the way
// JUCE's host lays them out (an inactive sidechain keeps its channel count but gets no buffers).
// JUCE 7.0.5's hosting side grows its own channel lists inside its first processBlock calls, so a
// heap count around processBlock would charge the host's allocations to the plug-in; around this
// call it sees the plug-in's alone.
class PluginProcessCall
{
public:
    // Without a component, or if it has no IAudioProcessor, processor ends up null and isConnected
    // says so. The process data points into this object's own arrays and buffers, so the object
    // must not be copied or moved, nor its buffers resized.
    PluginProcessCall(juce::AudioPluginInstance& instance, bool sidechainActive)
        : processor(componentOf(instance))
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            mainInput[ch] = input.getWritePointer(ch);
            // Input channels 0 and 1 feed the main bus, 2 and 3 the sidechain.
            sidechainInput[ch] = sidechainActive ? input.getWritePointer(2 + ch) : nullptr;
            mainOutput[ch] = output.getWritePointer(ch);
        }
        inputBuses = {busOf(mainInput, true), busOf(sidechainInput, sidechainActive)};
        outputBus = busOf(mainOutput, true);
        data.processMode = Steinberg::Vst::kRealtime;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        // Two buses even when the sidechain is inactive: its entry stays, with null channel
        // pointers.
        data.numInputs = static_cast<Steinberg::int32>(inputBuses.size());
        data.inputs = inputBuses.data();
        data.numOutputs = 1;
        data.outputs = &outputBus;
    }

    bool isConnected() const { return processor != nullptr; }

    // Processes one block of fresh noise and returns the heap calls made inside the plug-in.
    heapCalls::Counts processNoise(int numSamples, juce::Random& random)
    {
        fillWithNoise(input, random);
        // Keeps an earlier, longer block out of checks that read the whole buffer: after 512
        // samples and then 16, the last 496 would still hold old audio.
        output.clear();
        data.numSamples = numSamples;
        // Needs isConnected. Noise and clearing are done by now, so the count covers the process
        // call alone.
        return heapCalls::countDuring([this] { lastResult = processor->process(data); });
    }

    // Starts as a failure, so that it cannot read as success before a block has run.
    Steinberg::tresult lastResult = Steinberg::kResultFalse;
    juce::AudioBuffer<float> input{4, maxBlockSize};
    juce::AudioBuffer<float> output{2, maxBlockSize};

private:
    static Steinberg::Vst::AudioBusBuffers busOf(std::array<float*, 2>& channels, bool active)
    {
        Steinberg::Vst::AudioBusBuffers bus{};
        bus.numChannels = static_cast<Steinberg::int32>(channels.size());
        // One bit per channel: none set for a bus that carries signal, all set for an inactive
        // one.
        bus.silenceFlags = active ? 0 : ~Steinberg::uint64{0};
        // Points at the caller's array, which therefore has to be a member and not a local.
        bus.channelBuffers32 = channels.data();
        return bus;
    }

    Steinberg::FUnknownPtr<Steinberg::Vst::IAudioProcessor> processor;
    std::array<float*, 2> mainInput{}, sidechainInput{}, mainOutput{};
    std::array<Steinberg::Vst::AudioBusBuffers, 2> inputBuses{};
    Steinberg::Vst::AudioBusBuffers outputBus{};
    Steinberg::Vst::ProcessData data{};
};

struct Vst3HostTest : ::testing::Test
{
    HostedPlugin hosted = loadBuiltVst3(sampleRate, maxBlockSize);

    // A fatal failure here keeps the test body from running, so plugin() can dereference the
    // instance unchecked.
    void SetUp() override { ASSERT_NE(hosted.instance, nullptr) << hosted.error; }

    juce::AudioPluginInstance& plugin() { return *hosted.instance; }

    // Sets a parameter to the value that its text reads as, the way a host's value entry does.
    void setFromText(const char* id, const juce::String& text)
    {
        auto& p = hostedParameter(plugin(), id);
        // Both calls work in the normalised range 0 to 1, so the text's own unit never reaches the
        // host side.
        p.setValueNotifyingHost(p.getValueForText(text));
    }

    // The layout gives the bus its channels and the parameter makes the plug-in use them. Call it
    // before prepareToPlay.
    void enableSidechain()
    {
        ASSERT_TRUE(plugin().setBusesLayout(layoutOf(Set::stereo(), Set::stereo(), Set::stereo())));
        setFromText("extSc", "On");
    }
};

TEST_F(Vst3HostTest, IdentifiesItselfAsTheProduct)
{
    const auto& d = hosted.description;
    EXPECT_EQ(d.name, "Torvel Vivor Test");
    EXPECT_EQ(d.manufacturerName, "Kestrin Audio");
    EXPECT_EQ(d.version, "2.3.16");
    // VST3 joins subcategories into one string, such as Fx|Dynamics, so only a part is matched.
    EXPECT_TRUE(d.category.contains("Fx")) << d.category;
    EXPECT_FALSE(d.isInstrument);
    EXPECT_EQ(plugin().getName(), "Torvel Vivor Test");
    EXPECT_FALSE(plugin().acceptsMidi());
    EXPECT_FALSE(plugin().producesMidi());
}

TEST_F(Vst3HostTest, ShowsTheParametersInOrderWithTheirNamesAndDefaultTexts)
{
    const auto& all = plugin().getParameters();
    // The VST3 wrapper appends its own bypass parameter after the plug-in's.
    ASSERT_EQ(all.size(), static_cast<int>(std::size(hostVisibleParameters)) + 1);
    // The exact size check above keeps this index within both lists.
    for (int i = 0; i < static_cast<int>(std::size(hostVisibleParameters)); ++i)
    {
        const auto& expected = hostVisibleParameters[i];
        SCOPED_TRACE(expected.id);
        EXPECT_EQ(all[i]->getName(100), expected.name);
        EXPECT_EQ(all[i]->getCurrentValueAsText(), expected.defaultText);
        EXPECT_EQ(all[i]->getLabel(), expected.label);
    }
    EXPECT_EQ(plugin().getBypassParameter(), all.getLast());
}

TEST_F(Vst3HostTest, AcceptsEqualMonoOrStereoMainBusesWithAnOptionalMonoOrStereoSidechain)
{
    struct Case
    {
        const char* name;
        Layout layout;
        bool accepted;
    };
    const Case cases[] = {
        {"mono, no sidechain", layoutOf(Set::mono(), Set::disabled(), Set::mono()), true},
        {"stereo, no sidechain", layoutOf(Set::stereo(), Set::disabled(), Set::stereo()), true},
        {"stereo, stereo sidechain", layoutOf(Set::stereo(), Set::stereo(), Set::stereo()), true},
        {"mono, mono sidechain", layoutOf(Set::mono(), Set::mono(), Set::mono()), true},
        {"mono in, stereo out", layoutOf(Set::mono(), Set::disabled(), Set::stereo()), false},
        {"stereo in, mono out", layoutOf(Set::stereo(), Set::disabled(), Set::mono()), false},
        {"5.1 sidechain", layoutOf(Set::stereo(), Set::create5point1(), Set::stereo()), false},
        {"5.1 main buses", layoutOf(Set::create5point1(), Set::disabled(), Set::create5point1()), false},
    };
    // This only asks about a layout and applies none, so the cases do not affect one another.
    for (const auto& c : cases)
        EXPECT_EQ(plugin().checkBusesLayoutSupported(c.layout), c.accepted) << c.name;
}

TEST_F(Vst3HostTest, OffersAStereoSidechainThatStartsDisabled)
{
    ASSERT_EQ(plugin().getBusCount(true), 2);
    ASSERT_EQ(plugin().getBusCount(false), 1);
    EXPECT_EQ(plugin().getChannelLayoutOfBus(true, 0), Set::stereo());
    EXPECT_EQ(plugin().getChannelLayoutOfBus(false, 0), Set::stereo());
    EXPECT_FALSE(plugin().getBus(true, 1)->isEnabled());
    // A disabled bus has no channels at present; the stereo it offers shows in the layout it would
    // take when enabled.
    EXPECT_EQ(plugin().getBus(true, 1)->getLastEnabledLayout(), Set::stereo());
}

TEST_F(Vst3HostTest, ReportsNoLatencyAndAFourSecondTail)
{
    plugin().prepareToPlay(sampleRate, maxBlockSize);
    EXPECT_EQ(plugin().getLatencySamples(), 0);
    // VST3 gives the tail in samples, so the seconds depend on the sample rate: 192000 samples at
    // 48 kHz make 4 s.
    EXPECT_DOUBLE_EQ(plugin().getTailLengthSeconds(), 4.0);
}

TEST_F(Vst3HostTest, TurnsNoiseIntoFiniteOutputWithAndWithoutSidechain)
{
    // The order matters: both passes share one instance and nothing switches the sidechain off
    // again.
    for (const bool sidechain : {false, true})
    {
        SCOPED_TRACE(sidechain ? "sidechain" : "no sidechain");
        plugin().releaseResources();
        if (sidechain)
            enableSidechain();
        plugin().prepareToPlay(sampleRate, maxBlockSize);

        // Made after the layout is settled, since the channel count follows it: 2 without the
        // sidechain, 4 with it.
        juce::AudioBuffer<float> buffer(plugin().getTotalNumInputChannels(), maxBlockSize);
        juce::MidiBuffer midi;
        juce::Random random(17);
        bool finite = true;
        double outputEnergy = 0.0;
        for (int block = 0; block < 100; ++block)
        {
            fillWithNoise(buffer, random);
            plugin().processBlock(buffer, midi);
            // Processing is in place and only the first two channels are output; any others belong
            // to the sidechain input.
            finite = finite && allSamplesFinite(buffer, 2);
            outputEnergy += signalEnergy(buffer, 2);
        }
        EXPECT_TRUE(finite);
        // Silence is finite too, so the check above would pass on a plug-in that wrote only zeros.
        EXPECT_GT(outputEnergy, 0.0);
    }
}

TEST_F(Vst3HostTest, StateSavedByOneInstanceRestoresInAnother)
{
    // Each text has to be in the form the plug-in itself displays, because the last loop compares
    // it unchanged.
    const std::pair<const char*, const char*> changes[] = {
        {"threshold", "-20.5 dB"}, {"attack", "3.5 ms"},  {"detMode", "Peak"},     {"extSc", "On"},
        {"msBalance", "SIDE"},     {"output", "-6.0 dB"}, {"bandsPerOct", "40 %"}, {"scBellFreq", "1500"},
    };
    for (const auto& [id, text] : changes)
        setFromText(id, text);
    juce::MemoryBlock state;
    plugin().getStateInformation(state);

    auto second = loadBuiltVst3(sampleRate, maxBlockSize);
    ASSERT_NE(second.instance, nullptr) << second.error;
    second.instance->setStateInformation(state.getData(), static_cast<int>(state.getSize()));

    const auto& saved = plugin().getParameters();
    const auto& restored = second.instance->getParameters();
    ASSERT_EQ(restored.size(), saved.size());
    for (int i = 0; i < saved.size(); ++i)
    {
        SCOPED_TRACE(saved[i]->getName(100));
        EXPECT_NEAR(restored[i]->getValue(), saved[i]->getValue(), 1.0e-6f);
        EXPECT_EQ(restored[i]->getCurrentValueAsText(), saved[i]->getCurrentValueAsText());
    }
    // Had the changes not taken effect, two instances at their defaults would still match above;
    // this compares with the texts that were set.
    for (const auto& [id, text] : changes)
        EXPECT_EQ(hostedParameter(*second.instance, id).getCurrentValueAsText(), text) << id;
}

TEST_F(Vst3HostTest, HeapCountSeesAllocationsMadeInsideThePlugin)
{
    // The plug-in writes its state into memory set aside here, so what the count sees is the
    // plug-in's own work: it builds its state document on the heap.
    std::vector<char> memory(1 << 20);
    // The false adopts the reference that new already holds, so the stream is freed with this
    // pointer. It writes into memory, which is declared first and so outlives it.
    Steinberg::IPtr<Steinberg::MemoryStream> stream(
        new Steinberg::MemoryStream(memory.data(), static_cast<Steinberg::TSize>(memory.size())), false);
    auto* component = componentOf(plugin());
    ASSERT_NE(component, nullptr);

    Steinberg::tresult result = Steinberg::kResultFalse;
    // The control for the process test below: a count of zero there means something only if the
    // counter sees heap calls made inside the plug-in.
    const auto counts = heapCalls::countDuring([&] { result = component->getState(stream); });
    Steinberg::int64 written = 0;
    // The stream starts at 0, so its position is the number of bytes written.
    stream->tell(&written);

    EXPECT_EQ(result, Steinberg::kResultOk);
    EXPECT_GT(written, 0);
    EXPECT_GT(counts.allocations, 0);
    EXPECT_GT(counts.releases, 0);
}

// The parameter says whether the sidechain is enabled.
struct Vst3ProcessHeapTest : Vst3HostTest, ::testing::WithParamInterface<bool>
{
};

TEST_P(Vst3ProcessHeapTest, ProcessMakesNoHeapCallsOverManyBlocksOfChangingSize)
{
    const bool sidechain = GetParam();
    if (sidechain)
        enableSidechain();
    // The process calls below bypass the host, so it is this call that sets up and activates the
    // component.
    plugin().prepareToPlay(sampleRate, maxBlockSize);
    PluginProcessCall call(plugin(), sidechain);
    ASSERT_TRUE(call.isConnected());

    // Six sizes over 600 blocks give each 100 turns, 120500 samples in all or about 2.5 s.
    // Counting starts with the first block, so a buffer allocated on first use fails the test as
    // well.
    const int blockSizes[] = {maxBlockSize, 16, 37, 128, 1, 511};
    juce::Random random(5);
    heapCalls::Counts total;
    bool allProcessed = true;
    bool finite = true;
    double outputEnergy = 0.0;
    for (int block = 0; block < 600; ++block)
    {
        const auto counts = call.processNoise(blockSizes[block % std::size(blockSizes)], random);
        total.allocations += counts.allocations;
        total.releases += counts.releases;
        allProcessed = allProcessed && call.lastResult == Steinberg::kResultOk;
        finite = finite && allSamplesFinite(call.output, 2);
        outputEnergy += signalEnergy(call.output, 2);
    }

    EXPECT_EQ(total.allocations, 0);
    EXPECT_EQ(total.releases, 0);
    // The count covered real processing: the plug-in wrote finite audio into the host's buffers.
    EXPECT_TRUE(allProcessed);
    EXPECT_TRUE(finite);
    EXPECT_GT(outputEnergy, 0.0);
}

// Names the two runs; GoogleTest allows only letters, digits and underscores here.
std::string sidechainState(const ::testing::TestParamInfo<bool>& param)
{
    return param.param ? "Enabled" : "Disabled";
}

INSTANTIATE_TEST_SUITE_P(Sidechain, Vst3ProcessHeapTest, ::testing::Bool(), sidechainState);
} // namespace
