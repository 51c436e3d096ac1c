#pragma once

#include <juce_graphics/juce_graphics.h>

// The interface's colours, shared by the graph, the controls, the look-and-feels and the preset bar.
namespace palette
{
inline const juce::Colour bgColour{0xff181b1f};    // window background
inline const juce::Colour panelColour{0xff1c2026}; // panels and menus, usually at panelAlpha
inline const juce::Colour edgeColour{0xff2e343b};  // panel and menu outlines, knob rims
inline const juce::Colour deepColour{0xff0b0d10};
inline const juce::Colour gridColour{0xff2b3037}; // graph grid and knob tracks
inline const juce::Colour textColour{0xffb9c0c9};
inline const juce::Colour dimTextColour{0xff8b94a1}; // captions, inactive text
inline const juce::Colour amberColour{0xffe6bb4e};   // threshold and main accent
inline const juce::Colour blueColour{0xff59b0f0};
inline const juce::Colour greenColour{0xff6fd6a8};
inline const juce::Colour pinkColour{0xffff5da2};
inline const juce::Colour scaleTextColour{0xff6a7280}; // graph scale labels
inline const juce::Colour selectionColour{0xff1f3546}; // selection and highlight backgrounds

// Further shades that several controls share.
inline const juce::Colour highlightedTextColour{0xffe8edf2}; // text on a selection background
inline const juce::Colour headerTextColour{0xff5d6570};      // menu section headers and hints
inline const juce::Colour paleBlueColour{0xff8fcbf7};        // blue text or icons while highlighted

// Panels and menus are translucent over the graph.
inline constexpr juce::uint8 panelAlpha = 0xbf;

inline juce::Colour translucentPanelColour()
{
    return panelColour.withAlpha(panelAlpha);
}

// A hovered or dragged element is drawn in its colour blended 15 % toward white.
inline juce::Colour highlighted(juce::Colour base)
{
    return base.interpolatedWith(juce::Colours::white, 0.15f);
}
} // namespace palette
