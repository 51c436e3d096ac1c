#include "engine/DynamicEq.h"
#include "tests/DspTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

double onePole(double timeSeconds)
{
    return std::exp(-1.0 / (timeSeconds * rate));
}

struct Eq : ::testing::Test
{
    BandSet bands;
    std::unique_ptr<DynamicEq> eq = std::make_unique<DynamicEq>();
    double targetA[BandSet::maxBands] = {};
    double targetB[BandSet::maxBands] = {};
    DynamicEqInputs inputs{targetA, targetB, onePole(0.010), true};
    long sampleIndex = 0;

    void SetUp() override
    {
        bands.build(rate, 1.0 / 3.0);
        eq->reset(bands);
        eq->computeReleaseCoefficients(bands, 100.0);
        eq->onBandsBuilt(bands, true);
    }

    // Runs `samples` of silence (or of the given signal) through the EQ in sub-blocks of 16.
    void run(long samples, double sineHz = 0.0, double amplitude = 0.0)
    {
        float ch0[16], ch1[16];
        for (long done = 0; done < samples; done += 16)
        {
            const int n = static_cast<int>(std::min<long>(16, samples - done));
            for (int i = 0; i < n; ++i)
                ch0[i] = ch1[i] =
                    static_cast<float>(dsp_test::sine(amplitude, sineHz, rate, sampleIndex + i));
            eq->process(ch0, ch1, n, bands, inputs);
            sampleIndex += n;
        }
    }

    void expectSolveGivesPlainSweeps(int n);

    // Gain in dB that the settled EQ applies to a sine at `hz` on channel 0.
    double measuredGainDb(double hz)
    {
        const long settle = static_cast<long>(rate / 2);
        const long window = static_cast<long>(rate / 2);
        double in = 0.0, out = 0.0;
        float ch0[16], ch1[16];
        for (long done = 0; done < settle + window; done += 16)
        {
            float dry[16];
            for (int i = 0; i < 16; ++i)
                dry[i] = ch0[i] = ch1[i] = static_cast<float>(dsp_test::sine(0.1, hz, rate, sampleIndex + i));
            eq->process(ch0, ch1, 16, bands, inputs);
            sampleIndex += 16;
            if (done >= settle)
                for (int i = 0; i < 16; ++i)
                {
                    in += double(dry[i]) * dry[i];
                    out += double(ch0[i]) * ch0[i];
                }
        }
        return 10.0 * std::log10(out / in);
    }
};
} // namespace

TEST_F(Eq, InteractionMatrixHoldsTheShareOfEachNeighboursGain)
{
    for (int i = 0; i < bands.bandCount; ++i)
    {
        ASSERT_EQ(eq->interaction(i, 0), 1.0);
        for (int k = 1; k <= DynamicEq::neighbourReach; ++k)
        {
            for (int offset : {-k, k})
            {
                const int b = i + offset;
                if (b < 0 || b >= bands.bandCount)
                {
                    ASSERT_EQ(eq->interaction(i, offset), 0.0);
                }
                else
                {
                    ASSERT_GT(eq->interaction(i, offset), 0.0);
                }
            }
            if (k > 1 && i - k >= 0)
            {
                ASSERT_LT(eq->interaction(i, -k), eq->interaction(i, -k + 1)) << "falls with distance";
            }
        }
    }
    EXPECT_GT(eq->interaction(10, 1), 0.3);
    EXPECT_LT(eq->interaction(10, 1), 0.6);
}

TEST_F(Eq, MatrixBuiltIncrementallyMatchesTheOneBuiltAtOnce)
{
    auto incremental = std::make_unique<DynamicEq>();
    incremental->onBandsBuilt(bands, false);
    EXPECT_FALSE(incremental->matrixReady());
    EXPECT_FALSE(incremental->matrixComputing());
    incremental->startMatrix(bands.bandCount);
    int steps = 0;
    while (incremental->matrixComputing())
    {
        incremental->stepMatrix(bands);
        ++steps;
    }
    EXPECT_EQ(steps, 2) << "16 rows per step";
    ASSERT_TRUE(incremental->matrixReady());
    for (int i = 0; i < bands.bandCount; ++i)
        for (int k = -3; k <= 3; ++k)
            ASSERT_EQ(incremental->interaction(i, k), eq->interaction(i, k));
    incremental->startMatrix(bands.bandCount);
    EXPECT_FALSE(incremental->matrixComputing()) << "a ready matrix is not recomputed";
}

TEST_F(Eq, SolveKeepsALoneBandAndClipsTheNeighboursAtZero)
{
    targetA[12] = 6.0;
    eq->solve(targetA, bands.bandCount);
    EXPECT_NEAR(targetA[12], 6.0, 1e-12);
    for (int j = 0; j < bands.bandCount; ++j)
        EXPECT_EQ(targetA[j], j == 12 ? targetA[12] : 0.0) << j;
}

TEST_F(Eq, TwoAdjacentBandsShareTheCutSoTheCurveMeetsBothTargets)
{
    const int first = 14, second = 15;
    targetA[first] = targetA[second] = 6.0;
    eq->solve(targetA, bands.bandCount);
    for (int band : {first, second})
    {
        EXPECT_LT(targetA[band], 6.0 - 0.3 * 3.0) << "the neighbour supplies a good part of the cut";
        EXPECT_GT(targetA[band], 3.0);
    }

    std::memcpy(targetB, targetA, sizeof(targetA));
    for (int band : {first, second})
        EXPECT_NEAR(measuredGainDb(bands.centreHz(band)), -6.0, 0.2) << band;
}

// The bits of four plain sweeps over the lowest n bands, for one lane alone and two side by side.
void Eq::expectSolveGivesPlainSweeps(int n)
{
    SCOPED_TRACE(n);
    const int reach = DynamicEq::neighbourReach;
    const auto plainSweeps = [&](const std::vector<double>& given)
    {
        std::vector<double> padded(static_cast<size_t>(n + 2 * reach), 0.0); // zeros past either edge
        std::copy(given.begin(), given.end(), padded.begin() + reach);
        const auto t = [&](int band) { return padded[static_cast<size_t>(band + reach)]; };
        for (int sweep = 0; sweep < 4; ++sweep)
            for (int i = 0; i < n; ++i)
            {
                const auto m = [&](int k) { return eq->interaction(i, k); };
                const double others = (m(-3) * t(i - 3) + m(-2) * t(i - 2)) +
                                      (m(1) * t(i + 1) + m(2) * t(i + 2)) + m(3) * t(i + 3);
                padded[static_cast<size_t>(i + reach)] =
                    std::max((given[static_cast<size_t>(i)] - others) - m(-1) * t(i - 1), 0.0);
            }
        return std::vector<double>(padded.begin() + reach, padded.begin() + reach + n);
    };
    constexpr int patterns = 4;
    dsp_test::Noise noise;
    std::vector<double> given[patterns];
    for (int pattern = 0; pattern < patterns; ++pattern)
        for (int j = 0; j < n; ++j)
        {
            const bool on = pattern == 0 || (pattern == 1 && j % 2 == 0) || (pattern == 2 && j % 7 == 3);
            given[pattern].push_back(on ? 12.0 * std::abs(noise.next()) : 0.0);
        }
    for (int pattern = 0; pattern < patterns; ++pattern)
    {
        const std::vector<double> expected = plainSweeps(given[pattern]);
        std::copy(given[pattern].begin(), given[pattern].end(), targetA);
        eq->solve(targetA, n);
        for (int j = 0; j < n; ++j)
            EXPECT_EQ(targetA[j], expected[static_cast<size_t>(j)]) << "pattern " << pattern << " band " << j;

        const int other = (pattern + 1) % patterns;
        const std::vector<double> expectedB = plainSweeps(given[other]);
        std::copy(given[pattern].begin(), given[pattern].end(), targetA);
        std::copy(given[other].begin(), given[other].end(), targetB);
        eq->solve(targetA, targetB, n);
        for (int j = 0; j < n; ++j)
        {
            EXPECT_EQ(targetA[j], expected[static_cast<size_t>(j)])
                << "lanes, pattern " << pattern << " band " << j;
            EXPECT_EQ(targetB[j], expectedB[static_cast<size_t>(j)])
                << "lanes, pattern " << other << " band " << j;
        }
    }
}

// Four Gauss-Seidel sweeps one after the other, each band in turn, with the engine's order of sums: the
// solve must give exactly these bits whatever order it visits the bands in, for one lane alone and for
// two lanes solved side by side. Targets on every band, on every other band, on a few alone and on
// none, so that neighbours are both shared out and clipped at zero; over all bands and over the lowest
// few alone, fewer than the sweeps' stagger; at every kernel width.
TEST_F(Eq, SolveGivesTheBitsOfPlainSweepsInBandOrder)
{
    for (const KernelWidth width : allKernelWidths)
    {
        if (!processorRuns(width))
            continue;
        SCOPED_TRACE(static_cast<int>(width));
        eq->setKernelWidth(width);
        for (const int n : {bands.bandCount, 1, 6, 13})
            expectSolveGivesPlainSweeps(n);
    }
}

TEST_F(Eq, SettledBellCutsItsCentreByTheTarget)
{
    targetA[20] = targetB[20] = 6.0;
    EXPECT_NEAR(measuredGainDb(bands.centreHz(20)), -6.0, 0.02);
    EXPECT_NEAR(measuredGainDb(bands.centreHz(26)), 0.0, 0.1) << "two octaves away the bell is nearly flat";
}

TEST_F(Eq, AttackReachesSixtyThreePercentInTheAttackTimeAndTheBellLagsBehind)
{
    struct Case
    {
        int band;
        double secondStageSeconds;
    };
    // The bell follows through a second one-pole: 4 ms at 2 kHz, one period (50 ms) at 20 Hz.
    for (const Case& c : {Case{20, 0.004}, Case{0, 0.050}})
    {
        SCOPED_TRACE(c.band);
        eq->reset(bands);
        targetA[c.band] = 12.0;
        long reductionAt63 = -1, gainAt63 = -1;
        for (long i = 0; i < static_cast<long>(rate) && gainAt63 < 0; ++i)
        {
            run(1);
            if (reductionAt63 < 0 && eq->smoothedReduction(0, c.band) >= 0.632 * 12.0)
                reductionAt63 = i + 1;
            if (gainAt63 < 0 && eq->bellGainDb(0, c.band) <= -0.632 * 12.0)
                gainAt63 = i + 1;
        }
        EXPECT_NEAR(reductionAt63 / rate, 0.010, 0.0001);

        // Two one-poles in series (10 ms, then the second stage) reach 63 % at time t where
        // (t1 e^(-t/t1) - t2 e^(-t/t2)) / (t1 - t2) = 1 - 0.632.
        const double t1 = 0.010, t2 = c.secondStageSeconds;
        double t = 0.0;
        while ((t1 * std::exp(-t / t1) - t2 * std::exp(-t / t2)) / (t1 - t2) > 1.0 - 0.632)
            t += 1.0 / rate;
        EXPECT_NEAR(gainAt63 / rate, t, 0.03 * t);
        targetA[c.band] = 0.0;
    }
}

TEST_F(Eq, ReleaseLastsAtLeastOnePeriodOfTheBandCentre)
{
    eq->computeReleaseCoefficients(bands, 5.0);
    struct Case
    {
        int band;
        double releaseSeconds;
    };
    for (const Case& c : {Case{0, 0.050}, Case{10, 0.005}, Case{25, 0.005}})
    {
        SCOPED_TRACE(c.band);
        eq->reset(bands);
        targetA[c.band] = 12.0;
        run(static_cast<long>(rate / 2));
        const double held = eq->smoothedReduction(0, c.band);
        ASSERT_NEAR(held, 12.0, 1e-6);
        targetA[c.band] = 0.0;
        long samples = 0;
        while (eq->smoothedReduction(0, c.band) > held / std::exp(1.0))
        {
            run(1);
            ++samples;
        }
        EXPECT_NEAR(samples / rate, c.releaseSeconds, 2.0 / rate);
    }
}

TEST_F(Eq, ReleasedBellReturnsToUnityRingsDownAndThenLeavesTheSignalUntouched)
{
    targetA[18] = 9.0;
    run(static_cast<long>(rate / 4), 1000.0, 0.3);
    ASSERT_TRUE(eq->laneActive(0, 18));
    ASSERT_TRUE(eq->laneActive(1, 18)) << "linked: lane B follows";
    ASSERT_LT(eq->bellGainDb(0, 18), -8.9);

    targetA[18] = 0.0;
    long samples = 0;
    bool reachedUnityWhileActive = false;
    while (eq->bandActive(18) && samples < static_cast<long>(rate * 10))
    {
        run(16, 1000.0, 0.3);
        samples += 16;
        reachedUnityWhileActive =
            reachedUnityWhileActive || (eq->bellGainDb(0, 18) == 0.0 && eq->bandActive(18));
    }
    ASSERT_FALSE(eq->bandActive(18)) << "the lane switched itself off";
    EXPECT_TRUE(reachedUnityWhileActive) << "the state rang down after the gain was back at 0 dB";

    std::vector<float> in(4800), left(4800), right(4800);
    dsp_test::Noise noise;
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = left[i] = right[i] = static_cast<float>(noise.next() * 0.5);
    for (size_t start = 0; start < in.size(); start += 16)
        eq->process(left.data() + start, right.data() + start, 16, bands, inputs);
    EXPECT_EQ(0, std::memcmp(in.data(), left.data(), in.size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(in.data(), right.data(), in.size() * sizeof(float)));
}

TEST_F(Eq, UnlinkedLanesReduceOnlyTheirOwnChannel)
{
    inputs.lanesLinked = false;
    targetA[18] = 9.0;
    std::vector<float> in(9600), left(9600), right(9600);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = left[i] = right[i] = static_cast<float>(dsp_test::sine(0.3, 1000.0, rate, (long)i));
    for (size_t start = 0; start < in.size(); start += 16)
        eq->process(left.data() + start, right.data() + start, 16, bands, inputs);
    EXPECT_FALSE(eq->laneActive(1, 18));
    EXPECT_EQ(0, std::memcmp(in.data(), right.data(), in.size() * sizeof(float)));
    EXPECT_NE(0, std::memcmp(in.data(), left.data(), in.size() * sizeof(float)));
}

TEST_F(Eq, LaneBFallsInWithLaneAWhenTheLanesAreLinkedAgain)
{
    for (int band : {3, 12, 21})
    {
        targetA[band] = 8.0;
        targetB[band] = 2.0;
    }
    inputs.lanesLinked = false;
    run(4800, 1000.0, 0.3);
    ASSERT_NE(eq->bellGainDb(1, 12), eq->bellGainDb(0, 12));
    targetA[21] = 0.0; // lane A releases this band while lane B still cuts it

    inputs.lanesLinked = true;
    run(1, 1000.0, 0.3);
    for (int band = 0; band < bands.bandCount; ++band)
    {
        SCOPED_TRACE(band);
        EXPECT_EQ(eq->smoothedReduction(1, band), eq->smoothedReduction(0, band));
        if (eq->laneActive(0, band))
        {
            EXPECT_TRUE(eq->laneActive(1, band));
            EXPECT_EQ(eq->bellGainDb(1, band), eq->bellGainDb(0, band));
        }
    }
    run(9600, 1000.0, 0.3);
    for (int band : {3, 12})
        EXPECT_EQ(eq->bellGainDb(1, band), eq->bellGainDb(0, band)) << band;
}

TEST_F(Eq, BothLanesTogetherGiveTheSameSamplesAsOneLaneAlone)
{
    for (int band : {4, 18, 27})
        targetA[band] = targetB[band] = 7.0;
    auto mono = std::make_unique<DynamicEq>();
    mono->reset(bands);
    mono->computeReleaseCoefficients(bands, 100.0);
    mono->onBandsBuilt(bands, true);

    dsp_test::Noise noise;
    float left[16], right[16], alone[16];
    for (int block = 0; block < 600; ++block)
    {
        for (int i = 0; i < 16; ++i)
            left[i] = right[i] = alone[i] = static_cast<float>(noise.next() * 0.5);
        eq->process(left, right, 16, bands, inputs);
        mono->process(alone, nullptr, 16, bands, inputs);
        ASSERT_EQ(0, std::memcmp(left, alone, sizeof(left))) << "block " << block;
        ASSERT_EQ(0, std::memcmp(right, alone, sizeof(right))) << "block " << block;
    }
    EXPECT_TRUE(eq->laneActive(0, 18) && eq->laneActive(1, 18));
}

namespace
{
// One dynamic EQ per kernel width, fed the same samples and targets sub-block by sub-block.
struct WidthRig
{
    KernelWidth width;
    std::unique_ptr<DynamicEq> eq = std::make_unique<DynamicEq>();
    std::vector<float> left, right;
};

// Runs one dynamic EQ per kernel width on the same noise and targets, sub-blocks of every length up to
// a frame, and checks that every width gives exactly the scalar reference's samples and states.
// setTargets(call) writes the targets and the link for a call; counts bells starting and stopping.
struct WidthComparison
{
    int starts = 0;
    int stops = 0;
};

WidthComparison compareKernelWidths(const BandSet& bands, DynamicEqInputs& inputs, bool stereo, int calls,
                                    const std::function<void(int)>& setTargets)
{
    std::vector<WidthRig> rigs;
    for (KernelWidth width : dsp_test::kernelWidthsOnThisProcessor())
    {
        rigs.push_back({width});
        rigs.back().eq->setKernelWidth(width);
        rigs.back().eq->reset(bands);
        rigs.back().eq->computeReleaseCoefficients(bands, 30.0);
        rigs.back().eq->onBandsBuilt(bands, true);
    }
    dsp_test::Noise noise;
    const int lengths[] = {16, 7, 9, 1, 15, 16, 3, 13, 16, 2, 14, 16, 5, 11, 4, 12};
    bool wasActive[BandSet::maxBands] = {};
    WidthComparison result;
    for (int call = 0; call < calls; ++call)
    {
        setTargets(call);
        const int n = lengths[call % 16];
        std::vector<float> in0(n), in1(n);
        for (int i = 0; i < n; ++i)
        {
            in0[i] = static_cast<float>(noise.next() * 0.4);
            in1[i] = static_cast<float>(noise.next() * 0.4);
        }
        for (WidthRig& rig : rigs)
        {
            rig.left = in0;
            rig.right = in1;
            rig.eq->process(rig.left.data(), stereo ? rig.right.data() : nullptr, n, bands, inputs);
        }
        for (int j = 0; j < bands.bandCount; ++j)
        {
            const bool active = rigs[0].eq->bandActive(j);
            result.starts += active && !wasActive[j] ? 1 : 0;
            result.stops += !active && wasActive[j] ? 1 : 0;
            wasActive[j] = active;
        }
        for (size_t r = 1; r < rigs.size(); ++r)
        {
            SCOPED_TRACE(testing::Message() << "width " << int(rigs[r].width) << " call " << call);
            EXPECT_EQ(0, std::memcmp(rigs[r].left.data(), rigs[0].left.data(), n * sizeof(float)));
            EXPECT_EQ(0, std::memcmp(rigs[r].right.data(), rigs[0].right.data(), n * sizeof(float)));
            for (int j = 0; j < bands.bandCount; ++j)
                for (int lane = 0; lane < 2; ++lane)
                {
                    EXPECT_EQ(rigs[r].eq->bellGainDb(lane, j), rigs[0].eq->bellGainDb(lane, j)) << j;
                    EXPECT_EQ(rigs[r].eq->laneActive(lane, j), rigs[0].eq->laneActive(lane, j)) << j;
                    EXPECT_EQ(rigs[r].eq->smoothedReduction(lane, j), rigs[0].eq->smoothedReduction(lane, j))
                        << j;
                }
            if (testing::Test::HasFailure())
                return result;
        }
    }
    return result;
}
} // namespace

// Bells starting, following, releasing, ringing down and stopping, lanes unlinked and linked again,
// stereo and mono: the skewed four-wide cascade and the two-wide one give exactly the scalar
// reference's samples and states.
TEST_F(Eq, EveryKernelWidthGivesTheReferenceBits)
{
    for (bool stereo : {true, false})
    {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        std::uint32_t pattern = 0x9E3779B9u;
        // New targets every 40 calls: some bands cut, some released, the lanes apart or together.
        // The last half releases everything, so that the bells ring down and stop.
        const auto setTargets = [&](int call)
        {
            if (call % 40 != 0)
                return;
            const bool releaseAll = call >= 2000;
            for (int j = 0; j < bands.bandCount; ++j)
            {
                pattern ^= pattern << 13;
                pattern ^= pattern >> 17;
                pattern ^= pattern << 5;
                targetA[j] = releaseAll || (pattern & 3u) == 0 ? 0.0 : double(pattern % 1200u) * 0.01;
                targetB[j] = releaseAll || (pattern & 12u) == 0 ? 0.0 : double((pattern >> 8) % 900u) * 0.01;
            }
            inputs.lanesLinked = (call / 40) % 3 != 1;
        };
        const WidthComparison run = compareKernelWidths(bands, inputs, stereo, 4000, setTargets);
        ASSERT_FALSE(HasFailure());
        // The run must have gone through starts and stops, not only steady cutting.
        EXPECT_GE(run.starts, bands.bandCount);
        EXPECT_GE(run.stops, bands.bandCount);
    }
}

// Every band of both lanes cutting by moving amounts, linked and unlinked: the bells keep running and
// only their gains change, which the four-wide cascade takes on ahead of the bells.
TEST_F(Eq, EveryBandCuttingGivesTheReferenceBitsAtEveryWidth)
{
    std::uint32_t pattern = 0x2545F491u;
    const auto setTargets = [&](int call)
    {
        if (call % 40 != 0)
            return;
        for (int j = 0; j < bands.bandCount; ++j)
        {
            pattern ^= pattern << 13;
            pattern ^= pattern >> 17;
            pattern ^= pattern << 5;
            targetA[j] = 0.5 + double(pattern % 1200u) * 0.01;
            targetB[j] = 0.5 + double((pattern >> 8) % 900u) * 0.01;
        }
        inputs.lanesLinked = (call / 40) % 3 != 1;
    };
    compareKernelWidths(bands, inputs, true, 2000, setTargets);
}

// Lanes that end their cut while the other lane, or the neighbouring groups, cut on: each release
// starts from just above the active floor, so that a lane stops within a sub-block that the rest of
// its group would go through ahead of the bells, linked (lane A alone) and unlinked.
TEST_F(Eq, ALaneStoppingAmongCuttingOnesGivesTheReferenceBitsAtEveryWidth)
{
    std::uint32_t pattern = 0x6C8E9CF5u;
    const auto next = [&pattern]
    {
        pattern ^= pattern << 13;
        pattern ^= pattern >> 17;
        pattern ^= pattern << 5;
        return pattern;
    };
    const auto setTargets = [&](int call)
    {
        if (call % 200 != 0)
            return;
        for (int j = 0; j < bands.bandCount; ++j)
        {
            const std::uint32_t bits = next();
            targetA[j] = (bits & 7u) == 0 ? 0.0 : 0.02 + double(bits % 300u) * 0.0001;
            targetB[j] = (bits & 24u) == 0 ? 0.0 : 0.02 + double((bits >> 8) % 300u) * 0.0001;
        }
        inputs.lanesLinked = (call / 200) % 2 == 0;
    };
    compareKernelWidths(bands, inputs, true, 4000, setTargets);
}
