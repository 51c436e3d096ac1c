// The detector's silence gate counts silent samples one by one, so that detection stops and restarts on
// the same sample whatever the host's block size.
#include "engine/DynamicEqEngine.h"
#include "tests/DspTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int gateSamples = 12000; // a quarter of a second

// Loud noise that the bells reduce, then near-silent noise (under the gate's level, yet processed by the
// bells, so that their state shows in the output) of lengths around the gate's limit, each ended by a
// burst that the gate lets through.
std::vector<float> gateSignal(std::uint32_t seed)
{
    dsp_test::Noise noise(seed);
    std::vector<float> signal;
    const auto append = [&](int count, double amplitude)
    {
        for (int i = 0; i < count; ++i)
            signal.push_back(static_cast<float>(amplitude * noise.next()));
    };
    append(9600, 0.3);
    for (int silence :
         {gateSamples - 10, gateSamples - 1, gateSamples, gateSamples + 1, gateSamples + 17, 3 * gateSamples})
    {
        append(silence, 4.0e-6);
        append(1 + silence % 7, 0.3);
    }
    return signal;
}

std::vector<float> render(const std::vector<float>& left, const std::vector<float>& right, int blockSize)
{
    auto engine = std::make_unique<DynamicEqEngine>();
    EngineSettings settings;
    settings.thresholdDb = -40.0;
    engine->applySettings(settings);
    engine->prepare(rate);
    std::vector<float> out[2] = {left, right};
    const int total = static_cast<int>(left.size());
    for (int start = 0; start < total; start += blockSize)
    {
        float* channels[2] = {out[0].data() + start, out[1].data() + start};
        engine->applySettings(settings);
        engine->process({channels, 2, std::min(blockSize, total - start)}, {});
    }
    out[0].insert(out[0].end(), out[1].begin(), out[1].end());
    return out[0];
}
} // namespace

TEST(DetectorSilenceGate, StopsAndRestartsOnTheSameSampleWhateverTheBlockSize)
{
    const std::vector<float> left = gateSignal(0x1234567u);
    const std::vector<float> right = gateSignal(0x7654321u);
    const std::vector<float> reference = render(left, right, 1);
    for (int blockSize : {3, 16, 17, 250, 4096})
    {
        const std::vector<float> output = render(left, right, blockSize);
        ASSERT_EQ(output.size(), reference.size());
        EXPECT_TRUE(std::equal(output.begin(), output.end(), reference.begin()))
            << "block size " << blockSize;
    }
}

// While the detector runs, the levels it reads move from frame to frame even in near silence; after a
// quarter of a second of silent samples they hold.
TEST(DetectorSilenceGate, DetectionHoldsAfterAQuarterSecondOfSilence)
{
    auto engine = std::make_unique<DynamicEqEngine>();
    EngineSettings settings;
    settings.thresholdDb = -40.0;
    engine->applySettings(settings);
    engine->prepare(rate);
    engine->displayFeed().consumer().setDisplayLive(true);
    dsp_test::Noise noise;
    constexpr int frame = DynamicEqEngine::frameLength;
    constexpr int loudSamples = 9600;
    const int band = engine->bandSet().bandCount / 2;
    double lastLevel = 0.0;
    for (int start = 0; start < loudSamples + 2 * gateSamples; start += frame)
    {
        float samples[2][frame];
        for (auto& channel : samples)
            for (float& s : channel)
                s = static_cast<float>((start < loudSamples ? 0.3 : 4.0e-6) * noise.next());
        float* channels[2] = {samples[0], samples[1]};
        engine->applySettings(settings);
        engine->process({channels, 2, frame}, {});
        const double level = engine->gainComputerStage().bandLevelDb(band);
        const int silentSoFar = start + frame - loudSamples;
        if (silentSoFar > 0 && silentSoFar <= gateSamples)
            ASSERT_NE(level, lastLevel) << "silent samples " << silentSoFar;
        else if (silentSoFar > gateSamples + frame)
            ASSERT_EQ(level, lastLevel) << "silent samples " << silentSoFar;
        lastLevel = level;
    }
}
