/*
 * Turns a command line into a rendered WAV file and a short text report. runRenderer() parses the
 * arguments, answers the help and preset list requests itself, and leaves everything else to a
 * RenderSession. The session runs its steps in a fixed order, each relying on members that earlier
 * ones filled: the inputs, the path of the input file, the processor, then the output buffer. The
 * first failing step ends the run, and its reason becomes the single error line and exit code 1.
 */
#include "tools/render/Renderer.h"

#include "plugin/PluginProcessor.h"
#include "tools/render/AudioFiles.h"
#include "tools/render/BandAnalysis.h"
#include "tools/render/DemoSignal.h"
#include "tools/render/OfflineRender.h"
#include "tools/render/ParameterAssignment.h"
#include "tools/render/ProgressBar.h"
#include "tools/render/RenderCommandLine.h"
#include "tools/render/RenderInputs.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
constexpr const char* toolName = "torvel-render";
// Seconds of audio in the input, not of time spent rendering.
constexpr double progressBarMinimumSeconds = 1.0;
constexpr double demoSettleSeconds = 1.0;      // the band report ignores the attack of the envelopes
constexpr double measurableReductionDb = 0.05; // below this the report says nothing was reduced

juce::String quotedPath(const juce::File& file)
{
    return "\"" + file.getFullPathName() + "\"";
}

juce::String channelName(int channels)
{
    return channels == 1 ? "mono" : "stereo";
}

// Takes the loudest sample of all channels, so 0.5 reads as -6.0 dBFS. Silence is handled apart
// because gainToDecibels() would turn it into its floor of -100 dB.
juce::String peakDbfs(const juce::AudioBuffer<float>& audio)
{
    const float peak = audio.getMagnitude(0, audio.getNumSamples());
    return peak > 0.0f ? juce::String(juce::Decibels::gainToDecibels(peak), 1) + " dBFS" : "-inf dBFS";
}

// Compares bits, not values, so even 0.0 against -0.0 counts as a difference. The sizes come from
// the first buffer alone: the second must have at least as many channels and samples.
bool identical(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp(a.getReadPointer(ch), b.getReadPointer(ch),
                        sizeof(float) * static_cast<size_t>(a.getNumSamples())) != 0)
            return false;
    return true;
}

// The 1 % tolerance lets a tone match a band centre that is rounded differently: 1000 Hz against
// 1005 Hz is off by about 0.5 %. Neighbouring 1/3-octave centres lie about 26 % apart, so a tone
// cannot mark two of them.
bool isFeatureBand(double centreHz)
{
    for (double frequency : DemoSignal::featureFrequencies())
        if (std::abs(frequency / centreHz - 1.0) < 0.01)
            return true;
    return false;
}

// Only the names go to the output stream, one per line, so they can be piped; the count goes to
// the error stream.
void listPresets(const juce::File& presetsFolder, std::ostream& out, std::ostream& err)
{
    const auto files = PresetLibrary(presetsFolder).listFiles();
    for (const auto& file : files)
        out << PresetLibrary::presetNameOf(file) << "\n";
    err << toolName << ": " << files.size() << (files.size() == 1 ? " preset in " : " presets in ")
        << quotedPath(presetsFolder) << "\n";
}

// One render from options to written file, each step failing with a one-line reason.
class RenderSession
{
public:
    // The options and both streams are held by reference and must outlive the session; the folder
    // is copied.
    RenderSession(const RenderOptions& renderOptions, const juce::File& presetsFolderToUse,
                  std::ostream& outStream, std::ostream& errStream)
        : options(renderOptions)
        , presetsFolder(presetsFolderToUse)
        , out(outStream)
        , err(errStream)
    {
    }

    juce::Result run()
    {
        // The output paths are checked before the processor is built, so a bad name is reported
        // without waiting for a render. That check needs inputFile, which loadInputs() sets.
        for (auto step : {&RenderSession::loadInputs, &RenderSession::checkOutputs,
                          &RenderSession::setUpProcessor, &RenderSession::render, &RenderSession::writeFiles})
            if (auto result = (this->*step)(); result.failed())
                return result;
        if (options.renderDemo)
            printBandReport();
        printSummary();
        return juce::Result::ok();
    }

private:
    juce::Result loadInputs()
    {
        if (auto result = inputs.load(options, presetsFolder, warn); result.failed())
            return result;
        // The demo has no file to read, so this is where its generated input will be written, in
        // the same folder as the output.
        inputFile = options.renderDemo ? options.output.getSiblingFile(demoInputName) : options.input;
        return juce::Result::ok();
    }

    juce::Result checkOutputs()
    {
        // In the demo this also catches an output given the demo input's own name, where the
        // second write would replace the first.
        if (auto result = inputs.checkNotRead(options.output, inputFile); result.failed())
            return result;
        if (auto result = AudioFiles::checkWritable(options.output); result.failed())
            return result;
        return options.renderDemo ? AudioFiles::checkWritable(inputFile) : juce::Result::ok();
    }

    juce::Result setUpProcessor()
    {
        processor = std::make_unique<VorlexAudioProcessor>();
        if (auto result = inputs.configure(*processor, warn); result.failed())
            return result;
        printSettings();
        return juce::Result::ok();
    }

    juce::Result render()
    {
        ProgressBar bar(err);
        // Strictly longer: at 48000 Hz, 48000 samples show no bar and 48001 do.
        const bool showProgress =
            input.samples.getNumSamples() > progressBarMinimumSeconds * input.sampleRate;
        const double startMs = juce::Time::getMillisecondCounterHiRes();
        // The sidechain pointer is null when none was given. The clock is read right before and
        // after this call, so loading and writing do not count towards the reported speed.
        output = OfflineRender::render(*processor, input.samples, inputs.sidechainSamples(), input.sampleRate,
                                       options.blockSize,
                                       [&](int done, int total)
                                       {
                                           if (showProgress)
                                               bar.update(done, total);
                                       });
        renderSeconds = (juce::Time::getMillisecondCounterHiRes() - startMs) * 0.001;
        bar.finish();
        return juce::Result::ok();
    }

    juce::Result writeFiles()
    {
        if (auto result = AudioFiles::writeFloatWav(options.output, output, input.sampleRate);
            result.failed())
            return result;
        if (!options.renderDemo)
            return juce::Result::ok();
        if (auto result = AudioFiles::writeFloatWav(inputFile, input.samples, input.sampleRate);
            result.failed())
            return result;
        out << "Demo input written to " << inputFile.getFullPathName() << "\n";
        return juce::Result::ok();
    }

    void printSettings()
    {
        juce::StringArray settings;
        // Values are read back from the processor, so an identifier set twice shows its final
        // value once. Dereferencing find() relies on assignedIds holding only identifiers that
        // were applied successfully.
        for (const auto& id : inputs.assignedIds)
            settings.add(id + " " +
                         ParameterAssignment::describe(*ParameterAssignment::find(*processor, id)));
        if (!settings.isEmpty())
            out << "Settings: " << settings.joinIntoString(", ") << "\n";
    }

    void printBandReport()
    {
        // An exact match is reported first, as a stronger statement than the one below, which only
        // says that no band changed measurably.
        if (identical(input.samples, output))
        {
            out << "No gain reduction was applied: the output is identical to the input.\n";
            return;
        }
        // The settling time is passed as a sample count: 1 s at 48000 Hz is 48000 samples.
        const auto bands = BandAnalysis::bandReductions(
            input.samples, output, input.sampleRate, juce::roundToInt(demoSettleSeconds * input.sampleRate));
        // The magnitude is used so that a band that got louder counts as a change too. With a
        // largest change of 0.04 dB the table is left out.
        double largest = 0.0;
        for (const auto& band : bands)
            largest = std::max(largest, std::abs(band.reductionDb));
        if (largest < measurableReductionDb)
        {
            out << "No measurable gain reduction: every 1/3-octave band is within "
                << juce::String(measurableReductionDb, 2) << " dB of the input.\n";
            return;
        }
        out << "Gain reduction per 1/3-octave band, input level minus output level after the first "
            << juce::String(demoSettleSeconds, 1) << " s (* marks the demo's tones and resonance):\n";
        for (const auto& band : bands)
            out << juce::String(juce::roundToInt(band.centreHz)).paddedLeft(' ', 6) << " Hz "
                << juce::String(band.reductionDb, 1).paddedLeft(' ', 6) << " dB"
                << (isFeatureBand(band.centreHz) ? " *" : "") << "\n";
    }

    void printSummary()
    {
        const double audioSeconds = input.samples.getNumSamples() / input.sampleRate;
        // The lower bound keeps a render too quick for the clock from dividing by zero. Six
        // seconds of audio rendered in 0.5 s give 12.0x.
        const double speed = audioSeconds / std::max(renderSeconds, 1.0e-6);
        out << "Rendered " << juce::String(audioSeconds, 2) << " s of " << juce::String(input.sampleRate, 0)
            << " Hz " << channelName(input.samples.getNumChannels()) << " in blocks of " << options.blockSize
            << ": peak in " << peakDbfs(input.samples) << ", out " << peakDbfs(output) << ", "
            << juce::String(speed, 1) << "x real time -> " << options.output.getFullPathName() << "\n";
    }

    const RenderOptions& options;
    const juce::File presetsFolder;
    std::ostream& out;
    std::ostream& err;
    // Members are initialised in the order they are declared: warn uses err and input refers into
    // inputs, so each must stay below the one it needs.
    const RenderInputs::Warning warn{RenderInputs::warningsTo(err, toolName)};
    RenderInputs inputs;
    const AudioClip& input{inputs.input};
    juce::File inputFile;
    std::unique_ptr<VorlexAudioProcessor> processor;
    juce::AudioBuffer<float> output;
    double renderSeconds = 0.0;
};
} // namespace

int runRenderer(const juce::StringArray& args, std::ostream& out, std::ostream& err,
                const juce::File& workingDirectory, const juce::File& presetsFolder)
{
    RenderOptions options;
    juce::Result result = parseRenderOptions(args, workingDirectory, options);
    // Help comes before the preset list when both are asked for, and either one returns before any
    // audio is loaded.
    if (result.wasOk() && options.showHelp)
    {
        out << renderUsage();
        return 0;
    }
    if (result.wasOk() && options.listPresets)
    {
        listPresets(presetsFolder, out, err);
        return 0;
    }
    if (result.wasOk())
        result = RenderSession(options, presetsFolder, out, err).run();
    if (result.wasOk())
        return 0;
    err << toolName << ": error: " << result.getErrorMessage() << "\n";
    return 1;
}
