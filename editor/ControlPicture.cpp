/*
 * Keeps a control's painted picture and draws that instead of painting the control each time.
 * paint renders anew when part of the control has been invalidated or its size in physical pixels
 * has changed, then draws the part of the picture that holds any alpha. The invalidate methods
 * only shrink validArea; the work waits for the next paint.
 */
#include "editor/ControlPicture.h"

#include <algorithm>

namespace
{
// The smallest rectangle holding every pixel with any alpha.
juce::Rectangle<int> nonTransparentBounds(const juce::Image& image)
{
    // The cast below needs an ARGB image, which render creates. right and bottom are exclusive: a
    // single pixel at (3, 5) gives (3, 5, 1, 1). With no such pixel, right stays 0 and the result
    // is empty.
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    int left = image.getWidth(), right = 0, top = image.getHeight(), bottom = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (reinterpret_cast<const juce::PixelARGB*>(pixels.getPixelPointer(x, y))->getAlpha() != 0)
            {
                left = std::min(left, x);
                right = std::max(right, x + 1);
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
    return right > left ? juce::Rectangle<int>(left, top, right - left, bottom - top)
                        : juce::Rectangle<int>();
}
} // namespace

ControlPicture::ControlPicture(juce::Component& control)
    : owner(control)
{
}

void ControlPicture::paint(juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto bounds = owner.getLocalBounds();
    if (!validArea.containsRectangle(bounds) || picture.getBounds() != bounds * scale)
        render(scale);
    if (owner.getAlpha() <= 0.0f || visible.isEmpty())
        return;
    // Blending fully transparent pixels changes nothing, so leaving them out gives the same picture.
    g.setColour(juce::Colours::black.withAlpha(owner.getAlpha()));
    // The offset is in picture pixels, so it comes before the scaling. The ratio of sizes allows
    // for rounding: 75 units at scale 1.25 make 94 pixels, drawn back at 75/94.
    g.drawImageTransformed(
        picture.getClippedImage(visible),
        juce::AffineTransform::translation(visible.getPosition().toFloat())
            .scaled(static_cast<float>(bounds.getWidth()) / static_cast<float>(picture.getWidth()),
                    static_cast<float>(bounds.getHeight()) / static_cast<float>(picture.getHeight())),
        false);
}

void ControlPicture::render(float scale)
{
    const auto bounds = owner.getLocalBounds();
    const auto pictureBounds = bounds * scale;
    const int width = std::max(1, pictureBounds.getWidth()), height = std::max(1, pictureBounds.getHeight());
    // A control repaints on every hover and drag step: keep the picture while its size holds.
    if (picture.getWidth() == width && picture.getHeight() == height)
        picture.clear(picture.getBounds());
    else
        picture = juce::Image(juce::Image::ARGB, width, height, true);
    {
        juce::Graphics into(picture);
        into.addTransform(juce::AffineTransform::scale(scale));
        // With true the control's own alpha is left out of the picture; paint applies it when
        // drawing, so a fade needs no new rendering.
        owner.paintEntireComponent(into, true);
    }
    validArea = bounds;
    visible = nonTransparentBounds(picture);
}

bool ControlPicture::invalidateAll()
{
    validArea.clear();
    return true;
}

bool ControlPicture::invalidate(const juce::Rectangle<int>& area)
{
    // Any gap in validArea makes the next paint render the whole control, not just this area.
    // Returning true lets the normal repaint go on.
    validArea.subtract(area);
    return true;
}

void ControlPicture::releaseResources()
{
    picture = {};
    validArea.clear();
}
