// Where a click lands, and whether the target window really owns that point
// or something else in front of it would take the click.
#pragma once

#include "core/desktop/action.h"
#include "core/desktop/desktop.h"
#include "core/desktop/raw_tree.h"
#include "mac/found_window.h"
#include "mac/mac_control_reader.h"
#include "mac/mac_limits.h"
#include "mac/mac_services.h"

namespace quill::mac {

class MacPointer {
  public:
    MacPointer(MacServices& services_, const MacLimits& limits_)
        : services(services_), limits(limits_), controls(services_) {}

    CGPoint clickPoint(const Action& action, const RawNode* element, const FoundWindow& window);
    // Refuses unless the window, or a window of its app over it, is the
    // frontmost normal window at the point.
    void verifyOwnsPoint(const FoundWindow& window, CGPoint point);
    // Asks the app what lies at the point right before a click: a click on
    // an element must land on it or inside it (target_moved otherwise), and
    // a control it would press instead is judged as that press; a click by
    // point is judged by the control it presses.
    void verifyHit(const FoundWindow& window, CGPoint point, const ActContext& context);

  private:
    MacServices& services;
    const MacLimits& limits;
    MacControlReader controls;
};

}  // namespace quill::mac
