/*
 * Formats plain numbers as the graph's texts; the functions keep no state between calls.
 */
#include "display/GraphTexts.h"

#include <cmath>

namespace
{
constexpr double visibleTilt = 0.01; // dB/oct; a smaller tilt is not written
} // namespace

namespace GraphTexts
{
juce::String frequency(double hz)
{
    if (hz < 1000.0)
        return juce::String(juce::roundToInt(hz)) + " Hz";
    return juce::String(hz / 1000.0, hz < 10000.0 ? 2 : 1) + " kHz";
}

juce::String gain(double db)
{
    // Only the plus is added here, since a negative number brings its own minus.
    return (db >= 0.0 ? "+" : "") + juce::String(db, 1) + " dB";
}

juce::String quality(double q)
{
    return "Q " + juce::String(q, 2);
}

juce::String thresholdValue(double db)
{
    return juce::String(db, 1);
}

juce::String thresholdUnit(double tiltDbPerOctave)
{
    // Compares the tilt's size, so falling tilts such as -1.5 are written too.
    if (std::abs(tiltDbPerOctave) <= visibleTilt)
        return " dB";
    return " dB   " + juce::String(tiltDbPerOctave, 1) + " dB/oct";
}

juce::String levelLabel(int db)
{
    return juce::String(db);
}

juce::String frequencyLabel(int hz)
{
    // Integer division drops the remainder, so only whole thousands are labelled exactly: 1500
    // gives "1k".
    return hz < 1000 ? juce::String(hz) : juce::String(hz / 1000) + "k";
}
} // namespace GraphTexts
