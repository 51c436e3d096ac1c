#include "tests/window/XWindowCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

struct XWindowCapture::Connection
{
    Display* display = nullptr;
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
        XCloseDisplay(connection->display);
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
    if (image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->blue_mask == 0xff)
    {
        pixels.width = image->width;
        pixels.height = image->height;
        pixels.rgb.resize(static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height));
        for (int y = 0; y < image->height; ++y)
        {
            const auto* row = image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
            auto* out = pixels.rgb.data() + static_cast<std::ptrdiff_t>(y) * image->width;
            std::memcpy(out, row, static_cast<std::size_t>(image->width) * sizeof(std::uint32_t));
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
    auto* display = connection->display;
    Size size;
    Window current = window;
    while (display != nullptr)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, current, &root, &parent, &children, &count) == 0)
            break;
        Window mappedChild = 0;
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
    return size;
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
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}
