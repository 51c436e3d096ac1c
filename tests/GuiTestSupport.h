#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Synthetic mouse input and headless rendering for tests of controls and look-and-feels.
namespace gui_test
{
// A mouse gesture on one component, delivered as the framework would deliver it: each event carries
// the press position and whether the pointer has moved since the press.
class Gesture
{
public:
    explicit Gesture(juce::Component& target)
        : component(target)
    {
    }

    void press(juce::Point<float> at, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier)
    {
        downAt = at;
        mods = buttons;
        moved = false;
        component.mouseDown(event(at, mods, 1));
    }

    void move(juce::Point<float> to) { component.mouseMove(event(to, {}, 0)); }

    void dragTo(juce::Point<float> to)
    {
        moved = moved || to.getDistanceFrom(downAt) > 0.0f;
        component.mouseDrag(event(to, mods, 1));
    }

    // As in the framework, a release carries the button that was released.
    void release(juce::Point<float> at) { component.mouseUp(event(at, mods, 1)); }

    void click(juce::Point<float> at, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier)
    {
        press(at, buttons);
        release(at);
    }

    void doubleClick(juce::Point<float> at)
    {
        click(at);
        press(at);
        component.mouseDoubleClick(event(at, mods, 2));
        release(at);
    }

    juce::MouseEvent event(juce::Point<float> at, juce::ModifierKeys eventMods, int clicks) const
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, eventMods,
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                                &component, now, downAt, now, clicks, moved);
    }

private:
    juce::Component& component;
    juce::Point<float> downAt;
    juce::ModifierKeys mods;
    bool moved = false;
};

// Paints the component and its children into an ARGB image of its size, on `background`.
inline juce::Image render(juce::Component& component,
                          juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image(juce::Image::ARGB, juce::jmax(1, component.getWidth()),
                      juce::jmax(1, component.getHeight()), true);
    juce::Graphics g(image);
    g.fillAll(background);
    component.paintEntireComponent(g, false);
    return image;
}

// Renders by calling `paint` on a fresh image.
inline juce::Image render(int width, int height, const std::function<void(juce::Graphics&)>& paint,
                          juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(background);
    paint(g);
    return image;
}

// Writes the image as a PNG into the folder named by TVT_RENDER_DIR, when set, to look at by eye.
inline void keepForViewing(const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable("TVT_RENDER_DIR", {});
    if (folder.isEmpty())
        return;
    const auto file = juce::File(folder).getChildFile(name + ".png");
    file.deleteFile();
    // Small controls are enlarged, pixel for pixel, to be seen at all.
    const int zoom = juce::jmax(1, 240 / juce::jmax(image.getWidth(), image.getHeight()));
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image.rescaled(image.getWidth() * zoom,
                                                             image.getHeight() * zoom,
                                                             juce::Graphics::lowResamplingQuality),
                                              out);
}

inline bool near(juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance &&
           std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance &&
           std::abs(a.getAlpha() - b.getAlpha()) <= tolerance;
}

// Number of pixels in `area` (the whole image by default) for which `matches` holds.
inline int countPixels(const juce::Image& image, const std::function<bool(juce::Colour)>& matches,
                       juce::Rectangle<int> area = {})
{
    if (area.isEmpty())
        area = image.getBounds();
    area = area.getIntersection(image.getBounds());
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (matches(image.getPixelAt(x, y)))
                ++count;
    return count;
}

inline std::function<bool(juce::Colour)> nearColour(juce::Colour target, int tolerance = 6)
{
    return [target, tolerance](juce::Colour c) { return near(c, target, tolerance); };
}

inline bool isInk(juce::Colour c)
{
    return c.getAlpha() > 0;
}

// Bounds of the pixels for which `matches` holds, empty when there are none.
inline juce::Rectangle<int> boundsOf(const juce::Image& image,
                                     const std::function<bool(juce::Colour)>& matches)
{
    juce::Rectangle<int> bounds;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (matches(image.getPixelAt(x, y)))
                bounds = bounds.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1)
                                          : bounds.getUnion(juce::Rectangle<int>(x, y, 1, 1));
    return bounds;
}

// The number of pixels that differ between two images of one size.
inline int differingPixels(const juce::Image& a, const juce::Image& b)
{
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
    return differing;
}
} // namespace gui_test
