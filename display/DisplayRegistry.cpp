/*
 * Keeps one function-local list of display pointers, built on first use; removal compacts it in
 * place, while activation removes, appends, then tells every entry whether it stands last.
 */
#include "display/DisplayRegistry.h"

#include "display/DetectorEqDisplay.h"

#include <algorithm>

namespace
{
// Shared by every plug-in instance loaded into the process; owned by no display.
std::vector<DetectorEqDisplay*>& registry()
{
    static std::vector<DetectorEqDisplay*> entries;
    return entries;
}
} // namespace

const std::vector<DetectorEqDisplay*>& DisplayRegistry::displays() noexcept
{
    return registry();
}

void DisplayRegistry::remove(DetectorEqDisplay* display)
{
    auto& entries = registry();
    entries.erase(std::remove(entries.begin(), entries.end(), display), entries.end());
}

void makeActiveDisplay(DetectorEqDisplay* display)
{
    if (display == nullptr)
        return;
    // Removing it first keeps a display from being listed twice when activated again.
    DisplayRegistry::remove(display);
    auto& entries = registry();
    entries.push_back(display);
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i]->setActive(i + 1 == entries.size());
}
