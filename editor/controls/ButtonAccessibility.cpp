/*
 * Gives screen readers a press action, a title, a help text and optionally a value and an adjusted
 * state for a button. The value and the state come from callables that run on each query, so they
 * follow the button without being notified of changes. Whatever those callables capture must live
 * as long as the handler.
 */
#include "editor/controls/ButtonAccessibility.h"

namespace
{
class ReadOnlyText : public juce::AccessibilityTextValueInterface
{
public:
    explicit ReadOnlyText(IconButtonAccessibilityHandler::ValueText textToRead)
        : text(std::move(textToRead))
    {
    }

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return text(); }
    void setValueAsString(const juce::String&) override {}

private:
    IconButtonAccessibilityHandler::ValueText text;
};

// An empty callable yields no value interface at all, so the button is announced without a value.
// This also ensures that ReadOnlyText has something to call.
juce::AccessibilityHandler::Interfaces valueInterfaceFor(IconButtonAccessibilityHandler::ValueText valueText)
{
    if (!valueText)
        return {};
    return {std::make_unique<ReadOnlyText>(std::move(valueText))};
}
} // namespace

// The press action captures the button itself and not the handler's member, which isn't
// initialised yet while the base class is being built.
IconButtonAccessibilityHandler::IconButtonAccessibilityHandler(juce::Button& buttonToWrap,
                                                               ValueText valueText,
                                                               StateAdjuster stateAdjuster)
    : juce::AccessibilityHandler(buttonToWrap, juce::AccessibilityRole::button,
                                 juce::AccessibilityActions().addAction(juce::AccessibilityActionType::press,
                                                                        [&buttonToWrap]
                                                                        { buttonToWrap.triggerClick(); }),
                                 valueInterfaceFor(std::move(valueText)))
    , button(buttonToWrap)
    , adjustState(std::move(stateAdjuster))
{
}

// An explicit title wins, and the button's text is used only when there is none.
juce::String IconButtonAccessibilityHandler::getTitle() const
{
    const auto title = juce::AccessibilityHandler::getTitle();
    return title.isNotEmpty() ? title : button.getButtonText();
}

juce::String IconButtonAccessibilityHandler::getHelp() const
{
    return button.getTooltip();
}

juce::AccessibleState IconButtonAccessibilityHandler::getCurrentState() const
{
    const auto state = juce::AccessibilityHandler::getCurrentState();
    // Without an adjuster the standard button state passes through unchanged.
    return adjustState ? adjustState(state) : state;
}
