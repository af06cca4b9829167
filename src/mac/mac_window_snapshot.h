// One window's accessibility tree as a raw snapshot, within a depth limit and
// a node budget shared by the whole walk; and the search of a window for
// password fields past an observation's limits.
#pragma once

#include <optional>

#include "core/desktop/raw_tree.h"
#include "mac/found_window.h"
#include "mac/mac_limits.h"
#include "mac/mac_services.h"

namespace quill::mac {

class MacWindowSnapshot {
  public:
    MacWindowSnapshot(MacServices& services, const MacLimits& limits);

    RawSnapshot take(FoundWindow window, int maxDepth, int maxNodes);
    // Whether the window holds a password field; nothing when the search
    // ran out of its limits or met an element that does not say what it is.
    std::optional<bool> holdsSecureField(const FoundWindow& window);

  private:
    MacServices& services;
    const MacLimits& limits;
};

}  // namespace quill::mac
