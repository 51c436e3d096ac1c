/*
 * Reads the snapshot tool's command line by taking out its own options and leaving the rest to the
 * renderer's parser, so the shared options work alike in both tools. File names are only counted
 * on the way, to refuse a third and to supply the default picture name when there is none. The
 * extension is checked last, on the output path the renderer's parser worked out. The help text at
 * the end repeats some values by hand.
 */
#include "tools/snapshot/SnapshotCommandLine.h"

namespace
{
// Splits at the first x of either case, so 800X600 is accepted, while 800x600x2 fails because the
// height text still holds an x. Width and height are written only when both sides are valid.
juce::Result readSize(const juce::String& text, int& width, int& height)
{
    const auto isSide = [](const juce::String& side)
    {
        const int value = side.getIntValue();
        // Digits alone rule out signs and blanks, and at most five of them fit an int, so an
        // overflowed number cannot pass as a valid side.
        return side.isNotEmpty() && side.containsOnly("0123456789") && side.length() <= 5 && value >= 1 &&
               value <= SnapshotOptions::maximumSide;
    };
    const juce::String widthText = text.upToFirstOccurrenceOf("x", false, true);
    const juce::String heightText = text.fromFirstOccurrenceOf("x", false, true);
    if (!text.containsIgnoreCase("x") || !isSide(widthText) || !isSide(heightText))
        return juce::Result::fail("--size needs WIDTHxHEIGHT in pixels, each from 1 to " +
                                  juce::String(SnapshotOptions::maximumSide) + ", not \"" + text + "\"");
    width = widthText.getIntValue();
    height = heightText.getIntValue();
    return juce::Result::ok();
}
} // namespace

juce::Result parseSnapshotOptions(const juce::StringArray& args, const juce::File& workingDirectory,
                                  SnapshotOptions& options)
{
    // The size is read here; everything else goes on to the renderer's reading, with the picture's
    // default name added when no file was named.
    juce::StringArray forwarded;
    int fileNames = 0;
    for (int i = 0; i < args.size(); ++i)
    {
        const juce::String& arg = args[i];
        // Help ends the reading at once, so mistakes after it go unreported, while one before it
        // has already failed.
        if (arg == "--help" || arg == "-h")
        {
            options.showHelp = true;
            return juce::Result::ok();
        }
        if (arg == "--size")
        {
            if (i + 1 >= args.size())
                return juce::Result::fail("--size needs a value");
            if (auto result = readSize(args[++i], options.width, options.height); result.failed())
                return result;
            continue;
        }
        if (arg == "--graph")
        {
            options.graphOnly = true;
            continue;
        }
        // Refused here instead of being forwarded, since this tool has no preset list to print.
        if (arg == "--list-presets")
            return juce::Result::fail("unknown option \"" + arg + "\"");
        forwarded.add(arg);
        // An option's value is forwarded together with it, so it is not mistaken for a file name:
        // --set threshold=-20 out.png counts one file.
        if (takesRenderValue(arg) && i + 1 < args.size())
            forwarded.add(args[++i]);
        else if (!arg.startsWith("-"))
            ++fileNames;
    }
    if (fileNames > 2)
        return juce::Result::fail("too many file names: give IN OUT.png, or OUT.png alone for the demo");
    // The renderer's parser then sees a single name, which stands for the demo's output.
    if (fileNames == 0)
        forwarded.add(defaultSnapshotName);
    if (auto result = parseRenderOptions(forwarded, workingDirectory, options.render); result.failed())
        return result;
    // A single name is taken as the output, so torvel-snapshot song.wav would aim the picture at
    // the recording; it is stopped here, before anything is written.
    if (!options.render.output.hasFileExtension("png"))
        return juce::Result::fail("the output \"" + options.render.output.getFullPathName() +
                                  "\" needs the extension .png (to picture a file, give IN OUT.png)");
    return juce::Result::ok();
}

// The size and default file name come from constants, but the demo's -30 dB threshold and the
// block size of 512 are typed into the text and must be kept in step with demoSettings and
// RenderOptions::defaultBlockSize.
juce::String snapshotUsage()
{
    return juce::String(R"(Usage: torvel-snapshot IN OUT.png [options]
       torvel-snapshot [OUT.png] [options]

Takes a picture of )" JucePlugin_Name R"('s editor without a screen: runs a mono or stereo WAV or
AIFF file through the plug-in with the editor open, as a host plays it with the window shown, and
writes what the editor shows after the last block as a PNG. The editor's timers tick in step with
the audio, one period of audio per tick, so the graph shows the end of the file.

Without IN the renderer's built-in demo signal is used: six seconds of pink noise with loud tones
and a narrow resonance at band centres, with the threshold at -30 dB. The default picture is
)") + defaultSnapshotName +
           R"( in the current folder; an existing OUT.png is replaced only once the
picture is complete.

Options:
  --size WxH        the editor's size in pixels (default )" +
           juce::String(SnapshotOptions::defaultWidth) + "x" + juce::String(SnapshotOptions::defaultHeight) +
           R"(). An editor that keeps its own proportions or
                    limits may take another size; the picture has the size the editor took, and
                    a warning says so.
  --graph           picture the detector graph alone, at the given size, instead of the whole
                    editor.
  --set ID=TEXT     set a parameter from text, as typed into a host, exactly as torvel-render
                    takes it: --set threshold=-20, --set msBalance=side, --set extSc=on.
  --preset PRESET   apply a preset first: a preset or saved state file, or the name of a preset
                    in the plug-in's preset library.
  --sidechain FILE  feed a mono or stereo file at the input's rate to the sidechain bus (heard
                    only with --set extSc=on).
  --block N         host block size in samples (default 512).
  --help            show this text.

Errors are one line on stderr with exit code 1, and leave no file behind.
)";
}
