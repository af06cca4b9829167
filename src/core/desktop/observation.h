// The core's view of one window at one moment: the raw tree, every node's
// element id, the focused element and default button, the password-field flags
// and the observation version. Built once per request and never changed; it
// keeps the snapshot's nodes, and through them the platform handles, alive.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/desktop/raw_tree.h"
#include "core/desktop/records.h"

namespace quill {

class Observation {
  public:
    // Never fails.
    Observation(RawSnapshot snapshot, std::int64_t epoch, bool terminal, bool systemCalculator);

    // Maps key on node addresses inside the shared tree; a copy would be
    // correct but costly, so observations are shared, not copied.
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;

    const WindowInfo& window() const { return window_; }
    std::int64_t epoch() const { return epoch_; }
    const std::string& version() const { return version_; }
    bool terminal() const { return terminal_; }
    // Something was left out; `omitted` says what and why.
    bool truncated() const { return truncated_; }
    const Omitted& omitted() const { return omitted_; }
    const RawNode& root() const { return *root_; }
    // Every node's element id, keyed by node identity.
    const std::unordered_map<const RawNode*, std::string>& ids() const { return ids_; }
    // The first node in walk order with this id, or null.
    const RawNode* byId(const std::string& id) const;
    const RawNode* focused() const { return focused_; }
    const RawNode* defaultButton() const { return defaultButton_; }
    bool secureFocus() const { return focused_ != nullptr && focused_->secure; }
    bool containsSecureField() const { return containsSecureField_; }
    bool systemCalculator() const { return systemCalculator_; }

    // The node's element id; nothing for a node of another tree.
    std::optional<std::string> id(const RawNode& node) const;

    // The value an observation shows for the node: a password field's value
    // is never shown, whatever the platform read.
    static const std::optional<std::string>& shownValue(const RawNode& node);

  private:
    void walk(const RawNode& node, std::string& path, std::string& digest);

    WindowInfo window_;
    std::int64_t epoch_;
    std::string version_;
    bool terminal_;
    bool truncated_;
    Omitted omitted_;
    std::shared_ptr<const RawNode> root_;
    std::unordered_map<const RawNode*, std::string> ids_;
    std::unordered_map<std::string, const RawNode*> byId_;
    const RawNode* focused_ = nullptr;
    const RawNode* defaultButton_ = nullptr;
    bool containsSecureField_ = false;
    bool systemCalculator_;
};

}  // namespace quill
