#include "linux/atspi_subtree.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/desktop/helper_error.h"

namespace quill::linux_desktop {
namespace {

// Roles whose children are managed by the widget or a popup: read them afresh.
bool asksForChildren(const Accessible& a) {
    return a.childCount < 0 || a.has(State::managesDescendants);
}

// The children an object claims beyond the `have` that were read.
std::size_t beyond(const Accessible& a, std::size_t have) {
    return a.childCount > 0 && static_cast<std::size_t>(a.childCount) > have
               ? static_cast<std::size_t>(a.childCount) - have
               : 0;
}

// Per object and cause, one cut with the elements it left out.
class Cuts {
  public:
    void add(const ObjectRef& ref, OmitReason why, std::size_t nodes) {
        byObject[{ref, why}] += nodes;
    }
    void into(std::map<ObjectRef, Omitted>& gaps) const {
        for (const auto& [key, nodes] : byObject) gaps[key.first].add(key.second, nodes);
    }

  private:
    std::map<std::pair<ObjectRef, OmitReason>, std::size_t> byObject;
};

}  // namespace

AtspiSubtree AtspiSubtree::read(AtspiSource& source, const FoundWindow& window,
                                const std::string& windowId, bool useCache, int maxDepth,
                                std::size_t enough, const ChildBounds& bounds,
                                WaitDeadline* until) {
    AtspiSubtree s;
    s.bounds = bounds;
    // GTK 4's cache holds only what someone asked for already, and gives a
    // stack's pages and their children the same parent and index: its
    // windows are walked.
    if (useCache) s.readCache(source, window.frame.bus);
    if (!s.objects.count(window.frame)) {
        Faults faults;
        auto described = source.describe({window.frame}, faults);
        if (!described.front()) {
            // A busy or runaway app is not a window without a tree.
            if (faults.front() == OmitReason::timeout)
                throw HelperError(ErrorCode::actionFailed,
                                  "the app did not answer its accessibility calls",
                                  ResultStatus::failed, {{"reason", "app_not_responding"}});
            throw HelperError(ErrorCode::windowNotFound, "no window " + windowId,
                              ResultStatus::refused);
        }
        s.objects.emplace(window.frame, *described.front());
        s.children.erase(window.frame);
    }
    s.readLevels(source, window.frame, maxDepth, enough, until);
    s.complete = s.complete && s.gaps.empty();
    return s;
}

void AtspiSubtree::readCache(AtspiSource& source, const std::string& busName) {
    std::optional<std::vector<Accessible>> items = source.cacheItems(busName);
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

void AtspiSubtree::readLevels(AtspiSource& source, const ObjectRef& window, int maxDepth,
                              std::size_t enough, WaitDeadline* until) {
    std::vector<ObjectRef> level{window};
    std::set<ObjectRef> placed{window};
    std::size_t known = 1;
    for (int depth = 0; depth < maxDepth && !level.empty(); ++depth) {
        if (known > enough) return markUnasked(level, OmitReason::limit);
        if (until && until->passed()) return markUnasked(level, OmitReason::timeout);
        const std::vector<ObjectRef> ask = toAsk(level);
        if (!ask.empty()) readChildren(source, ask, enough);
        std::vector<ObjectRef> next;
        for (const auto& ref : level) {
            auto found = children.find(ref);
            if (found == children.end()) continue;
            // An object met before (an app's cycle, or a child listed twice)
            // is not walked again: the tree stays a tree.
            std::erase_if(found->second, [&](const ObjectRef& child) {
                return objects.count(child) && !placed.insert(child).second;
            });
            for (const auto& child : found->second)
                if (objects.count(child)) next.push_back(child);
        }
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

std::optional<std::size_t> AtspiSubtree::boundOf(const Accessible& a, std::size_t enough) const {
    // No reading keeps more than `enough`, so no more are asked for.
    const std::size_t keep = enough + 1;
    if (a.has(State::managesDescendants)) {
        const std::size_t cap = std::min(bounds.managed, keep);
        if (a.childCount >= 0 && static_cast<std::size_t>(a.childCount) <= cap) return std::nullopt;
        return cap;
    }
    if (a.childCount >= 0 && static_cast<std::size_t>(a.childCount) > bounds.any)
        return std::min(bounds.any, keep);
    return std::nullopt;
}

void AtspiSubtree::readChildren(AtspiSource& source, const std::vector<ObjectRef>& ask,
                                std::size_t enough) {
    std::vector<ObjectRef> whole, some;
    for (const auto& ref : ask) (boundOf(objects.at(ref), enough) ? some : whole).push_back(ref);
    if (!some.empty()) readFirstChildren(source, some, enough);
    if (whole.empty()) return;
    Faults faults;
    auto fetched = source.children(whole, faults);
    Cuts cuts;
    std::vector<std::pair<ObjectRef, ObjectRef>> found;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (!fetched[i]) {
            // The children the object has are unknown.
            if (faults[i])
                cuts.add(whole[i], *faults[i],
                         beyond(objects.at(whole[i]), children[whole[i]].size()));
            continue;
        }
        children[whole[i]] = *fetched[i];
        for (const auto& child : *fetched[i]) found.push_back({whole[i], child});
    }
    cuts.into(gaps);
    describeNew(source, found, enough);
}

void AtspiSubtree::readFirstChildren(AtspiSource& source, const std::vector<ObjectRef>& ask,
                                     std::size_t enough) {
    std::vector<ObjectRef> refs;
    std::vector<int> indexes;
    for (const auto& ref : ask) {
        const std::size_t n = *boundOf(objects.at(ref), enough);
        for (std::size_t i = 0; i < n; ++i) {
            refs.push_back(ref);
            indexes.push_back(static_cast<int>(i));
        }
    }
    Faults faults;
    auto got = source.childrenAt(refs, indexes, faults);
    Cuts cuts;
    std::vector<std::pair<ObjectRef, ObjectRef>> found;
    std::map<ObjectRef, bool> ended;  // a null child was answered: the list ends there
    for (const auto& ref : ask) children[ref].clear();
    for (std::size_t j = 0; j < refs.size(); ++j) {
        if (ended[refs[j]]) continue;
        if (faults[j]) {
            cuts.add(refs[j], *faults[j], 1);
        } else if (!got[j]) {
            ended[refs[j]] = true;
        } else {
            children[refs[j]].push_back(*got[j]);
            found.push_back({refs[j], *got[j]});
        }
    }
    for (const auto& ref : ask) {
        const Accessible& a = objects.at(ref);
        const std::size_t asked = *boundOf(a, enough);
        if (ended[ref]) continue;
        // The rest is left out by the bound; how many, when the object says.
        if (a.childCount < 0 || static_cast<std::size_t>(a.childCount) > asked)
            cuts.add(ref, OmitReason::limit, beyond(a, asked));
    }
    cuts.into(gaps);
    describeNew(source, found, enough);
}

void AtspiSubtree::describeNew(AtspiSource& source,
                               const std::vector<std::pair<ObjectRef, ObjectRef>>& found,
                               std::size_t enough) {
    // No reading keeps more than `enough` objects: the rest are counted, not described.
    std::size_t room = enough + 1 > objects.size() ? enough + 1 - objects.size() : 0;
    std::vector<ObjectRef> unknown;
    std::set<ObjectRef> asked;
    Cuts cuts;
    for (const auto& [parent, child] : found) {
        if (objects.count(child) || asked.count(child)) continue;
        if (unknown.size() >= room) {
            cuts.add(parent, OmitReason::limit, 1);
            continue;
        }
        asked.insert(child);
        unknown.push_back(child);
    }
    Faults faults;
    auto described = source.describe(unknown, faults);
    std::map<ObjectRef, OmitReason> failed;
    for (std::size_t i = 0; i < unknown.size(); ++i) {
        if (described[i]) {
            described[i]->parent = ObjectRef{};
            objects.emplace(unknown[i], std::move(*described[i]));
        } else if (faults[i]) {
            failed.emplace(unknown[i], *faults[i]);
        }
    }
    for (const auto& [parent, child] : found) {
        auto f = failed.find(child);
        if (f != failed.end()) cuts.add(parent, f->second, 1);
    }
    cuts.into(gaps);
}

void AtspiSubtree::markUnasked(const std::vector<ObjectRef>& level, OmitReason why) {
    for (const auto& ref : toAsk(level)) {
        auto cached = children.find(ref);
        gaps[ref].add(
            why, beyond(objects.at(ref), cached == children.end() ? 0 : cached->second.size()));
    }
}

}  // namespace quill::linux_desktop
