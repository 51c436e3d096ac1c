/*
 * Draws undo and redo from one clockwise arrow, mirrored for undo, and dims it while the button is
 * disabled. The arc and its head are built around the origin and share one transform, which flips
 * them and moves them into place, so the two can't drift apart.
 */
#include "editor/controls/HistoryButton.h"

#include "editor/Palette.h"
#include "editor/controls/ButtonAccessibility.h"
#include "editor/controls/IconMetrics.h"

namespace
{
constexpr float arcStartAngle = juce::MathConstants<float>::halfPi; // three o'clock
// Angles run clockwise from twelve o'clock in radians. This one is about 320 degrees, so the arc
// sweeps some 230 degrees.
constexpr float arcEndAngle = 5.592035f;                            // about eleven o'clock
constexpr juce::uint8 disabledAlpha = 0x4c;

// The arrowhead at the arc's end, pointing along the direction of travel.
juce::Path arrowhead(float radius)
{
    // With angles measured from the top, a point on the circle is (sin, -cos), and its derivative
    // (cos, sin) is the clockwise direction. The head reaches 0.8 radius ahead of the arc's end
    // and is 1.24 radius wide at its base.
    const juce::Point<float> tip{radius * std::sin(arcEndAngle), -radius * std::cos(arcEndAngle)};
    const juce::Point<float> tangent{std::cos(arcEndAngle), std::sin(arcEndAngle)};
    const juce::Point<float> normal{-std::sin(arcEndAngle), std::cos(arcEndAngle)};
    juce::Path head;
    head.addTriangle(tip + tangent * (0.8f * radius), tip + normal * (0.62f * radius),
                     tip - normal * (0.62f * radius));
    return head;
}
} // namespace

HistoryButton::HistoryButton(bool redo)
    : juce::Button(redo ? "redo" : "undo")
    , isRedo(redo)
{
    setTitle(redo ? "Redo" : "Undo");
}

void HistoryButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    // A disabled button gets no backdrop, so it doesn't look clickable under the mouse.
    if (isEnabled())
        drawHoverBackdrop(g, getLocalBounds().toFloat(), highlighted, down);

    const auto metrics = IconMetrics::forButton(scale, getHeight());
    const float radius = metrics.capHeight * 0.46f;

    juce::Path arc;
    arc.addCentredArc(0.0f, 0.0f, radius, radius, 0.0f, arcStartAngle, arcEndAngle, true);

    // The flip has to come before the move. The other way round, a centre at x = 15 would land at
    // -15, outside the button.
    const auto transform =
        juce::AffineTransform::scale(isRedo ? 1.0f : -1.0f, 1.0f)
            .translated(static_cast<float>(getWidth()) * 0.5f, metrics.baselineY - metrics.capHeight * 0.5f);

    if (!isEnabled())
        g.setColour(palette::dimTextColour.withAlpha(disabledAlpha));
    else
        g.setColour(highlighted ? palette::textColour : palette::dimTextColour);

    g.strokePath(
        arc, juce::PathStrokeType(scale * 1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
        transform);
    g.fillPath(arrowhead(radius), transform);
}

std::unique_ptr<juce::AccessibilityHandler> HistoryButton::createAccessibilityHandler()
{
    // The empty value text means that no value is announced, as the title already says everything.
    return std::make_unique<IconButtonAccessibilityHandler>(*this,
                                                            IconButtonAccessibilityHandler::ValueText{});
}
