/*
 * Holds the look of popup menus in free functions, with a thin look-and-feel base class that
 * forwards JUCE's menu callbacks to them. A background is painted in up to two passes: a
 * translucent panel over the whole menu, then an opaque one clipped to the part that lies over the
 * plug-in window. That part is found from screen positions at paint time, so nothing is remembered
 * between paints.
 */
#include "editor/lookandfeel/PopupMenuStyle.h"

#include "editor/Palette.h"
#include "editor/lookandfeel/SharedDrawing.h"

namespace
{
constexpr float menuFontHeight = 17.0f;
constexpr float borderPerCornerPx = 0.45f;
constexpr int minimumBorder = 6;

// The desktop window that shows a popup menu of this size (JUCE names menu windows "menu").
const juce::Component* findMenuWindow(int width, int height)
{
    // The paint callback gets a size but no component, so the window is looked up by name and
    // size. The first match wins, and null means there is none.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (const auto* window = desktop.getComponent(i))
            if (window->getName() == "menu" && window->getWidth() == width && window->getHeight() == height)
                return window;
    return nullptr;
}
} // namespace

namespace popupMenuStyle
{
void applyMenuColours(juce::LookAndFeel& lookAndFeel)
{
    lookAndFeel.setColour(juce::PopupMenu::backgroundColourId, palette::translucentPanelColour());
    lookAndFeel.setColour(juce::PopupMenu::textColourId, palette::textColour);
    lookAndFeel.setColour(juce::PopupMenu::highlightedBackgroundColourId, palette::selectionColour);
    lookAndFeel.setColour(juce::PopupMenu::highlightedTextColourId, palette::highlightedTextColour);
    lookAndFeel.setColour(juce::PopupMenu::headerTextColourId, palette::headerTextColour);
}

void applyTextEditingColours(juce::LookAndFeel& lookAndFeel)
{
    lookAndFeel.setColour(juce::CaretComponent::caretColourId, palette::amberColour);
    lookAndFeel.setColour(juce::TextEditor::highlightColourId, palette::selectionColour);
    lookAndFeel.setColour(juce::TextEditor::highlightedTextColourId, palette::highlightedTextColour);
    lookAndFeel.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
}

juce::Font font()
{
    return juce::Font(menuFontHeight);
}

int borderSize()
{
    // The result is rounded up so that the corners are never short of room: a scale of 20 gives 9,
    // while 10 gives 5, which the minimum raises to 6.
    return juce::jmax(minimumBorder, static_cast<int>(std::ceil(menuScalePx() * borderPerCornerPx)));
}

juce::Rectangle<int> overlapToMakeOpaque(juce::Rectangle<int> menuOnScreen,
                                         juce::Rectangle<int> pluginOnScreen)
{
    const auto overlap = menuOnScreen.getIntersection(pluginOnScreen);
    // Only a partial overlap goes further; a menu wholly inside the window equals its own overlap.
    if (overlap.isEmpty() || overlap == menuOnScreen)
        return {};
    // Subtracting the menu's position turns screen coordinates into its own. A 200 × 300 menu at
    // (100, 100) over a 400 × 250 window at (0, 0) overlaps in 200 × 150 at (100, 100), which
    // becomes (0, 0).
    return overlap - menuOnScreen.getPosition();
}

void drawBackground(juce::Graphics& g, int width, int height, juce::Rectangle<int> opaqueArea)
{
    const juce::Rectangle<int> bounds(0, 0, width, height);
    fillMenuPanel(g, bounds, menuScalePx());
    if (opaqueArea.isEmpty())
        return;

    // The saved state puts the caller's clip region back on leaving the function.
    const juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(opaqueArea);
    // The whole panel is filled again under the clip, not just the opaque area, so that its
    // rounded corners fall in the same place as in the first pass.
    fillMenuPanel(g, bounds, menuScalePx(), palette::panelColour);
}

void drawBackground(juce::Graphics& g, int width, int height, const juce::PopupMenu::Options& options)
{
    // This stays empty when there is no target component or no matching window, and the menu is
    // then translucent throughout.
    juce::Rectangle<int> opaqueArea;
    if (const auto* target = options.getTargetComponent())
        if (const auto* menuWindow = findMenuWindow(width, height))
            opaqueArea = overlapToMakeOpaque(menuWindow->getScreenBounds(),
                                             target->getTopLevelComponent()->getScreenBounds());
    drawBackground(g, width, height, opaqueArea);
}
} // namespace popupMenuStyle

void PopupMenuStyledLookAndFeel::drawPopupMenuBackgroundWithOptions(juce::Graphics& g, int width, int height,
                                                                    const juce::PopupMenu::Options& options)
{
    popupMenuStyle::drawBackground(g, width, height, options);
}

juce::Font PopupMenuStyledLookAndFeel::getPopupMenuFont()
{
    return popupMenuStyle::font();
}

int PopupMenuStyledLookAndFeel::getMenuWindowFlags()
{
    return popupMenuStyle::windowFlags;
}

int PopupMenuStyledLookAndFeel::getPopupMenuBorderSizeWithOptions(const juce::PopupMenu::Options&)
{
    return popupMenuStyle::borderSize();
}
