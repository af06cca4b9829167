// Where the keys of one key or type_text step may go. The app moves its
// focus in its own time, a field may turn into a password field, a dialog,
// the system's password prompt or a terminal may take the keyboard: before
// each run of keys the focus is read again, and the keys go only while it is
// still the element the step started in (or the one a Tab of the step moved
// it to), in the step's window and app, and not a password field. Before a
// Return, Enter or space, what it would press is read live and judged as a
// press of that control.
//
// Focus is judged by the app's "AXFocusedUIElement", never by its focused
// window: an app's own popups (a completion list, a tooltip) are windows of
// their own, but the focused element stays the text field while they show,
// so they never stop the keys.
#pragma once

#include <optional>
#include <string>

#include "core/desktop/desktop.h"
#include "core/desktop/focus_guard.h"
#include "mac/found_window.h"
#include "mac/mac_control_reader.h"
#include "mac/mac_limits.h"
#include "mac/mac_services.h"

namespace quill::mac {

class MacKeyGuard {
  public:
    // Notes where the keys go now: made once the window is in front and the
    // target, if any, has the focus.
    MacKeyGuard(MacServices& services, const MacLimits& limits, const FoundWindow& window,
                const ActContext& context);
    MacKeyGuard(const MacKeyGuard&) = delete;
    MacKeyGuard& operator=(const MacKeyGuard&) = delete;

    // Why the next keys must not go where the focus now is: secure_field or
    // focus_moved; nothing lets them go.
    std::optional<HelperError> beforeKeys();
    // Why this key ("tab", "return", "enter", "space") must not go: what it
    // would press was not cleared.
    std::optional<HelperError> beforePressingKey(const std::string& key);
    // The guard the injector asks while it types; it refers to this object.
    FocusGuard focusGuard();

    // The name of the key that can press or move something, as the guard
    // takes it, for a key name or character with its modifiers; nothing for
    // any other key or a chord.
    static std::optional<std::string> pressingKey(const std::string& key,
                                                  const std::vector<std::string>& modifiers);

  private:
    struct Focus {
        AXError error = kAXErrorSuccess;  // of the read; absent counts as nothing focused
        std::optional<Element> element;
    };
    Focus readFocus();
    Element application();
    bool inWindow(const Element& element);
    // What a Return or Enter presses besides a focused control: the default
    // button of the window's sheet, else of the window.
    std::optional<HelperError> judgeDefaultButton();
    std::optional<HelperError> judge(const Element& control);
    // After a Tab or Return: waits for the app to move its focus, if it does.
    void settle();

    MacServices& services;
    const MacLimits& limits;
    const FoundWindow& window;
    const ActContext& context;
    MacControlReader controls;
    std::optional<Element> expected;    // where the keys go
    bool expectedInWindow = false;      // checked since `expected` was last set
    std::optional<Element> beforeMove;  // the focus before a Tab or Return
    std::string movingKey;              // "tab" or "return" while one is sent
};

}  // namespace quill::mac
