#include "editor/ControlPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace
{
// A translucent dot in the middle of an otherwise empty control, over an opaque backdrop.
struct Dot : juce::Component
{
    int paints = 0;
    void paint(juce::Graphics& g) override
    {
        ++paints;
        g.setColour(juce::Colour(0xa0e6bb4e));
        g.fillEllipse(30.0f, 10.0f, 20.0f, 12.0f);
    }
};

struct Backdrop : juce::Component
{
    Dot dot;
    ControlPicture* picture = nullptr;

    Backdrop()
    {
        setSize(120, 60);
        dot.setBounds(10, 10, 100, 40);
        addAndMakeVisible(dot);
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff181b1f)); }

    void usePicture()
    {
        picture = new ControlPicture(dot);
        dot.setCachedComponentImage(picture); // owned by the dot
    }

    juce::Image render()
    {
        juce::Image image(juce::Image::RGB, getWidth(), getHeight(), true);
        juce::Graphics g(image);
        paintEntireComponent(g, false);
        return image;
    }
};

// The largest difference of any colour channel between two pictures of the same size.
int largestDifference(const juce::Image& a, const juce::Image& b)
{
    int largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            largest = std::max({largest, std::abs(p.getRed() - q.getRed()),
                                std::abs(p.getGreen() - q.getGreen()), std::abs(p.getBlue() - q.getBlue())});
        }
    return largest;
}

// Opaque or invisible, the same bytes; translucent, a transparency layer and a picture round the
// blend apart by at most one step, as JUCE's own buffered image does.
TEST(ControlPicture, ComposesTheSamePictureAsPaintingTheControl)
{
    for (const auto& [alpha, tolerance] : {std::pair(1.0f, 0), std::pair(0.6f, 1), std::pair(0.0f, 0)})
    {
        Backdrop direct, pictured;
        direct.dot.setAlpha(alpha);
        pictured.dot.setAlpha(alpha);
        pictured.usePicture();
        const auto expected = direct.render();
        EXPECT_LE(largestDifference(pictured.render(), expected), tolerance) << "alpha " << alpha;
        EXPECT_LE(largestDifference(pictured.render(), expected), tolerance)
            << "alpha " << alpha << ", again";
    }
}

TEST(ControlPicture, PaintsTheControlAgainOnlyAfterItRepaints)
{
    Backdrop pictured;
    pictured.usePicture();
    pictured.render();
    pictured.render();
    EXPECT_EQ(pictured.dot.paints, 1);
    pictured.dot.repaint();
    pictured.render();
    EXPECT_EQ(pictured.dot.paints, 2);
}

TEST(ControlPicture, KeepsOnlyTheVisiblePartForComposing)
{
    Backdrop pictured;
    pictured.usePicture();
    pictured.render();
    const auto area = pictured.picture->visibleArea();
    EXPECT_TRUE(juce::Rectangle<int>(29, 9, 22, 14).contains(area)) << area.toString();
    EXPECT_TRUE(area.contains(juce::Rectangle<int>(31, 11, 18, 10))) << area.toString();
}
} // namespace
