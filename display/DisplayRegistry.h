#pragma once

#include <vector>

class DetectorEqDisplay;

// Every open detector display of the process, of whichever plug-in instance, in order of activation;
// the last one is the active display, the only one that animates. Message thread only, so no lock.
namespace DisplayRegistry
{
// The registered displays in order of activation (the active one last).
const std::vector<DetectorEqDisplay*>& displays() noexcept;

// Takes a display out; the others keep their order and states.
void remove(DetectorEqDisplay* display);
} // namespace DisplayRegistry

// Moves the display to the end of the registry (adding it if needed), then lets every registered
// display, in order, know whether it is now the active one; each updates its animation and repaints,
// so the paused ones show their overlay. A null display does nothing.
void makeActiveDisplay(DetectorEqDisplay* display);
