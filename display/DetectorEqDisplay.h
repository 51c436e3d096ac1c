#pragma once

#include "display/DisplayAnimation.h"
#include "display/GraphGeometry.h"
#include "display/GraphPainter.h"
#include "display/ValueEntry.h"
#include "editor/lookandfeel/MenuLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class GrainedFrameCache;
class VorlexAudioProcessor;

// The interactive graph of the detector. It reads the engine only through its processor's display
// feed, animates on a 33 ms timer and a display-refresh callback while it is the live display, and
// measures everything it draws or hit-tests through GraphGeometry.
//
// Only one display in the process animates (see DisplayRegistry): the most recently opened, shown or
// clicked one. The others keep their last picture under a pause overlay until clicked, and react to a
// click by resuming and to nothing else.
//
// The active display edits the detector: the threshold line, the two detector filters and the bias
// bell are dragged, scrolled, nudged with the arrow keys, reset by a double-click, set from a
// right-click menu or typed over their readouts. Every edit reaches the host as one change gesture
// (a drag from mouse-down to mouse-up); the display keeps no undo history itself, the editor closes
// an undo step on the first tick with no mouse button down (onTick).
class DetectorEqDisplay : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    static constexpr int timerIntervalMs = 33;

    explicit DetectorEqDisplay(VorlexAudioProcessor& owner);
    ~DetectorEqDisplay() override;

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    // Commits whatever is being typed: the field's place no longer fits.
    void resized() override;
    juce::String getTooltip() override;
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

    // ---- Editing ----

    // The hover help at a point of this component; getTooltip asks it for the mouse's position.
    juce::String tooltipAt(juce::Point<float> point) const;

    // The right-click menu of a handle (empty for none), and the handler its result goes to; the
    // handler does nothing once the display has gone.
    juce::PopupMenu contextMenu(GraphHandle handle) const;
    std::function<void(int)> contextMenuHandler(GraphHandle handle);

    // Opens the type-in field over a readout: kind 1 high-pass, 2 low-pass, 3 threshold; or over one of
    // the bell's values: field 1 frequency, 2 gain, 3 Q.
    void openReadoutEditor(int kind);
    void openBellEditor(int field);
    // Writes the typed value when it reads as one (Return, focus lost, a click on the graph), then
    // closes the field; closing alone (Escape) leaves the value as it was.
    void commitValueEditor();
    void closeValueEditor();

    GraphHandle hoveredHandle() const noexcept { return hoverHandle; }
    int hoveredReadout() const noexcept { return hoverReadout; }
    GraphHandle draggedHandle() const noexcept { return dragHandle; }
    int readoutBeingTyped() const noexcept { return editingReadout; }
    int bellFieldBeingTyped() const noexcept { return editingBellField; }
    // The "Link Filters" option: dragging one filter handle moves both.
    bool filtersLinked() const noexcept { return linkFilters; }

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

    // What the picture besides the moving curves is drawn from. A frame that finds all of it as the
    // last frame left it repaints only around the curves, since nothing else can have changed.
    struct StillParts
    {
        int width = 0, height = 0;
        GraphParameters parameters;
        double sampleRate = 0.0;
        std::array<float, 5> readoutAlphas{};
        bool noSidechainWarning = false, curvesVisible = false, active = false, linkFilters = false;
        GraphHandle hoverHandle = GraphHandle::none, dragHandle = GraphHandle::none;
        int hoverReadout = 0, editingReadout = 0, editingBellField = 0;
        juce::String typedText;

        bool operator==(const StillParts& other) const noexcept;
    };
    StillParts stillParts() const;
    // The rows the levels, reductions and their labels can reach: the level scale from above its
    // 0 dB line down to the bottom of the plot, across the whole width.
    juce::Rectangle<int> animatedRows() const;
    // Takes the animation's levels for a new frame and repaints what they change: where the moving
    // curves lay in the last frame or lie in this one, or everything after any other change.
    void repaintFrame();
    void repaintMoved(const AnimatedExtent& before, const AnimatedExtent& now);
    void noteChangedRows(const AnimatedExtent& before, const AnimatedExtent& now,
                         juce::Rectangle<int> labels);
    void repaintArea(juce::Rectangle<int> area);
    // After a paint with this clip: what the frames asked for and is still to be painted.
    void forgetPainted(juce::Rectangle<int> clip);
    // The picture this paint composes into directly, the region cut to its areas being painted;
    // null when the paint goes through the graphics context.
    juce::Image* pictureToPaintInto(juce::RectangleList<int>& region) const;
    // The editor's picture cache, which this graph covers; null when there is none.
    GrainedFrameCache* editorCache() const;
    // Of the region being composed into the picture, the pixels that can differ from what it shows:
    // the rows the frames changed, and all of every area that anything else asked for or that
    // another component paints over.
    const juce::RectangleList<int>& changedPart(const juce::RectangleList<int>& region,
                                                const GrainedFrameCache& cache);
    GraphScene scene() const;
    DisplayAnimation::TickInput tickInput() const;
    double parameterValue(const juce::RangedAudioParameter* parameter, double fallback) const;

    // Parameter writes in real units, snapped to a legal value; outside a drag each is a whole change
    // gesture of its own.
    void setParameterValue(juce::RangedAudioParameter* parameter, double value, bool inGesture);
    void resetParameter(juce::RangedAudioParameter* parameter);
    double clampToRange(const juce::RangedAudioParameter* parameter, double value) const;
    bool isAtDefault(const juce::RangedAudioParameter* parameter, double tolerance) const;
    double constrainFilterFrequency(GraphHandle filter, double frequency) const;
    juce::RangedAudioParameter* frequencyParameter(GraphHandle filter) const;
    void showFilterReadout(GraphHandle filter);
    void showBellReadout(int field);

    void beginGesture(juce::RangedAudioParameter* parameter);
    void endGesture(juce::RangedAudioParameter* parameter);
    void startDrag(GraphHandle handle, juce::Point<float> at);
    void endDrag();
    void dragThreshold(juce::Point<float> at, bool fine);
    void dragBell(juce::Point<float> at, const juce::ModifierKeys& mods);
    void dragFilter(juce::Point<float> at, bool fine);
    void dragLinkedFilters(juce::Point<float> at, bool fine);
    bool openTypingAt(juce::Point<float> at);
    void resetByDoubleClick(GraphHandle handle);
    bool applyWheel(GraphHandle handle, double steps, bool fine);
    void nudgeThreshold(double db);
    void nudgeFilter(GraphHandle filter, double octaves);

    void showContextMenu(GraphHandle handle);
    void applyMenuResult(GraphHandle handle, int result);
    void applyFilterMenuResult(GraphHandle filter, int result);
    void applyThresholdMenuResult(int result);
    void applyBellMenuResult(int result);

    ValueEntry::Field fieldBeingTyped() const noexcept;
    juce::RangedAudioParameter* parameterOf(ValueEntry::Field field) const;
    void openEditor(ValueEntry::Field field, juce::Rectangle<int> bounds);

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
    juce::RangedAudioParameter* dragParameter = nullptr; // whose gesture a threshold or filter drag holds
    MenuLookAndFeel menuLookAndFeel;
    juce::TextEditor valueEditor;
    int editingReadout = 0;   // 1 high-pass, 2 low-pass, 3 threshold
    int editingBellField = 0; // 1 frequency, 2 gain, 3 Q
    int hoverReadout = 0;     // 1 high-pass, 2 low-pass, 3 threshold
    bool linkedDrag = false;  // both filter handles move together

    // The drag under way: the previous step's mouse, the running values of a fine (Shift) drag, the
    // bell's Q mode (Alt+Shift) and where a linked filter drag began.
    float dragLastX = 0.0f;
    float dragLastY = 0.0f;
    bool dragFineActive = false;
    double dragFineValue = 0.0;
    double dragFineGain = 0.0;
    bool dragQActive = false;
    double dragQStart = 1.0;
    float dragQStartY = 0.0f;
    double linkedStartHighPass = GraphGeometry::lowestHz;
    double linkedStartLowPass = GraphGeometry::highestHz;
    GraphHandle lastFilterHandle = GraphHandle::highPass; // the filter the Left/Right keys move

    DisplayAnimation animation;
    std::unique_ptr<juce::VBlankAttachment> vblankAttachment;
    StillParts lastStillParts;
    // The levels every paint draws, taken for each frame, and the serial that names them.
    DisplayAnimation::DrawnLevels frameLevels{};
    std::uint64_t frameSerial = 0;
    AnimatedExtent lastExtent;
    juce::RectangleList<int> pendingArea; // asked for by the frames and not painted yet

    // Per strip of columns, the rows that the frames since the last paint changed: inside the areas
    // asked for, the only pixels that can differ from the last picture (unless `everything`).
    struct ChangedRows
    {
        static constexpr size_t mostSpans = AnimatedExtent::curves + 2;
        struct Strip
        {
            int left = 0, right = 0;
            std::array<juce::Range<int>, mostSpans> spans{};
            size_t count = 0;
        };
        std::array<Strip, AnimatedExtent::strips> strips{};
        bool everything = false;

        // Adds the rows to the strip, joined with those they meet; when the strip has no room left,
        // with its nearest span.
        void add(size_t strip, int left, int right, juce::Range<int> rows);
        void clear();
    };
    ChangedRows changedRows;
    juce::RectangleList<int> changedArea; // kept for its storage

    // The "Link Filters" option: dragging one filter handle moves both, so both light up together.
    bool linkFilters = false;
    GraphPainter painter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DetectorEqDisplay)
};
