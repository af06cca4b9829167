// The element actions in a Linux window, carried out through AT-SPI: press,
// set_value, focus, select and menu, by the element's own actions and
// interfaces rather than by input.
//
// Threads: the request queue only. The session, the bus and the focus
// belong to the desktop and outlive this, as does the clock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/desktop/desktop.h"
#include "core/desktop/wait_clock.h"
#include "linux/atspi_bus.h"
#include "linux/atspi_tree.h"
#include "linux/found_window.h"
#include "linux/linux_focus.h"
#include "linux/linux_limits.h"
#include "linux/x11_session.h"

namespace quill::linux_desktop {

class AtspiElementActions {
  public:
    // Reads a window's tree as an observation does: a menu is walked on it.
    using TreeReader =
        std::function<RawSnapshot(const std::string& windowId, int maxDepth, int maxNodes)>;

    // Its waits go by `clock`.
    AtspiElementActions(X11Session& x11, AtspiBus& bus, LinuxFocus& focus, TreeReader readTree,
                        const LinuxLimits& limits, WaitClock& clock);

    // Carries out a press, set_value, focus, select or menu in the window.
    PerformOutcome perform(const Action& action, const ActContext& context,
                           const FoundWindow& window);

  private:
    // `beforeCall` runs right before each call that reaches the app (a
    // press, a value, a focus, a window brought forward); it throws to end
    // the step when a person's input came first.
    PerformOutcome performChecked(const Action& action, const ActContext& context,
                                  const FoundWindow& window,
                                  const std::function<void()>& beforeCall);
    PerformOutcome select(AtspiTree& tree, const ObjectRef& ref,
                          const std::optional<std::string>& value,
                          const std::function<void()>& beforeCall);
    PerformOutcome menu(AtspiTree& tree, const FoundWindow& window,
                        const std::vector<std::string>& path,
                        const std::function<void()>& beforeCall);
    // Opens a menu whose items show only once it is open; whether it opened.
    bool openSubmenu(AtspiTree& tree, const RawNode& item, const std::function<void()>& beforeCall);
    // Chooses the item at the end of the menu path `whole`, after `opened`
    // submenus had to be opened to find it.
    PerformOutcome chooseMenuItem(AtspiTree& tree, const FoundWindow& window, const RawNode& item,
                                  const std::string& whole, int opened,
                                  const std::function<void()>& beforeCall);
    // Runs the node's action; a call left unanswered while the app opens a
    // window (Qt's modal dialogs) counts as done.
    PerformOutcome acted(AtspiTree& tree, const ObjectRef& ref, int index, const std::string& what,
                         const FoundWindow& window);

    X11Session& x11;
    AtspiBus& bus;
    LinuxFocus& focus;
    TreeReader readTree;
    const LinuxLimits& limits;
    WaitClock& clock;
};

}  // namespace quill::linux_desktop
