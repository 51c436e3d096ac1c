#include "tools/snapshot/EditorSnapshot.h"

#include "plugin/PluginProcessor.h"
#include "tools/render/OfflineRender.h"
#include "tools/snapshot/ComponentTimerDriver.h"

#include <limits>

namespace EditorSnapshot
{
juce::Rectangle<int> resize(juce::AudioProcessorEditor& editor, int width, int height)
{
    juce::Rectangle<int> bounds(width, height);
    if (auto* constrainer = editor.getConstrainer())
    {
        constexpr int unlimited = std::numeric_limits<int>::max();
        // As dragging the window's bottom-right corner to that size.
        constrainer->checkBounds(bounds, editor.getBounds(), {unlimited, unlimited}, false, false, true,
                                 true);
    }
    editor.setSize(bounds.getWidth(), bounds.getHeight());
    return editor.getLocalBounds();
}

juce::Image capture(VorlexAudioProcessor& processor, juce::Component& editor,
                    const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>* sidechain,
                    double sampleRate, int blockSize)
{
    // An open window's graph keeps the feed live; set it here too so the feed runs from the first
    // block whatever the editor's own start-up order.
    processor.engine().displayFeed().consumer().setDisplayLive(true);
    ComponentTimerDriver timers(editor);
    juce::Image picture;
    OfflineRender::render(processor, input, sidechain, sampleRate, blockSize,
                          [&](int done, int total)
                          {
                              timers.advanceTo(1000.0 * done / sampleRate);
                              // The processor is released after the last block, which would clear
                              // what the feed holds, so the picture is taken before.
                              if (done == total)
                                  picture = editor.createComponentSnapshot(editor.getLocalBounds());
                          });
    return picture;
}

juce::Result writePng(const juce::Image& image, const juce::File& file)
{
    const juce::TemporaryFile temporary(file);
    {
        juce::FileOutputStream stream(temporary.getFile());
        if (!stream.openedOk())
            return juce::Result::fail("cannot create \"" + temporary.getFile().getFullPathName() + "\"");
        juce::PNGImageFormat png;
        const bool written = png.writeImageToStream(image, stream);
        stream.flush();
        if (!written || stream.getStatus().failed())
            return juce::Result::fail("writing \"" + file.getFullPathName() +
                                      "\" failed (is the disk full?)");
    }
    if (!temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail("cannot replace \"" + file.getFullPathName() + "\"");
    return juce::Result::ok();
}
} // namespace EditorSnapshot
