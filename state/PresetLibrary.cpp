#include "state/PresetLibrary.h"

#include "state/StateDocumentReader.h"

#include <algorithm>
#include <filesystem>

namespace
{
std::filesystem::path pathOf(const juce::File& file)
{
    return std::filesystem::u8path(file.getFullPathName().toStdString());
}

// Follows no link: a link in the folder could lead anywhere.
bool isRegularFileInFolder(const juce::File& file)
{
    std::error_code error;
    return std::filesystem::symlink_status(pathOf(file), error).type() == std::filesystem::file_type::regular;
}

// A file the user picked may be reached through a link, but must end at a regular file: opening a
// pipe or a device would block or never end.
bool isRegularFileAnywhere(const juce::File& file)
{
    std::error_code error;
    return std::filesystem::is_regular_file(pathOf(file), error);
}

bool isRefusedCharacter(juce::juce_wchar c)
{
    return c < 0x20 || c == 0x7f || juce::String("<>:\"/\\|?*").containsChar(c);
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices on Windows, whatever extension follows.
bool isReservedDeviceName(const juce::String& name)
{
    const auto stem = name.upToFirstOccurrenceOf(".", false, false).trimEnd().toUpperCase();
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return true;
    return stem.length() == 4 && (stem.startsWith("COM") || stem.startsWith("LPT")) && stem[3] >= '1' &&
           stem[3] <= '9';
}

bool comesBefore(const juce::File& a, const juce::File& b)
{
    return a.getFullPathName().compareIgnoreCase(b.getFullPathName()) < 0;
}
} // namespace

juce::File PresetLibrary::defaultFolder()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile(JucePlugin_Name)
        .getChildFile("Presets");
}

PresetLibrary::PresetLibrary(juce::File folderToUse)
    : folder(std::move(folderToUse))
{
}

void PresetLibrary::setFolder(const juce::File& newFolder)
{
    folder = newFolder;
}

juce::File PresetLibrary::getFolder() const
{
    if (!folder.isDirectory())
        folder.createDirectory();
    return folder;
}

juce::Array<juce::File> PresetLibrary::listFiles() const
{
    auto files = getFolder().findChildFiles(juce::File::findFiles, false, juce::String("*") + fileExtension,
                                            juce::File::FollowSymlinks::no);
    files.removeIf([](const juce::File& file) { return !isRegularFileInFolder(file); });
    std::stable_sort(files.begin(), files.end(), comesBefore);
    return files;
}

juce::File PresetLibrary::fileFor(const juce::String& presetName) const
{
    if (!isUsableName(presetName))
        return {};
    const auto file = folder.getChildFile(presetName + fileExtension);
    // Whatever the checks above missed, a preset file is never anywhere but directly in the folder.
    return file.getParentDirectory() == folder ? file : juce::File();
}

bool PresetLibrary::write(const juce::XmlElement& document, const juce::String& presetName) const
{
    getFolder();
    // Replacing a target moves the new file over it, which would also remove an empty folder.
    const auto file = fileFor(presetName);
    return file != juce::File() && !file.isDirectory() && document.writeTo(file);
}

bool PresetLibrary::isUsableName(const juce::String& presetName)
{
    const auto trimmed = presetName.trim();
    if (trimmed.isEmpty() || trimmed.endsWithChar('.'))
        return false;
    if (presetName.getNumBytesAsUTF8() > static_cast<size_t>(maximumNameBytes))
        return false;
    for (auto p = presetName.getCharPointer(); !p.isEmpty();)
        if (isRefusedCharacter(p.getAndAdvance()))
            return false;
    return !isReservedDeviceName(trimmed);
}

juce::String PresetLibrary::presetNameOf(const juce::File& file)
{
    return file.getFileNameWithoutExtension();
}

bool PresetLibrary::readFile(const juce::File& file, juce::MemoryBlock& content)
{
    if (!isRegularFileAnywhere(file) ||
        file.getSize() > static_cast<juce::int64>(StateDocumentReader::maximumTextBytes))
        return false;

    juce::FileInputStream in(file);
    if (!in.openedOk())
        return false;
    // Read one byte past the limit so a file that grew since its size was taken is still refused.
    const auto limit = StateDocumentReader::maximumTextBytes + 1;
    content.reset();
    return in.readIntoMemoryBlock(content, static_cast<ssize_t>(limit)) < limit;
}
