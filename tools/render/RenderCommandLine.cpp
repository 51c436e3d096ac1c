/*
 * Parses the render tool's arguments into RenderOptions and builds its help text.
 * parseRenderOptions walks the arguments once, storing option values as it meets them and
 * collecting the rest as file names; placeFiles then decides by their count whether the demo or an
 * input file is rendered. Nothing here checks that a file exists, which is left to the caller.
 * After a failure the options may hold values from earlier arguments, so they should be used only
 * on success.
 */
#include "tools/render/RenderCommandLine.h"

namespace
{
juce::Result readBlockSize(const juce::String& text, int& blockSize)
{
    const int value = text.getIntValue();
    // getIntValue reports no errors and would read "512x" as 512, so the text itself is checked.
    // Digits only rules out signs and spaces, and at most six of them cannot overflow an int.
    // Empty text needs its own test because containsOnly accepts it.
    if (text.isEmpty() || !text.containsOnly("0123456789") || text.length() > 6 || value < 1 ||
        value > RenderOptions::maximumBlockSize)
        return juce::Result::fail("--block needs a whole number of samples from 1 to " +
                                  juce::String(RenderOptions::maximumBlockSize) + ", not \"" + text + "\"");
    blockSize = value;
    return juce::Result::ok();
}

juce::Result resolvePath(const juce::String& text, const juce::File& workingDirectory, juce::File& file)
{
    // Blank text is refused because getChildFile would turn an empty name into the working
    // directory itself. An absolute path is taken as it stands, without the working directory.
    if (text.trim().isEmpty())
        return juce::Result::fail("an empty file name was given");
    file = workingDirectory.getChildFile(text);
    return juce::Result::ok();
}

juce::Result placeFiles(const juce::StringArray& positional, const juce::File& workingDirectory,
                        RenderOptions& options)
{
    switch (positional.size())
    {
        case 0:
            options.renderDemo = true;
            options.output = workingDirectory.getChildFile(demoOutputName);
            break;
        // A single name is the output, not the input: the demo supplies the audio.
        case 1:
            options.renderDemo = true;
            return resolvePath(positional[0], workingDirectory, options.output);
        case 2:
            if (auto result = resolvePath(positional[0], workingDirectory, options.input); result.failed())
                return result;
            return resolvePath(positional[1], workingDirectory, options.output);
        default:
            return juce::Result::fail(
                "too many file names: give IN.wav OUT.wav, or OUT.wav alone for the demo");
    }
    return juce::Result::ok();
}
} // namespace

// parseRenderOptions treats an option outside this list as unknown and lets one inside it consume
// the next argument. A new option with a value needs an entry here and its own branch there, since
// the last branch takes whatever remains as --block.
bool takesRenderValue(const juce::String& option)
{
    return option == "--set" || option == "--preset" || option == "--sidechain" || option == "--block";
}

juce::Result parseRenderOptions(const juce::StringArray& args, const juce::File& workingDirectory,
                                RenderOptions& options)
{
    juce::StringArray positional;
    for (int i = 0; i < args.size(); ++i)
    {
        const juce::String& arg = args[i];
        // Help and the preset list end parsing at once: later arguments are not looked at, even
        // wrong ones, and no files are placed. An error in an earlier argument still comes first.
        if (arg == "--help" || arg == "-h")
        {
            options.showHelp = true;
            return juce::Result::ok();
        }
        if (arg == "--list-presets")
        {
            options.listPresets = true;
            return juce::Result::ok();
        }
        // Only a leading dash marks an option, so a file whose name begins with one needs a path
        // in front, such as "./-a.wav".
        if (!arg.startsWith("-"))
        {
            positional.add(arg);
            continue;
        }
        if (!takesRenderValue(arg))
            return juce::Result::fail("unknown option \"" + arg + "\"");
        if (i + 1 >= args.size())
            return juce::Result::fail(arg + " needs a value");

        // Stepping `i` keeps the loop from taking the value for a file name. The value may start
        // with a dash itself: in "--set --help" the second word is the text to set, not a request
        // for help.
        const juce::String& value = args[++i];
        juce::Result result = juce::Result::ok();
        // Repeated --set options add up in order, while a repeated --preset, --sidechain or
        // --block replaces the earlier value.
        if (arg == "--set")
            options.assignments.add(value);
        else if (arg == "--preset")
        {
            // The value is kept both as a path and as typed, because it may be a file or the name
            // of a library preset, and that is not decided here.
            result = resolvePath(value, workingDirectory, options.preset);
            options.presetName = value;
        }
        else if (arg == "--sidechain")
            result = resolvePath(value, workingDirectory, options.sidechain);
        else
            result = readBlockSize(value, options.blockSize);
        if (result.failed())
            return result;
    }
    // Placed last because the meaning of a file name depends on how many there are.
    return placeFiles(positional, workingDirectory, options);
}

// Line breaks and spaces inside the raw strings are printed as they stand. The option list and the
// default of 512 are typed out by hand, so they must be changed together with the parser and the
// defaults.
juce::String renderUsage()
{
    return juce::String(R"(Usage: torvel-render IN OUT.wav [options]
       torvel-render [OUT.wav] [options]
       torvel-render --list-presets

Runs )" JucePlugin_Name R"( offline over a mono or stereo WAV or AIFF file, the way a host renders:
non-realtime, transport playing, in host blocks. OUT.wav is written as 32-bit float WAV at the
input's sample rate and has the input's length; an existing OUT.wav is replaced only once the
render is complete.

Without IN the built-in demo is rendered: six seconds of pink noise with loud tones and a narrow
resonance at band centres, with the threshold at -30 dB. The demo signal is written as
)") + demoInputName +
           R"( beside OUT.wav (default: )" + demoOutputName + R"( in the current folder),
and the gain reduction measured in each 1/3-octave band is printed.

Options:
  --set ID=TEXT     set a parameter from text, as typed into a host: --set threshold=-20,
                    --set msBalance=side, --set detMode=Peak, --set extSc=on. Numbers may carry
                    a unit ("-20 dB"); choices and switches take their names in any case, switches
                    also 1/0/true/false. Applied in order, after --preset.
  --preset PRESET   apply a preset first: a preset or saved state file (a PARAMETERS XML
                    document), or else the name of a preset in the plug-in's preset library.
  --list-presets    print the names of the library's presets, one per line, in the plug-in's
                    order; a line on stderr names the folder they are in.
  --sidechain FILE  feed a mono or stereo file at the input's rate to the sidechain bus. The
                    detector only listens to it when extSc is on: add --set extSc=on. A shorter
                    sidechain is padded with silence.
  --block N         host block size in samples (default 512).
  --help            show this text.

A progress bar is drawn on stderr when the audio is longer than one second; a summary line with
the duration, input and output peaks and the real-time factor ends every render. Errors are one
line on stderr with exit code 1, and leave no file behind.
)";
}
