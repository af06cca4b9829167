// The actions carried out with synthetic input: keys, clicks, scrolling and
// typing. Each first brings the window to the front; clicks and scrolls go
// only to a point the window owns and land on the element they were meant
// for, keys only where the step started and no password field may have the
// focus, and a key or click that would press a control is judged as that
// press when it is sent.
#pragma once

#include "core/desktop/desktop.h"
#include "mac/found_window.h"
#include "mac/injector.h"
#include "mac/mac_focus.h"
#include "mac/mac_limits.h"
#include "mac/mac_pointer.h"
#include "mac/mac_services.h"

namespace quill::mac {

class MacInputActions {
  public:
    MacInputActions(MacServices& services, const MacLimits& limits, Injector& injector,
                    MacFocus& focus, MacPointer& pointer);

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

    MacServices& services;
    const MacLimits& limits;
    Injector& injector;
    MacFocus& focus;
    MacPointer& pointer;
};

}  // namespace quill::mac
