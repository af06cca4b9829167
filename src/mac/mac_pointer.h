// Where a click lands, and whether the target window really owns that point
// or something else in front of it would take the click.
#pragma once

#include "core/desktop/action.h"
#include "core/desktop/raw_tree.h"
#include "mac/found_window.h"
#include "mac/mac_services.h"

namespace quill::mac {

class MacPointer {
  public:
    explicit MacPointer(MacServices& services_) : services(services_) {}

    CGPoint clickPoint(const Action& action, const RawNode* element, const FoundWindow& window);
    // Refuses unless the window, or a window of its app over it, is the
    // frontmost normal window at the point.
    void verifyOwnsPoint(const FoundWindow& window, CGPoint point);

  private:
    MacServices& services;
};

}  // namespace quill::mac
