// The structure of one window's accessible subtree, read in few round trips:
// the app's whole cache in one call (GTK 3), then, a level at a time, the
// children the cache does not hold, each level one batch. Apps without a
// cache (Qt) are walked a level at a time from the window down.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "linux/atspi_tree.h"
#include "linux/found_window.h"
#include "linux/wait_deadline.h"

namespace quill::linux_desktop {

class AtspiSubtree {
  public:
    // The window's subtree as far as `maxDepth`: the app's cache when
    // `useCache` says it can be trusted, then level by level the children the
    // cache did not give, until more than `enough` objects are known or
    // `until` has passed (none: no time limit). window_not_found (named by
    // `windowId`) when the window's frame cannot be read.
    static AtspiSubtree read(AtspiTree& tree, const FoundWindow& window,
                             const std::string& windowId, bool useCache, int maxDepth,
                             std::size_t enough, WaitDeadline* until = nullptr);

    std::map<ObjectRef, Accessible> objects;
    std::map<ObjectRef, std::vector<ObjectRef>> children;
    bool complete = false;  // every level below the window was read

  private:
    // The app's cache, filtered to the objects it holds with their children in order.
    void readCache(AtspiTree& tree, const std::string& busName);
    // Level by level from the window, the children the cache did not give.
    void readLevels(AtspiTree& tree, const ObjectRef& window, int maxDepth, std::size_t enough,
                    WaitDeadline* until);
    // The objects of `level` whose children must be asked for.
    std::vector<ObjectRef> toAsk(const std::vector<ObjectRef>& level) const;
    // Asks for the children of `ask`, and describes those not known yet.
    void readChildren(AtspiTree& tree, const std::vector<ObjectRef>& ask);
};

}  // namespace quill::linux_desktop
