/*
 * Reads windows back from the X server: their pixels, the size of nested windows, the top-level
 * list and damage reports. Without a display these queries give empty, zero or false results.
 * Counting frames has an order: startCountingFrames attaches a damage object to the window that
 * innermostChild finds, then framesCounted drains the event queue and adds to the running state
 * held in Connection.
 */
#include "tests/window/XWindowCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <cstring>

namespace
{
// Damage reports closer together than this belong to one frame.
constexpr Time frameGapMs = 3;
} // namespace

struct XWindowCapture::Connection
{
    Display* display = nullptr;
    // 0 until counting first starts; a non-zero one is destroyed before it is replaced and when
    // the object goes.
    Damage damage = 0;
    // The server assigns this offset to the extension's events, so a damage event's type is this
    // plus XDamageNotify.
    int damageEventBase = 0;
    int frames = 0;
    Time lastDamageMs = 0;
};

XWindowCapture::XWindowCapture()
    : connection(new Connection)
{
    connection->display = XOpenDisplay(nullptr);
    if (connection->display == nullptr)
        error_ = "cannot connect to the X display in DISPLAY";
}

XWindowCapture::~XWindowCapture()
{
    if (connection->display != nullptr)
    {
        if (connection->damage != 0)
            XDamageDestroy(connection->display, connection->damage);
        XCloseDisplay(connection->display);
    }
    delete connection;
}

XWindowCapture::Pixels XWindowCapture::capture(unsigned long window)
{
    Pixels pixels;
    auto* display = connection->display;
    XWindowAttributes attributes{};
    if (display == nullptr || XGetWindowAttributes(display, window, &attributes) == 0)
        return pixels;
    // Whatever the window's owners drew up to now reaches the server before it is read back.
    XSync(display, False);
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;
    // Pixels in this layout can be copied as whole 32-bit words; any other sets error_ and leaves
    // the result empty.
    if (image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->blue_mask == 0xff)
    {
        pixels.width = image->width;
        pixels.height = image->height;
        pixels.rgb.resize(static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height));
        for (int y = 0; y < image->height; ++y)
        {
            // Image rows may carry padding, so the source advances by bytes_per_line while the
            // output stays packed at width pixels a row.
            const auto* row = image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
            auto* out = pixels.rgb.data() + static_cast<std::ptrdiff_t>(y) * image->width;
            std::memcpy(out, row, static_cast<std::size_t>(image->width) * sizeof(std::uint32_t));
            // The top byte holds no colour and its value is not defined, so it is cleared to let
            // equal colours compare equal.
            for (int x = 0; x < image->width; ++x)
                out[x] &= 0xffffff;
        }
    }
    else
        error_ = "the X server's pixels are not 32-bit RGB";
    XDestroyImage(image);
    return pixels;
}

XWindowCapture::Size XWindowCapture::innermostChildSize(unsigned long window)
{
    Size size;
    innermostChild(window, size);
    return size;
}

// Goes down one level per pass until a window has no viewable child, and returns that window.
// `size` is written only when a child is found, so innermostChildSize gives 0 by 0 for a window
// without one.
unsigned long XWindowCapture::innermostChild(unsigned long window, Size& size)
{
    auto* display = connection->display;
    Window current = window;
    while (display != nullptr)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, current, &root, &parent, &children, &count) == 0)
            break;
        Window mappedChild = 0;
        // XQueryTree lists children bottom to top, so among overlapping siblings the lowest
        // viewable one is followed.
        for (unsigned i = 0; i < count && mappedChild == 0; ++i)
        {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable)
            {
                mappedChild = children[i];
                size = {attributes.width, attributes.height};
            }
        }
        if (children != nullptr)
            XFree(children);
        if (mappedChild == 0)
            break;
        current = mappedChild;
    }
    return current;
}

bool XWindowCapture::startCountingFrames(unsigned long window)
{
    auto* display = connection->display;
    int errorBase = 0;
    if (display == nullptr || !XDamageQueryExtension(display, &connection->damageEventBase, &errorBase))
        return false;
    Size size;
    const auto target = innermostChild(window, size);
    if (connection->damage != 0)
        XDamageDestroy(display, connection->damage);
    // Every drawing operation is reported with its rectangle and the server's time.
    connection->damage = XDamageCreate(display, target, XDamageReportRawRectangles);
    // The server has the damage object before this returns, so drawing done afterwards is
    // reported.
    XSync(display, False);
    connection->frames = 0;
    connection->lastDamageMs = 0;
    return connection->damage != 0;
}

int XWindowCapture::framesCounted()
{
    auto* display = connection->display;
    if (display == nullptr || connection->damage == 0)
        return 0;
    // Brings the reports the server has sent so far into the local queue, which the loop then
    // empties without blocking.
    XSync(display, False);
    while (XPending(display) > 0)
    {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != connection->damageEventBase + XDamageNotify)
            continue;
        const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
        // The gap is measured from the previous report, not from the start of the frame. Reports
        // at 100, 102, 104 and 110 ms count as two frames: only the last gap, 6 ms, is over 3.
        if (connection->frames == 0 || damage.timestamp - connection->lastDamageMs > frameGapMs)
            ++connection->frames;
        connection->lastDamageMs = damage.timestamp;
    }
    return connection->frames;
}

std::vector<unsigned long> XWindowCapture::viewableTopLevelWindows()
{
    std::vector<unsigned long> viewable;
    auto* display = connection->display;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (display == nullptr ||
        XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return viewable;
    for (unsigned i = 0; i < count; ++i)
    {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable)
            viewable.push_back(children[i]);
    }
    if (children != nullptr)
        XFree(children);
    return viewable;
}

void prepareXlibAsJuceApplicationsDo()
{
    XInitThreads();
    // Xlib's default handler ends the process on an error. With this one, a request on a window
    // that has just gone returns its failure value, which the callers here check.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}
