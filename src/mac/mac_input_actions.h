// The actions carried out with synthetic input: keys, clicks, scrolling and
// typing. Each first brings the window to the front; clicks and scrolls go
// only to a point the window owns, keys only where no password field may
// have the focus.
#pragma once

#include "core/desktop/desktop.h"
#include "mac/found_window.h"
#include "mac/injector.h"
#include "mac/mac_focus.h"
#include "mac/mac_pointer.h"

namespace quill::mac {

class MacInputActions {
  public:
    MacInputActions(Injector& injector, MacFocus& focus, MacPointer& pointer);

    PerformOutcome key(const Action& action, const ActContext& context, const FoundWindow& window);
    PerformOutcome click(const Action& action, const ActContext& context,
                         const FoundWindow& window);
    PerformOutcome scroll(const Action& action, const ActContext& context,
                          const FoundWindow& window);
    PerformOutcome typeText(const Action& action, const ActContext& context,
                            const FoundWindow& window);

  private:
    // Brings the window to the front and gives the target, if any, the focus;
    // refuses when keys must not go to the window now.
    void readyForKeys(const ActContext& context, const FoundWindow& window);

    Injector& injector;
    MacFocus& focus;
    MacPointer& pointer;
};

}  // namespace quill::mac
