#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A translucent rounded panel floating over the graph. A margin around it is transparent to the
// mouse, and so is any point where the pass-through predicate says a graph handle lies beneath, so
// that such clicks reach the graph.
class FloatingPanel : public juce::Component
{
public:
    float margin = 0.0f;
    std::function<bool(juce::Point<int>)> passThrough;

    void paint(juce::Graphics& g) override;
    bool hitTest(int x, int y) override;

protected:
    // The panel's drawing scale, from its design size.
    virtual float designScale() const = 0;

private:
    void rebuildBackground();

    juce::Image background;
};

// The advanced panel with the four value cells; drawn from its height (a 142-unit design).
class AdvancedPanel : public FloatingPanel
{
protected:
    float designScale() const override { return static_cast<float>(getHeight()) / 142.0f; }
};

// The control box with the three knobs; drawn from its width (a 448-unit design).
class FloatingKnobPanel : public FloatingPanel
{
protected:
    float designScale() const override { return static_cast<float>(getWidth()) / 448.0f; }
};

// Dims the control box while the mouse is elsewhere: listening to mouse activity anywhere in the
// editor, it eases its alpha toward 1 when keepOpaque says so (or is empty) and toward 0.4 otherwise.
class PanelFader : public juce::MouseListener, private juce::Timer
{
public:
    static constexpr int intervalMs = 16;
    static constexpr float dimmedAlpha = 0.4f;

    std::function<bool()> keepOpaque;
    std::function<void(float)> onAlphaChanged;
    float alpha = 1.0f;

    // One tick toward the target: 25 % of the way when rising, 13 % when falling, snapping once
    // within 0.006.
    static float stepToward(float current, float target);

    void mouseMove(const juce::MouseEvent&) override { wake(); }
    void mouseEnter(const juce::MouseEvent&) override { wake(); }
    void mouseExit(const juce::MouseEvent&) override { wake(); }
    void mouseDown(const juce::MouseEvent&) override { wake(); }
    void mouseDrag(const juce::MouseEvent&) override { wake(); }
    void mouseUp(const juce::MouseEvent&) override { wake(); }

    bool isFading() const { return isTimerRunning(); }
    void timerCallback() override;

private:
    void wake();
};

// The product's wordmark in a tab at the top centre; it takes no clicks.
class BrandTab : public juce::Component
{
public:
    BrandTab();

    void paint(juce::Graphics& g) override;

private:
    void rebuildArtwork();

    juce::Image artwork;
};

// The green test badge at the top left; it takes no clicks.
class OqaBadge : public juce::Component
{
public:
    OqaBadge();

    static constexpr const char* text = "OQA 2026 VIVOR TEST";
    float scale = 1.5f;

    void paint(juce::Graphics& g) override;
};
