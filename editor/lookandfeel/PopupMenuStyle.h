#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The popup-menu style that the menu, knob and value-cell look-and-feels share: translucent rounded
// panels without a drop shadow, opaque only where a menu hangs over the plug-in window.
namespace popupMenuStyle
{
// The shared menu colours (background, text, highlight, header).
void applyMenuColours(juce::LookAndFeel& lookAndFeel);

// Caret, selection and outline colours for typing a value.
void applyTextEditingColours(juce::LookAndFeel& lookAndFeel);

juce::Font font();

// The menu's border: enough room for its rounded corners, at least 6 pixels.
int borderSize();

inline constexpr int windowFlags = 0; // no drop shadow

// The part of a menu (in its own coordinates) that lies over the plug-in window, or an empty
// rectangle when the menu lies wholly inside the window or wholly outside it.
juce::Rectangle<int> overlapToMakeOpaque(juce::Rectangle<int> menuOnScreen,
                                         juce::Rectangle<int> pluginOnScreen);

// The menu panel of w × h, opaque inside `opaqueArea`.
void drawBackground(juce::Graphics& g, int width, int height, juce::Rectangle<int> opaqueArea);

// drawBackground for a menu shown with `options`: finds the menu's window and the plug-in window
// of the menu's target component on the desktop.
void drawBackground(juce::Graphics& g, int width, int height, const juce::PopupMenu::Options& options);
} // namespace popupMenuStyle

// The base of the look-and-feels whose popup menus take this style (menus, knobs, value cells).
class PopupMenuStyledLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawPopupMenuBackgroundWithOptions(juce::Graphics& g, int width, int height,
                                            const juce::PopupMenu::Options& options) override;
    juce::Font getPopupMenuFont() override;
    int getMenuWindowFlags() override;
    int getPopupMenuBorderSizeWithOptions(const juce::PopupMenu::Options& options) override;
};
