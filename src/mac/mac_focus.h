// The focus and the front window: the focus action, and before synthetic
// keys or clicks go to a window, bringing it to the front within a limit,
// whether it is in front, giving an element the focus, and refusing keys
// while a password field may have it.
#pragma once

#include <optional>
#include <string>

#include "core/desktop/clock.h"
#include "core/desktop/desktop.h"
#include "core/desktop/focus_guard.h"
#include "mac/ax.h"
#include "mac/found_window.h"
#include "mac/mac_limits.h"
#include "mac/mac_services.h"

namespace quill::mac {

class MacFocus {
  public:
    MacFocus(MacServices& services, const MacLimits& limits);

    // The focus action: gives the element the focus, or without one brings
    // the window to the front.
    PerformOutcome focus(const std::optional<Element>& element, const FoundWindow& window);
    // Why keys must not go to the window's app now: secure keyboard entry is
    // on, a password field has the focus, or what has it cannot be told.
    std::optional<std::string> focusRefusal(const FoundWindow& window);
    // Checks the focus around every Tab and Return typed into the window;
    // `unsafe` says why typing stopped.
    FocusGuard focusGuard(const FoundWindow& window, std::optional<std::string>& unsafe);
    // The element with the focus in the window's app, if it can be read.
    std::optional<Element> focusedElement(const FoundWindow& window);
    void refuseSecureFocus(const FoundWindow& window);
    // Focuses the element unless it has the focus; refuses when it does not take it.
    void takeFocus(const Element& element, const FoundWindow& window);
    // Whether the window is in front; every message waits at most until `until`.
    bool isFrontmost(const FoundWindow& window, TimePoint until);
    // The same within frontmostWait from now.
    bool isFrontmost(const FoundWindow& window);
    // Within frontmostWait in all, however slowly the app answers.
    void bringToFront(const FoundWindow& window);

  private:
    MacServices& services;
    const MacLimits& limits;
};

}  // namespace quill::mac
