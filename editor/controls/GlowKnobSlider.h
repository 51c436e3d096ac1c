#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// One of the big rotary knobs. It glows ("hot") while pressed or while the mouse is over the drawn
// knob circle, and a short-lived timer keeps it repainting while the glow settles after a press or
// release that does not move the mouse.
class GlowKnobSlider : public juce::Slider, private juce::Timer
{
public:
    GlowKnobSlider() = default;

    // The drawn knob circle in local coordinates, written by the knob look-and-feel on every draw;
    // empty until the first draw, when the whole component counts as the knob.
    juce::Rectangle<int> knobArea;

    // Whether the knob is drawn bright: pressed, or hovered inside knobArea.
    bool isKnobHot() const;

    // The rule behind isKnobHot, from the pointer state it reads.
    static bool hotFor(bool pressedOver, bool mouseOver, juce::Point<int> mouse, juce::Rectangle<int> area);

    // One timer tick of the settling level toward `target`: 30 % of the way when rising, 16 % when
    // falling, snapping to the target once within 0.004 of it.
    static float settleToward(float level, float target);

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

private:
    void timerCallback() override;
    void startSettling();

    bool hot = false;
    float level = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GlowKnobSlider)
};
