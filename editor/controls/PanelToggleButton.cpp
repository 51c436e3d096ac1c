/*
 * Draws a chevron from the button's public fields and reports the same state to accessibility
 * clients. Both the painting and the callbacks read the fields when they run, so no copy can go
 * stale, but assigning a field does not repaint the button by itself.
 */
#include "editor/controls/PanelToggleButton.h"

#include "editor/Palette.h"
#include "editor/controls/ButtonAccessibility.h"

PanelToggleButton::PanelToggleButton()
    : juce::Button("panelToggle")
{
    setTitle("Panel");
}

juce::Path PanelToggleButton::chevron() const
{
    const float arm = scale * 8.0f / 1.4142135f;
    const float gx = static_cast<float>(getWidth()) * 0.5f;
    const float gy = static_cast<float>(getHeight()) * 0.5f;
    // +1 puts the tip on the left (horizontal) or at the top (vertical).
    const float sign = expanded ? 1.0f : -1.0f;

    juce::Path path;
    if (horizontal)
    {
        path.startNewSubPath(gx + sign * arm * 0.5f, gy - arm);
        path.lineTo(gx - sign * arm * 0.5f, gy);
        path.lineTo(gx + sign * arm * 0.5f, gy + arm);
    }
    else
    {
        path.startNewSubPath(gx - arm, gy + sign * arm * 0.5f);
        path.lineTo(gx, gy - sign * arm * 0.5f);
        path.lineTo(gx + arm, gy + sign * arm * 0.5f);
    }
    return path;
}

void PanelToggleButton::paintButton(juce::Graphics& g, bool highlighted, bool)
{
    g.setColour(highlighted ? palette::textColour : palette::dimTextColour);
    g.strokePath(chevron(),
                 juce::PathStrokeType(scale, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

std::unique_ptr<juce::AccessibilityHandler> PanelToggleButton::createAccessibilityHandler()
{
    return std::make_unique<IconButtonAccessibilityHandler>(
        *this, [this] { return juce::String(expanded ? "Open" : "Closed"); },
        [this](juce::AccessibleState state)
        {
            // The state's methods return a changed copy, so the result has to be assigned back.
            state = state.withExpandable();
            return expanded ? state.withExpanded() : state.withCollapsed();
        });
}
