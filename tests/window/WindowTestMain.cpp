#include "tests/window/VirtualDisplay.h"
#include "tests/window/XWindowCapture.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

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
        // A host's own windows are up before it opens a plug-in's editor: so is the test's windowing
        // here, so that the first open measures the plug-in rather than the test's own first
        // connection to the X server.
        if (display != nullptr && display->isRunning())
            juce::Desktop::getInstance();
        result = RUN_ALL_TESTS();
    }
    display.reset();
    return result;
}
