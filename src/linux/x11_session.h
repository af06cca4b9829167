// The X11 side of the Linux desktop: the window manager's client list and
// each window's properties, the active window, the displays from XRandR, and
// whether the input extensions the helper needs are there.
//
// Threads: Xlib calls go through one connection, guarded by `lock`; any
// thread may call in.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/desktop/records.h"

namespace quill::linux_desktop {

struct X11Window {
    unsigned long id = 0;
    std::optional<std::int32_t> pid;           // _NET_WM_PID
    std::string title;                         // _NET_WM_NAME, else WM_NAME
    std::string wmClass;                       // the class part of WM_CLASS
    std::string wmInstance;                    // the instance part
    std::optional<std::string> applicationId;  // _GTK_APPLICATION_ID
    Rect client;                               // the client area, in root coordinates
    Rect frame;  // with the window manager's frame (_NET_FRAME_EXTENTS)
    // Client-side decorations: the shadow around what a person sees.
    std::optional<std::array<long, 4>> gtkFrameExtents;  // left, right, top, bottom
    bool hidden = false;                                 // minimised (_NET_WM_STATE_HIDDEN)
    bool viewable = false;                               // mapped and all its ancestors mapped
    bool dialog = false;                                 // _NET_WM_WINDOW_TYPE_DIALOG
};

class X11Session {
  public:
    // Opens the display named by DISPLAY; nothing, with the reason, when it cannot.
    static std::unique_ptr<X11Session> open(std::string* why);
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    // _NET_CLIENT_LIST, in the window manager's order.
    std::vector<X11Window> clientWindows();
    std::optional<X11Window> window(unsigned long id);
    std::optional<unsigned long> activeWindow();
    // _NET_CLIENT_LIST_STACKING, bottom to top.
    std::vector<unsigned long> stacking();
    // The monitors of the screen, from XRandR, with the primary output's marked.
    std::vector<Display> displays();
    bool hasXInput2();
    bool hasXTest();
    bool hasComposite();
    // Asks the window manager to activate the window (_NET_ACTIVE_WINDOW).
    void activate(unsigned long id);

    // Xlib's display, for the parts that speak X directly; only under lock().
    void* display() const { return display_; }
    std::mutex& lock() { return lock_; }

  private:
    explicit X11Session(void* display);
    std::optional<X11Window> readWindow(unsigned long id);  // under lock_

    void* display_;    // Display*
    std::mutex lock_;  // guards every use of display_
};

}  // namespace quill::linux_desktop
