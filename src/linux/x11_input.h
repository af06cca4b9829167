// Synthetic keyboard and mouse input on X11, and the checks that come before
// it. The helper's events go through a master device pair of its own
// ("quillmere") and that master's XTEST slaves, so that the input watch can
// tell them from a person's and from other clients' XTest events (a VNC or
// Synergy user is a person too). Every event records its time and, for the
// mouse, its point.
//
// Characters are typed as keysyms: those on a key's first level as that key;
// the rest on spare keycodes that are remapped for the time of the typing.
//
// Threads: the request queue calls in, one call at a time; the input watch
// reads lastInjection and lastPoint, and the device ids, from its own thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/desktop/clock.h"
#include "core/desktop/focus_guard.h"
#include "core/desktop/helper_error.h"
#include "core/desktop/records.h"
#include "core/desktop/wait_clock.h"
#include "linux/x11_key_names.h"

namespace quill::linux_desktop {

struct X11InjectorTiming {
    double typingPause = 0.004;  // after every character typed
    double clickSettle = 0.03;   // between the pointer's arrival and the press
    // A remapped keycode changes again only once the app has read the keys
    // typed with it: it answers a _NET_WM_PING within this long...
    double readWait = 1.0;
    double readPoll = 0.001;
    // ...or, for an app that does not answer pings, after this long.
    double readSettle = 0.05;
};

struct X11InjectorOptions {
    X11InjectorTiming timing;
    std::shared_ptr<WaitClock> clock;  // its pauses and event times; the real one when empty
    bool ownMaster = true;             // false: plain XTest through the core devices
};

// Where the helper's events come from, for the input watch.
struct InjectionDevices {
    bool ownMaster = false;  // through our own master; else plain XTest
    int keyboardSlave = 0;   // our master's XTEST slaves (XInput device ids)
    int pointerSlave = 0;
};

class X11Injector {
  public:
    using Timing = X11InjectorTiming;

    // Opens a connection of its own to DISPLAY and makes the master; nothing,
    // with the reason, when there is no display or no XTest. When no master
    // can be made, the injector falls back to plain XTest and says why in
    // `fallback`.
    static std::unique_ptr<X11Injector> open(std::string* why, X11InjectorOptions options = {},
                                             std::string* fallback = nullptr);
    // Removes the master.
    ~X11Injector();
    X11Injector(const X11Injector&) = delete;
    X11Injector& operator=(const X11Injector&) = delete;

    // A named key with modifiers, or one character typed (shift at most).
    // Modifiers: the broker plans macOS chords such as cmd+s, which on Linux
    // are Control chords, so "cmd" and "ctrl" both press Control; "alt" is
    // Alt (Mod1) and "shift" Shift.
    void key(const std::string& name, const std::vector<std::string>& modifiers);
    // Types perceived character by character, asking shouldStop before each;
    // answers how many were typed. Line feeds and carriage returns are Return,
    // tabs are Tab. It asks the guard before every run of `keysPerRun`
    // characters and before the first after a Tab or Return, before a key
    // that can press something (Tab, Return, space), and around a Tab or
    // Return; it stops where the guard says so, and puts the guard's reason
    // in `stoppedBy`.
    std::size_t type(const std::string& text, const std::function<bool()>& shouldStop,
                     const FocusGuard& guard = {}, std::size_t keysPerRun = 4,
                     std::optional<HelperError>* stoppedBy = nullptr);
    // Moves to the point and clicks `count` times ("right" is button 3, any
    // other the left button); false when stopped before every click was sent.
    bool click(Point at, const std::string& button, std::int64_t count,
               const std::function<bool()>& shouldStop);
    // Moves to the point and turns the wheel: whole lines, halves away from
    // zero, at most 50 each way; positive dy scrolls down, positive dx right.
    void scroll(Point at, double dx, double dy);

    // Returns when the topmost window at the point is the target (an X client
    // window id) or, within the target's own frame, a window of the same
    // process; throws target_mismatch otherwise.
    void verifyOwnsPoint(unsigned long window, std::int32_t pid, const Rect& frame, Point point);
    // Asks the window manager to bring the window to the front and focus it
    // (_NET_ACTIVE_WINDOW); the caller confirms the result.
    void activate(unsigned long window);
    // Whether another client holds the keyboard (a password prompt does):
    // keys would go there, so key and type_text are refused meanwhile.
    bool keyboardGrabbed();

    // What the input watch compares with.
    SteadyPoint lastInjection() const;
    Point lastPoint() const;
    InjectionDevices devices() const { return devices_; }

    struct State;  // the X side; x11_input.cpp

  private:
    X11Injector(std::unique_ptr<State> state, X11InjectorOptions options);
    void injected(std::optional<Point> point);  // records an event about to be sent
    void pressKey(unsigned keycode, bool down);
    void moveTo(Point at);
    void pressButton(unsigned button, bool down);
    void followFocus();
    void waitUntilRead();
    void sleep(double seconds) const;
    SteadyPoint now() const;

    std::unique_ptr<State> x;
    X11InjectorOptions options;
    InjectionDevices devices_;

    mutable std::mutex lock;  // guards the two below: sent on the request queue, read by the watch
    SteadyPoint lastInjection_ = SteadyPoint::min();
    Point lastPoint_;
};

}  // namespace quill::linux_desktop
