/*
 * Drives a band filter bank with sines, noise and silence and checks the envelope it keeps for
 * each band, in mean-square and in peak mode. A detector builds a band set, designs a bank from it
 * and pushes samples into one of two lanes, detectionA or detectionB; the tests then read the
 * lanes back band by band. The earlier tests judge the readings by facts of the signal, such as
 * amplitude, decay time and update rate. The later ones feed the same samples through two push
 * paths and compare the envelopes, within a tolerance or to the bit. Filter and envelope state
 * carries over between pushes, so both sides must receive the same samples in the same order.
 */
#include "engine/BandFilterBank.h"
#include "tests/DspTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
using Bank = BandFilterBank::Bank;

// A band set and the bank designed from it, kept together because the tests need centre
// frequencies and group limits that match the bank. Its helpers feed and read lane A only, which
// leaves lane B free for a reference or for silence.
struct Detector
{
    BandSet bands;
    std::unique_ptr<BandFilterBank> bank = std::make_unique<BandFilterBank>();

    explicit Detector(double rate)
    {
        // The bands must be built before the design, which reads them.
        bands.build(rate, 1.0 / 3.0);
        bank->design(bands);
    }

    // Pushes a sine one sample at a time. startIndex carries the phase on: a caller that has
    // already fed 48000 samples passes 48000, and the sine continues without a jump that would
    // excite other bands.
    void feedSine(double amplitude, double hz, long samples, bool peakMode, long startIndex = 0)
    {
        for (long i = 0; i < samples; ++i)
            bank->push(BandFilterBank::detectionA,
                       dsp_test::sine(amplitude, hz, bands.sampleRate, startIndex + i), peakMode);
    }

    // Mean of band j's envelope over `samples` further samples of the sine.
    double averageEnvelope(int band, double amplitude, double hz, long samples, long startIndex)
    {
        // The bank is read after each single sample, so the mean covers the ripple of the envelope
        // and not one arbitrary instant. It uses mean-square mode only, and samples must be above
        // zero because it is the divisor.
        double sum = 0.0;
        for (long i = 0; i < samples; ++i)
        {
            feedSine(amplitude, hz, 1, false, startIndex + i);
            sum += bank->envelope(BandFilterBank::detectionA, band);
        }
        return sum / static_cast<double>(samples);
    }
};

// A second bank designed from the detector's band set, to hold what the detector's banks are compared with.
std::unique_ptr<BandFilterBank> designedLike(const Detector& d)
{
    // Sharing the band set gives both banks the same design, while the new bank starts with its
    // own empty state. Differences in the envelopes can then come only from how the samples were
    // pushed.
    auto bank = std::make_unique<BandFilterBank>();
    bank->design(d.bands);
    return bank;
}

} // namespace

TEST(BandFilterBank, SineAtABandCentreReadsHalfItsSquaredAmplitudeThereAndLittleTwoBandsAway)
{
    const double rate = 48000.0;
    const double amplitude = 0.5;
    // One band of each decimation group, and the outermost bands.
    for (int band : {0, 5, 15, 17, 20, 25, 29})
    {
        SCOPED_TRACE(band);
        Detector d(rate);
        const double hz = d.bands.centreHz(band);
        const long settle = static_cast<long>(rate); // the 20 Hz pair rings for a while
        d.feedSine(amplitude, hz, settle, false);
        // A tenth of a second, 4800 samples, which is about two periods even at the 20 Hz end.
        const long window = static_cast<long>(rate / 10.0);
        const double meanSquare = d.averageEnvelope(band, amplitude, hz, window, settle);
        // A sine of amplitude 0.5 has a mean square of 0.5 * 0.5 / 2 = 0.125, so the average may
        // lie between about 0.121 and 0.129.
        EXPECT_NEAR(meanSquare / (amplitude * amplitude / 2.0), 1.0, 0.03);
        for (int distance : {2, 3})
            for (int other : {band - distance, band + distance})
            {
                // Neighbours beyond either end do not exist: band 0 is checked against bands 2 and
                // 3 only.
                if (other < 0 || other >= d.bands.bandCount)
                    continue;
                // The leak is relative to the power in the sine's own band: 0.025 is about 16 dB
                // down, two bands away, and 0.01 is 20 dB down, three bands away.
                const double leak = d.bank->envelope(BandFilterBank::detectionA, other) / meanSquare;
                EXPECT_LT(leak, distance == 2 ? 0.025 : 0.01) << "band " << other;
            }
    }
}

TEST(BandFilterBank, LanesAreIndependent)
{
    // Only lane A is fed, so lane B must stay at exactly zero; a tolerance would hide a small leak
    // between the lanes.
    Detector d(48000.0);
    d.feedSine(0.5, 1000.0, 4800, false);
    for (int j = 0; j < d.bands.bandCount; ++j)
        ASSERT_EQ(d.bank->envelope(BandFilterBank::detectionB, j), 0.0);
    // Shows that the signal did reach the bank, as a bank that ignored its input would pass the
    // loop above.
    EXPECT_GT(d.bank->envelope(BandFilterBank::detectionA, 20), 0.0);
}

TEST(BandFilterBank, DecimatedBandsUpdateOnlyWhenTheirDecimatorDeliversASample)
{
    Detector d(48000.0);
    dsp_test::Noise noise;
    struct Group
    {
        // One band of a decimation group, and the number of input samples between two updates of
        // its envelope.
        int band, every;
    };
    // The first output of every stage comes with its second input.
    const Group groups[] = {{d.bands.lastBandAt8, 8},
                            {d.bands.lastBandAt4, 4},
                            {d.bands.lastBandAt2, 2},
                            {d.bands.bandCount - 1, 1}};
    // Zero is also the envelope of a bank that has had no input, so the first comparison already
    // tells whether the first sample caused an update.
    double previous[4] = {};
    for (long i = 0; i < 256; ++i)
    {
        // With noise, successive updates practically never give the same value, so an unchanged
        // envelope means that no update took place.
        d.bank->push(BandFilterBank::detectionA, noise.next(), false);
        for (int g = 0; g < 4; ++g)
        {
            const double now = d.bank->envelope(BandFilterBank::detectionA, groups[g].band);
            // Three halving stages in a row deliver on inputs 2, 4 and 8, so the one-in-eight band
            // first moves at i = 7, then at 15, 23 and so on. The check works both ways: a change
            // when none is due fails as well.
            const bool due = (i + 1) % groups[g].every == 0;
            ASSERT_EQ(now != previous[g], due) << "sample " << i << ", one in " << groups[g].every;
            previous[g] = now;
        }
    }
}

TEST(BandFilterBank, PeakEnvelopeOfASteadySineSitsAtItsAmplitude)
{
    const double amplitude = 0.5;
    const int band = 10; // about 200 Hz, 30 band-rate samples per period, falling with 20 ms
    Detector d(48000.0);
    const double hz = d.bands.centreHz(band);
    d.feedSine(amplitude, hz, 48000, true);
    // The lowest value starts above the amplitude of 0.5, so that the first reading replaces it.
    double highest = 0.0, lowest = 1.0;
    // 480 samples are 10 ms, about two periods at 200 Hz, so the window holds both the crests and
    // the sag between them.
    for (long i = 0; i < 480; ++i)
    {
        d.feedSine(amplitude, hz, 1, true, 48000 + i);
        const double e = d.bank->envelope(BandFilterBank::detectionA, band);
        highest = std::max(highest, e);
        lowest = std::min(lowest, e);
    }
    EXPECT_NEAR(highest, amplitude, 0.02 * amplitude);
    // With a 20 ms fall, the 2.5 ms between half-wave crests leave exp(-0.125), about 0.88 of the
    // peak, which passes. A whole period without a refresh would leave about 0.78 and fail, so
    // both half-waves must count.
    EXPECT_GT(lowest, 0.85 * amplitude);
}

TEST(BandFilterBank, PeakEnvelopeFollowsAnOnsetFasterThanTheMeanSquare)
{
    const double rate = 48000.0;
    const int band = 25;
    Detector peak(rate), meanSquare(rate);
    const double hz = peak.bands.centreHz(band);
    // The onset lasts 1.5 ms, about 72 samples.
    const long onset = static_cast<long>(0.0015 * rate);
    peak.feedSine(0.5, hz, onset, true);
    meanSquare.feedSine(0.5, hz, onset, false);
    // Both early readings must be taken before the feeding goes on, since the later pushes
    // overwrite the envelopes.
    const double peakEarly = peak.bank->envelope(BandFilterBank::detectionA, band);
    const double meanSquareEarly = meanSquare.bank->envelope(BandFilterBank::detectionA, band);
    peak.feedSine(0.5, hz, 4800, true, onset);
    meanSquare.feedSine(0.5, hz, 4800, false, onset);
    // Each detector is measured against its own settled reading, because one reports an amplitude
    // and the other a mean square, and the two cannot be compared directly.
    EXPECT_GT(peakEarly, 0.9 * peak.bank->envelope(BandFilterBank::detectionA, band));
    EXPECT_LT(meanSquareEarly, 0.75 * meanSquare.bank->envelope(BandFilterBank::detectionA, band));
}

TEST(BandFilterBank, EnvelopesFallWithTheBandsTimeConstant)
{
    const double rate = 48000.0;
    const int band = 29; // five periods are below the 1 ms floor; its band-pass rings out in microseconds
    for (bool peakMode : {false, true})
    {
        Detector d(rate);
        d.feedSine(0.5, d.bands.centreHz(band), 4800, peakMode);
        const double held = d.bank->envelope(BandFilterBank::detectionA, band);
        int samples = 0;
        // Counts the samples of silence until the envelope has fallen to 1/e of the held value,
        // which is one time constant. The limit of 4800 ends the loop if the envelope never falls,
        // and the count then fails the check below.
        while (d.bank->envelope(BandFilterBank::detectionA, band) > held / std::exp(1.0) && samples < 4800)
        {
            d.bank->push(BandFilterBank::detectionA, 0.0, peakMode);
            ++samples;
        }
        // 1 ms is 48 samples at this rate, and the tolerance is about 7 samples either way.
        EXPECT_NEAR(samples / rate, 0.001, 0.00015) << (peakMode ? "peak" : "mean square");
    }
}

TEST(BandFilterBank, VectorisedPushMatchesTheOneBandAtATimeReference)
{
    for (double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
        for (bool peakMode : {false, true})
        {
            SCOPED_TRACE(testing::Message() << rate << (peakMode ? " peak" : " mean square"));
            Detector d(rate);
            dsp_test::Noise noise;
            for (long i = 0; i < 5000; ++i)
            {
                const double x = noise.next() * 0.3 + dsp_test::sine(0.4, 700.0, rate, i);
                d.bank->push(BandFilterBank::detectionA, x, peakMode);
                // The reference runs in lane B of the same bank, so both paths use one design and
                // differ only in the code that processes the sample.
                d.bank->pushReference(BandFilterBank::detectionB, x, peakMode);
                // 97 leaves a remainder of 1 when divided by 8, so successive checks move through
                // all the positions of a one-in-eight decimation cycle instead of meeting the same
                // one each time.
                if (i % 97 != 0)
                    continue;
                for (int j = 0; j < d.bands.bandCount; ++j)
                {
                    const double reference = d.bank->envelope(BandFilterBank::detectionB, j);
                    // The tolerance is absolute for envelopes below 1 and relative above, which
                    // allows for rounding when operations are grouped differently.
                    ASSERT_NEAR(d.bank->envelope(BandFilterBank::detectionA, j), reference,
                                1e-13 * std::max(1.0, std::abs(reference)))
                        << "band " << j << " sample " << i;
                }
            }
        }
}

TEST(BandFilterBank, PairedPushMatchesSeparatePushesEvenWhenTheBanksAreOutOfStep)
{
    for (bool peakMode : {false, true})
    {
        Detector d(48000.0);
        const std::unique_ptr<BandFilterBank> reference = designedLike(d);
        dsp_test::Noise noise;
        // One extra sample puts the paired banks' decimators a step apart.
        const double first = noise.next();
        // The extra sample goes to lane A of both banks, so the reference has the same offset
        // between its lanes. From here on, the decimated bands of lanes A and B fall due on
        // different calls of pushPair.
        d.bank->push(BandFilterBank::detectionA, first, peakMode);
        reference->pushReference(BandFilterBank::detectionA, first, peakMode);
        for (long i = 0; i < 3000; ++i)
        {
            const double x = noise.next(), y = noise.next() * 0.5;
            d.bank->pushPair(BandFilterBank::detectionA, x, BandFilterBank::detectionB, y, peakMode);
            reference->pushReference(BandFilterBank::detectionA, x, peakMode);
            reference->pushReference(BandFilterBank::detectionB, y, peakMode);
        }
        for (int j = 0; j < d.bands.bandCount; ++j)
        {
            const double a = reference->envelope(BandFilterBank::detectionA, j);
            const double b = reference->envelope(BandFilterBank::detectionB, j);
            ASSERT_NEAR(d.bank->envelope(BandFilterBank::detectionA, j), a, 1e-13 * std::max(1.0, a)) << j;
            ASSERT_NEAR(d.bank->envelope(BandFilterBank::detectionB, j), b, 1e-13 * std::max(1.0, b)) << j;
            // Guards against a match between two lanes that are both silent.
            ASSERT_GT(b, 0.0);
        }
    }
}

TEST(BandFilterBank, ClearingReturnsToSilence)
{
    Detector d(48000.0);
    d.feedSine(0.5, 1000.0, 4800, false);
    // Three separate kinds of state have to be cleared: band-pass filters, decimators and the
    // envelopes of the lane.
    d.bank->clearBandPassStates();
    d.bank->clearDecimators();
    d.bank->clearEnvelopes(BandFilterBank::detectionA);
    EXPECT_EQ(d.bank->envelopeSum(BandFilterBank::detectionA), 0.0);
    // The sum just read shows only that the envelopes are zero. Pushing silence would bring
    // anything left in the filters or decimators back into them; 1000 samples give even the
    // one-in-eight bands 125 updates.
    for (int i = 0; i < 1000; ++i)
        d.bank->push(BandFilterBank::detectionA, 0.0, false);
    EXPECT_EQ(d.bank->envelopeSum(BandFilterBank::detectionA), 0.0) << "no state was left ringing";
}

// The widest kernel is one this processor runs, and the AVX-512 build is chosen only where AVX runs too.
TEST(KernelWidth, TheWidestRunsHereAndNeedsNoMissingNarrowerOne)
{
    const std::vector<KernelWidth> widths = dsp_test::kernelWidthsOnThisProcessor();
    // An assertion that stops the test, because the next lines index the first two entries.
    ASSERT_GE(widths.size(), 2u);
    EXPECT_EQ(widths[0], KernelWidth::scalar);
    EXPECT_EQ(widths[1], KernelWidth::two);
    EXPECT_TRUE(processorRuns(widestKernelWidth()));
    // The list has to run from narrowest to widest, so that its last entry is the widest kernel.
    EXPECT_EQ(widestKernelWidth(), widths.back());
    if (processorRuns(KernelWidth::fourAvx512))
        EXPECT_TRUE(processorRuns(KernelWidth::four));
}

// Every kernel width performs the same operations on every band, so the envelopes agree to the bit.
TEST(BandFilterBank, EveryKernelWidthGivesTheReferenceBits)
{
    for (KernelWidth width : dsp_test::kernelWidthsOnThisProcessor())
        for (bool peakMode : {false, true})
        {
            SCOPED_TRACE(testing::Message()
                         << "width " << static_cast<int>(width) << (peakMode ? " peak" : ""));
            Detector d(44100.0);
            // Lane A of the second bank takes single pushes at the same width, lane B the reference.
            const std::unique_ptr<BandFilterBank> other = designedLike(d);
            d.bank->setKernelWidth(width);
            other->setKernelWidth(width);
            dsp_test::Noise noise;
            for (long i = 0; i < 4000; ++i)
            {
                const double x = noise.next() * 0.3 + dsp_test::sine(0.4, 700.0, 44100.0, i);
                const double y = noise.next() * 0.2;
                d.bank->pushPair(BandFilterBank::detectionA, x, BandFilterBank::detectionB, y, peakMode);
                other->push(BandFilterBank::detectionA, y, peakMode);
                other->pushReference(BandFilterBank::detectionB, x, peakMode);
            }
            for (int j = 0; j < d.bands.bandCount; ++j)
            {
                // The lanes are crossed on purpose: x went to lane A of the paired bank and to
                // lane B of the other. The comparison is exact, unlike the tolerance used in the
                // tests above.
                ASSERT_EQ(d.bank->envelope(BandFilterBank::detectionA, j),
                          other->envelope(BandFilterBank::detectionB, j))
                    << "band " << j;
                ASSERT_GT(other->envelope(BandFilterBank::detectionA, j), 0.0) << "band " << j;
            }
        }
}

// Runs of every length up to the longest, paired and single, at every width: the envelopes are those of
// the same samples pushed one at a time, to the bit. A single push first puts the paired banks'
// decimators a step apart for half of the run, so that runs in step and out of step are both taken.
TEST(BandFilterBank, RunsGiveTheBitsOfTheirSamplesPushedOneAtATime)
{
    for (KernelWidth width : dsp_test::kernelWidthsOnThisProcessor())
        for (bool peakMode : {false, true})
        {
            SCOPED_TRACE(testing::Message()
                         << "width " << static_cast<int>(width) << (peakMode ? " peak" : ""));
            Detector d(48000.0);
            const std::unique_ptr<BandFilterBank> oneByOne = designedLike(d);
            d.bank->setKernelWidth(width);
            oneByOne->setKernelWidth(width);
            dsp_test::Noise noise;
            for (int round = 0; round < 40; ++round)
            {
                if (round == 20)
                {
                    // Both banks get the same extra sample, so they stay comparable while their B
                    // lanes move one sample further.
                    const double extra = noise.next();
                    d.bank->push(BandFilterBank::detectionB, extra, peakMode);
                    oneByOne->push(BandFilterBank::detectionB, extra, peakMode);
                }
                // Lengths go 1, 2, 3 and so on up to maxRun, then start again at 1.
                const int length = 1 + round % BandFilterBank::maxRun;
                double x[BandFilterBank::maxRun], y[BandFilterBank::maxRun];
                for (int t = 0; t < length; ++t)
                {
                    x[t] = noise.next() * 0.3 + dsp_test::sine(0.4, 700.0, 48000.0, round * 16 + t);
                    y[t] = noise.next() * 0.2;
                }
                // One round in three feeds lane A alone. Lane B must then keep its envelopes, and
                // its decimators stay behind by the length of that run.
                if (round % 3 == 2)
                    d.bank->pushRun(BandFilterBank::detectionA, x, length, peakMode);
                else
                    d.bank->pushPairRun(BandFilterBank::detectionA, x, BandFilterBank::detectionB, y, length,
                                        peakMode);
                // Repeats the same choice of single or paired push, so the two banks differ only
                // in whether the samples arrive as a run.
                for (int t = 0; t < length; ++t)
                    if (round % 3 == 2)
                        oneByOne->push(BandFilterBank::detectionA, x[t], peakMode);
                    else
                        oneByOne->pushPair(BandFilterBank::detectionA, x[t], BandFilterBank::detectionB, y[t],
                                           peakMode);
                // Comparing both lanes after every round names the first run length that goes
                // wrong, before later rounds can cover it.
                for (int bank : {BandFilterBank::detectionA, BandFilterBank::detectionB})
                    for (int j = 0; j < d.bands.bandCount; ++j)
                        ASSERT_EQ(d.bank->envelope(BandFilterBank::Bank(bank), j),
                                  oneByOne->envelope(BandFilterBank::Bank(bank), j))
                            << "round " << round << " bank " << bank << " band " << j;
            }
            EXPECT_GT(d.bank->envelope(BandFilterBank::detectionB, 0), 0.0) << "the lowest band was reached";
        }
}
