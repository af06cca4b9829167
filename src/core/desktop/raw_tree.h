// A window's accessibility tree as the platform layer read it. The core keeps
// the platform handles only to pass them back as action targets.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/desktop/records.h"

namespace quill {

// An opaque, owning reference to a platform element: it keeps the element
// alive while an observation holds the node, and releases it when dropped.
using PlatformHandle = std::shared_ptr<const void>;

// A node is a reference object: maps in the core key on node identity, so two
// nodes with equal fields are still two elements. A node owns its children,
// which also makes it move-only. Platform layers build thousands of nodes, so
// it is an aggregate, built with designated initializers.
struct RawNode {
    std::string nativeRole;
    std::string role;
    std::optional<std::string> identifier;
    std::string name;  // as shown; platforms cut long names
    // The name as the app gave it, when `name` shows it cut: a press is judged
    // on the whole, so that nothing past the cut hides a commit word.
    std::optional<std::string> wholeName;
    std::optional<std::string> value;
    bool enabled = true;
    bool focused = false;
    std::optional<bool> selected;
    bool secure = false;
    bool defaultButton = false;
    Rect frame;
    std::vector<std::string> actions;  // "press", "show_menu", "set_value", "focus", "select"
    PlatformHandle handle;
    std::vector<std::unique_ptr<RawNode>> children;

    RawNode& append(std::unique_ptr<RawNode> child);

    // What the commit classifier judges.
    const std::string& judgedName() const { return wholeName ? *wholeName : name; }
};

// A name as a platform read it, cut to its first `limit` grapheme clusters
// for showing, and whole when that cut anything.
struct ShownName {
    std::string shown;
    std::optional<std::string> whole;
};
ShownName cutName(std::string read, std::size_t limit);

// Why part of a window was left out of a reading.
enum class OmitReason { timeout, error, limit };

// What a reading left out: the elements known to exist that are not in the
// tree (a child count less the children read; an unknown count adds
// nothing), and how many reads left something out, by cause. A read whose
// attribute failed counts as a cut too, without adding elements.
struct Omitted {
    std::size_t nodes = 0;
    std::size_t timeout = 0;
    std::size_t error = 0;
    std::size_t limit = 0;

    void add(OmitReason reason, std::size_t missingNodes = 0);
    Omitted& operator+=(const Omitted& other);
    bool any() const { return nodes + timeout + error + limit > 0; }
    bool operator==(const Omitted&) const = default;
};

struct RawSnapshot {
    WindowInfo window;
    // Shared so that a snapshot can be moved or copied while observations keep
    // pointers into the tree.
    std::shared_ptr<RawNode> root;
    // Something was left out: by the limits, or by a read that failed.
    bool truncated = false;
    Omitted omitted;
};

}  // namespace quill
