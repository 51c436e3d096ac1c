#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The "SAVE PRESET AS" overlay: a dimmed cover over the whole editor with a box holding a title, the
// name being typed and SAVE / CANCEL. Clicks outside its controls reach nothing beneath it.
class PresetNamePanel : public juce::Component
{
public:
    // The strip look-and-feel draws the two buttons; `initialName` is selected for retyping.
    PresetNamePanel(juce::LookAndFeel& buttonLookAndFeel, const juce::String& initialName);
    ~PresetNamePanel() override;

    static constexpr const char* titleText = "SAVE PRESET AS";
    static constexpr float fontHeight = 17.0f;
    static constexpr int boxHeight = 166;

    // Return or SAVE, with the typed text; Escape or CANCEL.
    std::function<void(const juce::String&)> onCommit;
    std::function<void()> onCancel;

    // Puts a short message in place of the title (the name stays, to be corrected).
    void showMessage(const juce::String& message);

    // The box in the panel's coordinates.
    juce::Rectangle<int> boxBounds() const;

    // Gives the name field keyboard focus with its whole text selected.
    void focusName();

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void commit();
    void cancel();

    juce::TextEditor nameEditor;
    juce::TextButton saveButton{"SAVE"};
    juce::TextButton cancelButton{"CANCEL"};
    juce::Label title;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetNamePanel)
};
