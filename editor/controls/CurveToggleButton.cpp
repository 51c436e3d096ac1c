/*
 * Draws a bell-shaped icon whose colour follows the toggle state and the mouse, and reports the
 * same state to screen readers. Both read getToggleState when asked, so whoever sets the toggle
 * state controls picture and announcement together.
 */
#include "editor/controls/CurveToggleButton.h"

#include "editor/Palette.h"
#include "editor/controls/ButtonAccessibility.h"
#include "editor/controls/IconMetrics.h"

namespace
{
juce::Colour iconColour(bool on, bool highlighted)
{
    if (on)
        return highlighted ? palette::paleBlueColour : palette::blueColour;
    return highlighted ? palette::textColour : palette::dimTextColour;
}
} // namespace

CurveToggleButton::CurveToggleButton()
    : juce::Button("curveToggle")
{
    setTitle("Detector curves");
}

void CurveToggleButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    drawHoverBackdrop(g, getLocalBounds().toFloat(), highlighted, down);

    const auto metrics = IconMetrics::forButton(scale, getHeight());
    const float stroke = scale * 1.2f;
    const float halfWidth = metrics.capHeight * 0.62f;
    const float cx = static_cast<float>(getWidth()) * 0.5f;
    // Half the stroke is taken off at both ends so that the line's outer edges, not its centre,
    // meet the baseline and the cap height. At scale 1.5 the stroke is 1.8 and each inset 0.9.
    const float baseY = metrics.baselineY - stroke * 0.5f;
    const float topY = metrics.baselineY - metrics.capHeight + stroke * 0.5f;

    juce::Path bell;
    bell.startNewSubPath(cx - halfWidth, baseY);
    // The control point lies on the baseline, so the flank leaves it flat and then steepens
    // towards the top. The right side mirrors this.
    bell.quadraticTo(cx - 0.55f * halfWidth, baseY, cx - 0.34f * halfWidth, topY);
    bell.lineTo(cx + 0.34f * halfWidth, topY);
    bell.quadraticTo(cx + 0.55f * halfWidth, baseY, cx + halfWidth, baseY);

    g.setColour(iconColour(getToggleState(), highlighted));
    g.strokePath(bell,
                 juce::PathStrokeType(stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

std::unique_ptr<juce::AccessibilityHandler> CurveToggleButton::createAccessibilityHandler()
{
    return std::make_unique<IconButtonAccessibilityHandler>(
        *this, [this] { return juce::String(getToggleState() ? "Shown" : "Hidden"); },
        [this](juce::AccessibleState state)
        {
            // Checkable is set in both states, so that an unchecked button is still announced as
            // one that can be checked.
            state = state.withCheckable();
            return getToggleState() ? state.withChecked() : state;
        });
}
