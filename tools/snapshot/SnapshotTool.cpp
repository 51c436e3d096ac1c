/*
 * Turns a list of command-line arguments into one PNG of the plug-in's editor, or of its detector
 * graph alone, as it looks after audio has been passed to the capture. Parsed options go to a
 * session object whose steps run in a fixed order and share its members: the loaded inputs, then
 * the processor, then the view, then the picture. Each step relies on what earlier ones left
 * behind. A failed step ends the run, and its message is printed once, at the end, with exit code
 * 1.
 */
#include "tools/snapshot/SnapshotTool.h"

#include "display/DetectorEqDisplay.h"
#include "plugin/PluginProcessor.h"
#include "tools/render/AudioFiles.h"
#include "tools/render/RenderInputs.h"
#include "tools/snapshot/EditorSnapshot.h"
#include "tools/snapshot/SnapshotCommandLine.h"

#include <memory>

namespace
{
constexpr const char* toolName = "torvel-snapshot";

// Gives 1440 and 810 as "1440x810".
juce::String sizeText(int width, int height)
{
    return juce::String(width) + "x" + juce::String(height);
}

// One picture from options to written file, each step failing with a one-line reason.
class SnapshotSession
{
public:
    SnapshotSession(const SnapshotOptions& snapshotOptions, const juce::File& presetsFolderToUse,
                    std::ostream& outStream, std::ostream& errStream)
        : options(snapshotOptions)
        , presetsFolder(presetsFolderToUse)
        , out(outStream)
        , err(errStream)
    {
    }

    juce::Result run()
    {
        // The order matters: the output path is checked before a processor is built, the view
        // needs the configured processor, and writing comes last, so an earlier failure never
        // reaches writePng.
        for (auto step :
             {&SnapshotSession::loadInputs, &SnapshotSession::checkOutput, &SnapshotSession::setUpProcessor,
              &SnapshotSession::openEditor, &SnapshotSession::takePicture, &SnapshotSession::writePicture})
            if (auto result = (this->*step)(); result.failed())
                return result;
        printSummary();
        return juce::Result::ok();
    }

private:
    juce::Result loadInputs() { return inputs.load(options.render, presetsFolder, warn); }

    juce::Result checkOutput()
    {
        if (auto result = inputs.checkNotRead(options.render.output, options.render.input); result.failed())
            return result;
        return AudioFiles::checkWritable(options.render.output);
    }

    juce::Result setUpProcessor()
    {
        processor = std::make_unique<VorlexAudioProcessor>();
        return inputs.configure(*processor, warn);
    }

    // Opened the way a host opens the window, after the settings are in place.
    juce::Result openEditor()
    {
        if (options.graphOnly)
        {
            // The graph is sized directly, so this branch has no size to compare and no warning to
            // give.
            view = std::make_unique<DetectorEqDisplay>(*processor);
            view->setSize(options.width, options.height);
            return juce::Result::ok();
        }
        auto* editor = processor->createEditorIfNeeded();
        // The caller owns the editor JUCE returns, so it goes into `view` before anything can
        // return early. Resetting to null is harmless.
        view.reset(editor);
        if (editor == nullptr)
            return juce::Result::fail("the plug-in has no editor");
        // The editor may settle on another size than the one asked for. That only warns, and the
        // picture is still taken.
        const auto size = EditorSnapshot::resize(*editor, options.width, options.height);
        if (size.getWidth() != options.width || size.getHeight() != options.height)
            warn("the editor took " + sizeText(size.getWidth(), size.getHeight()) + " instead of " +
                 sizeText(options.width, options.height));
        return juce::Result::ok();
    }

    juce::Result takePicture()
    {
        picture = EditorSnapshot::capture(*processor, *view, inputs.input.samples, inputs.sidechainSamples(),
                                          inputs.input.sampleRate, options.render.blockSize);
        // The view is no longer needed once the image is held, whether or not the image is valid.
        view.reset();
        return picture.isValid() ? juce::Result::ok()
                                 : juce::Result::fail(options.graphOnly ? "the graph painted nothing"
                                                                        : "the editor painted nothing");
    }

    juce::Result writePicture() { return EditorSnapshot::writePng(picture, options.render.output); }

    void printSummary()
    {
        const auto& input = inputs.input;
        // Length is samples over rate: 96000 samples at 48000 Hz print as 2.00 s.
        out << "Snapshot of " << sizeText(picture.getWidth(), picture.getHeight()) << " after "
            << juce::String(input.samples.getNumSamples() / input.sampleRate, 2) << " s of "
            << juce::String(input.sampleRate, 0) << " Hz "
            << (input.samples.getNumChannels() == 1 ? "mono" : "stereo") << " in blocks of "
            << options.render.blockSize << " -> " << options.render.output.getFullPathName() << "\n";
    }

    // Held by reference, so the caller's options must outlive the session.
    const SnapshotOptions& options;
    const juce::File presetsFolder;
    std::ostream& out;
    std::ostream& err;
    // Built from `err`, so it must stay declared after it.
    const RenderInputs::Warning warn{RenderInputs::warningsTo(err, toolName)};
    RenderInputs inputs;
    // Must stay declared before `view`: members are destroyed in reverse order, which keeps the
    // processor alive for the view even when a step fails early.
    std::unique_ptr<VorlexAudioProcessor> processor;
    std::unique_ptr<juce::Component> view; // the editor or the graph; destroyed before the processor
    juce::Image picture;
};
} // namespace

int runSnapshot(const juce::StringArray& args, std::ostream& out, std::ostream& err,
                const juce::File& workingDirectory, const juce::File& presetsFolder)
{
    SnapshotOptions options;
    juce::Result result = parseSnapshotOptions(args, workingDirectory, options);
    // Help counts only if parsing succeeded; otherwise the parse error is reported.
    if (result.wasOk() && options.showHelp)
    {
        out << snapshotUsage();
        return 0;
    }
    if (result.wasOk())
        result = SnapshotSession(options, presetsFolder, out, err).run();
    if (result.wasOk())
        return 0;
    err << toolName << ": error: " << result.getErrorMessage() << "\n";
    return 1;
}
