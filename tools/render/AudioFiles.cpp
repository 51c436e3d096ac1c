/*
 * Loads WAV or AIFF audio whole into memory and writes 32-bit WAV files, reporting problems as
 * failed Results with a message. Reading checks the path first, then the header, then the samples,
 * so the message names the first obstacle met. Writing has two stages: writeWav fills a temporary
 * file, and writeFloatWav moves it over the target only if that succeeded. checkWritable and
 * isSameFile handle no audio; they let a caller examine paths beforehand.
 */
#include "tools/render/AudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <filesystem>
#include <limits>
#include <memory>

namespace
{
juce::String quotedPath(const juce::File& file)
{
    return "\"" + file.getFullPathName() + "\"";
}

// toStdString gives UTF-8 and u8path reads UTF-8, so non-ASCII names survive where the platform's
// narrow encoding is a different one.
std::filesystem::path toPath(const juce::File& file)
{
    return std::filesystem::u8path(file.getFullPathName().toStdString());
}

juce::Result writeWav(const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
    if (stream == nullptr)
        return juce::Result::fail("cannot create " + quotedPath(file));

    juce::WavAudioFormat wav;
    // The writer takes over the raw stream pointer only when it is created. On a null result the
    // unique_ptr still owns the stream and closes it.
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        stream.get(), sampleRate, static_cast<unsigned int>(samples.getNumChannels()), 32, {}, 0));
    if (writer == nullptr)
        return juce::Result::fail("cannot write a WAV file at " + juce::String(sampleRate) + " Hz");
    stream.release(); // the writer owns the stream now

    const bool written = writer->writeFromAudioSampleBuffer(samples, 0, samples.getNumSamples());
    writer.reset(); // finishes the header and closes the file
    if (!written)
        return juce::Result::fail("writing " + quotedPath(file) + " failed (is the disk full?)");
    return juce::Result::ok();
}
} // namespace

namespace AudioFiles
{
// The clip is not touched until the header checks have passed. If reading the samples then fails,
// the buffer is already resized but the rate is still the old one, so the clip must not be used
// after a failure.
juce::Result read(const juce::File& file, const juce::String& role, AudioClip& clip)
{
    const juce::String what = "the " + role + " " + quotedPath(file);
    if (file.isDirectory())
        return juce::Result::fail(what + " is a folder, not an audio file");
    if (!file.existsAsFile())
        return juce::Result::fail(what + " does not exist");

    juce::AudioFormatManager formats;
    // The manager owns and deletes the formats handed to it.
    formats.registerFormat(new juce::WavAudioFormat(), true);
    formats.registerFormat(new juce::AiffAudioFormat(), false);
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return juce::Result::fail(what + " cannot be read as WAV or AIFF");

    const int channels = static_cast<int>(reader->numChannels);
    if (channels < 1 || channels > 2)
        return juce::Result::fail(what + " has " + juce::String(channels) +
                                  " channels; only mono and stereo are supported");
    if (reader->lengthInSamples < 1)
        return juce::Result::fail(what + " contains no audio");
    // The reader counts in 64 bits but AudioBuffer in int, so this must come before the cast
    // below. The limit is 2147483647 samples, about 12.4 hours at 48 kHz.
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        return juce::Result::fail(what + " is too long to render in one piece");

    const int length = static_cast<int>(reader->lengthInSamples);
    clip.samples.setSize(channels, length);
    if (!reader->read(&clip.samples, 0, length, 0, true, true))
        return juce::Result::fail(what + " could not be read to the end");
    clip.sampleRate = reader->sampleRate;
    return juce::Result::ok();
}

juce::Result checkWritable(const juce::File& file)
{
    const juce::File folder = file.getParentDirectory();
    if (file.isDirectory())
        return juce::Result::fail("the output " + quotedPath(file) + " is a folder");
    if (folder.existsAsFile())
        return juce::Result::fail("the output folder " + quotedPath(folder) + " is a file");
    if (!folder.isDirectory())
        return juce::Result::fail("the output folder " + quotedPath(folder) + " does not exist");
    // A target that does not exist yet needs only a writable folder; an existing one must be
    // writable itself too.
    if (!folder.hasWriteAccess() || (file.exists() && !file.hasWriteAccess()))
        return juce::Result::fail("the output " + quotedPath(file) + " cannot be written");
    return juce::Result::ok();
}

juce::Result writeFloatWav(const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    // Its destructor deletes the file if it is still there, which covers the early return.
    // writeWav has closed the file by then, as some platforms refuse to rename or delete an open
    // one.
    const juce::TemporaryFile temporary(file);
    if (auto result = writeWav(temporary.getFile(), samples, sampleRate); result.failed())
        return result;
    if (!temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail("cannot replace " + quotedPath(file));
    return juce::Result::ok();
}

bool isSameFile(const juce::File& a, const juce::File& b)
{
    // Equal paths are settled without the disk, so this also works for a file not yet created.
    // Otherwise an error from equivalent counts as "not the same" instead of throwing.
    if (a == b)
        return true;
    std::error_code error;
    return std::filesystem::equivalent(toPath(a), toPath(b), error) && !error;
}
} // namespace AudioFiles
