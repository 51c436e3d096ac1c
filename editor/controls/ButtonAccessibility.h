#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Accessibility for the icon buttons: a press clicks the button as the mouse does (so its onClick
// runs), and what a sighted user reads off the icon is given as a value text and state.
class IconButtonAccessibilityHandler : public juce::AccessibilityHandler
{
public:
    using ValueText = std::function<juce::String()>;
    using StateAdjuster = std::function<juce::AccessibleState(juce::AccessibleState)>;

    IconButtonAccessibilityHandler(juce::Button& button, ValueText valueText, StateAdjuster adjustState = {});

    juce::String getTitle() const override;
    juce::String getHelp() const override;
    juce::AccessibleState getCurrentState() const override;

private:
    juce::Button& button;
    StateAdjuster adjustState;
};
