/*
 * Drives the whole processor as a host would and pins down its outward behaviour: identity,
 * accepted bus layouts, output that does not depend on block size, an audio path free of heap
 * allocation, and the handling of bad samples, gain changes, sidechain switches and pauses. Most
 * tests share a fixture in which bus layout comes first, then prepare, then audio. Several prepare
 * the same processor repeatedly and compare the renders bit for bit, so they depend on prepare
 * bringing it back to the same starting state.
 */
#include "state/ParameterIds.h"
#include "tests/TestSupport.h"
#include "tests/host/AllocationCounter.h"

#include <thread>

using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;

using Set = juce::AudioChannelSet;

// The order of the input buses matters: the main input is bus 0 and the sidechain bus 1. A
// disabled set still takes its place in the list.
juce::AudioProcessor::BusesLayout layoutOf(Set in, Set out, Set sidechain)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.inputBuses.add(sidechain);
    layout.outputBuses.add(out);
    return layout;
}

struct PreparedProcessor : ::testing::Test
{
    VorlexAudioProcessor processor;

    // The default covers the largest block these tests send. A test with a smaller limit passes
    // its own.
    void prepare(int maxBlock = 4096)
    {
        processor.setNonRealtime(true); // keeps the wall-clock gap reset out of reproducibility tests
        processor.prepareToPlay(rate, maxBlock);
    }

    // Call before prepare, because the layout decides how many channels processBlock receives: two
    // for the main pair and two for the sidechain.
    void enableSidechain()
    {
        ASSERT_TRUE(processor.setBusesLayout(layoutOf(Set::stereo(), Set::stereo(), Set::stereo())));
    }

    // Takes the audio by value, since rendering overwrites it in place; the caller's input stays
    // usable for further renders and level comparisons.
    juce::AudioBuffer<float> render(juce::AudioBuffer<float> audio, int blockSize,
                                    const juce::AudioBuffer<float>* sidechain = nullptr)
    {
        renderInBlocks(processor, audio, blockSize, sidechain);
        return audio;
    }
};

// Compares bytes rather than values, so even 0.0 against -0.0 counts as a difference. The ASSERTs
// end only this function, so a caller carries on after a mismatch.
void expectBitIdentical(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    ASSERT_EQ(a.getNumChannels(), b.getNumChannels());
    ASSERT_EQ(a.getNumSamples(), b.getNumSamples());
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        ASSERT_EQ(0,
                  std::memcmp(a.getReadPointer(ch), b.getReadPointer(ch), sizeof(float) * a.getNumSamples()))
            << "channel " << ch;
}
} // namespace

TEST(ProcessorIdentity, ReportsWhatAHostExpects)
{
    VorlexAudioProcessor processor;
    EXPECT_EQ(processor.getName(), "Torvel Vivor Test");
    EXPECT_EQ(processor.getTailLengthSeconds(), 4.0);
    EXPECT_EQ(processor.getLatencySamples(), 0);
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getProgramName(0), "Default");
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor.getBus(true, 1)->getName(), "Sidechain");
    EXPECT_FALSE(processor.getBus(true, 1)->isEnabled());
    EXPECT_FALSE(processor.undoManager().canUndo());
}

TEST(ProcessorBuses, AcceptsOnlyEqualMonoOrStereoMainsAndAMonoOrStereoSidechain)
{
    struct Case
    {
        Set in, out, sidechain;
        bool accepted;
    };
    // The mains must match and be mono or stereo, while the sidechain may differ from them in
    // width: a mono main with a stereo sidechain passes.
    const Case cases[] = {
        {Set::stereo(), Set::stereo(), Set::disabled(), true},
        {Set::mono(), Set::mono(), Set::disabled(), true},
        {Set::mono(), Set::mono(), Set::stereo(), true},
        {Set::stereo(), Set::stereo(), Set::mono(), true},
        {Set::stereo(), Set::stereo(), Set::stereo(), true},
        {Set::mono(), Set::stereo(), Set::disabled(), false},
        {Set::stereo(), Set::mono(), Set::disabled(), false},
        {Set::create5point1(), Set::create5point1(), Set::disabled(), false},
        {Set::stereo(), Set::stereo(), Set::create5point1(), false},
        {Set::disabled(), Set::stereo(), Set::disabled(), false},
    };
    VorlexAudioProcessor processor;
    // The check only asks about a layout without applying it, so one processor can serve for all
    // rows.
    for (const auto& c : cases)
        EXPECT_EQ(processor.checkBusesLayoutSupported(layoutOf(c.in, c.out, c.sidechain)), c.accepted)
            << c.in.getDescription() << " / " << c.out.getDescription() << " / "
            << c.sidechain.getDescription();
}

TEST_F(PreparedProcessor, OutputIsBitIdenticalWhateverTheHostBlockSize)
{
    // Moves many stages away from neutral, so that a dependence on block size in the filters, the
    // stereo link or the envelopes would show in the output.
    setParameter(processor, ParamId::threshold, -30.0f);
    setParameter(processor, ParamId::attack, 1.0f);
    setParameter(processor, ParamId::release, 40.0f);
    setParameter(processor, ParamId::depthAmt, 150.0f);
    setParameter(processor, ParamId::scHpfFreq, 80.0f);
    setParameter(processor, ParamId::scBellGain, 6.0f);
    setParameter(processor, ParamId::stereoLink, 60.0f);
    setParameter(processor, ParamId::tilt, 2.0f);
    const auto input = makeTestSignal(2, 24000, rate);

    prepare();
    const auto reference = render(input, 512);
    for (int ch = 0; ch < 2; ++ch)
        ASSERT_LT(reference.getRMSLevel(ch, 0, 24000), 0.5f * input.getRMSLevel(ch, 0, 24000))
            << "the bells must be cutting for the comparison to cover them";
    // Sizes 15 and 17 lie on either side of the 16-sample frame, 1 splits each frame completely
    // and 4096 is the prepared maximum.
    for (int blockSize : {1, 15, 17, 4096})
    {
        SCOPED_TRACE(blockSize);
        // Starts over for each size; otherwise envelopes and frame phase left by the previous
        // render would make the outputs differ.
        prepare();
        expectBitIdentical(render(input, blockSize), reference);
    }
}

TEST_F(PreparedProcessor, FrameGridIsGlobalAcrossBlocks)
{
    prepare();
    juce::AudioBuffer<float> block(2, 4096);
    juce::MidiBuffer midi;
    long total = 0;
    // The phase carries across blocks: after 1, 15, 17 and 4096 samples the totals are 1, 16, 33
    // and 4129, giving phases 1, 0, 1 and 1. The empty block must leave it at 1, and the last
    // three samples take it to 4.
    for (int blockSize : {1, 15, 17, 4096, 0, 3})
    {
        block.setSize(2, blockSize, false, false, true);
        block.clear();
        processor.processBlock(block, midi);
        total += blockSize;
        EXPECT_EQ(processor.engine().getFramePhase(), total % 16) << "after a block of " << blockSize;
    }
}

TEST_F(PreparedProcessor, ProcessBlockNeverAllocates)
{
    // Proves first that the counter works, since a dead counter would also report zero
    // allocations.
    ASSERT_GT(heapCalls::countDuring([] { juce::MemoryBlock allocates(1024); }).allocations, 0)
        << "the counter must see an allocation";

    // Stays enabled for each row, so the process buffer has four channels even where the external
    // sidechain is switched off.
    enableSidechain();
    const auto input = makeTestSignal(4, 8192, rate);
    // Every row keeps bands reducing, so the detector, the band solve and the bells all run. The later
    // rows add mid/side (both lanes reducing, a lane crossfading to dry, a lane muted in delta), auto
    // gain and a live display whose rings are drained between blocks.
    struct Settings
    {
        float threshold, output;
        bool delta, extSc, peak;
        float link, msBalance;
        bool autoGain, live;
    };
    for (const auto& s : {Settings{-30.0f, 0.0f, false, false, false, 100.0f, 50.0f, false, false},
                          Settings{-40.0f, -6.0f, true, false, false, 100.0f, 50.0f, false, false},
                          Settings{-20.0f, 3.0f, false, true, false, 100.0f, 50.0f, false, false},
                          Settings{-30.0f, 0.0f, false, false, true, 40.0f, 50.0f, false, false},
                          Settings{-30.0f, 0.0f, false, false, false, 100.0f, 25.0f, true, true},
                          Settings{-30.0f, 0.0f, false, true, false, 60.0f, 0.0f, true, true},
                          Settings{-40.0f, 0.0f, true, true, false, 100.0f, 100.0f, true, true}})
    {
        setParameter(processor, ParamId::threshold, s.threshold);
        setParameter(processor, ParamId::output, s.output);
        setParameter(processor, ParamId::delta, s.delta ? 1.0f : 0.0f);
        setParameter(processor, ParamId::extSc, s.extSc ? 1.0f : 0.0f);
        setParameter(processor, ParamId::detMode, s.peak ? 1.0f : 0.0f);
        setParameter(processor, ParamId::stereoLink, s.link);
        setParameter(processor, ParamId::msBalance, s.msBalance);
        setParameter(processor, ParamId::autoGain, s.autoGain ? 1.0f : 0.0f);
        prepare(1024);
        DisplayFeed::Consumer& feed = processor.engine().displayFeed().consumer();
        feed.setDisplayLive(s.live);
        // Drops what an earlier row left in the rings, so each row starts reading at the newest
        // sample.
        feed.skipToNewest(DisplayFeed::Ring::input);
        feed.skipToNewest(DisplayFeed::Ring::sidechain);
        // Allocated before the loop and as long as the largest block, which is enough room because
        // the rings are drained after each one.
        std::vector<float> drained[2] = {std::vector<float>(1024), std::vector<float>(1024)};
        for (int blockSize : {1, 64, 333, 1024})
        {
            juce::AudioBuffer<float> block(4, blockSize);
            juce::MidiBuffer midi;
            long allocations = 0;
            for (int start = 0; start + blockSize <= input.getNumSamples(); start += blockSize)
            {
                for (int ch = 0; ch < 4; ++ch)
                    block.copyFrom(ch, 0, input, ch, start, blockSize);
                // Only processBlock is inside the counted section; copying the input and draining
                // the rings stay outside it.
                allocations +=
                    heapCalls::countDuring([&] { processor.processBlock(block, midi); }).allocations;
                feed.drain(DisplayFeed::Ring::input, drained[0].data(), drained[1].data(), 1024);
                feed.drain(DisplayFeed::Ring::sidechain, drained[0].data(), drained[1].data(), 1024);
            }
            EXPECT_EQ(allocations, 0) << "block size " << blockSize << ", threshold " << s.threshold;
            // Guards against a pass on an idle engine, where the band solve and the bells would
            // have had little to do.
            EXPECT_TRUE(
                processor.engine().dynamicEqStage().anyBandActive(processor.engine().bandSet().bandCount))
                << "bands were reducing";
            if (s.live)
            {
                EXPECT_GT(feed.readPosition(DisplayFeed::Ring::input), 0u)
                    << "the display rings were written";
            }
            // Delta rows are left out of this check. The gain is linear, so anything above 1.0 is
            // a boost.
            if (s.autoGain && !s.delta)
            {
                EXPECT_GT(processor.engine().autoGainStage().appliedGainA(), 1.0) << "make-up was applied";
            }
        }
    }
}

TEST_F(PreparedProcessor, NonFiniteInputBecomesSilenceAndLeavesNoTrace)
{
    setParameter(processor, ParamId::threshold, -30.0f);
    auto clean = makeTestSignal(2, 9600, rate);
    auto dirty = clean;
    const int positions[] = {100, 2000, 5001};
    const float poison[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    // Puts one NaN and both infinities on alternating channels and an exact 0 at the same places
    // in the clean copy, which defines what bad samples must turn into.
    for (int k = 0; k < 3; ++k)
    {
        clean.setSample(k % 2, positions[k], 0.0f);
        dirty.setSample(k % 2, positions[k], poison[k]);
    }

    prepare();
    const auto fromClean = render(clean, 256);
    prepare();
    const auto fromDirty = render(dirty, 256);

    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(std::isfinite(fromDirty.getSample(k % 2, positions[k])));
    // The whole render is compared, not just the three positions: a NaN that got into a recursive
    // filter or an envelope would spoil the samples after it.
    expectBitIdentical(fromDirty, fromClean);
}

TEST_F(PreparedProcessor, OutputTrimRampsOnceThenHoldsFlat)
{
    prepare();
    // Set after prepare, so the engine starts at unity gain and meets the change as a step to be
    // ramped.
    setParameter(processor, ParamId::output, -24.0f);
    juce::AudioBuffer<float> ones(2, 256);
    for (int block = 0; block < 2; ++block)
    {
        // Refilled each time because the previous output overwrote it. Dividing by the constant
        // level below leaves the gain itself.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill(ones.getWritePointer(ch), 1.0e-6f, 256);
        juce::MidiBuffer midi;
        processor.processBlock(ones, midi);
        const float target = juce::Decibels::decibelsToGain(-24.0f);
        for (int i = 0; i < 256; ++i)
        {
            // The first block ramps linearly from 1 towards about 0.063: sample 128 is halfway, at
            // about 0.532. The ramp would reach its target at sample 256, so the second block is
            // flat from its first sample.
            const float expected = block == 0 ? 1.0f + (target - 1.0f) * i / 256.0f : target;
            ASSERT_NEAR(ones.getSample(0, i) / 1.0e-6f, expected, 1.0e-4f)
                << "block " << block << " sample " << i;
        }
    }
}

TEST_F(PreparedProcessor, SidechainSwitchDipsForSixMillisecondsAndRecovers)
{
    enableSidechain();
    prepare();
    const int blockSize = 480; // 10 ms
    juce::AudioBuffer<float> block(4, blockSize);
    juce::MidiBuffer midi;
    auto runBlock = [&]
    {
        // Clearing the whole block also silences the sidechain channels, so the new source brings
        // no signal of its own.
        block.clear();
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill(block.getWritePointer(ch), 1.0e-4f, blockSize);
        processor.processBlock(block, midi);
    };

    runBlock();
    EXPECT_FLOAT_EQ(block.getSample(0, blockSize - 1), 1.0e-4f) << "no dip on the first block";

    setParameter(processor, ParamId::extSc, 1.0f);
    runBlock();
    const int dip = 288; // 6 ms at 48 kHz
    // The fade starts with the first sample of the block that sees the new setting, and must still
    // be under way at its middle, 3 ms in.
    EXPECT_LT(block.getSample(0, 0), 1.0e-4f);
    EXPECT_GT(block.getSample(0, dip / 2), 0.0f);
    // Once faded out, the output stays at exact zero until the block ends; the rise belongs to the
    // next block.
    for (int i = dip + 1; i < blockSize; ++i)
        ASSERT_EQ(block.getSample(0, i), 0.0f) << "silent to the end of the block, sample " << i;

    runBlock();
    // The rise also takes 288 samples, so sample 144 is its midpoint, where a smoothstep gives
    // 0.5.
    EXPECT_NEAR(block.getSample(0, dip / 2) / 1.0e-4f, 0.5f, 0.02f) << "halfway up the smoothstep";
    EXPECT_FLOAT_EQ(block.getSample(0, blockSize - 1), 1.0e-4f);
    runBlock();
    EXPECT_FLOAT_EQ(block.getSample(1, 0), 1.0e-4f) << "fully recovered";
}

TEST_F(PreparedProcessor, PauseOfMoreThanHalfASecondResetsTheEngineInRealtimeOnly)
{
    // Five samples are less than one 16-sample frame, so the phase tells the cases apart: two
    // blocks in a row reach 10, while a reset in between leaves 5.
    juce::AudioBuffer<float> block(2, 5);
    juce::MidiBuffer midi;
    for (bool offline : {false, true})
    {
        SCOPED_TRACE(offline ? "offline" : "realtime");
        processor.setNonRealtime(offline);
        processor.prepareToPlay(rate, 512);
        block.clear();
        processor.processBlock(block, midi);
        ASSERT_EQ(processor.engine().getFramePhase(), 5);
        // 600 ms clears the half-second limit with some margin. The offline pass must ignore the
        // same gap, since wall-clock time says nothing about the position in a bounce.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        processor.processBlock(block, midi);
        EXPECT_EQ(processor.engine().getFramePhase(), offline ? 10 : 5);
    }
}
