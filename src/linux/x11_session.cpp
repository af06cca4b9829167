#include "linux/x11_session.h"

#include <algorithm>
#include <cstring>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xrandr.h>

#include "linux/x11_display.h"
#include "linux/x11_properties.h"

namespace quill::linux_desktop {
namespace {

std::optional<std::string> text(::Display* d, Window w, const char* name) {
    Atom property = XInternAtom(d, name, True);
    if (property == None) return std::nullopt;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 65536, False, AnyPropertyType, &actual, &format,
                           &count, &after, &data) != Success ||
        !data)
        return std::nullopt;
    std::optional<std::string> out;
    if (format == 8) out = std::string(reinterpret_cast<char*>(data), count);
    XFree(data);
    return out;
}

}  // namespace

std::unique_ptr<X11Session> X11Session::open(std::string* why) {
    ::Display* d = openX11Display(why);
    if (!d) return nullptr;
    return std::unique_ptr<X11Session>(new X11Session(d));
}

X11Session::X11Session(void* display) : display_(display) {}

X11Session::~X11Session() {
    XCloseDisplay(dpy(display_));
}

std::optional<X11Window> X11Session::readWindow(unsigned long id) {
    ::Display* d = dpy(display_);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, id, &attributes)) return std::nullopt;
    X11Window w;
    w.id = id;
    w.viewable = attributes.map_state == IsViewable;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, id, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    w.client = Rect{double(x), double(y), double(attributes.width), double(attributes.height)};
    w.frame = w.client;
    auto extents = longs(d, id, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    if (extents.size() == 4)
        w.frame = Rect{w.client.x - extents[0], w.client.y - extents[2],
                       w.client.width + extents[0] + extents[1],
                       w.client.height + extents[2] + extents[3]};
    auto gtk = longs(d, id, "_GTK_FRAME_EXTENTS", XA_CARDINAL);
    if (gtk.size() == 4) w.gtkFrameExtents = std::array<long, 4>{gtk[0], gtk[1], gtk[2], gtk[3]};
    auto pid = longs(d, id, "_NET_WM_PID", XA_CARDINAL);
    if (!pid.empty() && pid[0] > 0) w.pid = static_cast<std::int32_t>(pid[0]);
    w.title = text(d, id, "_NET_WM_NAME").value_or(text(d, id, "WM_NAME").value_or(""));
    if (auto cls = text(d, id, "WM_CLASS")) {
        // "instance\0class\0"
        auto zero = cls->find('\0');
        w.wmInstance = cls->substr(0, zero);
        if (zero != std::string::npos) {
            std::string rest = cls->substr(zero + 1);
            w.wmClass = rest.substr(0, rest.find('\0'));
        }
    }
    w.applicationId = text(d, id, "_GTK_APPLICATION_ID");
    // GTK names the application on its main windows only; a dialog of the
    // same process is the same app, so it takes the name of a sibling.
    if (!w.applicationId && w.pid)
        for (long other : longs(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW)) {
            if (static_cast<unsigned long>(other) == id) continue;
            auto otherPid = longs(d, Window(other), "_NET_WM_PID", XA_CARDINAL);
            if (otherPid.empty() || otherPid[0] != *w.pid) continue;
            if ((w.applicationId = text(d, Window(other), "_GTK_APPLICATION_ID"))) break;
        }
    auto state = longs(d, id, "_NET_WM_STATE", XA_ATOM);
    w.hidden = hasAtom(state, d, "_NET_WM_STATE_HIDDEN");
    auto type = longs(d, id, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    w.dialog = hasAtom(type, d, "_NET_WM_WINDOW_TYPE_DIALOG");
    return w;
}

std::vector<X11Window> X11Session::clientWindows() {
    std::lock_guard guard(lock_);
    ::Display* d = dpy(display_);
    std::vector<X11Window> out;
    for (long id : longs(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW))
        if (auto w = readWindow(static_cast<unsigned long>(id))) out.push_back(std::move(*w));
    return out;
}

std::optional<X11Window> X11Session::window(unsigned long id) {
    std::lock_guard guard(lock_);
    ::Display* d = dpy(display_);
    // Only the window manager's clients are windows of the protocol.
    for (long client : longs(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW))
        if (static_cast<unsigned long>(client) == id) return readWindow(id);
    return std::nullopt;
}

std::optional<unsigned long> X11Session::activeWindow() {
    std::lock_guard guard(lock_);
    ::Display* d = dpy(display_);
    auto active = longs(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (active.empty() || active[0] == 0) return std::nullopt;
    return static_cast<unsigned long>(active[0]);
}

std::vector<unsigned long> X11Session::stacking() {
    std::lock_guard guard(lock_);
    ::Display* d = dpy(display_);
    std::vector<unsigned long> out;
    for (long id : longs(d, DefaultRootWindow(d), "_NET_CLIENT_LIST_STACKING", XA_WINDOW))
        out.push_back(static_cast<unsigned long>(id));
    return out;
}

std::vector<Display> X11Session::displays() {
    std::lock_guard guard(lock_);
    ::Display* d = dpy(display_);
    std::vector<Display> out;
    int events = 0, errors = 0;
    if (XRRQueryExtension(d, &events, &errors)) {
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
        for (int i = 0; i < count; ++i) {
            Display display;
            // The output's atom names the monitor; its number is stable while it is connected.
            display.id = std::to_string(monitors[i].name);
            display.frame = Rect{double(monitors[i].x), double(monitors[i].y),
                                 double(monitors[i].width), double(monitors[i].height)};
            display.scale = 1.0;
            display.primary = monitors[i].primary != 0;
            out.push_back(display);
        }
        if (monitors) XRRFreeMonitors(monitors);
    }
    if (out.empty()) {
        // Without XRandR the whole screen is one display.
        Display display;
        display.id = "0";
        display.frame = Rect{0, 0, double(DisplayWidth(d, DefaultScreen(d))),
                             double(DisplayHeight(d, DefaultScreen(d)))};
        display.primary = true;
        out.push_back(display);
    }
    // X may name no primary monitor (Xvfb never does); the broker still needs
    // one, and the X server then treats the first as it.
    if (std::none_of(out.begin(), out.end(), [](const Display& x) { return x.primary; }))
        out.front().primary = true;
    return out;
}

bool X11Session::hasXInput2() {
    std::lock_guard guard(lock_);
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(dpy(display_), "XInputExtension", &opcode, &event, &error)) return false;
    int major = 2, minor = 0;
    return XIQueryVersion(dpy(display_), &major, &minor) == Success;
}

bool X11Session::hasXTest() {
    std::lock_guard guard(lock_);
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(dpy(display_), &event, &error, &major, &minor) != 0;
}

bool X11Session::hasComposite() {
    std::lock_guard guard(lock_);
    int event = 0, error = 0;
    return XCompositeQueryExtension(dpy(display_), &event, &error) != 0;
}

void X11Session::activate(unsigned long id) {
    std::lock_guard guard(lock_);
    ::Display* d = dpy(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager: the window manager obeys at once
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(d);
}

}  // namespace quill::linux_desktop
