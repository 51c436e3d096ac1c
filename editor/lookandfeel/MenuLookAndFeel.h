#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The preset menu and the graph's menus: the shared translucent menu style with small dim section
// headers.
class MenuLookAndFeel : public juce::LookAndFeel_V4
{
public:
    MenuLookAndFeel();

    void drawPopupMenuBackgroundWithOptions(juce::Graphics& g, int width, int height,
                                            const juce::PopupMenu::Options& options) override;
    void drawPopupMenuSectionHeader(juce::Graphics& g, const juce::Rectangle<int>& area,
                                    const juce::String& name) override;
    juce::Font getPopupMenuFont() override;
    int getMenuWindowFlags() override;
    int getPopupMenuBorderSizeWithOptions(const juce::PopupMenu::Options& options) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MenuLookAndFeel)
};
