/*
 * Answers pointer questions by going through the desktop's input sources, not just the main mouse,
 * and stopping at the first one that passes a caller's test and lies over the component.
 */
#include "editor/controls/PointerQueries.h"

namespace
{
bool isOverComponent(const juce::MouseInputSource& source, const juce::Component& component)
{
    const auto* under = source.getComponentUnderMouse();
    // A child at any depth counts, since isParentOf looks through the whole chain of parents.
    return under != nullptr && (under == &component || component.isParentOf(under));
}

template<typename Predicate>
bool anySourceOver(const juce::Component& component, Predicate&& counts)
{
    for (const auto& source : juce::Desktop::getInstance().getMouseSources())
        if (counts(source) && isOverComponent(source, component))
            return true;
    return false;
}
} // namespace

namespace pointer
{
bool isPressedOver(const juce::Component& component)
{
    return anySourceOver(component, [](const juce::MouseInputSource& s) { return s.isDragging(); });
}

bool isPressedOrTouchedOver(const juce::Component& component)
{
    return anySourceOver(component,
                         [](const juce::MouseInputSource& s) { return s.isDragging() || !s.isMouse(); });
}
} // namespace pointer
