#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A picture a control keeps of itself, drawn again only when the control repaints, as JUCE's own
// buffered image does. Composing it costs a blend per pixel, so it composes only the part that holds
// anything visible, and nothing at all while the control is fully transparent: the controls float
// over a graph that is composed afresh many times a second.
class ControlPicture : public juce::CachedComponentImage
{
public:
    explicit ControlPicture(juce::Component& owner);

    void paint(juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate(const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    // The part of the picture that is not fully transparent, in its pixels.
    juce::Rectangle<int> visibleArea() const noexcept { return visible; }

private:
    void render(float scale);

    juce::Component& owner;
    juce::Image picture;
    juce::RectangleList<int> validArea;
    juce::Rectangle<int> visible;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ControlPicture)
};
