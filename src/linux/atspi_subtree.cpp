#include "linux/atspi_subtree.h"

#include <algorithm>
#include <utility>

#include "core/desktop/helper_error.h"

namespace quill::linux_desktop {
namespace {

// Roles whose children are managed by the widget or a popup: read them afresh.
bool asksForChildren(const Accessible& a) {
    return a.childCount < 0 || a.has(State::managesDescendants);
}

}  // namespace

AtspiSubtree AtspiSubtree::read(AtspiTree& tree, const FoundWindow& window,
                                const std::string& windowId, bool useCache, int maxDepth,
                                std::size_t enough, WaitDeadline* until) {
    AtspiSubtree s;
    // GTK 4's cache holds only what someone asked for already, and gives a
    // stack's pages and their children the same parent and index: its
    // windows are walked.
    if (useCache) s.readCache(tree, window.frame.bus);
    if (!s.objects.count(window.frame)) {
        auto described = tree.describe({window.frame});
        if (!described.front())
            throw HelperError(ErrorCode::windowNotFound, "no window " + windowId,
                              ResultStatus::refused);
        s.objects.emplace(window.frame, *described.front());
        s.children.erase(window.frame);
    }
    s.readLevels(tree, window.frame, maxDepth, enough, until);
    return s;
}

void AtspiSubtree::readCache(AtspiTree& tree, const std::string& busName) {
    std::optional<std::vector<Accessible>> items = tree.cacheItems(busName);
    if (!items) return;
    std::map<ObjectRef, std::vector<std::pair<int, ObjectRef>>> byParent;
    for (auto& item : *items) {
        byParent[item.parent].push_back({item.index, item.ref});
        objects.emplace(item.ref, std::move(item));
    }
    for (auto& [parent, list] : byParent) {
        std::sort(list.begin(), list.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        auto& kids = children[parent];
        for (const auto& [index, ref] : list) kids.push_back(ref);
    }
}

void AtspiSubtree::readLevels(AtspiTree& tree, const ObjectRef& window, int maxDepth,
                              std::size_t enough, WaitDeadline* until) {
    std::vector<ObjectRef> level{window};
    std::size_t known = 1;
    for (int depth = 0; depth < maxDepth && !level.empty(); ++depth) {
        if (known > enough || (until && until->passed())) return;
        const std::vector<ObjectRef> ask = toAsk(level);
        if (!ask.empty()) readChildren(tree, ask);
        std::vector<ObjectRef> next;
        for (const auto& ref : level)
            for (const auto& child : children[ref])
                if (objects.count(child)) next.push_back(child);
        known += next.size();
        level = std::move(next);
    }
    complete = level.empty();
}

std::vector<ObjectRef> AtspiSubtree::toAsk(const std::vector<ObjectRef>& level) const {
    std::vector<ObjectRef> ask;
    for (const auto& ref : level) {
        const Accessible& a = objects.at(ref);
        auto cached = children.find(ref);
        const bool whole = cached != children.end() && a.childCount >= 0 &&
                           static_cast<int>(cached->second.size()) == a.childCount;
        if ((a.childCount != 0 || asksForChildren(a)) && (!whole || asksForChildren(a)))
            ask.push_back(ref);
    }
    return ask;
}

void AtspiSubtree::readChildren(AtspiTree& tree, const std::vector<ObjectRef>& ask) {
    auto fetched = tree.children(ask);
    std::vector<ObjectRef> unknown;
    for (std::size_t i = 0; i < ask.size(); ++i) {
        if (!fetched[i]) continue;
        children[ask[i]] = *fetched[i];
        for (const auto& child : *fetched[i])
            if (!objects.count(child)) unknown.push_back(child);
    }
    auto described = tree.describe(unknown);
    for (std::size_t i = 0; i < unknown.size(); ++i)
        if (described[i]) {
            described[i]->parent = ObjectRef{};
            objects.emplace(unknown[i], std::move(*described[i]));
        }
}

}  // namespace quill::linux_desktop
