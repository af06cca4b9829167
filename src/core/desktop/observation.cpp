#include "core/desktop/observation.h"

#include <string_view>
#include <utility>

#include "core/desktop/element_ids.h"

namespace quill {
namespace {

const std::optional<std::string> noShownValue;

std::size_t countNodes(const RawNode& node) {
    std::size_t count = 1;
    for (const auto& child : node.children) count += countNodes(*child);
    return count;
}

}  // namespace

Observation::Observation(RawSnapshot snapshot, std::int64_t epoch, bool terminal,
                         bool systemCalculator)
    : window_(std::move(snapshot.window)),
      epoch_(epoch),
      terminal_(terminal),
      // A reading that left anything out is never whole.
      truncated_(snapshot.truncated || snapshot.omitted.any()),
      omitted_(snapshot.omitted),
      root_(std::move(snapshot.root)),
      systemCalculator_(systemCalculator) {
    const std::size_t nodes = countNodes(*root_);
    ids_.reserve(nodes);
    byId_.reserve(nodes);
    // Appended, not "/" + segment: g++ 12 at -O3 misreads that as an overflow.
    std::string path = "/";
    path += ElementIds::segment(*root_, 0, 0);
    std::string digest;
    walk(*root_, path, digest);
    version_ = ElementIds::version(epoch_, digest);
}

// Pre-order: a node's id, digest line and flags come before its children's,
// and a whole subtree before its next sibling. `path` is the node's own path
// and is restored before returning, so one buffer serves the whole walk.
void Observation::walk(const RawNode& node, std::string& path, std::string& digest) {
    std::string id = ElementIds::id(path);
    ElementIds::appendDigestLine(digest, id, node);
    byId_.try_emplace(id, &node);
    ids_.emplace(&node, std::move(id));
    if (node.focused && !focused_) focused_ = &node;
    if (node.defaultButton && !defaultButton_) defaultButton_ = &node;
    if (node.secure) containsSecureField_ = true;

    // Counted with maps rather than by rescanning earlier siblings, so a list
    // of thousands of rows stays linear.
    const std::size_t parentLength = path.size();
    std::unordered_map<std::string_view, std::size_t> roleCounts;
    std::unordered_map<std::string, std::size_t> identifierCounts;
    for (const auto& childPointer : node.children) {
        const RawNode& child = *childPointer;
        const std::size_t index = roleCounts[child.nativeRole]++;
        std::size_t sameIdentifier = 0;
        if (child.identifier && !child.identifier->empty()) {
            // Length-prefixed so that no role/identifier pair can spell another.
            std::string key = std::to_string(child.nativeRole.size()) + ":" + child.nativeRole;
            key += *child.identifier;
            sameIdentifier = identifierCounts[std::move(key)]++;
        }
        path += '/';
        path += ElementIds::segment(child, index, sameIdentifier);
        walk(child, path, digest);
        path.resize(parentLength);
    }
}

const RawNode* Observation::byId(const std::string& id) const {
    auto found = byId_.find(id);
    return found == byId_.end() ? nullptr : found->second;
}

std::optional<std::string> Observation::id(const RawNode& node) const {
    auto found = ids_.find(&node);
    if (found == ids_.end()) return std::nullopt;
    return found->second;
}

const std::optional<std::string>& Observation::shownValue(const RawNode& node) {
    return node.secure ? noShownValue : node.value;
}

}  // namespace quill
