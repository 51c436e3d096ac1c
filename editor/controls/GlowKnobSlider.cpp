/*
 * Keeps a knob repainting while its glow changes. Mouse events start a timer whose ticks move
 * level towards a target set by the pointer and stop once it is reached. Whether the knob counts
 * as hot is worked out afresh by isKnobHot, while the stored flag only lets mouseMove notice a
 * change.
 */
#include "editor/controls/GlowKnobSlider.h"

#include "editor/controls/PointerQueries.h"

namespace
{
constexpr int settleIntervalMs = 16;
constexpr float pressedLevel = 1.0f;
constexpr float hoveredLevel = 0.18f;
constexpr float riseFraction = 0.3f;
constexpr float fallFraction = 0.16f;
constexpr float snapDistance = 0.004f;
} // namespace

bool GlowKnobSlider::hotFor(bool pressedOver, bool mouseOver, juce::Point<int> mouse,
                            juce::Rectangle<int> area)
{
    if (pressedOver)
        return true;
    // A press wins wherever the mouse is, so a drag that leaves the circle keeps the knob hot.
    return mouseOver && (area.isEmpty() || area.contains(mouse));
}

bool GlowKnobSlider::isKnobHot() const
{
    return hotFor(pointer::isPressedOver(*this), isMouseOver(true), getMouseXYRelative(), knobArea);
}

// From 0 towards 1 the steps give 0.3, 0.51, 0.657. Without the snap the steps would keep
// shrinking, and the timer's equality test could go on failing.
float GlowKnobSlider::settleToward(float current, float target)
{
    const float fraction = target > current ? riseFraction : fallFraction;
    const float next = current + (target - current) * fraction;
    return std::abs(target - next) < snapDistance ? target : next;
}

void GlowKnobSlider::mouseMove(const juce::MouseEvent& e)
{
    juce::Slider::mouseMove(e);
    const bool nowHot = isKnobHot();
    if (nowHot != hot)
    {
        hot = nowHot;
        startSettling();
        repaint();
    }
}

void GlowKnobSlider::mouseEnter(const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter(e);
    startSettling();
}

void GlowKnobSlider::mouseExit(const juce::MouseEvent& e)
{
    juce::Slider::mouseExit(e);
    hot = false;
    startSettling();
    repaint();
}

void GlowKnobSlider::mouseDown(const juce::MouseEvent& e)
{
    juce::Slider::mouseDown(e);
    startSettling();
}

void GlowKnobSlider::mouseUp(const juce::MouseEvent& e)
{
    juce::Slider::mouseUp(e);
    startSettling();
}

void GlowKnobSlider::startSettling()
{
    // A running timer is left alone, since restarting it would push back the next tick.
    if (!isTimerRunning())
        startTimer(settleIntervalMs);
}

void GlowKnobSlider::timerCallback()
{
    // Chosen again on each tick, so a release halfway through the rise turns the level round at
    // once.
    const float target = pointer::isPressedOver(*this) ? pressedLevel : isKnobHot() ? hoveredLevel : 0.0f;
    level = settleToward(level, target);
    if (level == target)
        stopTimer();
    repaint();
}
