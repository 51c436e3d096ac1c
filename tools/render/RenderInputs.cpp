/*
 * Gathers the audio, sidechain and preset location for a run, then sets a processor up from them.
 * load() has to succeed first: it fills the members that configure(), checkNotRead() and
 * sidechainSamples() go by. The sidechain is fitted to the input while loading, whereas the preset
 * is only located then and is read when it is applied. A failure comes back as a juce::Result and
 * ends the remaining steps, while a problem the run can live with goes to the warn callback.
 */
#include "tools/render/RenderInputs.h"

#include "plugin/PluginProcessor.h"
#include "state/ParameterIds.h"
#include "state/PresetLibrary.h"
#include "state/StateDocumentReader.h"
#include "tools/render/DemoSignal.h"
#include "tools/render/OfflineRender.h"
#include "tools/render/ParameterAssignment.h"

#include <memory>

namespace
{
// The demo's threshold is low enough that its loud tones are pulled down.
const juce::StringArray demoSettings{"threshold=-30"};

juce::String quotedPath(const juce::File& file)
{
    return "\"" + file.getFullPathName() + "\"";
}
} // namespace

// The returned function keeps a reference to the stream and the bare name pointer, so both must
// outlive it.
RenderInputs::Warning RenderInputs::warningsTo(std::ostream& stream, const char* toolName)
{
    return [&stream, toolName](const juce::String& message)
    { stream << toolName << ": warning: " << message << "\n"; };
}

juce::Result RenderInputs::load(const RenderOptions& renderOptions, const juce::File& presetsFolder,
                                const Warning& warn)
{
    options = renderOptions;
    if (auto result = loadInput(); result.failed())
        return result;
    // The input has to be loaded by now, since the sidechain is checked and resized against its
    // rate and length.
    if (auto result = loadSidechain(warn); result.failed())
        return result;
    return findPreset(presetsFolder);
}

juce::Result RenderInputs::configure(VorlexAudioProcessor& processor, const Warning& warn)
{
    const int sidechainChannels = hasSidechain ? sidechain.samples.getNumChannels() : 0;
    if (auto result =
            OfflineRender::configureBuses(processor, input.samples.getNumChannels(), sidechainChannels);
        result.failed())
        return result;
    if (options.renderDemo)
        if (auto result = applyAssignments(processor, demoSettings); result.failed())
            return result;
    if (auto result = applyPreset(processor); result.failed())
        return result;
    // Applied last so that --set wins: in the demo, --set threshold=-20 replaces the -30 set
    // above.
    if (auto result = applyAssignments(processor, options.assignments); result.failed())
        return result;
    // Checked only once all settings are in, because any of them may switch extSc. The raw value
    // is a float, so 0.5 separates off from on.
    if (hasSidechain && processor.parameters().getRawParameterValue(ParamId::extSc)->load() <= 0.5f)
        warn("the sidechain is not heard while extSc is off; add --set extSc=on to use it");
    return juce::Result::ok();
}

juce::Result RenderInputs::checkNotRead(const juce::File& output, const juce::File& inputFile) const
{
    // An empty File stands for a file that is not in use, such as no sidechain or no preset, and
    // is skipped.
    for (const auto& [file, role] : {std::pair{inputFile, "input"}, std::pair{options.sidechain, "sidechain"},
                                     std::pair{presetFile, "preset"}})
        if (file != juce::File() && AudioFiles::isSameFile(output, file))
            return juce::Result::fail("the output " + quotedPath(output) + " is the " + role +
                                      " file; choose another output name");
    return juce::Result::ok();
}

juce::Result RenderInputs::loadInput()
{
    if (!options.renderDemo)
        return AudioFiles::read(options.input, "input", input);
    input.samples = DemoSignal::make();
    input.sampleRate = DemoSignal::sampleRate;
    return juce::Result::ok();
}

juce::Result RenderInputs::loadSidechain(const Warning& warn)
{
    if (options.sidechain == juce::File())
        return juce::Result::ok();
    if (auto result = AudioFiles::read(options.sidechain, "sidechain", sidechain); result.failed())
        return result;
    if (sidechain.sampleRate != input.sampleRate)
        return juce::Result::fail("the sidechain " + quotedPath(options.sidechain) + " is at " +
                                  juce::String(sidechain.sampleRate) + " Hz but the input is at " +
                                  juce::String(input.sampleRate) + " Hz");
    // With 96000 input samples at 48000 Hz and 72000 in the sidechain, 24000 are missing and the
    // warning says 0.50 s. A longer sidechain gives a negative count and is cut below without a
    // warning.
    const int missing = input.samples.getNumSamples() - sidechain.samples.getNumSamples();
    if (missing > 0)
        warn("the sidechain is " + juce::String(missing / input.sampleRate, 2) +
             " s shorter than the input; it is padded with silence");
    // Keeps the samples already read and zeroes the added tail, so both buffers end up equally
    // long.
    sidechain.samples.setSize(sidechain.samples.getNumChannels(), input.samples.getNumSamples(), true, true);
    hasSidechain = true;
    return juce::Result::ok();
}

// A --preset that names no file is the name of a library preset, checked as the plug-in checks the
// names it saves under, so it cannot lead out of the library's folder.
juce::Result RenderInputs::findPreset(const juce::File& presetsFolder)
{
    // An existing file wins over a library preset of the same name. Without --preset the empty
    // File is kept, which applyPreset() takes as nothing to do.
    if (options.preset == juce::File() || options.preset.existsAsFile())
    {
        presetFile = options.preset;
        return juce::Result::ok();
    }
    // Saved names never start or end in a blank, so those typed around a name are dropped.
    presetFile = PresetLibrary(presetsFolder).fileFor(options.presetName.trim());
    if (presetFile.existsAsFile())
        return juce::Result::ok();
    return juce::Result::fail("the preset " + quotedPath(options.preset) +
                              " does not exist, and the preset library " + quotedPath(presetsFolder) +
                              " holds no preset named \"" + options.presetName + "\"");
}

// Read the way the plug-in reads preset files: bounded, and screened before parsing.
juce::Result RenderInputs::applyPreset(VorlexAudioProcessor& processor) const
{
    if (presetFile == juce::File())
        return juce::Result::ok();
    juce::MemoryBlock content;
    const std::unique_ptr<juce::XmlElement> xml =
        PresetLibrary::readFile(presetFile, content)
            ? StateDocumentReader::parseText(content.getData(), content.getSize())
            : nullptr;
    // An unreadable file, text that does not parse and XML of another kind all end in this one
    // message, before applyState() is reached.
    if (xml == nullptr || !processor.presetManager().isStateDocument(*xml))
        return juce::Result::fail("the preset " + quotedPath(presetFile) +
                                  " is not a PARAMETERS state document");
    processor.presetManager().applyState(juce::ValueTree::fromXml(*xml), true);
    return juce::Result::ok();
}

juce::Result RenderInputs::applyAssignments(VorlexAudioProcessor& processor,
                                            const juce::StringArray& assignments)
{
    for (const auto& assignment : assignments)
    {
        if (auto result = ParameterAssignment::apply(processor, assignment); result.failed())
            return result;
        // Recorded only after the assignment succeeded, which printSettings() in the renderer
        // relies on. Blanks around the identifier are dropped, and a repeated one keeps its first
        // place in the list.
        assignedIds.addIfNotAlreadyThere(assignment.upToFirstOccurrenceOf("=", false, false).trim());
    }
    return juce::Result::ok();
}
