#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the X server holds for a window, read through a connection of its own, as a screen-capture
// tool sees it: a host's window and the plug-in's windows inside it alike. Kept apart from JUCE's
// headers, which clash with Xlib's macros.
class XWindowCapture
{
public:
    struct Pixels
    {
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> rgb; // 0x00RRGGBB, row by row
    };

    struct Size
    {
        int width = 0;
        int height = 0;
    };

    // Connects to the display in DISPLAY. On failure, error() says why.
    XWindowCapture();
    ~XWindowCapture();

    XWindowCapture(const XWindowCapture&) = delete;
    XWindowCapture& operator=(const XWindowCapture&) = delete;

    const std::string& error() const { return error_; }

    // The window's contents with its child windows, as shown on the screen; empty on failure.
    Pixels capture(unsigned long window);

    // The size of the innermost mapped window inside this one, following the first child at each
    // level: where a host embeds a plug-in, the plug-in's own window.
    Size innermostChildSize(unsigned long window);

    // The windows the screen shows at the top level, bottom to top: a host's windows and the popups
    // (menus, tooltips) that a plug-in opens on the desktop of its own.
    std::vector<unsigned long> viewableTopLevelWindows();

    // Starts counting the frames that reach the innermost mapped window inside this one (see
    // innermostChildSize), as the X server's damage reports show them; false if it cannot.
    bool startCountingFrames(unsigned long window);
    // The frames counted since startCountingFrames: bursts of damage more than a few milliseconds
    // apart, since one frame may reach the server as several rectangles. Call often enough that the
    // server's queue does not grow long; the count stays right however seldom it is called.
    int framesCounted();

private:
    unsigned long innermostChild(unsigned long window, Size& size);

    struct Connection;
    Connection* connection = nullptr;
    std::string error_;
};

// Sets Xlib up as a JUCE application does for itself (a console app's JUCE leaves it alone): thread
// support, and X errors that do not end the process, since a window without a window manager makes
// JUCE ask for atoms that do not exist. Call before anything else uses Xlib.
void prepareXlibAsJuceApplicationsDo();
