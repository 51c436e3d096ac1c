#pragma once

#include "display/DisplayAnimation.h"
#include "display/GraphGeometry.h"
#include "display/GraphPainter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class VorlexAudioProcessor;

// The interactive graph of the detector. It reads the engine only through its processor's display
// feed, animates on a 33 ms timer and a display-refresh callback while it is the live display, and
// measures everything it draws or hit-tests through GraphGeometry.
//
// Only one display in the process animates (see DisplayRegistry): the most recently opened, shown or
// clicked one. The others keep their last picture under a pause overlay until clicked. So far the
// mouse, wheel and key handlers only do a paused display's part; editing the graph through them comes
// with the interaction code.
class DetectorEqDisplay : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    static constexpr int timerIntervalMs = 33;

    explicit DetectorEqDisplay(VorlexAudioProcessor& owner);
    ~DetectorEqDisplay() override;

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void timerCallback() override;

    // The geometry for the current size and parameter values.
    GraphGeometry geometry() const;
    // Which handle lies under a point of this component; the editor's panels ask it too, so that a
    // click on a handle under a panel reaches the graph.
    GraphHandle handleAt(juce::Point<float> point) const;

    // Shows or hides the detector curve, the bell handle and its readouts.
    void setCurvesVisible(bool visible);

    // The drawn levels, reductions and sidechain levels blended between the last two ticks.
    void drawnLevels(DisplayAnimation::DrawnLevels& out) const;
    const DisplayAnimation& animationState() const noexcept { return animation; }

    // What visibilityChanged and parentHierarchyChanged do: a display that has just become showing
    // makes itself the active one; one that stopped showing stops animating.
    void updateShowingState();
    // The same with the showing state given, for a host window that reports it.
    void showingStateChanged(bool showing);

    bool isActiveDisplay() const noexcept { return isActive; }
    bool isLiveDisplay() const noexcept { return isLive; }

    // Called after curvesVisible changes (the editor updates its curve toggle).
    std::function<void()> onCurvesVisibleChanged;
    // Called at the end of every timer tick (the editor closes a pending undo step).
    std::function<void()> onTick;

    // The detector curve, bell handle and bell readouts are shown; the editor may set it directly
    // and call onCurvesVisibleChanged itself.
    bool curvesVisible = false;

private:
    friend void makeActiveDisplay(DetectorEqDisplay* display);

    // Called by the registry for every display when the active one changes.
    void setActive(bool active);
    void updateLiveState();
    void refreshFromVBlank();
    DisplayAnimation::TickInput tickInput() const;
    double parameterValue(const juce::RangedAudioParameter* parameter, double fallback) const;

    VorlexAudioProcessor& processor;
    DisplayFeed::Consumer& feed;

    juce::RangedAudioParameter *scHpfFreq, *scHpfSlope, *scLpfFreq, *scLpfSlope, *threshold, *tilt, *extSc,
        *linkMode, *scBellFreq, *scBellGain, *scBellQ;

    bool isActive = true;
    bool wasShowing = false;
    bool hasBeenShown = false;
    bool isLive = false;

    // What the readouts fade with: the handle dragged or hovered, the readout hovered or typed.
    GraphHandle dragHandle = GraphHandle::none;
    GraphHandle hoverHandle = GraphHandle::none;
    bool linkedDrag = false; // both filter handles move together
    juce::TextEditor valueEditor;
    int editingReadout = 0;   // 1 high-pass, 2 low-pass, 3 threshold
    int editingBellField = 0; // 1 frequency, 2 gain, 3 Q
    int hoverReadout = 0;     // 1 high-pass, 2 low-pass, 3 threshold

    DisplayAnimation animation;
    std::unique_ptr<juce::VBlankAttachment> vblankAttachment;

    // The "Link Filters" option: dragging one filter handle moves both, so both light up together.
    bool linkFilters = false;
    GraphPainter painter;
    float maxReductionDb = 0.0f; // deepest reduction of the last drawn reduction curve, for the dB labels

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DetectorEqDisplay)
};
