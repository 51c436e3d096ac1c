/*
 * Checks an offline audio render tool from its command line down to its helper functions. The
 * fixture tests write small audio files into a temporary folder, call the tool in-process through
 * run(), then inspect the exit code, both text streams and the files left behind. Where audio is
 * rendered, the written file must equal, sample for sample, what renderDirectly() gets by driving
 * the plug-in processor itself with the same settings. The remaining tests need no files: they
 * check parameter text conversion, band measurement and the built-in demo signal directly.
 */
#include "engine/CurveFunctions.h"
#include "state/ParameterIds.h"
#include "tests/TestSupport.h"
#include "tools/render/BandAnalysis.h"
#include "tools/render/DemoSignal.h"
#include "tools/render/ParameterAssignment.h"
#include "tools/render/RenderCommandLine.h"
#include "tools/render/Renderer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <random>
#include <sstream>

using namespace testing_support;

namespace
{
// Shared by the generated input files and by renderDirectly(), which prepares the processor at
// this rate whatever buffer it gets. A render test at another rate would need renderDirectly() to
// take the rate as an argument.
constexpr double rate = 48000.0;

struct Audio
{
    juce::AudioBuffer<float> samples;
    // Stays at 0 when readAudio() cannot open the file, with an empty buffer beside it.
    double sampleRate = 0.0;
};

struct RunResult
{
    // The member order matters: run() fills this struct positionally with code, out, err.
    int code;
    std::string out, err;
};

// A playing transport, as the tool's offline bounce reports it.
struct PlayingPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        // Only the playing flag is set, so the optional fields such as tempo and time stay absent.
        PositionInfo position;
        position.setIsPlaying(true);
        return position;
    }
};

// Writes a whole buffer as one audio file, which is complete once this returns because the
// writer's destructor finishes it. At the default 32 bits a WAV holds floats, so the samples read
// back exactly and a test may keep using its in-memory buffer. At 16 or 24 bits the stored samples
// are rounded, and a test has to read the file back to learn what the tool will see.
void writeAudio(const juce::File& file, juce::AudioFormat&& format, const juce::AudioBuffer<float>& audio,
                double sampleRate, int bits = 32)
{
    // JUCE opens an existing file for appending, so a leftover file has to go first or the new
    // audio would land behind the old bytes.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
    ASSERT_NE(stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(
        stream.get(), sampleRate, static_cast<unsigned int>(audio.getNumChannels()), bits, {}, 0));
    ASSERT_NE(writer, nullptr);
    // A writer that was created owns the stream and deletes it. Releasing it only after the null
    // check avoids a double delete on success and a leak on failure.
    stream.release();
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()));
}

// Loads a complete file as float samples. An unreadable or absent file gives an empty buffer
// rather than a test failure here; the caller notices when expectBitIdentical() compares the
// channel counts.
Audio readAudio(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    Audio audio;
    if (reader == nullptr)
        return audio;
    audio.samples.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&audio.samples, 0, audio.samples.getNumSamples(), 0, true, true);
    audio.sampleRate = reader->sampleRate;
    return audio;
}

// Demands exact float equality with no tolerance, and checks the dimensions first so that the
// sample loop stays inside both buffers. The fatal assertions stop at the first differing sample
// instead of reporting thousands, but they leave only this helper, not the calling test.
void expectBitIdentical(const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected)
{
    ASSERT_EQ(actual.getNumChannels(), expected.getNumChannels());
    ASSERT_EQ(actual.getNumSamples(), expected.getNumSamples());
    for (int ch = 0; ch < actual.getNumChannels(); ++ch)
        for (int i = 0; i < actual.getNumSamples(); ++i)
            ASSERT_EQ(actual.getSample(ch, i), expected.getSample(ch, i))
                << "channel " << ch << " sample " << i;
}

// Builds the trace label for a failing case: {"in.wav", "--help"} becomes "in.wav --help", and an
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& args)
{
    std::string text;
    for (const auto& arg : args)
        text += (text.empty() ? "" : " ") + arg;
    return text;
}

using ParameterValues = std::vector<std::pair<const char*, float>>;

// The processor driven directly, as the tool should drive it: buses matching the audio, parameters
// set in real units, non-realtime, a playing transport, host blocks of `blockSize`.
juce::AudioBuffer<float> renderDirectly(juce::AudioBuffer<float> audio, int blockSize,
                                        const ParameterValues& values,
                                        const juce::AudioBuffer<float>* sidechain = nullptr)
{
    using Set = juce::AudioChannelSet;
    // Any count other than one maps to stereo, so callers must pass mono or stereo buffers.
    const auto setFor = [](int channels) { return channels == 1 ? Set::mono() : Set::stereo(); };
    VorlexAudioProcessor processor;
    // The layout is settled before prepareToPlay(), since a processor sizes itself for its buses
    // there. Without a sidechain the second bus is disabled instead of being fed silence.
    EXPECT_TRUE(processor.setBusesLayout(
        busesLayout(setFor(audio.getNumChannels()),
                    sidechain != nullptr ? setFor(sidechain->getNumChannels()) : Set::disabled())));
    for (const auto& [id, value] : values)
        setParameter(processor, id, value);

    // Declared after the processor and so destroyed before it, which is why the pointer is cleared
    // again before returning.
    PlayingPlayHead playHead;
    processor.setPlayHead(&playHead);
    processor.setNonRealtime(true);
    // JUCE's prepareToPlay() does not store the rate and block size in the base class. Setting
    // them here makes getSampleRate() and getBlockSize() agree with the arguments that follow.
    processor.setRateAndBufferSizeDetails(rate, blockSize);
    processor.prepareToPlay(rate, blockSize);
    renderInBlocks(processor, audio, blockSize, sidechain);
    processor.releaseResources();
    processor.setPlayHead(nullptr);
    // The buffer was taken by value, so the caller's input remains available for later
    // comparisons.
    return audio;
}

// A folder of real files for one test, removed afterwards.
struct RenderToolTest : ::testing::Test
{
    juce::File folder;

    void SetUp() override
    {
        folder = testing_support::uniqueTempFolder("torvel-render-test");
        ASSERT_TRUE(folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File file(const char* name) const { return folder.getChildFile(name); }

    // The preset library the tool looks names up in; the user's own is never touched.
    juce::File library() const { return folder.getChildFile("library"); }

    // Gives the full path in double quotes, the form in which the tool's messages name a file, so
    // expected messages can be built without knowing the temporary folder.
    std::string quoted(const char* name) const
    {
        return "\"" + file(name).getFullPathName().toStdString() + "\"";
    }

    // Runs the tool inside the test process. The fixture folder is passed as the working folder,
    // so relative names such as "in.wav" resolve there, and library() stands in for the preset
    // library. Both streams are captured in full, which lets tests tell results from diagnostics.
    RunResult run(const std::vector<std::string>& args) const
    {
        juce::StringArray arguments;
        for (const auto& arg : args)
            arguments.add(arg);
        std::ostringstream out, err;
        const int code = runRenderer(arguments, out, err, folder, library());
        return {code, out.str(), err.str()};
    }

    // Every file below the folder with its size and modification time, so nothing can change unseen.
    std::vector<std::string> listing() const
    {
        std::vector<std::string> entries;
        for (const auto& entry :
             juce::RangedDirectoryIterator(folder, true, "*", juce::File::findFilesAndDirectories))
            entries.push_back(entry.getFile().getRelativePathFrom(folder).toStdString() + " " +
                              std::to_string(entry.getFileSize()) + " " +
                              std::to_string(entry.getModificationTime().toMilliseconds()));
        // Directory iteration has no guaranteed order, so two listings are comparable only once
        // sorted.
        std::sort(entries.begin(), entries.end());
        return entries;
    }
};

// Each case is a command line that must fail with a message containing the given text. The folder
// is prepared once and shared by the whole table, which works because no failing run may change
// it.
TEST_F(RenderToolTest, EveryErrorIsOneLineAndWritesNothing)
{
    writeAudio(file("in.wav"), juce::WavAudioFormat(), makeTestSignal(2, 4800, rate), rate);
    writeAudio(file("sc.wav"), juce::WavAudioFormat(), makeTestSignal(2, 4800, rate), rate);
    // 4410 samples at 44100 Hz last 0.1 s, the same as 4800 at 48000 Hz, so this sidechain differs
    // from the input in rate but not in duration.
    writeAudio(file("sc44.wav"), juce::WavAudioFormat(), makeTestSignal(2, 4410, 44100.0), 44100.0);
    writeAudio(file("three.wav"), juce::WavAudioFormat(), makeTestSignal(3, 4800, rate), rate);
    ASSERT_TRUE(file("notaudio.wav").replaceWithText("not a sound"));
    // Well-formed XML with a plausible parameter inside, so that it can be refused only for its
    // root element.
    ASSERT_TRUE(
        file("wrongroot.xml").replaceWithText("<STATE><PARAM id=\"threshold\" value=\"-10\"/></STATE>"));
    ASSERT_TRUE(file("out.wav").replaceWithText("an earlier render that must survive"));
    ASSERT_TRUE(file("sub").createDirectory());
    // The link is the argument: link.wav points at in.wav, so writing to it would overwrite the
    // input.
    ASSERT_TRUE(file("in.wav").createSymbolicLink(file("link.wav"), false));

    struct Case
    {
        std::vector<std::string> args;
        std::string message;
    };
    // Paths are compared by the file they reach, not by spelling: "in.wav", "sub/../in.wav" and
    // "link.wav" are all refused as the input file. A single file name is the output of a demo
    // render, so "torvel-demo-input.wav" collides with the input the demo would write itself. The
    // list of valid identifiers is spelled out in full and must be updated, in order, when a
    // parameter is added or renamed.
    const std::vector<Case> cases{
        {{"missing.wav", "out.wav"}, "the input " + quoted("missing.wav") + " does not exist"},
        {{"notaudio.wav", "out.wav"}, "cannot be read as WAV or AIFF"},
        {{"sub", "out.wav"}, "is a folder, not an audio file"},
        {{"three.wav", "out.wav"}, "has 3 channels; only mono and stereo are supported"},
        {{"in.wav", "out.wav", "--set", "nosuch=1"},
         "unknown parameter \"nosuch\"; valid identifiers: threshold, attack, release, autoGain, detMode, "
         "delta, "
         "depthAmt, stereoLink, msBalance, linkMode, scHpfFreq, scHpfSlope, scLpfFreq, scLpfSlope, "
         "scBellFreq, "
         "scBellGain, scBellQ, extSc, tilt, agSpeedAmt, output, agAnchor, agAttackMs, agReleaseMs, "
         "bandsPerOct, "
         "detDirect, hugThreshold"},
        {{"in.wav", "out.wav", "--set", "threshold=loud"}, "threshold needs a number, not \"loud\""},
        {{"in.wav", "out.wav", "--set", "threshold="}, "threshold needs a number, not \"\""},
        {{"in.wav", "out.wav", "--set", "msBalance=left"},
         "msBalance needs a number, or one of MID, OFF, SIDE"},
        {{"in.wav", "out.wav", "--set", "detMode=Average"},
         "detMode takes one of RMS, Peak, not \"Average\""},
        {{"in.wav", "out.wav", "--set", "scHpfSlope=60 dB/oct"},
         "takes one of 12 dB/oct, 24 dB/oct, 36 dB/oct"},
        {{"in.wav", "out.wav", "--set", "extSc=maybe"}, "extSc takes On or Off (or 1/0, true/false)"},
        {{"in.wav", "out.wav", "--set", "threshold"}, "--set needs ID=TEXT, not \"threshold\""},
        {{"in.wav", "out.wav", "--set"}, "--set needs a value"},
        {{"in.wav", "out.wav", "--sidechain", "sc44.wav"}, "is at 44100 Hz but the input is at 48000 Hz"},
        {{"in.wav", "out.wav", "--sidechain", "three.wav"},
         "the sidechain " + quoted("three.wav") + " has 3 channels"},
        {{"in.wav", "out.wav", "--sidechain", "missing.wav"},
         "the sidechain " + quoted("missing.wav") + " does not exist"},
        {{"in.wav", "in.wav"}, "is the input file"},
        {{"in.wav", "sub/../in.wav"}, "is the input file"},
        {{"in.wav", "link.wav"}, "is the input file"},
        {{"torvel-demo-input.wav"}, "is the input file"},
        {{"in.wav", "sc.wav", "--sidechain", "sc.wav"}, "is the sidechain file"},
        {{"in.wav", "nofolder/out.wav"}, "does not exist"},
        {{"in.wav", "notaudio.wav/out.wav"}, "is a file"},
        {{"in.wav", "sub"}, "is a folder"},
        {{"in.wav", "out.wav", "--preset", "missing.xml"},
         "the preset " + quoted("missing.xml") + " does not exist, and the preset library " +
             quoted("library") + " holds no preset named \"missing.xml\""},
        {{"in.wav", "out.wav", "--preset", "notaudio.wav"}, "is not a PARAMETERS state document"},
        {{"in.wav", "out.wav", "--preset", "wrongroot.xml"}, "is not a PARAMETERS state document"},
        {{"in.wav", "out.wav", "--block", "0"}, "--block needs a whole number of samples from 1 to 65536"},
        {{"in.wav", "out.wav", "--block", "64k"}, "not \"64k\""},
        {{"in.wav", "out.wav", "--frobnicate"}, "unknown option \"--frobnicate\""},
        {{"in.wav", "out.wav", "extra.wav"}, "too many file names"},
    };

    const std::vector<std::string> before = listing();
    // The contents are kept as well, because a listing would not reveal a rewrite that left size
    // and modification time equal.
    const juce::String earlierRender = file("out.wav").loadFileAsString();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(joined(c.args));
        const RunResult result = run(c.args);
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.out, "");
        // rfind() with position 0 can match only at the very start, so this tests for the prefix.
        EXPECT_EQ(result.err.rfind("torvel-render: error: ", 0), 0u) << result.err;
        // One newline in total, together with the check that the last character is a newline,
        // proves the message is a single finished line.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.err.back(), '\n');
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(listing(), before);
        EXPECT_EQ(file("out.wav").loadFileAsString(), earlierRender);
    }
}

// Renders the same audio through the command line and through renderDirectly(). The later cases
// find out.wav left by the one before, so they also cover replacing an existing output.
TEST_F(RenderToolTest, OutputMatchesTheProcessorRunDirectlySampleForSample)
{
    struct Case
    {
        const char* name;
        int channels;
        bool aiff;
        int bits;
        // The same settings twice: here as command-line text, and in `values` as the real units
        // they must turn into. For instance "msBalance=side" pairs with 100, and "output=+6"
        // followed by "output=-12" pairs with -12 alone. The block size is likewise repeated, with
        // 512 expected when --block is absent.
        std::vector<std::string> options;
        int blockSize;
        ParameterValues values;
    };
    const std::vector<Case> cases{
        {"stereo float WAV, default block",
         2,
         false,
         32,
         {"--set", "threshold=-20", "--set", "detMode=Peak", "--set", "output=-3 dB"},
         512,
         {{ParamId::threshold, -20.0f}, {ParamId::detMode, 1.0f}, {ParamId::output, -3.0f}}},
        {"mono 24-bit AIFF, odd block",
         1,
         true,
         24,
         {"--block", "37", "--set", "msBalance=side", "--set", "tilt=1.5", "--set", "depthAmt=150 %"},
         37,
         {{ParamId::msBalance, 100.0f}, {ParamId::tilt, 1.5f}, {ParamId::depthAmt, 150.0f}}},
        {"stereo 16-bit WAV, later setting wins",
         2,
         false,
         16,
         {"--block", "1000", "--set", "output=+6", "--set", "output=-12", "--set", "autoGain=on"},
         1000,
         {{ParamId::output, -12.0f}, {ParamId::autoGain, 1.0f}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const juce::File in = file(c.aiff ? "in.aiff" : "in.wav");
        if (c.aiff)
            writeAudio(in, juce::AiffAudioFormat(), makeTestSignal(c.channels, 24000, rate), rate, c.bits);
        else
            writeAudio(in, juce::WavAudioFormat(), makeTestSignal(c.channels, 24000, rate), rate, c.bits);
        const Audio input = readAudio(in); // the samples as stored, after the file's quantisation

        std::vector<std::string> args{in.getFileName().toStdString(), "out.wav"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult result = run(args);
        ASSERT_EQ(result.code, 0) << result.err;
        EXPECT_EQ(result.err, "") << "no progress bar for half a second of audio, and no warning";
        // 24000 samples at 48000 Hz are the 0.50 s in the summary line.
        EXPECT_NE(result.out.find("Rendered 0.50 s of 48000 Hz " +
                                  std::string(c.channels == 1 ? "mono" : "stereo") + " in blocks of " +
                                  std::to_string(c.blockSize)),
                  std::string::npos)
            << result.out;

        const Audio output = readAudio(file("out.wav"));
        EXPECT_EQ(output.sampleRate, rate);
        // Equality holds only if out.wav keeps full float precision, even for a 16-bit or 24-bit
        // input.
        expectBitIdentical(output.samples, renderDirectly(input.samples, c.blockSize, c.values));
    }
    // A render that goes through a temporary file must have renamed or removed it by the time it
    // returns.
    EXPECT_EQ(file("out.wav").getParentDirectory().getNumberOfChildFiles(juce::File::findFiles, "*_temp*"),
              0);
}

// Uses a mono sidechain that is shorter than the stereo input: 12000 - 7200 = 4800 samples, which
// is the 0.10 s named in the warning.
TEST_F(RenderToolTest, SidechainIsFedPaddedAndOnlyHeardWithExternalSidechainOn)
{
    const juce::AudioBuffer<float> input = makeTestSignal(2, 12000, rate, 1);
    const juce::AudioBuffer<float> shortSidechain = makeTestSignal(1, 7200, rate, 2);
    writeAudio(file("in.wav"), juce::WavAudioFormat(), input, rate);
    writeAudio(file("sc.wav"), juce::WavAudioFormat(), shortSidechain, rate);
    juce::AudioBuffer<float> padded(1, input.getNumSamples());
    // A newly sized AudioBuffer is not zeroed, so the tail behind the copied samples would
    // otherwise hold arbitrary values instead of the silence the tool pads with.
    padded.clear();
    padded.copyFrom(0, 0, shortSidechain, 0, 0, shortSidechain.getNumSamples());

    struct Case
    {
        const char* extSc;
        float value;
        bool warnsNotHeard;
    };
    // Both cases pass the sidechain to the tool and to the reference, so extSc is all that differs
    // between them.
    for (const auto& c : {Case{"on", 1.0f, false}, Case{"off", 0.0f, true}})
    {
        SCOPED_TRACE(c.extSc);
        const RunResult result =
            run({"in.wav", "out.wav", "--sidechain", "sc.wav", "--set", std::string("extSc=") + c.extSc});
        ASSERT_EQ(result.code, 0) << result.err;
        EXPECT_NE(
            result.err.find("torvel-render: warning: the sidechain is 0.10 s shorter than the input; it is "
                            "padded with silence\n"),
            std::string::npos)
            << result.err;
        // Compares two booleans, so the warning must appear when extSc is off and must be absent
        // when it is on.
        EXPECT_EQ(result.err.find("not heard while extSc is off") != std::string::npos, c.warnsNotHeard)
            << result.err;
        expectBitIdentical(readAudio(file("out.wav")).samples,
                           renderDirectly(input, 512, {{ParamId::extSc, c.value}}, &padded));
    }
}

// The preset changes two parameters and the second case overrides just one of them, which shows
// that --set is applied on top of the preset without resetting the rest.
TEST_F(RenderToolTest, PresetIsAppliedAndSetsOverrideIt)
{
    const juce::AudioBuffer<float> input = makeTestSignal(2, 9600, rate);
    writeAudio(file("in.wav"), juce::WavAudioFormat(), input, rate);
    {
        VorlexAudioProcessor source;
        setParameter(source, ParamId::output, -6.0f);
        setParameter(source, ParamId::threshold, -24.0f);
        ASSERT_TRUE(
            file("preset.tvpreset").replaceWithText(source.presetManager().captureState().toXmlString()));
    }

    struct Case
    {
        std::vector<std::string> sets;
        ParameterValues values;
    };
    const std::vector<Case> cases{
        {{}, {{ParamId::output, -6.0f}, {ParamId::threshold, -24.0f}}},
        {{"--set", "output=-12"}, {{ParamId::output, -12.0f}, {ParamId::threshold, -24.0f}}},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> args{"in.wav", "out.wav", "--preset", "preset.tvpreset"};
        args.insert(args.end(), c.sets.begin(), c.sets.end());
        const RunResult result = run(args);
        ASSERT_EQ(result.code, 0) << result.err;
        expectBitIdentical(readAudio(file("out.wav")).samples, renderDirectly(input, 512, c.values));
    }
}

// Every preset stores a different threshold, so the rendered audio reveals which one was loaded.
TEST_F(RenderToolTest, LibraryPresetsAreListedInOrderAndFoundByName)
{
    const juce::AudioBuffer<float> input = makeTestSignal(2, 4800, rate);
    writeAudio(file("in.wav"), juce::WavAudioFormat(), input, rate);
    {
        VorlexAudioProcessor source;
        source.presetManager().setPresetsFolder(library());
        // The first element is written as std::pair because the element type of the list is
        // deduced from it; the bare braces after it could not supply one.
        for (const auto& [name, threshold] : {std::pair{"a", -6.0f}, {"a b", -12.0f}, {"B", -18.0f}})
        {
            setParameter(source, ParamId::threshold, threshold);
            ASSERT_TRUE(source.presetManager().savePreset(name));
        }
    }
    // A file in the working folder wins over the library preset of the same name.
    {
        VorlexAudioProcessor local;
        setParameter(local, ParamId::threshold, -30.0f);
        ASSERT_TRUE(file("B").replaceWithText(local.presetManager().captureState().toXmlString()));
    }

    const RunResult listed = run({"--list-presets"});
    EXPECT_EQ(listed.code, 0);
    // The order fits a comparison of whole file names that ignores case: the space in "a b" sorts
    // before the dot of the extension after "a", and "B" follows both although capitals have lower
    // character codes. Names go to the output stream and the count to the error stream, so the
    // list can be piped on its own.
    EXPECT_EQ(listed.out, "a b\na\nB\n");
    EXPECT_EQ(listed.err, "torvel-render: 3 presets in " + quoted("library") + "\n");

    struct Case
    {
        const char* preset;
        float threshold;
    };
    // " a " must find "a", so surrounding spaces are dropped. "B" expects the -30 dB of the
    // working-folder file, not the -18 dB saved in the library.
    for (const auto& c : {Case{"a b", -12.0f}, Case{" a ", -6.0f}, Case{"B", -30.0f}})
    {
        SCOPED_TRACE(c.preset);
        const RunResult result = run({"in.wav", "out.wav", "--preset", c.preset});
        ASSERT_EQ(result.code, 0) << result.err;
        expectBitIdentical(readAudio(file("out.wav")).samples,
                           renderDirectly(input, 512, {{ParamId::threshold, c.threshold}}));
    }
}

TEST_F(RenderToolTest, APresetNameCannotReachOutsideTheLibrary)
{
    writeAudio(file("in.wav"), juce::WavAudioFormat(), makeTestSignal(2, 4800, rate), rate);
    ASSERT_TRUE(library().createDirectory());
    // Beside the library: "../outside" from inside the library would find it.
    VorlexAudioProcessor source;
    ASSERT_TRUE(
        file("outside.tvpreset").replaceWithText(source.presetManager().captureState().toXmlString()));

    // Covers a plain parent step, one with backslashes, which separate folders on Windows, and one
    // hidden behind a subfolder: from the library, "sub/../../outside" also leads to its parent.
    for (const char* name : {"../outside", "..\\outside", "sub/../../outside"})
    {
        SCOPED_TRACE(name);
        const RunResult result = run({"in.wav", "out.wav", "--preset", name});
        EXPECT_EQ(result.code, 1);
        EXPECT_NE(result.err.find("holds no preset named"), std::string::npos) << result.err;
        // No successful render comes before this in the test, so an existing out.wav could only
        // come from the refused run.
        EXPECT_FALSE(file("out.wav").exists());
    }
}

// With a single file name the tool makes its own input, stores it beside the output and renders it
// with the threshold at -30 dB.
TEST_F(RenderToolTest, DemoWritesItsSignalAndRenderBesideTheOutputAndReportsHonestly)
{
    const RunResult result = run({"demo.wav"});
    ASSERT_EQ(result.code, 0) << result.err;

    const Audio input = readAudio(file(demoInputName));
    const Audio output = readAudio(file("demo.wav"));
    expectBitIdentical(input.samples, DemoSignal::make());
    const juce::AudioBuffer<float> expected =
        renderDirectly(input.samples, 512, {{ParamId::threshold, -30.0f}});
    expectBitIdentical(output.samples, expected);

    // Which report is correct depends on the processor, so it is derived from the reference
    // render: one changed sample is enough to expect the band table instead of the sentence about
    // an identical output.
    bool unchanged = true;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            unchanged = unchanged && expected.getSample(ch, i) == input.samples.getSample(ch, i);
    const std::string report = unchanged
                                   ? "No gain reduction was applied: the output is identical to the input."
                                   : "Gain reduction per 1/3-octave band";
    EXPECT_NE(result.out.find(report), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Settings: threshold -30.0 dB"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("] 100 %\n"), std::string::npos) << "six seconds of audio draw a progress bar";
}

TEST_F(RenderToolTest, DemoWithoutArgumentsGoesToTheWorkingFolder)
{
    const RunResult result = run({});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_TRUE(file(demoInputName).existsAsFile());
    EXPECT_TRUE(file(demoOutputName).existsAsFile());
    // The exact count also rules out stray temporary files and a preset library created as a side
    // effect.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 2);
}

// Help takes precedence over rendering: in.wav does not exist here, yet the run succeeds and
// leaves the folder empty.
TEST_F(RenderToolTest, HelpExplainsTheSidechainNeedsExtSc)
{
    const RunResult result = run({"in.wav", "--help"});
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.out.rfind("Usage: torvel-render", 0), 0u);
    EXPECT_NE(result.out.find("only listens to it when extSc is on"), std::string::npos);
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

// Accepted cases start from a value other than the expected one, so an assignment that did nothing
// would be caught. Rejected cases expect the start value back, since a refused text must leave the
// parameter alone.
TEST(RenderToolParameters, TextReachesTheParametersThroughTheirOwnConversions)
{
    struct Case
    {
        const char* assignment;
        const char* id;
        float start;
        float expected;
        bool accepted;
    };
    // Numbers follow the parameter's own range and step: -12.34 dB becomes -12.3 and -100 stops at
    // -48. Choices match by name in any case and store an index, so "24 DB/OCT" gives 1, while a
    // bare index such as "detMode=1" is refused. Switches take on/off, true/false and 1/0, but not
    // "yes". A percentage can stand for another unit: 35 % of bandsPerOct is stored as 5.5.
    const Case cases[] = {
        {"msBalance=side", ParamId::msBalance, 50.0f, 100.0f, true},
        {"msBalance=MID", ParamId::msBalance, 50.0f, 0.0f, true},
        {"msBalance= off ", ParamId::msBalance, 10.0f, 50.0f, true},
        {"msBalance=25 %", ParamId::msBalance, 50.0f, 25.0f, true},
        {"msBalance=left", ParamId::msBalance, 30.0f, 30.0f, false},
        {"threshold=-20", ParamId::threshold, 0.0f, -20.0f, true},
        {"threshold=-12.34 dB", ParamId::threshold, 0.0f, -12.3f, true},
        {"threshold=-100", ParamId::threshold, 0.0f, -48.0f, true},
        {"threshold=dB", ParamId::threshold, -5.0f, -5.0f, false},
        {" output =.5", ParamId::output, 0.0f, 0.5f, true},
        {"output=  -6 dB", ParamId::output, 0.0f, -6.0f, true},
        {"detMode=Peak", ParamId::detMode, 0.0f, 1.0f, true},
        {"detMode=rms", ParamId::detMode, 1.0f, 0.0f, true},
        {"detMode=1", ParamId::detMode, 0.0f, 0.0f, false},
        {"scLpfSlope=24 DB/OCT", ParamId::scLpfSlope, 3.0f, 1.0f, true},
        {"extSc=On", ParamId::extSc, 0.0f, 1.0f, true},
        {"extSc=TRUE", ParamId::extSc, 0.0f, 1.0f, true},
        {"extSc=1", ParamId::extSc, 0.0f, 1.0f, true},
        {"delta=off", ParamId::delta, 1.0f, 0.0f, true},
        {"delta=false", ParamId::delta, 1.0f, 0.0f, true},
        {"delta=0", ParamId::delta, 1.0f, 0.0f, true},
        {"delta=yes", ParamId::delta, 1.0f, 1.0f, false},
        {"attack=0.5 ms", ParamId::attack, 10.0f, 0.5f, true},
        {"release=1500", ParamId::release, 100.0f, 1500.0f, true},
        {"scHpfFreq=120", ParamId::scHpfFreq, 20.0f, 120.0f, true},
        {"bandsPerOct=35 %", ParamId::bandsPerOct, 3.0f, 5.5f, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.assignment);
        // A new processor per case keeps one assignment from influencing the next.
        VorlexAudioProcessor processor;
        setParameter(processor, c.id, c.start);
        const juce::Result result = ParameterAssignment::apply(processor, c.assignment);
        EXPECT_EQ(result.wasOk(), c.accepted) << result.getErrorMessage();
        // The tolerance absorbs float rounding in the value conversion, yet is far below the 0.04
        // dB between -12.34 and -12.3.
        EXPECT_NEAR(parameterValue(processor, c.id), c.expected, 1.0e-4f);
    }
}

// Threshold and detMode are set here; the other three strings describe the defaults, so changing
// the default of scBellFreq, agAttackMs or msBalance changes this test too.
TEST(RenderToolParameters, DescribesValuesWithTheirUnits)
{
    VorlexAudioProcessor processor;
    setParameter(processor, ParamId::threshold, -20.0f);
    setParameter(processor, ParamId::detMode, 1.0f);
    const auto describe = [&](const char* id)
    { return ParameterAssignment::describe(*ParameterAssignment::find(processor, id)); };
    EXPECT_EQ(describe(ParamId::threshold), "-20.0 dB");
    EXPECT_EQ(describe(ParamId::scBellFreq), "632 Hz");
    EXPECT_EQ(describe(ParamId::agAttackMs), "350 ms");
    EXPECT_EQ(describe(ParamId::detMode), "Peak");
    EXPECT_EQ(describe(ParamId::msBalance), "OFF");
}

TEST(RenderToolBandAnalysis, MeasuresAFlatGainInEveryBandAndACutInItsOwnBand)
{
    juce::AudioBuffer<float> noise(1, 96000);
    // A fixed seed makes the noise, and therefore the measured band levels, the same on every run.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> white(-0.5f, 0.5f);
    for (int i = 0; i < noise.getNumSamples(); ++i)
        noise.setSample(0, i, white(random));
    juce::AudioBuffer<float> halved(noise);
    halved.applyGain(0.5f);
    const auto flat = BandAnalysis::bandReductions(noise, halved, rate, 0);
    ASSERT_EQ(flat.size(), 30u);
    EXPECT_NEAR(flat.front().centreHz, 20.0, 1.0e-9);
    // The centres lie a third of an octave apart, 20 * 2^(k/3) Hz for k = 0 to 29, so the last of
    // the 30 is about 16255 Hz.
    EXPECT_NEAR(flat.back().centreHz, 20.0 * std::exp2(29.0 / 3.0), 1.0e-6);
    // Halving the amplitude is 20 * log10(2) = 6.0206 dB, and a flat gain must show that same
    // figure in each band.
    for (const auto& band : flat)
        EXPECT_NEAR(band.reductionDb, 6.0206, 1.0e-3) << band.centreHz;

    // Band 17 of the same series, about 1016 Hz, so the cut sits exactly on a band centre.
    const double cutHz = 20.0 * std::exp2(17.0 / 3.0);
    const BiquadCoefficients cut = peakingDesign(rate, cutHz, 4.0, -12.0);
    juce::AudioBuffer<float> filtered(noise);
    // The state carries the filter's memory from one sample to the next, so it lives outside the
    // loop and the samples must be processed in order.
    BiquadState state;
    for (int i = 0; i < filtered.getNumSamples(); ++i)
        filtered.setSample(0, i, static_cast<float>(processBiquad(cut, state, filtered.getSample(0, i))));
    const auto bands = BandAnalysis::bandReductions(noise, filtered, rate, 4800);
    const auto deepest =
        std::max_element(bands.begin(), bands.end(),
                         [](const auto& a, const auto& b) { return a.reductionDb < b.reductionDb; });
    EXPECT_NEAR(deepest->centreHz, cutHz, 1.0e-6);
    // The bell reaches its full 12 dB only at its centre, so the band as a whole shows less; 6 dB
    // leaves room for that.
    EXPECT_GT(deepest->reductionDb, 6.0);
    for (const auto& band : bands)
        if (std::abs(std::log2(band.centreHz / cutHz)) > 1.4)
            EXPECT_NEAR(band.reductionDb, 0.0, 0.3) << band.centreHz;
}

TEST(RenderToolDemoSignal, IsLoudAtItsFeatureBandsAndPeaksAtMinusOneDbfs)
{
    const juce::AudioBuffer<float> demo = DemoSignal::make();
    EXPECT_EQ(demo.getNumChannels(), 2);
    EXPECT_EQ(demo.getNumSamples(), 288000);
    EXPECT_NEAR(demo.getMagnitude(0, demo.getNumSamples()), 0.89f, 1.0e-6f);

    const std::vector<double> centres = BandAnalysis::bandCentres(rate);
    const std::vector<double> energy = BandAnalysis::bandEnergies(demo, rate, centres, 0);
    std::vector<double> sorted = energy;
    std::sort(sorted.begin(), sorted.end());
    // The median represents a typical band because a few loud feature bands barely move it,
    // whereas they would pull a mean upwards.
    const double median = sorted[sorted.size() / 2];
    for (double feature : DemoSignal::featureFrequencies())
    {
        // Inverts the centre formula 20 * 2^(k/3) to get the band index: about 1016 Hz gives 17.
        // Rounding removes the small floating-point error that truncation could turn into the band
        // below.
        const auto band = static_cast<size_t>(std::lround(3.0 * std::log2(feature / 20.0)));
        // Confirms that the feature lies on a band centre before its energy is judged, so a
        // shifted band grid fails here and not as a puzzling level.
        ASSERT_NEAR(centres[band], feature, 1.0e-6);
        // Band energies are power-like, so a factor of 10 is 10 dB.
        EXPECT_GT(energy[band], 10.0 * median)
            << feature << " Hz stands at least 10 dB above the typical band";
    }
}
} // namespace
