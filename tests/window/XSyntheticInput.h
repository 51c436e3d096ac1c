#pragma once

#include <string>

// A person's pointer and keyboard on the X display in DISPLAY, through the XTest extension: the
// server delivers these events as it delivers real input, to the window under the pointer or the one
// with the focus, whichever client owns it. Each call returns once the server has taken the event.
// Kept apart from JUCE's headers, which clash with Xlib's macros.
class XSyntheticInput
{
public:
    enum class Button
    {
        left = 1,
        right = 3
    };

    // Connects to the display in DISPLAY. On failure, error() says why.
    XSyntheticInput();
    ~XSyntheticInput();

    XSyntheticInput(const XSyntheticInput&) = delete;
    XSyntheticInput& operator=(const XSyntheticInput&) = delete;

    const std::string& error() const { return error_; }

    // Moves the pointer to this point of the screen.
    void moveTo(int x, int y);
    void press(Button button);
    void release(Button button);
    // Presses and releases the Escape key.
    void tapEscape();

private:
    void pressOrRelease(Button button, bool down);
    void sync();

    struct Connection;
    Connection* connection = nullptr;
    std::string error_;
};
