/*
 * Draws the translucent panels, the wordmark tab and the badge over the graph, and works out the
 * alpha of a fading panel. Panels and tab paint from a stored picture: when its size no longer
 * matches the component, sharedPicture supplies another, drawing it only if the framework's image
 * cache has none under that key. The fader runs apart from the painting: mouse events start its
 * timer, and each tick moves alpha one step and reports it until the target is reached.
 */
#include "editor/Panels.h"

#include "editor/Palette.h"
#include "editor/PanelShadow.h"
#include "editor/lookandfeel/SharedDrawing.h"

#include <cmath>

namespace
{
// A picture that depends only on its kind and size, shared through the framework's image cache, so
// that an editor opened again soon after (or a second instance) does not draw and blur it again.
template<typename Draw>
juce::Image sharedPicture(const juce::String& kind, int width, int height, Draw&& draw)
{
    // A component without a size yet gets a 1x1 picture. The paint methods apply the same lower
    // limit when they compare sizes, or they would rebuild on each paint.
    width = juce::jmax(1, width);
    height = juce::jmax(1, height);
    // Whatever the drawing depends on besides the size must be part of the kind, or two different
    // pictures would share a key. The floating panels add their scale because one takes it from
    // its height and another from its width.
    const auto key = (kind + " " + juce::String(width) + "x" + juce::String(height)).hashCode64();
    auto picture = juce::ImageCache::getFromHashCode(key);
    if (picture.isValid())
        return picture;
    picture = juce::Image(juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g(picture);
        draw(g);
    }
    juce::ImageCache::addImageToCache(picture, key);
    return picture;
}

void drawFloatingPanel(juce::Graphics& g, int w, int h, float scale)
{
    juce::Path outline;
    // The inset of 24 units leaves room for the shadow. At scale 1 the radius is 16 and the offset
    // 4, so the shadow's image ends 16 + 1 + 4 = 21 pixels below the outline.
    outline.addRoundedRectangle(24.0f * scale, 24.0f * scale,
                                juce::jmax(0.0f, static_cast<float>(w) - 48.0f * scale),
                                juce::jmax(0.0f, static_cast<float>(h) - 48.0f * scale), 13.0f * scale);
    const juce::DropShadow shadow(juce::Colour(0x80000000), juce::jmax(6, static_cast<int>(16.0f * scale)),
                                  {0, juce::jmax(1, static_cast<int>(4.0f * scale))});
    drawShadowForPath(g, outline, shadow);
    g.setColour(palette::translucentPanelColour());
    g.fillPath(outline);
    g.setColour(palette::edgeColour);
    g.strokePath(outline, juce::PathStrokeType(1.0f));
}
} // namespace

// ---- FloatingPanel ----

void FloatingPanel::rebuildBackground()
{
    const int w = getWidth(), h = getHeight();
    const float scale = designScale();
    background = sharedPicture("floating panel " + juce::String(scale), w, h,
                               [w, h, scale](juce::Graphics& g) { drawFloatingPanel(g, w, h, scale); });
}

void FloatingPanel::paint(juce::Graphics& g)
{
    if (!background.isValid() || background.getWidth() != juce::jmax(1, getWidth()) ||
        background.getHeight() != juce::jmax(1, getHeight()))
        rebuildBackground();
    g.setOpacity(1.0f);
    g.drawImageAt(background, 0, 0);
}

bool FloatingPanel::hitTest(int x, int y)
{
    // A margin of half the width or height or more leaves an empty rectangle, and the panel then
    // takes no clicks at all.
    const auto m = static_cast<int>(margin);
    const juce::Rectangle<int> inner(m, m, juce::jmax(0, getWidth() - 2 * m),
                                     juce::jmax(0, getHeight() - 2 * m));
    if (!inner.contains(x, y))
        return false;
    return !(passThrough && passThrough({x, y}));
}

// ---- PanelFader ----

float PanelFader::stepToward(float current, float target)
{
    const float rate = target > current ? 0.25f : 0.13f;
    // Falling from 1 toward 0.4, the first step gives 1 - 0.6 * 0.13 = 0.922; rising from 0.4
    // toward 1 it gives 0.55. Returning the target itself at the end lets timerCallback test for
    // equality and stop.
    const float next = current + (target - current) * rate;
    return std::abs(target - next) < 0.006f ? target : next;
}

void PanelFader::wake()
{
    // Starting a running timer again would reset its countdown, so a steady stream of mouse moves
    // could hold the fade back.
    if (!isTimerRunning())
        startTimer(intervalMs);
}

void PanelFader::timerCallback()
{
    const float target = (!keepOpaque || keepOpaque()) ? 1.0f : dimmedAlpha;
    alpha = stepToward(alpha, target);
    if (alpha == target)
        stopTimer();
    // Called after the timer has stopped too, so that the final value is delivered.
    if (onAlphaChanged)
        onAlphaChanged(alpha);
}

// ---- BrandTab ----

namespace
{
constexpr float brandDesignWidth = 220.0f;

// The wordmark in design units (220 wide, 33 high): "TORVEL" in amber, a rule, "VIVOR TEST" dim.
void drawWordmark(juce::Graphics& g)
{
    juce::Path tab;
    // The tab starts 10 units above the picture, so its upper corners are cut off and it seems to
    // hang from the top edge.
    tab.addRoundedRectangle(8.0f, -10.0f, 204.0f, 40.0f, 9.0f);
    g.setColour(palette::translucentPanelColour());
    g.fillPath(tab);
    g.setColour(palette::edgeColour);
    g.strokePath(tab, juce::PathStrokeType(1.0f));

    const auto wordPath = [](const juce::String& word, float height, float x, float baseline, float extra)
    {
        juce::Font font(height, juce::Font::bold);
        font.setExtraKerningFactor(extra);
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(font, word, x, baseline);
        juce::Path path;
        glyphs.createPath(path);
        return path;
    };
    auto name = wordPath("TORVEL", 15.0f, 0.0f, 0.0f, 0.18f);
    auto suffix = wordPath("VIVOR TEST", 8.0f, 0.0f, 0.0f, 0.25f);
    // The words are outlined at the origin first, so that their drawn widths can be measured and
    // the pair, with the gap between them, centred as one.
    const auto nameBox = name.getBounds();
    const auto suffixBox = suffix.getBounds();
    const float gap = 9.0f;
    const float total = nameBox.getWidth() + gap + suffixBox.getWidth();
    const float left = (brandDesignWidth - total) * 0.5f;
    const float baseline = 22.0f;
    name.applyTransform(juce::AffineTransform::translation(left - nameBox.getX(), baseline));
    suffix.applyTransform(
        juce::AffineTransform::translation(left + nameBox.getWidth() + gap - suffixBox.getX(), baseline));
    g.setColour(palette::amberColour);
    g.fillPath(name);
    g.fillRect(
        juce::Rectangle<float>(left + nameBox.getWidth() + gap * 0.5f - 0.5f, baseline - 10.0f, 1.0f, 10.0f));
    g.setColour(palette::scaleTextColour);
    g.fillPath(suffix);
}
} // namespace

BrandTab::BrandTab()
{
    setInterceptsMouseClicks(false, false);
}

void BrandTab::rebuildArtwork()
{
    const float scale = static_cast<float>(getWidth()) / brandDesignWidth;
    artwork = sharedPicture("brand tab", getWidth(), getHeight(),
                            [scale](juce::Graphics& g)
                            {
                                g.addTransform(juce::AffineTransform::scale(scale));
                                drawWordmark(g);
                            });
}

void BrandTab::paint(juce::Graphics& g)
{
    if (!artwork.isValid() || artwork.getWidth() != juce::jmax(1, getWidth()) ||
        artwork.getHeight() != juce::jmax(1, getHeight()))
        rebuildArtwork();
    g.drawImageAt(artwork, 0, 0);
}

// ---- OqaBadge ----

OqaBadge::OqaBadge()
{
    setInterceptsMouseClicks(false, false);
}

void OqaBadge::paint(juce::Graphics& g)
{
    g.setColour(palette::greenColour);
    g.setFont(juce::Font(scale * stripTextHeight));
    g.drawText(text, getLocalBounds(), juce::Justification::centredLeft, true);
}
