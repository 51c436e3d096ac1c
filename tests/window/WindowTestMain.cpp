#include "tests/window/VirtualDisplay.h"
#include "tests/window/XWindowCapture.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>

namespace
{
std::unique_ptr<VirtualDisplay> display;
}

const VirtualDisplay& windowTestDisplay()
{
    return *display;
}

// The X server is started before JUCE's GUI, which connects to the display in DISPLAY, and stopped
// after it. Listing the tests needs no server.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    prepareXlibAsJuceApplicationsDo();
    if (!::testing::GTEST_FLAG(list_tests))
    {
        display = std::make_unique<VirtualDisplay>();
        if (display->isRunning())
            setenv("DISPLAY", display->name().c_str(), 1);
    }
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    display.reset();
    return result;
}
