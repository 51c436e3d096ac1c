/*
 * Sends pointer and keyboard events through one Xlib connection that lives as long as the object.
 * Once the constructor has set error_, the public actions return without sending anything;
 * otherwise each one queues its events and ends in sync().
 */
#include "tests/window/XSyntheticInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

struct XSyntheticInput::Connection
{
    Display* display = nullptr;
};

XSyntheticInput::XSyntheticInput()
    : connection(new Connection)
{
    connection->display = XOpenDisplay(nullptr);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (connection->display == nullptr)
        error_ = "cannot connect to the X display in DISPLAY";
    else if (!XTestQueryExtension(connection->display, &eventBase, &errorBase, &major, &minor))
        error_ = "the X server has no XTest extension";
}

XSyntheticInput::~XSyntheticInput()
{
    if (connection->display != nullptr)
        XCloseDisplay(connection->display);
    delete connection;
}

void XSyntheticInput::moveTo(int x, int y)
{
    if (!error_.empty())
        return;
    XTestFakeMotionEvent(connection->display, DefaultScreen(connection->display), x, y, CurrentTime);
    sync();
}

void XSyntheticInput::press(Button button)
{
    pressOrRelease(button, true);
}

void XSyntheticInput::release(Button button)
{
    pressOrRelease(button, false);
}

void XSyntheticInput::tapEscape()
{
    if (!error_.empty())
        return;
    // XTest takes keycodes, which depend on the server's keyboard map, so the keysym is translated
    // first.
    const auto key = XKeysymToKeycode(connection->display, XK_Escape);
    XTestFakeKeyEvent(connection->display, key, True, CurrentTime);
    XTestFakeKeyEvent(connection->display, key, False, CurrentTime);
    sync();
}

void XSyntheticInput::pressOrRelease(Button button, bool down)
{
    if (!error_.empty())
        return;
    // The enum's values are X button numbers, so Button::right goes out as button 3.
    XTestFakeButtonEvent(connection->display, static_cast<unsigned>(button), down ? True : False,
                         CurrentTime);
    sync();
}

void XSyntheticInput::sync()
{
    // Xlib buffers requests: XSync sends them and waits until the server has processed them. False
    // keeps events already queued.
    XSync(connection->display, False);
}
