// One window's accessible tree as a raw snapshot, read in few round trips:
// the structure as AtspiSubtree reads it, then, for the nodes within the
// budget, their extents, action names, values, texts and labels, each kind
// as one pipelined batch.
//
// The semantics are the macOS snapshot's: a depth limit and a node budget
// shared by the walk, depth first, with truncation; names from the name, the
// description, the labelling element, then the placeholder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/desktop/raw_tree.h"
#include "linux/atspi_source.h"
#include "linux/atspi_subtree.h"
#include "linux/found_window.h"

namespace quill::linux_desktop {

class AtspiSnapshot {
  public:
    // `windowId` as the request named the window, for its errors.
    // The walk stops at `until`, when given: the reading's budget.
    AtspiSnapshot(AtspiSource& source, const FoundWindow& window, std::string windowId,
                  int maxDepth, int maxNodes, const ChildBounds& bounds = {},
                  WaitDeadline* until = nullptr);

    // Reads the window once; `useCache` says whether the app's cache holds
    // its tree as a walk finds it.
    RawSnapshot read(bool useCache);

  private:
    // A node the walk takes.
    struct Planned {
        ObjectRef ref;
        std::optional<std::uint32_t> parentRole;
        int depth;
        std::size_t parent;  // index into `plan`; the root's is itself
    };

    // Which nodes the walk takes, depth first, within the budget.
    void take(const ObjectRef& ref, std::optional<std::uint32_t> parentRole, int depth,
              std::size_t parent);
    // Sorts the planned nodes into the batches each kind of call is sent in.
    void sortIntoBatches();
    // The name each unnamed node takes from its labelling element, never a
    // password field's.
    void readLabels(const std::vector<std::vector<ObjectRef>>& labels);
    // A password field's text is never read, so which are secure is known
    // before the texts are asked for.
    void judgeSecurity();
    void keepFrames(const std::vector<std::optional<Rect>>& extents);
    void keepActions(const std::vector<std::vector<std::string>>& actions);
    void keepValues(const std::vector<std::optional<double>>& numbers,
                    const std::vector<std::optional<std::string>>& texts);
    void keepPlaceholders(const std::vector<std::map<std::string, std::string>>& attributes);

    std::unique_ptr<RawNode> node(const Planned& planned);
    std::string nameOf(const Planned& planned, const Accessible& a);
    std::vector<std::string> protocolActionsOf(const Planned& planned, const Accessible& a,
                                               bool secure);
    std::optional<std::string> valueOf(const Planned& planned, const Accessible& a);
    // The nodes, each under its parent.
    std::shared_ptr<RawNode> assemble();
    // A batch's failed reads, each a cut of the reading.
    void count(const Faults& faults);

    AtspiSource& tree;
    const FoundWindow& window;
    std::string windowId;
    int maxDepth;
    int maxNodes;
    ChildBounds bounds;
    WaitDeadline* until;

    AtspiSubtree s;
    std::vector<Planned> plan;
    long budget = 0;
    bool truncated = false;
    Omitted omitted;
    std::set<ObjectRef> taken;  // the objects in `plan`
    // The batches: nodes with extents, actions, values, readable texts, and no name.
    std::vector<ObjectRef> showing, acting, valued, editable, unnamed;
    // What the batches told.
    std::map<ObjectRef, std::string> labelText;
    std::map<ObjectRef, bool> secure;
    std::map<ObjectRef, Rect> frameOf;
    std::map<ObjectRef, std::vector<std::string>> actionsOf;
    std::map<ObjectRef, std::string> valueTextOf;
    std::map<ObjectRef, std::string> placeholder;
};

}  // namespace quill::linux_desktop
