#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace pointer
{
// True while some pointer holds a button down with `component` (or one of its children) under it.
bool isPressedOver(const juce::Component& component);

// As isPressedOver, and also while a touch or pen is over it: such sources only exist while they touch.
bool isPressedOrTouchedOver(const juce::Component& component);
} // namespace pointer
