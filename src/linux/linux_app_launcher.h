// Opening apps on Linux: the open-app driver's launcher operations, on the
// desktop files GIO finds in the XDG data directories. A bundle id here is
// an application or desktop-file id ("org.xfce.mousepad").
//
// Threads: the operations run wherever the open-app driver calls them; they
// keep the session and the inventory, which the desktop owns and which
// outlive them, by pointer.
#pragma once

#include <memory>

#include "core/desktop/open_app_driver.h"
#include "core/desktop/wait_clock.h"
#include "linux/window_inventory.h"
#include "linux/x11_session.h"

namespace quill::linux_desktop {

class LinuxAppLauncher {
  public:
    // `x11` may be missing: then no window is activated or looked up. The
    // driver's pauses sleep on `clock`.
    LinuxAppLauncher(X11Session* x11, WindowInventory& inventory, std::shared_ptr<WaitClock> clock);

    AppLauncher operations() const;

  private:
    X11Session* x11;
    WindowInventory* inventory;
    std::shared_ptr<WaitClock> clock;
};

}  // namespace quill::linux_desktop
