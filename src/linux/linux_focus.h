// Where keys go in a Linux window, and what may have them: bringing the
// window to the front, focusing the element named, and the checks that keep
// keys out of a password field. Keys are refused while another program holds
// the keyboard or a password field has the focus, before the first key; the
// key guard judges every run of keys after it.
//
// Threads: the request queue only. The session, the bus and the inventory
// belong to the desktop and outlive this, as does the clock.
#pragma once

#include <optional>
#include <string>

#include "core/desktop/focus_guard.h"
#include "core/desktop/wait_clock.h"
#include "linux/atspi_bus.h"
#include "linux/atspi_tree.h"
#include "linux/found_window.h"
#include "linux/linux_key_guard.h"
#include "linux/linux_limits.h"
#include "linux/window_inventory.h"
#include "linux/x11_input.h"
#include "linux/x11_session.h"

namespace quill::linux_desktop {

class LinuxFocus {
  public:
    // Its waits and deadlines go by `clock`.
    LinuxFocus(X11Session& x11, AtspiBus& bus, WindowInventory& inventory,
               const LinuxLimits& limits, WaitClock& clock);

    // Activates the window and waits until its frame says it is active.
    void bringToFront(const FoundWindow& window);
    // Focuses the object unless it has the focus; refuses when it does not take it.
    void takeFocus(AtspiTree& tree, const ObjectRef& ref, const FoundWindow& window);
    // Refuses keys while another program holds the keyboard.
    static void keyboardFree(X11Injector& injector);
    // Whether the object is a password field by its role, name, label or the
    // window's title; true when it cannot be read.
    bool holdsPassword(AtspiTree& tree, const ObjectRef& ref, const FoundWindow& window);
    // Why keys must not go to the window now: a prompt holds the keyboard, or
    // a password field has the focus of the active window.
    std::optional<std::string> focusRefusal(AtspiTree& tree, const FoundWindow& window,
                                            X11Injector& to);
    void refuseSecureFocus(AtspiTree& tree, const FoundWindow& window, X11Injector& to);
    // The guard of one key or type_text step's keys, started in `startedIn`
    // or in what has the focus now.
    LinuxKeyGuard keyGuard(AtspiTree& tree, const FoundWindow& window, X11Injector& to,
                           const ActContext& context, std::optional<ObjectRef> startedIn);
    // The window the inventory knows by this X id; window_not_found when none.
    FoundWindow windowNamed(unsigned long id);

  private:
    X11Session& x11;
    AtspiBus& bus;
    WindowInventory& inventory;
    const LinuxLimits& limits;
    WaitClock& clock;
};

}  // namespace quill::linux_desktop
