// Whether a window holds a password field anywhere in its tree, past an
// observation's depth and node limits: typing is refused into a window that
// may hold one out of the observation's sight. Roles and names alone are
// read, with the label of a text that has no name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "linux/atspi_subtree.h"
#include "linux/atspi_tree.h"
#include "linux/found_window.h"
#include "linux/wait_deadline.h"

namespace quill::linux_desktop {

class SecureFieldSearch {
  public:
    // Reads no more than `maxNodes` objects, for no longer than `deadline`
    // seconds from now by `clock`, and never more than `bounds` of one
    // object's children.
    SecureFieldSearch(AtspiTree& tree, double deadline, std::size_t maxNodes, WaitClock& clock,
                      const ChildBounds& bounds = {});

    // True when the window holds one, false when it does not; nothing when
    // the whole tree could not be read in time. `windowId` as the request
    // named the window, for its errors.
    std::optional<bool> run(const FoundWindow& window, const std::string& windowId, bool useCache);

  private:
    AtspiTree& tree;
    WaitDeadline until;
    std::size_t maxNodes;
    ChildBounds bounds;
};

}  // namespace quill::linux_desktop
