#pragma once

#include <ostream>

// A text bar redrawn in place on one line, "[####################....................]  50 %". It is
// redrawn only when another cell fills, so a whole render writes at most 41 updates, also to a log.
class ProgressBar
{
public:
    explicit ProgressBar(std::ostream& destination)
        : stream(destination)
    {
    }

    void update(int done, int total);

    // Ends the bar's line, if one was drawn.
    void finish();

private:
    static constexpr int width = 40;

    std::ostream& stream;
    int shownCells = -1;
};
