// The structure of one window's accessible subtree, read in few round trips:
// the app's whole cache in one call (GTK 3), then, a level at a time, the
// children the cache does not hold, each level one batch. Apps without a
// cache (Qt) are walked a level at a time from the window down.
//
// Nothing that could not be read is dropped unmarked: each object keeps in
// `gaps` what of its children is missing and why. An object that manages its
// descendants (a spreadsheet, a big table) or claims an absurd child count is
// never asked for all its children; its first ones are read, one by one.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "core/desktop/raw_tree.h"
#include "linux/atspi_source.h"
#include "linux/found_window.h"
#include "linux/wait_deadline.h"

namespace quill::linux_desktop {

// How many children of one object a reading asks for.
struct ChildBounds {
    // Of an object that manages its descendants: a Calc sheet says 2^31 - 1.
    std::size_t managed = 1000;
    // Of any object: past this count the whole list is not asked for.
    std::size_t any = 100000;
};

class AtspiSubtree {
  public:
    // The window's subtree as far as `maxDepth`: the app's cache when
    // `useCache` says it can be trusted, then level by level the children the
    // cache did not give, until more than `enough` objects are known or
    // `until` has passed (none: no time limit). window_not_found (named by
    // `windowId`) when the window's frame is gone; action_failed when its app
    // did not answer.
    static AtspiSubtree read(AtspiSource& source, const FoundWindow& window,
                             const std::string& windowId, bool useCache, int maxDepth,
                             std::size_t enough, const ChildBounds& bounds,
                             WaitDeadline* until = nullptr);

    std::map<ObjectRef, Accessible> objects;
    // Each object's children once, in order, as far as they were read; an
    // object the walk met before (a cycle) is not listed again.
    std::map<ObjectRef, std::vector<ObjectRef>> children;
    // What is missing under each object: children the read could not give,
    // or that the reading stopped before asking for.
    std::map<ObjectRef, Omitted> gaps;
    bool complete = false;  // every level below the window was read, and nothing is missing

  private:
    // The app's cache, filtered to the objects it holds with their children in order.
    void readCache(AtspiSource& source, const std::string& busName);
    // Level by level from the window, the children the cache did not give.
    void readLevels(AtspiSource& source, const ObjectRef& window, int maxDepth, std::size_t enough,
                    WaitDeadline* until);
    // The objects of `level` whose children must be asked for.
    std::vector<ObjectRef> toAsk(const std::vector<ObjectRef>& level) const;
    // Whether an object's children must be read one by one, and how many.
    std::optional<std::size_t> boundOf(const Accessible& a, std::size_t enough) const;
    // Asks for the children of `ask`, and describes those not known yet.
    void readChildren(AtspiSource& source, const std::vector<ObjectRef>& ask, std::size_t enough);
    // The first children of each of `ask`, up to its bound.
    void readFirstChildren(AtspiSource& source, const std::vector<ObjectRef>& ask,
                           std::size_t enough);
    // Describes the objects found that are not known yet, as far as `enough`.
    void describeNew(AtspiSource& source, const std::vector<std::pair<ObjectRef, ObjectRef>>& found,
                     std::size_t enough);
    // The children of an object that the reading stopped before asking for.
    void markUnasked(const std::vector<ObjectRef>& level, OmitReason why);

    ChildBounds bounds;
};

}  // namespace quill::linux_desktop
