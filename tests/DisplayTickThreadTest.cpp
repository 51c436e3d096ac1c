// The display's timer tick against a processing thread, through the real engine and feed. Built into
// the in-process suite and, without JUCE, under ThreadSanitizer, where any data race fails it.
#include "display/DisplayAnimation.h"
#include "engine/DynamicEqEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr double twoPiOver48k = 6.283185307179586 / 48000.0;

// The audio thread: stereo main input and a stereo sidechain, in blocks of uneven length, with the
// sidechain switched on and off and the engine reset and prepared again now and then.
void process(DynamicEqEngine& engine, int blocks, std::atomic<bool>& done)
{
    std::vector<float> channels[4];
    for (auto& c : channels)
        c.resize(512);
    float* main[2] = {channels[0].data(), channels[1].data()};
    float* sidechain[2] = {channels[2].data(), channels[3].data()};
    long t = 0;
    for (int b = 0; b < blocks; ++b)
    {
        const int length = 64 + (b * 37) % 448;
        for (int i = 0; i < length; ++i, ++t)
        {
            main[0][i] = main[1][i] = 0.3f * static_cast<float>(std::sin(1000.0 * twoPiOver48k * t));
            sidechain[0][i] = sidechain[1][i] = 0.3f * static_cast<float>(std::sin(200.0 * twoPiOver48k * t));
        }
        EngineSettings settings;
        settings.thresholdDb = -30.0;
        settings.externalSidechain = (b / 40) % 2 == 1;
        settings.peakMode = (b / 70) % 2 == 1;
        engine.applySettings(settings);
        engine.process({main, 2, length}, {sidechain, 2, length});
        if (b % 97 == 96)
            engine.reset();
        if (b % 331 == 330)
            engine.prepare(b % 2 == 0 ? 44100.0 : 48000.0);
    }
    done.store(true);
}

TEST(DisplayTickThreads, TheTimerTickRunsAgainstTheAudioThread)
{
    auto engine = std::make_unique<DynamicEqEngine>();
    engine->prepare(48000.0);
    DisplayFeed::Consumer& feed = engine->displayFeed().consumer();
    feed.setDisplayLive(true);
    auto animation = std::make_unique<DisplayAnimation>(feed);

    std::atomic<bool> done{false};
    std::thread audio([&] { process(*engine, 1500, done); });

    DisplayAnimation::TickInput input;
    int ticks = 0;
    float loudest = DisplayAnimation::drawnFloorDb;
    bool sidechainSeen = false;
    while (!done.load())
    {
        input.nowMs += 33.0;
        input.externalSidechain = true;
        animation->tick(input);
        ++ticks;
        for (int j = 0; j < animation->analysisCount; ++j)
            loudest = std::max(loudest, animation->levelNow[j]);
        sidechainSeen |= animation->sidechainShown;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    audio.join();
    animation->tick(input);

    EXPECT_GT(ticks, 10);
    EXPECT_GT(loudest, -40.0f) << "the tick saw the audio";
    EXPECT_TRUE(sidechainSeen);
    EXPECT_EQ(feed.unread(DisplayFeed::Ring::input), 0);
    for (int j = 0; j < DisplayAnimation::maxBands; ++j)
    {
        ASSERT_TRUE(std::isfinite(animation->levelNow[j])) << j;
        ASSERT_TRUE(std::isfinite(animation->reductionNow[j])) << j;
    }
}
} // namespace
