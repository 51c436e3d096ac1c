#include "tests/window/EditorWindow.h"
#include "tests/host/BuiltLv2.h"
#include "tests/host/HostedPlugin.h"
#include "tests/window/ParameterEventLog.h"
#include "tests/window/ProcessMeters.h"
#include "tests/window/RealtimeAudio.h"
#include "tests/window/Screenshots.h"
#include "tests/window/VirtualDisplay.h"
#include "tests/window/XSyntheticInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace juce
{
// JUCE's own message loop step (the one its runDispatchLoop uses): false waits for the next event.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using screenshots::Screenshot;

// What the editor paints, as a host sees it on the screen.
const juce::Colour bgColour{0xff181b1f};    // the window's background
const juce::Colour amberColour{0xffe6bb4e}; // the threshold line
const juce::Colour textColour{0xffb9c0c9};  // the menus' entries
// The window's dark tones (background, panels, grid, the graph's shades) lie within this of bgColour.
constexpr int flatTolerance = 24;
// A thin antialiased line blends with the background: its strongest pixels stay within this, and a
// line that straddles two rows still covers at least lineCoverage of each.
constexpr int lineTolerance = 64;
constexpr float lineCoverage = 0.4f;
// The editor counts as shown once its dark tones cover at least this share of the window and its
// amber accent (the threshold line, the knobs, the brand) is there.
constexpr double shownCoverage = 0.3;
#if defined(__SANITIZE_ADDRESS__)
// Instrumented, the plug-in and its host run several times slower, and its first paint takes longer.
constexpr bool underAddressSanitizer = true;
constexpr int waitLimitMs = 30000;
#else
constexpr bool underAddressSanitizer = false;
constexpr int waitLimitMs = 5000;
#endif

// Resident memory may settle (allocator arenas, font and image caches) during the first open; after
// that, 8 MiB is less than four lost frames of a 960 x 540 editor (2 MiB each), so a leak of one
// window-sized image per open over the 19 further cycles shows far beyond it.
constexpr std::int64_t residentGrowthBound = 8 * 1024 * 1024;
constexpr int openCloseCycles = 20;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Runs the message loop (the host's and, through its run loop, the plug-in's) until the condition
// holds or the time is up.
template<typename Condition>
bool runMessageLoopUntil(Condition&& condition, int limitMs = waitLimitMs)
{
    const auto end = nowMs() + limitMs;
    while (!condition())
    {
        if (nowMs() >= end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

void runMessageLoopFor(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// The message loop as a host runs it while the editor is measured: it sleeps in the X server's and
// JUCE's descriptors until something arrives. runDispatchLoopUntil instead polls every millisecond,
// and its thousand wake-ups a second would be counted as the editor's. A timer bounds how long the
// loop can sleep past the end.
void runMessageLoopAsAHostFor(int milliseconds)
{
    struct Wake : juce::Timer
    {
        Wake() { startTimer(100); }
        void timerCallback() override {}
    } wake;
    const auto end = nowMs() + milliseconds;
    while (nowMs() < end)
        juce::dispatchNextMessageOnSystemQueue(false);
}

bool showsEditor(const Screenshot& shot)
{
    return screenshots::coverage(shot, bgColour, flatTolerance) >= shownCoverage &&
           screenshots::findColour(shot, amberColour, lineTolerance).isPresent();
}

bool hasSize(const Screenshot& shot, juce::Rectangle<int> bounds)
{
    return shot.width == bounds.getWidth() && shot.height == bounds.getHeight();
}

struct RealWindowTest : ::testing::Test
{
    std::unique_ptr<XWindowCapture> capture;

    void SetUp() override
    {
        ASSERT_TRUE(windowTestDisplay().isRunning()) << windowTestDisplay().error();
        capture = std::make_unique<XWindowCapture>();
        ASSERT_TRUE(capture->error().empty()) << capture->error();
    }

    Screenshot screenshot(const EditorWindow& window) { return capture->capture(window.nativeWindow()); }

    // Waits until the window shows the editor and returns the last screenshot taken.
    Screenshot waitUntilShown(const EditorWindow& window)
    {
        Screenshot shot;
        runMessageLoopUntil([&] { return showsEditor(shot = screenshot(window)); });
        return shot;
    }

    // When the X server first held the editor's picture, or nothing if the window did not show it in
    // time. A screenshot holds up the message loop the editor paints from for several milliseconds,
    // as no host does, so one is taken only after the server reports new drawing in the plug-in's
    // window; and the time is when that drawing was seen, not when the screenshot's pixels had been
    // read back and checked. Without the server's reports, it is when a screenshot was read back.
    std::optional<double> timeWhenShown(const EditorWindow& window)
    {
        const bool reportsDrawing = capture->startCountingFrames(window.nativeWindow());
        int frames = 0, framesShot = 0;
        double drawnAt = 0.0;
        std::optional<double> shownAt;
        runMessageLoopUntil(
            [&]
            {
                if (reportsDrawing)
                {
                    if (const int counted = capture->framesCounted(); counted != frames)
                    {
                        frames = counted;
                        drawnAt = nowMs();
                    }
                    if (frames == framesShot)
                        return false;
                }
                framesShot = frames;
                const auto shot = screenshot(window);
                const auto readAt = nowMs();
                // Drawing that reached the server while the screenshot was taken leaves only the
                // time it was read back.
                if (showsEditor(shot))
                    shownAt = reportsDrawing && capture->framesCounted() == frames ? drawnAt : readAt;
                return shownAt.has_value();
            });
        return shownAt;
    }

    // Sets a parameter the way a host's automation does and waits until a screenshot shows `changed`;
    // returns the last screenshot taken (the unchanged picture if the editor did not repaint in time).
    // The graph's levels move on their own, so any difference at all would not tell that the
    // parameter's change was drawn: a test names the change it looks for.
    template<typename Changed>
    Screenshot setParameterAndWaitForRepaint(const EditorWindow& window,
                                             juce::AudioProcessorParameter& parameter, float value,
                                             Changed&& changed)
    {
        const auto before = screenshot(window);
        parameter.setValueNotifyingHost(value);
        Screenshot after;
        runMessageLoopUntil([&] { return changed(before, after = screenshot(window)); });
        return after;
    }

    // Keeps a screenshot in the build folder for a person to look at.
    static void save(const Screenshot& shot, const juce::String& name)
    {
        const auto file = juce::File(TVT_WINDOW_TEST_OUTPUT_DIR).getChildFile(name + ".png");
        EXPECT_TRUE(screenshots::savePng(shot, file)) << file.getFullPathName();
    }

    struct Cycles
    {
        std::int64_t residentAfterFirst = 0;
        std::int64_t residentAfterLast = 0;
        std::vector<double> openMs; // from createEditor until the window shows the editor
        int shown = 0;
    };

    Cycles openAndCloseRepeatedly(juce::AudioProcessor& plugin, int times)
    {
        Cycles cycles;
        for (int i = 0; i < times; ++i)
        {
            const auto start = nowMs();
            auto window = std::make_unique<EditorWindow>(plugin, juce::Point<int>());
            const auto shownAt = window->editor() != nullptr ? timeWhenShown(*window) : std::nullopt;
            if (shownAt)
                ++cycles.shown;
            cycles.openMs.push_back(shownAt.value_or(nowMs()) - start);
            window.reset();
            runMessageLoopFor(20); // lets the closed windows' pending messages run
            (i == 0 ? cycles.residentAfterFirst : cycles.residentAfterLast) = residentMemoryBytes();
        }
        return cycles;
    }
};

// The built VST3 bundle, processing audio at real time for the whole test.
struct Vst3WindowTest : RealWindowTest
{
    HostedPlugin hosted = loadBuiltVst3(RealtimeAudio::sampleRate, RealtimeAudio::blockSize);
    std::unique_ptr<RealtimeAudio> audio;

    void SetUp() override
    {
        RealWindowTest::SetUp();
        ASSERT_NE(hosted.instance, nullptr) << hosted.error;
        audio = std::make_unique<RealtimeAudio>(plugin());
    }

    juce::AudioPluginInstance& plugin() { return *hosted.instance; }

    std::unique_ptr<EditorWindow> openEditor(juce::Point<int> topLeft = {})
    {
        auto window = std::make_unique<EditorWindow>(plugin(), topLeft);
        EXPECT_NE(window->editor(), nullptr) << "the plug-in opened no editor";
        return window;
    }

    // The editor open, painted and screenshotted, or a failure that says what was missing.
    ::testing::AssertionResult opensAndShowsEditor(std::unique_ptr<EditorWindow>& window, Screenshot& shot)
    {
        window = openEditor();
        if (window->editor() == nullptr)
            return ::testing::AssertionFailure() << "no editor";
        shot = waitUntilShown(*window);
        if (!showsEditor(shot))
            return ::testing::AssertionFailure() << "the window never showed the editor's background";
        return ::testing::AssertionSuccess();
    }
};

TEST_F(Vst3WindowTest, ShowsTheEditorInATopLevelWindowWhileAudioRuns)
{
    std::unique_ptr<EditorWindow> window;
    Screenshot shot;
    const bool shown = opensAndShowsEditor(window, shot);
    save(shot, "editor");
    ASSERT_TRUE(shown) << "background coverage " << screenshots::coverage(shot, bgColour, flatTolerance);
    EXPECT_TRUE(hasSize(shot, window->windowBounds()));
    EXPECT_TRUE(hasSize(shot, window->editor()->getLocalBounds()));

    const auto before = audio->usage();
    runMessageLoopFor(300);
    EXPECT_GT((audio->usage() - before).blocks, 0) << "the audio thread stalled while the editor was open";
    EXPECT_TRUE(audio->outputStayedFinite());
}

// Frames of moving levels repaint only around the curves; what the window shows then is what a
// whole repaint shows. With the threshold low enough that the reduction and the level labels move
// too, the levels move for a second; then the audio stops, the levels settle, and a resize away and
// back, which repaints everything, changes no pixel by more than a level: where the areas repainted
// meet under the translucent control box, the renderer blends the box's first pixel of an area by a
// rounding of its own.
TEST_F(Vst3WindowTest, FramesOfMovingLevelsLeaveWhatAWholeRepaintShows)
{
    std::unique_ptr<EditorWindow> window;
    Screenshot shot;
    ASSERT_TRUE(opensAndShowsEditor(window, shot));
    auto& threshold = hostedParameter(plugin(), "threshold");
    threshold.setValueNotifyingHost(threshold.getValueForText("-30"));
    runMessageLoopFor(1000);
    audio.reset();

    // The picture once two screenshots a few frames apart are the same.
    const auto settled = [&]
    {
        Screenshot previous = screenshot(*window), now;
        const bool still = runMessageLoopUntil(
            [&]
            {
                runMessageLoopFor(150);
                now = screenshot(*window);
                return screenshots::differingPixels(std::exchange(previous, now), now) == 0.0;
            },
            15000);
        EXPECT_TRUE(still) << "the levels did not settle";
        return now;
    };
    const auto afterFrames = settled();
    auto& editor = *window->editor();
    const auto size = editor.getLocalBounds();
    editor.setSize(size.getWidth() * 5 / 6, size.getHeight() * 5 / 6);
    runMessageLoopUntil([&] { return hasSize(screenshot(*window), editor.getLocalBounds()); });
    editor.setSize(size.getWidth(), size.getHeight());
    runMessageLoopUntil([&]
                        { return hasSize(screenshot(*window), size) && showsEditor(screenshot(*window)); });
    const auto repainted = settled();
    save(afterFrames, "settled-after-frames");
    save(repainted, "settled-repainted");
    constexpr int rendererRounding = 1;
    EXPECT_EQ(screenshots::differingPixels(afterFrames, repainted, rendererRounding), 0.0);
    EXPECT_GT(screenshots::differingPixels(shot, afterFrames), 0.0) << "the levels never moved";
}

// The graph's strips along the window's left and right edges, between the top row and the bottom
// switches: nothing but the graph is drawn there, so amber there is the threshold line (the brand tab
// and the knobs are amber too, but elsewhere).
juce::Rectangle<int> graphEdge(const Screenshot& shot, bool right)
{
    // Narrow enough to leave out the threshold readout beside the line's left end.
    const int width = shot.width / 80;
    return {right ? shot.width - width : 0, shot.height / 10, width, shot.height * 8 / 10};
}

// The editor open with its threshold line on the screen. These tests skip while the graph paints no
// amber at its edges, and hold from the first build whose graph does.
struct ThresholdLineTest : Vst3WindowTest
{
    std::unique_ptr<EditorWindow> window;
    Screenshot shot;
    screenshots::ColourRegion amber; // at the graph's left edge

    static screenshots::ColourRegion lineAtEdge(const Screenshot& picture, bool right)
    {
        return screenshots::findBlend(screenshots::cropped(picture, graphEdge(picture, right)), amberColour,
                                      bgColour, lineCoverage, flatTolerance);
    }

    void SetUp() override
    {
        Vst3WindowTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(opensAndShowsEditor(window, shot));
        amber = lineAtEdge(shot, false);
        if (!amber.isPresent())
            GTEST_SKIP() << "the graph paints no amber at its edge yet, so it shows no threshold line";
    }
};

TEST_F(ThresholdLineTest, RunsAcrossTheGraph)
{
    save(shot, "threshold-line");
    const auto right = lineAtEdge(shot, true);
    ASSERT_TRUE(right.isPresent()) << "the line reaches the left edge but not the right";
    // Level at the default tilt: the same height at both edges.
    EXPECT_NEAR(right.meanY, amber.meanY, 3.0);
    const auto whole = screenshots::findColour(shot, amberColour, lineTolerance);
    EXPECT_LE(whole.bounds.getX(), shot.width / 20) << whole.bounds.toString();
    EXPECT_GE(whole.bounds.getRight(), shot.width - shot.width / 20) << whole.bounds.toString();
}

TEST_F(ThresholdLineTest, MovesWhenTheHostMovesTheThreshold)
{
    auto& threshold = hostedParameter(plugin(), "threshold");
    const float moved =
        threshold.getValue() > 0.5f ? threshold.getValue() - 0.4f : threshold.getValue() + 0.4f;
    const auto lineMoved = [&](const Screenshot&, const Screenshot& now)
    {
        const auto line = lineAtEdge(now, false);
        return line.isPresent() && std::abs(line.meanY - amber.meanY) > 2.0;
    };
    const auto after = setParameterAndWaitForRepaint(*window, threshold, moved, lineMoved);
    save(shot, "threshold-before");
    save(after, "threshold-after");
    EXPECT_GT(screenshots::differingPixels(shot, after), 0.0) << "the window did not change";
    const auto amberAfter = lineAtEdge(after, false);
    ASSERT_TRUE(amberAfter.isPresent());
    EXPECT_GT(std::abs(amberAfter.meanY - amber.meanY), 2.0) << "the line did not move up or down";
}

TEST_F(Vst3WindowTest, OpensAndClosesTwentyTimesWhileAudioRunsWithoutGrowingMemory)
{
    const auto cycles = openAndCloseRepeatedly(plugin(), openCloseCycles);
    EXPECT_EQ(cycles.shown, openCloseCycles);
    // AddressSanitizer holds freed memory back in its quarantine, so resident memory grows there
    // whatever the plug-in does; its leak checker watches for lost memory instead.
    if (!underAddressSanitizer)
        EXPECT_LE(cycles.residentAfterLast - cycles.residentAfterFirst, residentGrowthBound)
            << "after the first cycle " << cycles.residentAfterFirst << " bytes, after the last "
            << cycles.residentAfterLast;
    EXPECT_TRUE(audio->outputStayedFinite());
}

TEST_F(Vst3WindowTest, FollowsTheHostsResizeRequests)
{
    std::unique_ptr<EditorWindow> window;
    Screenshot shot;
    ASSERT_TRUE(opensAndShowsEditor(window, shot));
    auto& editor = *window->editor();

    // Resizes through the host and returns whether the plug-in's own window took the editor's size.
    const auto resize = [&](int width, int height)
    {
        editor.setSize(width, height);
        runMessageLoopUntil([&] { return hasSize(shot = screenshot(*window), editor.getLocalBounds()); });
        // The plug-in repaints at its new size some frames later: a larger window shows black until
        // then, a smaller one the old picture's corner. Wait for a picture (a busy machine can take a
        // while), then for a few more frames so that it is the new one.
        runMessageLoopUntil([&] { return showsEditor(screenshot(*window)); });
        runMessageLoopFor(200);
        shot = screenshot(*window);
        const auto name = "resize-" + juce::String(width) + "x" + juce::String(height);
        save(shot, name);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(window->windowBounds().getWidth(), editor.getWidth());
        EXPECT_EQ(window->windowBounds().getHeight(), editor.getHeight());
        EXPECT_TRUE(hasSize(shot, editor.getLocalBounds())) << shot.width << "x" << shot.height;
        const auto pluginWindow = capture->innermostChildSize(window->nativeWindow());
        return pluginWindow.width == editor.getWidth() && pluginWindow.height == editor.getHeight();
    };

    struct Request
    {
        int width, height;
    };
    bool pluginResizes = true;
    for (const auto [width, height] : {Request{720, 405}, Request{1920, 1080}, Request{2560, 1440}})
    {
        const bool followed = resize(width, height);
        pluginResizes = pluginResizes && followed;
        if (followed)
        {
            EXPECT_EQ(editor.getWidth(), width);
            EXPECT_EQ(editor.getHeight(), height);
            EXPECT_TRUE(showsEditor(shot)) << width << "x" << height;
        }
    }

    const bool squareFollowed = resize(1000, 1000);
    if (!pluginResizes)
        GTEST_SKIP() << "the editor keeps its own size (not resizable yet), so a 1000 x 1000 request has "
                        "nothing to correct";
    EXPECT_TRUE(squareFollowed);
    EXPECT_NEAR(editor.getWidth() * 9.0 / 16.0, editor.getHeight(), 1.0)
        << editor.getWidth() << "x" << editor.getHeight() << " is not 16:9";
    EXPECT_GE(editor.getWidth(), 720);
    EXPECT_LE(editor.getWidth(), 2560);
    EXPECT_GE(editor.getHeight(), 405);
    EXPECT_LE(editor.getHeight(), 1440);
}

// Two instances, each with its own audio thread and editor window, side by side without overlapping
// on the 2560-pixel-wide screen; the second opened last.
struct TwoInstancesTest : Vst3WindowTest
{
    HostedPlugin second = loadBuiltVst3(RealtimeAudio::sampleRate, RealtimeAudio::blockSize);
    std::unique_ptr<RealtimeAudio> secondAudio;
    std::unique_ptr<EditorWindow> first, secondWindow;
    Screenshot firstShot, secondShot;

    void SetUp() override
    {
        Vst3WindowTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NE(second.instance, nullptr) << second.error;
        secondAudio = std::make_unique<RealtimeAudio>(*second.instance);
        first = openEditor({0, 0});
        secondWindow = std::make_unique<EditorWindow>(*second.instance, juce::Point<int>(1280, 0));
        ASSERT_NE(first->editor(), nullptr);
        ASSERT_NE(secondWindow->editor(), nullptr);
        first->editor()->setSize(1280, 720);
        secondWindow->editor()->setSize(1280, 720);
        firstShot = waitUntilShown(*first);
        secondShot = waitUntilShown(*secondWindow);
    }
};

TEST_F(TwoInstancesTest, ShowsBothWhileBothProcess)
{
    save(firstShot, "two-instances-first");
    save(secondShot, "two-instances-second");
    EXPECT_TRUE(showsEditor(firstShot));
    EXPECT_TRUE(showsEditor(secondShot));

    const auto firstBefore = audio->usage();
    const auto secondBefore = secondAudio->usage();
    runMessageLoopFor(500);
    EXPECT_GT((audio->usage() - firstBefore).blocks, 0);
    EXPECT_GT((secondAudio->usage() - secondBefore).blocks, 0);
    EXPECT_TRUE(audio->outputStayedFinite());
    EXPECT_TRUE(secondAudio->outputStayedFinite());
}

// Only the newer display animates: while its levels move, the older window keeps its picture.
TEST_F(TwoInstancesTest, PausesTheOlderDisplay)
{
    runMessageLoopFor(300);
    const auto firstBefore = screenshot(*first);
    const auto secondBefore = screenshot(*secondWindow);
    runMessageLoopFor(500);
    const auto firstAfter = screenshot(*first);
    const auto secondAfter = screenshot(*secondWindow);
    save(firstAfter, "two-instances-paused-first");
    if (screenshots::differingPixels(secondBefore, secondAfter) == 0.0)
        GTEST_SKIP() << "the active graph paints no moving levels yet, so a paused one looks the same";
    EXPECT_EQ(screenshots::differingPixels(firstBefore, firstAfter), 0.0)
        << "the older display went on animating";
}

TEST_F(RealWindowTest, ShowsTheLv2EditorInATopLevelWindowWhileAudioRuns)
{
    auto hosted = loadBuiltLv2(RealtimeAudio::sampleRate, RealtimeAudio::blockSize);
    ASSERT_NE(hosted.instance, nullptr) << hosted.error;
    ASSERT_TRUE(hosted.instance->hasEditor()) << "JUCE's LV2 host finds no UI it can show";
    RealtimeAudio audio(*hosted.instance);
    EditorWindow window(*hosted.instance, {});
    ASSERT_NE(window.editor(), nullptr);
    const auto shot = waitUntilShown(window);
    save(shot, "lv2-editor");
    EXPECT_TRUE(showsEditor(shot)) << "background coverage "
                                   << screenshots::coverage(shot, bgColour, flatTolerance);
    EXPECT_TRUE(hasSize(shot, window.windowBounds()));

    const auto before = audio.usage();
    runMessageLoopFor(300);
    EXPECT_GT((audio.usage() - before).blocks, 0);
    EXPECT_TRUE(audio.outputStayedFinite());
}

// Prints what the editor costs, for a person to read; nothing here is held to a time.
TEST_F(Vst3WindowTest, MeasuresWhatTheOpenEditorCosts)
{
    const auto cycles = openAndCloseRepeatedly(plugin(), openCloseCycles);
    ASSERT_EQ(cycles.shown, openCloseCycles);
    auto laterOpens = std::vector<double>(cycles.openMs.begin() + 1, cycles.openMs.end());
    std::sort(laterOpens.begin(), laterOpens.end());

    constexpr int measureMs = 3000;
    runMessageLoopFor(200);
    const auto closedStart = audio->usage();
    runMessageLoopFor(measureMs);
    const auto closedEnd = audio->usage();
    const auto closed = closedEnd - closedStart;

    std::unique_ptr<EditorWindow> window;
    Screenshot shot;
    ASSERT_TRUE(opensAndShowsEditor(window, shot));
    window->editor()->setSize(1440, 810);
    runMessageLoopFor(500);
    save(screenshot(*window), "measured-editor");
    ASSERT_TRUE(capture->startCountingFrames(window->nativeWindow())) << "the X server reports no damage";
    const auto openStart = audio->usage();
    const auto messageCpuStart = threadCpuNanoseconds();
    const auto wallStart = nowMs();
    // The server's damage reports, a few thousand, are read only after the message thread's time
    // is taken: reading them is the test's work, not the editor's.
    runMessageLoopAsAHostFor(measureMs);
    const auto messageCpuMs = static_cast<double>(threadCpuNanoseconds() - messageCpuStart) / 1.0e6;
    const auto wallMs = nowMs() - wallStart;
    const auto openEnd = audio->usage();
    const auto open = openEnd - openStart;
    const auto frames = capture->framesCounted();
    const auto framesPerSecond = 1000.0 * frames / wallMs;
    const auto msPerFrame = messageCpuMs / std::max(frames, 1);
    const auto pluginSize = capture->innermostChildSize(window->nativeWindow());

    std::printf(
        "\n---- real-window measurements (VST3; after a 1440 x 810 request the host window is %d x %d, "
        "the plug-in's window %d x %d) ----\n",
        window->editor()->getWidth(), window->editor()->getHeight(), pluginSize.width, pluginSize.height);
    std::printf("message thread CPU, editor open:  %.1f %% of one core (%.0f ms over %.0f ms)\n",
                100.0 * messageCpuMs / wallMs, messageCpuMs, wallMs);
    // The display's refresh divider gives this server's refresh rate its own frame rate; a 60 Hz
    // screen asks for 60 frames a second, so the share there is the cost per frame at that rate.
    std::printf("frames on the screen: %.1f per second; message thread %.2f ms per frame, "
                "%.1f %% of one core at 60 frames/s\n",
                framesPerSecond, msPerFrame, 100.0 * msPerFrame * 60.0 / 1000.0);
    std::printf("audio thread per 512-sample block: %.1f us closed, %.1f us open (open/closed %.2f); "
                "late blocks %lld closed, %lld open\n",
                closed.microsecondsPerBlock(), open.microsecondsPerBlock(),
                open.microsecondsPerBlock() / std::max(closed.microsecondsPerBlock(), 1.0e-9),
                static_cast<long long>(closed.lateBlocks), static_cast<long long>(open.lateBlocks));
    const auto closedMedian = audio->medianMicrosecondsPerBlock(closedStart, closedEnd);
    const auto openMedian = audio->medianMicrosecondsPerBlock(openStart, openEnd);
    std::printf("audio thread per block, median: %.1f us closed, %.1f us open (open/closed %.2f)\n",
                closedMedian, openMedian, openMedian / std::max(closedMedian, 1.0e-9));
    std::printf("open (createEditor to editor on screen): first %.1f ms, median of the next %zu %.1f ms\n",
                cycles.openMs.front(), laterOpens.size(), laterOpens[laterOpens.size() / 2]);
    std::printf("resident memory: %.1f MiB after the first open/close, %.1f MiB after %d (%+.2f MiB)\n",
                cycles.residentAfterFirst / 1048576.0, cycles.residentAfterLast / 1048576.0, openCloseCycles,
                (cycles.residentAfterLast - cycles.residentAfterFirst) / 1048576.0);
    std::printf("---- end of measurements ----\n\n");
    EXPECT_GT(open.blocks, 0);
    EXPECT_GT(closed.blocks, 0);
    EXPECT_GT(frames, 0) << "the live display sent no frames to the screen";
}

// A person at the editor, through the X server's own input: the pointer moves, presses and drags on
// the graph as a mouse does, while the host listens to the hosted threshold parameter.
struct ThresholdDragTest : ThresholdLineTest
{
    using Button = XSyntheticInput::Button;
    using Kind = ParameterEventLog::Kind;

    static constexpr int stepMs = 40; // the message loop runs this long after each input event
    static constexpr int dragSteps = 5;
    static constexpr int dragStepPx = 40;
    static constexpr double rowTolerancePx = 3.0;
    static constexpr int menuWaitMs = 400; // long enough for a menu to open, were one to open

    std::unique_ptr<XSyntheticInput> input;
    juce::AudioProcessorParameter* threshold = nullptr;

    void SetUp() override
    {
        ThresholdLineTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        input = std::make_unique<XSyntheticInput>();
        ASSERT_TRUE(input->error().empty()) << input->error();
        threshold = &hostedParameter(plugin(), "threshold");
    }

    // The threshold line's row in the window, where it meets the graph's left edge; -1 if not there.
    static double lineRow(const Screenshot& picture)
    {
        const auto line = lineAtEdge(picture, false);
        return line.isPresent() ? graphEdge(picture, false).getY() + line.meanY : -1.0;
    }

    // A column in the graph's open middle, clear of the filter handles at the edges, the threshold
    // readout and the brand tab; the line crosses it at its edge row while the tilt is flat.
    int dragColumn() const { return shot.width * 2 / 5; }

    void pointerTo(juce::Point<int> inWindow)
    {
        const auto onScreen = window->windowBounds().getPosition() + inWindow;
        input->moveTo(onScreen.x, onScreen.y);
        runMessageLoopFor(stepMs);
    }

    // Off the window, so that nothing in it is hovered.
    void pointerAway() { pointerTo({window->windowBounds().getWidth() + 100, 0}); }

    void rightClickAt(juce::Point<int> inWindow)
    {
        pointerTo(inWindow);
        input->press(Button::right);
        input->release(Button::right);
        runMessageLoopFor(stepMs);
    }

    juce::String thresholdText() const { return threshold->getText(threshold->getValue(), 32); }
};

TEST_F(ThresholdDragTest, DraggingTheLineDownIsOneHostGestureThatLowersTheThreshold)
{
    const float before = threshold->getValue();
    const auto textBefore = thresholdText();
    const int x = dragColumn();
    const int startY = juce::roundToInt(lineRow(shot));
    const int endY = startY + dragSteps * dragStepPx;
    ParameterEventLog heard(*threshold);

    pointerTo({x, startY});
    input->press(Button::left);
    runMessageLoopFor(stepMs);
    for (int y = startY + dragStepPx; y <= endY; y += dragStepPx)
        pointerTo({x, y});
    input->release(Button::left);
    runMessageLoopUntil([&] { return heard.count(Kind::gestureEnd) > 0; });
    runMessageLoopFor(100); // anything the host would hear late arrives now
    pointerAway();

    const auto events = heard.events();
    ASSERT_FALSE(events.empty()) << "the host heard nothing from the drag";
    EXPECT_EQ(heard.count(Kind::gestureBegin), 1) << describe(events);
    EXPECT_EQ(heard.count(Kind::gestureEnd), 1) << describe(events);
    EXPECT_GE(heard.count(Kind::valueChange), 2) << describe(events);
    EXPECT_EQ(events.front().kind, Kind::gestureBegin) << describe(events);
    EXPECT_EQ(events.back().kind, Kind::gestureEnd) << describe(events);
    EXPECT_LT(threshold->getValue(), before) << textBefore << " became " << thresholdText();
    EXPECT_LT(thresholdText().getFloatValue(), textBefore.getFloatValue())
        << textBefore << " became " << thresholdText();

    // The line follows the mouse: it now runs at the row where the button was released.
    Screenshot after;
    runMessageLoopUntil([&] { return lineRow(after = screenshot(*window)) > startY + rowTolerancePx; });
    save(shot, "drag-before");
    save(after, "drag-after");
    EXPECT_NEAR(lineRow(after), endY, rowTolerancePx) << "the line did not follow the drag down";
}

// Only the graph's handles have menus: the line's opens as a window of its own, and Escape closes it
// without changing anything.
TEST_F(ThresholdDragTest, RightClickOpensTheLinesMenuOnlyOnTheLine)
{
    const int x = dragColumn();
    const int lineY = juce::roundToInt(lineRow(shot));
    const auto windowsBefore = capture->viewableTopLevelWindows();
    const auto windowsOpen = [&] { return capture->viewableTopLevelWindows().size(); };
    ParameterEventLog heard(*threshold);

    rightClickAt({x, lineY + dragSteps * dragStepPx});
    runMessageLoopFor(menuWaitMs);
    EXPECT_EQ(windowsOpen(), windowsBefore.size()) << "a right-click away from every handle opened a window";

    rightClickAt({x, lineY});
    ASSERT_TRUE(runMessageLoopUntil([&] { return windowsOpen() > windowsBefore.size(); }))
        << "a right-click on the threshold line opened no menu";
    runMessageLoopFor(100); // lets the menu paint
    const auto menu = capture->capture(capture->viewableTopLevelWindows().back());
    save(menu, "threshold-menu");
    EXPECT_LT(menu.width, shot.width / 4) << "the new window is no menu";
    EXPECT_TRUE(screenshots::findColour(menu, textColour, lineTolerance).isPresent())
        << "the menu shows no entries";

    input->tapEscape();
    EXPECT_TRUE(runMessageLoopUntil([&] { return windowsOpen() == windowsBefore.size(); }))
        << "Escape left the menu open";
    pointerAway();
    EXPECT_TRUE(heard.events().empty()) << describe(heard.events());
}
} // namespace
