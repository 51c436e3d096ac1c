/*
 * Tests the snapshot tool from its parts up to the whole command: a driver that calls component
 * timers from a simulated clock, the capture that plays audio through a processor and paints its
 * editor, and runSnapshot with its arguments, messages and files. Small components defined here
 * record what they see during a call, and the assertions read these records afterwards. The
 * command tests share a fixture that gives each test its own temporary folder, writes real WAV
 * files into it and reads the resulting PNG back from disk.
 */
#include "tools/snapshot/SnapshotTool.h"
#include "tests/GuiTestSupport.h"
#include "tests/TestSupport.h"
#include "tools/snapshot/ComponentTimerDriver.h"
#include "tools/snapshot/EditorSnapshot.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <set>
#include <sstream>

using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;
const juce::Colour bgColour{0xff181b1f};

// A component whose timer counts its callbacks, and can stop itself or do something on a tick.
struct CountingTimer : juce::Component, juce::Timer
{
    explicit CountingTimer(int intervalMs) { startTimer(intervalMs); }

    void timerCallback() override
    {
        // Counted before onTick runs, so a callback that tests ticks == 3 stops the timer during
        // its third tick.
        ++ticks;
        if (onTick)
            onTick();
    }

    int ticks = 0;
    std::function<void()> onTick;
};

TEST(ComponentTimerDriver, RunsEveryTimerInTheTreeOncePerPeriodOfTheClock)
{
    juce::Component root;
    CountingTimer child(33), grandchild(10), stopped(20), stopsItself(50);
    stopped.stopTimer();
    stopsItself.onTick = [&]
    {
        if (stopsItself.ticks == 3)
            stopsItself.stopTimer();
    };
    root.addChildComponent(child);
    child.addChildComponent(grandchild);
    root.addChildComponent(stopped);
    root.addChildComponent(stopsItself);

    ComponentTimerDriver driver(root); // sees them all running from time 0
    // The clock moves in 5 ms steps, which do not divide 33 ms. The child's first period is run at
    // the 35 ms step, yet later ones still fall due at 66, 99 and so on; counting from 35 instead
    // would give 28 ticks, not 30.
    for (double ms = 5.0; ms <= 1000.0; ms += 5.0)
        driver.advanceTo(ms);

    EXPECT_EQ(child.ticks, 30);
    EXPECT_EQ(grandchild.ticks, 100);
    EXPECT_EQ(stopped.ticks, 0);
    EXPECT_EQ(stopsItself.ticks, 3);
    EXPECT_EQ(driver.callbackCount(), 133);

    // A long step runs every period it covers; a timer started later counts from when it was seen.
    CountingTimer late(100);
    root.addChildComponent(late);
    // This call is the first to see the late timer, so its periods start at 1500 ms and the next
    // call covers five of them; the child reaches 2000 / 33, which is 60 whole periods.
    driver.advanceTo(1500.0);
    driver.advanceTo(2000.0);
    EXPECT_EQ(late.ticks, 5);
    EXPECT_EQ(child.ticks, 60);
}

TEST(ComponentTimerDriver, ATimerDeletedByAnotherCallbackIsNotCalled)
{
    juce::Component root;
    CountingTimer deleter(10);
    auto victim = std::make_unique<CountingTimer>(10);
    // Kept outside the victim, which no longer exists when the count is checked.
    int victimTicks = 0;
    victim->onTick = [&] { ++victimTicks; };
    deleter.onTick = [&] { victim.reset(); };
    root.addChildComponent(deleter);
    // Both timers fall due at 10 ms, and the deleter comes first among the children, so the victim
    // is gone before its turn; a driver that walked on with a pointer to it would use freed
    // memory.
    root.addChildComponent(*victim);

    ComponentTimerDriver driver(root);
    driver.advanceTo(100.0);
    EXPECT_EQ(deleter.ticks, 10);
    EXPECT_EQ(victimTicks, 0);
}

// An editor whose child watches the display feed on a 33 ms timer, as the graph does, and paints
// green once it has ticked.
struct FeedWatchingEditor : juce::AudioProcessorEditor
{
    // Reads the feed as its consumer and keeps what it saw, since the test can only look after
    // capture has returned.
    struct Watcher : juce::Component, juce::Timer
    {
        explicit Watcher(VorlexAudioProcessor& owner)
            : processor(owner)
        {
            startTimer(33);
        }

        void timerCallback() override
        {
            auto& feed = processor.engine().displayFeed().consumer();
            samplesPerTick.push_back(feed.unread(DisplayFeed::Ring::input));
            // Discards what was just counted, so the next entry holds only samples that arrived
            // after this tick.
            feed.skipToNewest(DisplayFeed::Ring::input);
            // Once false it stays false, so one tick with the display not live is enough to fail
            // the test.
            liveAtEveryTick = liveAtEveryTick && processor.engine().isDisplayLive();
            generationAtTick = feed.generation();
        }

        void paint(juce::Graphics& g) override
        {
            generationAtPaint = processor.engine().displayFeed().consumer().generation();
            // The colour shows the order: green in the picture proves that a tick came before the
            // last paint.
            g.fillAll(samplesPerTick.empty() ? juce::Colours::red : juce::Colours::green);
        }

        VorlexAudioProcessor& processor;
        std::vector<int> samplesPerTick;
        bool liveAtEveryTick = true;
        // Starting at different values keeps the two from matching before either has been
        // recorded.
        std::int32_t generationAtTick = 0, generationAtPaint = -1;
    };

    explicit FeedWatchingEditor(VorlexAudioProcessor& owner)
        : juce::AudioProcessorEditor(owner)
        , watcher(owner)
    {
        addAndMakeVisible(watcher);
        setSize(400, 200);
        watcher.setBounds(100, 50, 40, 20);
    }

    void paint(juce::Graphics& g) override { g.fillAll(bgColour); }

    Watcher watcher;
};

TEST(EditorSnapshot, TheEditorTicksInStepWithTheAudioWithTheFeedLiveAndIsPaintedBeforeRelease)
{
    VorlexAudioProcessor processor;
    ASSERT_TRUE(processor.setBusesLayout(
        busesLayout(juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled())));
    FeedWatchingEditor editor(processor);
    const int blockSize = 512;
    const auto input = makeTestSignal(2, static_cast<int>(rate), rate); // one second

    const juce::Image picture = EditorSnapshot::capture(processor, editor, input, nullptr, rate, blockSize);

    const auto& ticks = editor.watcher.samplesPerTick;
    ASSERT_EQ(ticks.size(), 30u); // one per 33 ms of audio
    EXPECT_TRUE(editor.watcher.liveAtEveryTick);
    for (size_t i = 0; i < ticks.size(); ++i)
    {
        // Each tick sees the blocks processed since the last one: 33 ms of audio, in whole blocks.
        EXPECT_GE(ticks[i], 1536) << "tick " << i;
        // 33 ms is 1584 samples, or 3.09 blocks of 512, so a tick sees three blocks (1536) or now
        // and then four (2048).
        EXPECT_LE(ticks[i], 2048) << "tick " << i;
    }
    EXPECT_EQ(editor.watcher.generationAtPaint, editor.watcher.generationAtTick);
    EXPECT_NE(processor.engine().displayFeed().consumer().generation(), editor.watcher.generationAtTick)
        << "the processor is released after the picture";

    ASSERT_EQ(picture.getWidth(), 400);
    ASSERT_EQ(picture.getHeight(), 200);
    // (10, 10) lies outside the watcher's bounds and shows the editor's own paint; (120, 60) is
    // the middle of the watcher.
    EXPECT_EQ(picture.getPixelAt(10, 10), bgColour);
    EXPECT_EQ(picture.getPixelAt(120, 60), juce::Colours::green);
}

// An editor that keeps 16:9 between 720 x 405 and 2560 x 1440, as a resizable plug-in window does.
struct ProportionalEditor : juce::AudioProcessorEditor
{
    explicit ProportionalEditor(juce::AudioProcessor& owner)
        : juce::AudioProcessorEditor(owner)
    {
        // The limits themselves are 16:9 at both ends, so clamping a proportional size keeps its
        // proportion: 4000 x 2250 becomes 2560 x 1440.
        setResizeLimits(720, 405, 2560, 1440);
        getConstrainer()->setFixedAspectRatio(16.0 / 9.0);
        setSize(1440, 810);
    }
};

TEST(EditorSnapshot, ResizingGoesThroughTheEditorsLimitsWhenItHasThem)
{
    VorlexAudioProcessor processor;
    struct Case
    {
        int width, height, expectedWidth, expectedHeight;
    };
    for (const auto& c : std::vector<Case>{
             {1440, 810, 1440, 810}, {960, 540, 960, 540}, {100, 56, 720, 405}, {4000, 2250, 2560, 1440}})
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ProportionalEditor editor(processor);
        const auto size = EditorSnapshot::resize(editor, c.width, c.height);
        EXPECT_EQ(size.getWidth(), c.expectedWidth);
        EXPECT_EQ(size.getHeight(), c.expectedHeight);
        EXPECT_EQ(editor.getWidth(), size.getWidth());
    }

    // Out of proportion, the editor keeps its own; the size stays within its limits.
    ProportionalEditor editor(processor);
    const auto size = EditorSnapshot::resize(editor, 1000, 1000);
    // Allows for rounding to whole pixels: at a height of 405, one pixel shifts this value by
    // about 0.04.
    EXPECT_NEAR(size.getWidth() * 9.0 / size.getHeight(), 16.0, 0.05);
    EXPECT_GE(size.getWidth(), 720);
    EXPECT_LE(size.getWidth(), 2560);

    // Without limits it takes any size.
    juce::GenericAudioProcessorEditor unconstrained(processor);
    EXPECT_EQ(EditorSnapshot::resize(unconstrained, 1000, 1000), juce::Rectangle<int>(1000, 1000));
}

struct RunResult
{
    int code;
    std::string out, err;
};

// A folder of real files for one test, removed afterwards.
struct SnapshotToolTest : ::testing::Test
{
    juce::File folder;

    void SetUp() override
    {
        folder = testing_support::uniqueTempFolder("torvel-snapshot-test");
        ASSERT_TRUE(folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File file(const char* name) const { return folder.getChildFile(name); }

    RunResult run(const std::vector<std::string>& args) const
    {
        juce::StringArray arguments;
        for (const auto& arg : args)
            arguments.add(arg);
        std::ostringstream out, err;
        // Relative file names resolve against the folder passed here, which is why the cases can
        // give bare names and find the results through file().
        const int code = runSnapshot(arguments, out, err, folder, folder.getChildFile("library"));
        return {code, out.str(), err.str()};
    }

    void writeWav(const char* name, const juce::AudioBuffer<float>& audio) const
    {
        std::unique_ptr<juce::OutputStream> stream = file(name).createOutputStream();
        ASSERT_NE(stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer(juce::WavAudioFormat().createWriterFor(
            stream.get(), rate, static_cast<unsigned int>(audio.getNumChannels()), 32, {}, 0));
        ASSERT_NE(writer, nullptr);
        // The writer has taken over the stream by now and will delete it. Releasing it earlier
        // would leak it if no writer could be made, and keeping it would delete it twice.
        stream.release();
        ASSERT_TRUE(writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()));
    }

    // Every file below the folder with its size and modification time, so nothing changes unseen.
    std::set<std::string> listing() const
    {
        // A sorted set makes two listings equal whatever order the folder is walked in.
        std::set<std::string> entries;
        for (const auto& entry :
             juce::RangedDirectoryIterator(folder, true, "*", juce::File::findFilesAndDirectories))
            entries.insert(entry.getFile().getFileName().toStdString() + " " +
                           std::to_string(entry.getFileSize()) + " " +
                           std::to_string(entry.getModificationTime().toMilliseconds()));
        return entries;
    }
};

int distinctColours(const juce::Image& image)
{
    std::set<juce::uint32> colours;
    // Every third pixel in both directions is enough to tell a flat picture from a painted one,
    // and keeps large pictures quick: 2560 x 1440 needs 854 x 480 reads.
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            colours.insert(image.getPixelAt(x, y).getARGB());
    return static_cast<int>(colours.size());
}

bool editorHasChildren()
{
    VorlexAudioProcessor processor;
    // Declared after the processor, so the editor is destroyed first, as JUCE requires.
    const std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
    return editor->getNumChildComponents() > 0;
}

TEST_F(SnapshotToolTest, WritesAPngOfTheAskedSizeFromTheDemoOrAFile)
{
    writeWav("in.wav", makeTestSignal(2, static_cast<int>(rate / 2), rate));
    writeWav("sc.wav", makeTestSignal(1, static_cast<int>(rate / 2), rate));
    // Plain text and no PNG, so the test can load a picture from this name only if the tool
    // replaced the file.
    ASSERT_TRUE(file("earlier.png").replaceWithText("an earlier picture, to be replaced"));

    struct Case
    {
        std::vector<std::string> args;
        const char* picture;
        int width, height;
        const char* summary;
    };
    // The cases cover no arguments at all, options after and before the file name, a capital X in
    // the size, and an input with a side chain. Each summary holds just the part its case is
    // about, as it is searched for within the output.
    const std::vector<Case> cases{
        {{},
         "torvel-snapshot.png",
         1440,
         810,
         "Snapshot of 1440x810 after 6.00 s of 48000 Hz stereo in blocks of 512"},
        {{"small.png", "--size", "720x405", "--set", "threshold=-40"},
         "small.png",
         720,
         405,
         "Snapshot of 720x405"},
        {{"--size", "2560X1440", "large.png"}, "large.png", 2560, 1440, "Snapshot of 2560x1440"},
        {{"in.wav", "earlier.png", "--sidechain", "sc.wav", "--set", "extSc=on", "--block", "256"},
         "earlier.png",
         1440,
         810,
         "after 0.50 s of 48000 Hz stereo in blocks of 256"},
    };
    // An editor without children may paint one flat colour, so the colour count is asked for only
    // when there is something to draw.
    const bool editorPaintsMore = editorHasChildren();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.picture);
        const RunResult result = run(c.args);
        ASSERT_EQ(result.code, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_NE(result.out.find(c.summary), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("-> " + file(c.picture).getFullPathName().toStdString() + "\n"),
                  std::string::npos)
            << result.out;

        const juce::Image picture = juce::ImageFileFormat::loadFrom(file(c.picture));
        ASSERT_TRUE(picture.isValid());
        EXPECT_EQ(picture.getWidth(), c.width);
        EXPECT_EQ(picture.getHeight(), c.height);
        // The top-left corner is the graph's dark top (between the deep and the background colour),
        // under a grain of at most 2 levels.
        EXPECT_TRUE(gui_test::near(picture.getPixelAt(1, 1), bgColour, 16))
            << picture.getPixelAt(1, 1).toDisplayString(true);
        if (editorPaintsMore)
            EXPECT_GT(distinctColours(picture), 1);
    }
    // Nothing else was left behind, such as a temporary file.
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false).size(), 6);
}

// The graph alone after the demo: the threshold line at its row, the demo's reduction in pink, and
// the shade over the top instead of the window's background.
TEST_F(SnapshotToolTest, GraphAloneShowsTheDetectorGraphAtTheAskedSize)
{
    const RunResult result = run({"graph.png", "--graph", "--size", "720x405", "--set", "threshold=-30"});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_NE(result.out.find("Snapshot of 720x405"), std::string::npos) << result.out;
    const juce::Image picture = juce::ImageFileFormat::loadFrom(file("graph.png"));
    ASSERT_TRUE(picture.isValid());
    EXPECT_EQ(picture.getWidth(), 720);
    EXPECT_EQ(picture.getHeight(), 405);

    // Traced for a threshold of -30: 396 * 30 / 48 is 247.5, plus 84 is 331.5, times 0.75 is
    // 248.6. The cast gives 248, and the band takes rows 247 to 249, so a line drawn one row off
    // still counts.
    const float thresholdRow = 0.75f * (84.0f + 396.0f * 30.0f / 48.0f);
    const juce::Rectangle<int> lineRows(200, static_cast<int>(thresholdRow) - 1, 500, 3);
    const auto amber = [](juce::Colour c)
    { return c.getRed() > 180 && c.getGreen() > 140 && c.getBlue() < 120; };
    EXPECT_GT(gui_test::countPixels(picture, amber, lineRows), 150);
    const auto pink = [](juce::Colour c) { return c.getRed() > 120 && c.getRed() - c.getGreen() > 80; };
    EXPECT_GT(gui_test::countPixels(picture, pink, {0, 60, 680, 200}), 100) << "the demo is reduced";
    EXPECT_NE(picture.getPixelAt(1, 1), bgColour);
}

TEST_F(SnapshotToolTest, EveryErrorIsOneLineAndWritesNothing)
{
    // A valid input, an earlier picture and a real subfolder make each case fail for its own
    // mistake: "sub/" is refused for its missing extension, not for a missing folder.
    writeWav("in.wav", makeTestSignal(2, 4800, rate));
    ASSERT_TRUE(file("out.png").replaceWithText("an earlier picture that must survive"));
    ASSERT_TRUE(file("sub").createDirectory());

    struct Case
    {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string badSize = "--size needs WIDTHxHEIGHT in pixels, each from 1 to 8192, not ";
    // The size cases try many ways to miss the form: no x, an empty side, zero, a minus sign, a
    // third number, a side above 8192 and spaces. A lone in.wav is taken as the output, which is
    // why its message explains how to picture a file.
    const std::vector<Case> cases{
        {{"out.png", "--frobnicate"}, "unknown option \"--frobnicate\""},
        {{"--list-presets"}, "unknown option \"--list-presets\""},
        {{"out.png", "--size"}, "--size needs a value"},
        {{"out.png", "--size", "1440"}, badSize + "\"1440\""},
        {{"out.png", "--size", "1440x"}, badSize + "\"1440x\""},
        {{"out.png", "--size", "x810"}, badSize + "\"x810\""},
        {{"out.png", "--size", "0x810"}, badSize + "\"0x810\""},
        {{"out.png", "--size", "-1440x810"}, badSize + "\"-1440x810\""},
        {{"out.png", "--size", "1440x810x2"}, badSize + "\"1440x810x2\""},
        {{"out.png", "--size", "9000x5000"}, badSize + "\"9000x5000\""},
        {{"out.png", "--size", "1440 x 810"}, badSize + "\"1440 x 810\""},
        {{"out.png", "--set", "nosuch=1"}, "unknown parameter \"nosuch\"; valid identifiers: threshold,"},
        {{"out.png", "--set", "threshold=loud"}, "threshold needs a number, not \"loud\""},
        {{"out.png", "--set"}, "--set needs a value"},
        {{"missing.wav", "out.png"},
         "the input \"" + file("missing.wav").getFullPathName().toStdString() + "\" does not exist"},
        {{"in.wav", "out.png", "--sidechain", "missing.wav"}, "the sidechain"},
        {{"in.wav", "out.png", "--preset", "nosuch"}, "holds no preset named \"nosuch\""},
        {{"in.wav", "out.png", "--block", "0"}, "--block needs a whole number of samples"},
        {{"in.wav"}, "needs the extension .png (to picture a file, give IN OUT.png)"},
        {{"in.wav", "out.wav"}, "needs the extension .png"},
        {{"in.wav", "out.png", "extra.png"}, "too many file names: give IN OUT.png, or OUT.png alone"},
        {{"in.wav", "nofolder/out.png"}, "does not exist"},
        {{"in.wav", "sub/"}, "needs the extension .png"},
    };

    // Taken once, after the setup, so any file that an earlier case left behind would also show up
    // in later ones.
    const auto before = listing();
    for (const auto& c : cases)
    {
        std::string joined;
        for (const auto& arg : c.args)
            joined += arg + " ";
        SCOPED_TRACE(joined);
        const RunResult result = run(c.args);
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("torvel-snapshot: error: ", 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(listing(), before);
    }
    EXPECT_EQ(file("out.png").loadFileAsString(), "an earlier picture that must survive");
}

TEST_F(SnapshotToolTest, HelpNamesEveryOption)
{
    const RunResult result = run({"--help"});
    EXPECT_EQ(result.code, 0);
    // Besides the options this looks for 1440x810, the size that a run without arguments produces.
    for (const char* option :
         {"--size WxH", "--set ID=TEXT", "--preset", "--sidechain", "--block", "1440x810"})
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
}
} // namespace
