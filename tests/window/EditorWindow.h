#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// A host's top-level window holding a hosted plug-in's editor, sized to the editor the way hosts
// size their plug-in windows: whenever the editor changes size, the window follows.
class EditorWindow : private juce::ComponentListener
{
public:
    // Opens the plug-in's editor (createEditorIfNeeded) in a new window at this place on the screen.
    EditorWindow(juce::AudioProcessor& plugin, juce::Point<int> topLeft);
    ~EditorWindow() override;

    // Null when the plug-in opened no editor.
    juce::AudioProcessorEditor* editor() const { return editor_.get(); }

    juce::Rectangle<int> windowBounds() const { return window.getBounds(); }

    // The X window id of the top-level window, 0 while it has none.
    unsigned long nativeWindow() const;

private:
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;

    juce::Component window;
    std::unique_ptr<juce::AudioProcessorEditor> editor_;
};
