// The input actions in a Linux window: keys, typing, clicks and scrolls,
// sent through the helper's X11 injector once the focus checks allow them.
//
// Threads: the request queue only. The bus, the devices and the focus
// checks belong to the desktop and outlive this.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "core/desktop/desktop.h"
#include "linux/atspi_bus.h"
#include "linux/found_window.h"
#include "linux/linux_focus.h"
#include "linux/linux_input_devices.h"
#include "linux/linux_key_guard.h"
#include "linux/linux_limits.h"

namespace quill::linux_desktop {

class LinuxInputActions {
  public:
    LinuxInputActions(AtspiBus& bus, LinuxInputDevices& devices, LinuxFocus& focus,
                      const LinuxLimits& limits);

    // Carries out a key, type_text, click or scroll in the window.
    PerformOutcome perform(const Action& action, const ActContext& context,
                           const FoundWindow& window);

  private:
    // Whether the element a hit test found is the target or inside it.
    static bool within(AtspiTree& tree, const ObjectRef& hit, const ObjectRef& target,
                       const ObjectRef& window);
    // Refuses the click when the point reaches another element than the
    // target, or presses there what the step was not cleared for.
    void refuseClickElsewhere(const ActContext& context, const FoundWindow& window, Point point);
    // Types the text into the window's focused editable field through
    // EditableText, asking shouldStop before each character and the guard
    // before every few; how many went in, or nothing when the field (or the
    // app) takes no inserted text. `why` says why the guard stopped it.
    std::optional<std::size_t> insertTyped(const FoundWindow& window, const std::string& text,
                                           const std::function<bool()>& shouldStop,
                                           LinuxKeyGuard& guard, std::optional<HelperError>& why);

    AtspiBus& bus;
    LinuxInputDevices& devices;
    LinuxFocus& focus;
    const LinuxLimits& limits;
};

}  // namespace quill::linux_desktop
