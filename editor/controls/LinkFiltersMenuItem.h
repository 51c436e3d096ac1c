#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The "Link Filters" row of the graph's right-click menu: the text followed by a padlock, closed and
// amber while the filters are linked, open and dim while they are not. Clicking the row triggers it.
class LinkFiltersMenuItem : public juce::PopupMenu::CustomComponent
{
public:
    explicit LinkFiltersMenuItem(bool linked);

    static constexpr const char* itemText = "Link Filters";

    // Adds the row to `menu` under `itemId`, titled and ticked so that screen readers announce it as a
    // checkable "Link Filters" item.
    static void addTo(juce::PopupMenu& menu, int itemId, bool linked);

    bool isLinked() const { return linked; }

    void paint(juce::Graphics& g) override;
    void getIdealSize(int& idealWidth, int& idealHeight) override;

private:
    void paintPadlock(juce::Graphics& g, float textRight, int textHeight, float fontHeight) const;

    const bool linked;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LinkFiltersMenuItem)
};
