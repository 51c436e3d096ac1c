#pragma once

#include <juce_core/juce_core.h>

// The presets on disk: one file per preset, directly inside one folder that every instance shares.
// A preset name is only ever a plain file name inside that folder, so nothing a name or a file's
// content holds can reach outside it; names that some file system could not store are refused on
// every platform, which keeps preset folders portable.
class PresetLibrary
{
public:
    static constexpr const char* fileExtension = ".tvpreset";

    // Leaves room for the suffix of the temporary file a save writes first.
    static constexpr int maximumNameBytes = 200;

    // "Torvel Vivor Test/Presets" in the user's application-data folder.
    static juce::File defaultFolder();

    explicit PresetLibrary(juce::File folder = defaultFolder());

    // Points the library at another folder (tests and tools; the plug-in keeps the default).
    void setFolder(const juce::File& newFolder);

    // The folder, created with any missing parents when it is not a directory. A failure to create
    // it shows up as failing saves and empty lists.
    juce::File getFolder() const;

    // The regular files (no folders, links or devices) directly inside the folder that end in the
    // preset extension, ordered by full path compared character by character in upper case.
    juce::Array<juce::File> listFiles() const;

    // The file that holds the preset of this name, or File() when the name is not usable. Looking a
    // name up creates nothing.
    juce::File fileFor(const juce::String& presetName) const;

    // Writes a document under the name, replacing any file of that name; false when the name is not
    // usable or the file cannot be written.
    bool write(const juce::XmlElement& document, const juce::String& presetName) const;

    // A name that is a plain, portable file name: not blank, no path separators or characters that
    // Windows refuses, not ending in a dot, no reserved device name, not too long.
    static bool isUsableName(const juce::String& presetName);

    // The preset name a file stands for: its file name without the last extension.
    static juce::String presetNameOf(const juce::File& file);

    // Reads a regular file of at most the state reader's size limit into `content`.
    static bool readFile(const juce::File& file, juce::MemoryBlock& content);

private:
    juce::File folder;
};
