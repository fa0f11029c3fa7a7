/*
 * Finds another process's top-level windows through Xlib, reads their position and pixels, and
 * sends pointer input to the X server, all over one display connection. Find and Changes both pass
 * their candidates to IsOf, which reads window properties through Cardinal. Find looks at the
 * present state, while Changes drains the notices the constructor subscribed to. The calls that
 * query or drive the screen need an open display, so IsOpen has to be checked first.
 */
#include "bench/program/ScreenWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace quillet::bench {

const std::vector<const char*>& ScreenWindows::MenuKinds()
{
    static const std::vector<const char*> kinds{"_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"};
    return kinds;
}

// The error handler is process-wide, not tied to this connection. Without it, Xlib's default
// handler would end the process at the first window that vanished between two calls.
ScreenWindows::ScreenWindows() : m_display(XOpenDisplay(nullptr))
{
    // Windows come and go while they are looked at: such errors are no failures.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    if (m_display) {
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
        XFlush(m_display);
    }
}

ScreenWindows::~ScreenWindows()
{
    if (m_display)
        XCloseDisplay(m_display);
}

ScreenWindows::Id ScreenWindows::Find(pid_t pid, const std::vector<const char*>& kinds)
{
    Window root = DefaultRootWindow(m_display), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(m_display, root, &root, &parent, &children, &count))
        return 0;
    // XQueryTree lists children from the bottom of the stack up, so of several matching windows
    // the lowest is returned.
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(m_display, children[i], &attributes) && attributes.map_state == IsViewable &&
            IsOf(children[i], pid, kinds))
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

bool ScreenWindows::Origin(Id window, int& x, int& y)
{
    Window child = 0;
    return XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
}

void ScreenWindows::Click(int x, int y)
{
    // The motion goes first because the button events carry no position of their own.
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    // False keeps the queued notices, so Changes can still report windows this click opened.
    XSync(m_display, False);
}

void ScreenWindows::MovePointer(int x, int y)
{
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    XSync(m_display, False);
}

std::vector<uint32_t> ScreenWindows::Picture(int x, int y, int width, int height)
{
    std::vector<uint32_t> pixels;
    XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    // Widened before multiplying, so the product is not computed in int. In a 3 x 2 picture,
    // column 1 of row 1 is word 1 * 3 + 1 = 4.
    pixels.reserve(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            pixels.push_back(static_cast<uint32_t>(XGetPixel(image, column, row)));
    XDestroyImage(image);
    return pixels;
}

// Xlib may have moved notices into its own queue while waiting for a reply. Those no longer make
// the descriptor readable, so drain them with Changes before polling.
int ScreenWindows::Descriptor() const { return ConnectionNumber(m_display); }

std::vector<ScreenWindows::Change> ScreenWindows::Changes(pid_t pid, const std::vector<const char*>& kinds)
{
    std::vector<Change> changes;
    while (XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
        // Taken before IsOf, whose round trips to the server would make the time late.
        const auto at = Clock::now();
        if (event.type == MapNotify && IsOf(event.xmap.window, pid, kinds))
            changes.push_back({event.xmap.window, true, at});
        else if (event.type == UnmapNotify && IsOf(event.xunmap.window, pid, kinds))
            changes.push_back({event.xunmap.window, false, at});
    }
    return changes;
}

bool ScreenWindows::IsOf(Id window, pid_t pid, const std::vector<const char*>& kinds)
{
    if (Cardinal(window, "_NET_WM_PID", XA_CARDINAL) != static_cast<long>(pid))
        return false;
    // A missing type comes back as -1, which as an Atom equals no interned name.
    const Atom type = static_cast<Atom>(Cardinal(window, "_NET_WM_WINDOW_TYPE", XA_ATOM));
    for (const char* name : kinds)
        if (type == XInternAtom(m_display, name, False))
            return true;
    return false;
}

long ScreenWindows::Cardinal(Id window, const char* property, Id type)
{
    Atom actual = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long value = -1;
    // Xlib delivers format 32 data as longs, even where a long has 64 bits, hence the cast below.
    // A missing property, or one of another type, leaves items at 0 and the result at -1.
    if (XGetWindowProperty(m_display, window, XInternAtom(m_display, property, False), 0, 1, False, type, &actual,
                           &format, &items, &after, &data) == Success &&
        data && items > 0 && format == 32)
        value = *reinterpret_cast<long*>(data);
    if (data)
        XFree(data);
    return value;
}

} // namespace quillet::bench
