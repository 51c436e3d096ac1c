#pragma once

#include <string>
#include <sys/types.h>

// An Xvfb server of the test's own, on a free display number from :90 on. It is stopped when this
// object goes, and also when the test process dies without unwinding, so no server outlives a run.
class VirtualDisplay
{
public:
    // Starts the server and waits until it accepts clients. On failure, error() says why.
    VirtualDisplay();
    ~VirtualDisplay();

    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool isRunning() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // ":N", for DISPLAY.
    const std::string& name() const { return name_; }

private:
    void start();
    bool startOn(int number);
    void stop();

    pid_t server = -1;
    std::string name_;
    std::string error_;
};

// The display the window tests run on, started by their main before JUCE's GUI.
const VirtualDisplay& windowTestDisplay();
