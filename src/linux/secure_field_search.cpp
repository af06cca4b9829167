#include "linux/secure_field_search.h"

#include <limits>
#include <set>
#include <vector>

#include "linux/atspi_roles.h"
#include "linux/atspi_subtree.h"
#include "linux/atspi_tree_source.h"
#include "linux/secure_fields.h"

namespace quill::linux_desktop {

SecureFieldSearch::SecureFieldSearch(AtspiTree& tree_, double deadline, std::size_t maxNodes_,
                                     WaitClock& clock, const ChildBounds& bounds_)
    : tree(tree_), until(clock, deadline), maxNodes(maxNodes_), bounds(bounds_) {}

std::optional<bool> SecureFieldSearch::run(const FoundWindow& window, const std::string& windowId,
                                           bool useCache) {
    AtspiTreeSource source(tree);
    // Anything left unread may be the password field: only a whole read answers.
    AtspiSubtree s = AtspiSubtree::read(source, window, windowId, useCache,
                                        std::numeric_limits<int>::max(), maxNodes, bounds, &until);
    if (!s.complete) return std::nullopt;
    // Roles and names alone; a text without a name is judged by its label too.
    std::vector<ObjectRef> unnamed;
    std::vector<ObjectRef> queue{window.frame};
    std::set<ObjectRef> seen{window.frame};
    for (std::size_t at = 0; at < queue.size(); ++at) {
        const Accessible& a = s.objects.at(queue[at]);
        if (isSecureField(a.role, a.name, "", window.x.title)) return true;
        if ((a.role == Role::text || a.role == Role::entry) && a.name.empty())
            unnamed.push_back(queue[at]);
        for (const auto& child : s.children[queue[at]])
            if (s.objects.count(child) && seen.insert(child).second) queue.push_back(child);
    }
    auto labels = tree.labelledBy(unnamed);
    for (std::size_t i = 0; i < unnamed.size(); ++i) {
        if (labels[i].empty()) continue;
        auto by = tree.describe({labels[i].front()}).front();
        if (!by) return std::nullopt;
        const Accessible& a = s.objects.at(unnamed[i]);
        if (isSecureField(a.role, a.name, by->name, window.x.title)) return true;
    }
    return false;
}

}  // namespace quill::linux_desktop
