#pragma once

#include "editor/lookandfeel/PopupMenuStyle.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The preset menu and the graph's menus: the shared translucent menu style with small dim section
// headers.
class MenuLookAndFeel : public PopupMenuStyledLookAndFeel
{
public:
    MenuLookAndFeel();

    void drawPopupMenuSectionHeader(juce::Graphics& g, const juce::Rectangle<int>& area,
                                    const juce::String& name) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MenuLookAndFeel)
};
