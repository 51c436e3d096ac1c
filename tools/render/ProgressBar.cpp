/*
 * Draws a text progress bar, with shownCells remembering the last one drawn so that update can
 * skip repeats and finish knows whether a line is open.
 */
#include "tools/render/ProgressBar.h"

#include <iomanip>
#include <string>

void ProgressBar::update(int done, int total)
{
    // In int, the product would overflow beyond about 21 million samples.
    const int percent = total > 0 ? static_cast<int>(100LL * done / total) : 100;
    const int filled = percent * width / 100;
    if (filled == shownCells)
        return;
    shownCells = filled;
    stream << "\r[" << std::string(static_cast<size_t>(filled), '#')
           << std::string(static_cast<size_t>(width - filled), '.') << "] " << std::setw(3) << percent << " %"
           << std::flush;
}

void ProgressBar::finish()
{
    if (shownCells >= 0)
        stream << "\n" << std::flush;
    shownCells = -1;
}
