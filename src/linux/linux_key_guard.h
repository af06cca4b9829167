// Keeps one key or type_text step's keys where the step planned them. The
// step starts in an element (the one it named, or the one with the focus);
// before every short run of keys the focus must still be there, in the same
// window, not a password field, not a terminal. The step's own Tab or Return
// moves it on: once the app has moved the focus, the new element is judged
// the same way and becomes the one the next keys belong to. A Return, space
// or Tab that would press a button (the focused one, the window's default
// button, the button a Tab landed on) is judged as a press of that button.
//
// An app's own popups are not another window: an override-redirect X window
// (a completion list, a tooltip, a GTK popover) never becomes the window
// manager's active window, and a completion list that the app shows as an
// accessible window of its own. So the active window must stay the step's
// window, and when nothing in the window has the focus, a showing window,
// tool tip or popup menu of the same app (not a frame or a dialog) may hold
// it, unless it is a password field there.
//
// Threads: the request queue only; it lives for one step.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/desktop/desktop.h"
#include "core/desktop/focus_guard.h"
#include "core/desktop/wait_clock.h"
#include "linux/atspi_tree.h"
#include "linux/found_window.h"
#include "linux/linux_limits.h"
#include "linux/x11_input.h"
#include "linux/x11_session.h"

namespace quill::linux_desktop {

class LinuxFocus;

class LinuxKeyGuard {
  public:
    // Starts in `startedIn`, or in what has the focus now when none.
    LinuxKeyGuard(X11Session& x11, AtspiTree& tree, LinuxFocus& focus, const FoundWindow& window,
                  X11Injector& injector, const ActContext& context, const LinuxLimits& limits,
                  WaitClock& clock, std::optional<ObjectRef> startedIn);
    // Its callbacks hold it by address.
    LinuxKeyGuard(const LinuxKeyGuard&) = delete;
    LinuxKeyGuard& operator=(const LinuxKeyGuard&) = delete;

    // Why the next keys must not go now; nothing lets them go.
    std::optional<HelperError> beforeKeys();
    // Why this key ("return", "enter", "space", "tab") must not go: what it
    // would press was not cleared.
    std::optional<HelperError> beforePressingKey(const std::string& key);
    // The callbacks for the injector; the guard outlives the typing.
    FocusGuard callbacks();
    // Why typing stopped after a Tab or Return, when it did.
    const std::optional<HelperError>& stoppedBy() const { return stopped; }
    // A key name as the guard judges it: "\r" and "\n" are "return", "\t"
    // "tab", " " "space"; other names lower-cased.
    static std::string pressingName(const std::string& key);

  private:
    using Focus = std::pair<std::optional<unsigned long>, std::optional<ObjectRef>>;
    Focus read();
    // The active window is another than the step's: why keys must not go there.
    HelperError otherWindow(unsigned long active);
    // Whether a showing popup of the app (a plain window, tool tip or popup
    // menu) may hold the focus.
    bool popupHoldsFocus();
    // Judges the element with the focus; nothing when keys may go to it.
    std::optional<HelperError> judgeElement(const ObjectRef& element);
    bool afterMove(const std::string& key);

    X11Session& x11;
    AtspiTree& tree;
    LinuxFocus& focus;
    const FoundWindow& window;
    X11Injector& injector;
    const ActContext& context;
    const LinuxLimits& limits;
    WaitClock& clock;

    std::optional<ObjectRef> expected;  // where the keys belong
    Focus beforeMove;
    std::string moving;  // the key now moving the focus ("tab", "return")
    // The button a Tab landed on: the next key presses it or types past it.
    std::optional<std::pair<std::string, std::string>> landedOn;  // role, name
    std::optional<HelperError> stopped;
};

}  // namespace quill::linux_desktop
