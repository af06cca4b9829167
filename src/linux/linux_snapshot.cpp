// One window's accessible tree as a raw snapshot, read in few round trips:
// the app's whole cache in one call (GTK), then the children the cache does
// not hold, then, for the nodes within the budget, their extents, action
// names, values, texts and labels, each kind as one pipelined batch. Apps
// without a cache (Qt) are walked a level at a time, each level one batch.
//
// The semantics are the macOS snapshot's: a depth limit and a node budget
// shared by the walk, depth first, with truncation; names from the name, the
// description, the labelling element, then the placeholder.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "core/desktop/text.h"
#include "linux/atspi_actions.h"
#include "linux/atspi_roles.h"
#include "linux/linux_desktop.h"
#include "linux/secure_fields.h"

namespace quill::linux_desktop {
namespace {

constexpr std::size_t nameLimit = 500;
constexpr std::size_t labelLimit = 200;
constexpr std::size_t valueLimit = 4000;

// Roles whose children are managed by the widget or a popup: read them afresh.
bool askForChildren(const Accessible& a) {
    return a.childCount < 0 || a.has(State::managesDescendants);
}

bool isEditableText(const Accessible& a) {
    return a.implements("org.a11y.atspi.EditableText") && a.has(State::editable);
}

// Text a person reads off the element: what is typed into a field, and the
// text of a read-only field, such as a calculator's display.
bool hasReadableText(const Accessible& a) {
    if (!a.implements("org.a11y.atspi.Text")) return false;
    return isEditableText(a) || a.role == Role::text || a.role == Role::entry ||
           a.role == Role::autocomplete || a.role == Role::editbar;
}

// A toolkit's type name standing in for a name ("GtkMenuButton",
// "AdwGizmo"): GTK 4 gives one to elements nobody named.
bool isTypeName(std::string_view name) {
    if (!(name.starts_with("Gtk") || name.starts_with("Adw")) || name.size() < 4 ||
        !std::isupper(static_cast<unsigned char>(name[3])))
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The structure of the window's subtree, as far as the walk will go.
struct Structure {
    std::map<ObjectRef, Accessible> objects;
    std::map<ObjectRef, std::vector<ObjectRef>> children;
    bool complete = false;  // every level below the window was read
};

// The window's subtree as far as `maxDepth`: the app's cache when it can be
// trusted, then level by level the children the cache did not give, until
// more than `enough` objects are known or `until` has passed. `complete`
// tells whether every level was read.
Structure readStructure(
    AtspiTree& tree, const FoundWindow& window, const std::string& windowId, bool useCache,
    int maxDepth, std::size_t enough,
    std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max()) {
    Structure s;
    // 1. The app's cache, filtered to the window's subtree. GTK 4's cache
    // holds only what someone asked for already, and gives a stack's pages
    // and their children the same parent and index: its windows are walked.
    std::optional<std::vector<Accessible>> items;
    if (useCache) items = tree.cacheItems(window.frame.bus);
    if (items) {
        std::map<ObjectRef, std::vector<std::pair<int, ObjectRef>>> byParent;
        for (auto& item : *items) {
            byParent[item.parent].push_back({item.index, item.ref});
            s.objects.emplace(item.ref, std::move(item));
        }
        for (auto& [parent, list] : byParent) {
            std::sort(list.begin(), list.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            auto& children = s.children[parent];
            for (const auto& [index, ref] : list) children.push_back(ref);
        }
    }
    if (!s.objects.count(window.frame)) {
        auto described = tree.describe({window.frame});
        if (!described.front())
            throw HelperError(ErrorCode::windowNotFound, "no window " + windowId,
                              ResultStatus::refused);
        s.objects.emplace(window.frame, *described.front());
        s.children.erase(window.frame);
    }

    // 2. Level by level, the children the cache did not give.
    std::vector<ObjectRef> level{window.frame};
    std::size_t known = 1;
    for (int depth = 0; depth < maxDepth && !level.empty(); ++depth) {
        if (known > enough || std::chrono::steady_clock::now() >= until) return s;
        std::vector<ObjectRef> ask;
        for (const auto& ref : level) {
            const Accessible& a = s.objects.at(ref);
            auto cached = s.children.find(ref);
            const bool complete = cached != s.children.end() && a.childCount >= 0 &&
                                  static_cast<int>(cached->second.size()) == a.childCount;
            if ((a.childCount != 0 || askForChildren(a)) && (!complete || askForChildren(a)))
                ask.push_back(ref);
        }
        if (!ask.empty()) {
            auto fetched = tree.children(ask);
            std::vector<ObjectRef> unknown;
            for (std::size_t i = 0; i < ask.size(); ++i) {
                if (!fetched[i]) continue;
                s.children[ask[i]] = *fetched[i];
                for (const auto& child : *fetched[i])
                    if (!s.objects.count(child)) unknown.push_back(child);
            }
            auto described = tree.describe(unknown);
            for (std::size_t i = 0; i < unknown.size(); ++i)
                if (described[i]) {
                    described[i]->parent = ObjectRef{};
                    s.objects.emplace(unknown[i], std::move(*described[i]));
                }
        }
        std::vector<ObjectRef> next;
        for (const auto& ref : level)
            for (const auto& child : s.children[ref])
                if (s.objects.count(child)) next.push_back(child);
        known += next.size();
        level = std::move(next);
    }
    s.complete = level.empty();
    return s;
}

}  // namespace

RawSnapshot LinuxDesktop::snapshot(const std::string& windowId, int maxDepth, int maxNodes) {
    FoundWindow window = findWindow(windowId);
    AtspiTree tree(*bus, limits.busTimeout);
    Structure s = readStructure(tree, window, windowId, trustsCache(tree, window.frame.bus),
                                maxDepth, static_cast<std::size_t>(std::max(maxNodes, 1)) * 2);

    // 3. Which nodes the walk takes, depth first, within the budget.
    struct Planned {
        ObjectRef ref;
        std::optional<std::uint32_t> parentRole;
        int depth;
        std::size_t parent;  // index into plan; the root's is itself
    };
    std::vector<Planned> plan;
    long budget = maxNodes;
    bool truncated = false;
    std::function<void(const ObjectRef&, std::optional<std::uint32_t>, int, std::size_t)> take =
        [&](const ObjectRef& ref, std::optional<std::uint32_t> parentRole, int depth,
            std::size_t parent) {
            --budget;
            const std::size_t me = plan.size();
            plan.push_back(Planned{ref, parentRole, depth, parent});
            std::vector<ObjectRef> kids;
            for (const auto& child : s.children[ref])
                if (s.objects.count(child)) kids.push_back(child);
            if (depth < maxDepth) {
                for (const auto& child : kids) {
                    if (budget < 1) {
                        truncated = true;
                        break;
                    }
                    take(child, s.objects.at(ref).role, depth + 1, me);
                }
            } else if (!kids.empty() || s.objects.at(ref).childCount > 0) {
                truncated = true;
            }
        };
    take(window.frame, std::nullopt, 0, 0);

    // 4. The few calls per node, each kind as one batch.
    const std::string dialogTitle = window.x.title;
    std::vector<ObjectRef> showing, acting, editable, valued, unnamed;
    for (const auto& p : plan) {
        const Accessible& a = s.objects.at(p.ref);
        // GTK 4.8 sets SHOWING on the window alone; its elements are VISIBLE.
        if (a.implements("org.a11y.atspi.Component") &&
            (a.has(State::showing) || a.has(State::visible) || p.ref == window.frame))
            showing.push_back(p.ref);
        if (a.implements("org.a11y.atspi.Action")) acting.push_back(p.ref);
        if (a.implements("org.a11y.atspi.Value")) valued.push_back(p.ref);
        if (a.name.empty() && a.description.empty() && a.has(State::focusable))
            unnamed.push_back(p.ref);
    }
    auto extents = tree.extents(showing, screenCoordinates);
    auto actions = tree.actionNames(acting);
    auto numbers = tree.values(valued);
    auto labels = tree.labelledBy(unnamed);
    auto attributes = tree.attributes(unnamed);
    std::map<ObjectRef, std::string> labelText;
    {
        std::vector<ObjectRef> labelRefs;
        for (const auto& list : labels)
            if (!list.empty()) labelRefs.push_back(list.front());
        std::vector<ObjectRef> unknownLabels;
        for (const auto& ref : labelRefs)
            if (!s.objects.count(ref)) unknownLabels.push_back(ref);
        auto described = tree.describe(unknownLabels);
        for (std::size_t i = 0; i < unknownLabels.size(); ++i)
            if (described[i]) s.objects.emplace(unknownLabels[i], *described[i]);
        for (std::size_t i = 0; i < unnamed.size(); ++i) {
            if (labels[i].empty() || !s.objects.count(labels[i].front())) continue;
            const Accessible& by = s.objects.at(labels[i].front());
            // A name is never taken from a password field.
            if (isSecureField(by.role, by.name, "", dialogTitle)) continue;
            labelText[unnamed[i]] = firstGraphemes(by.name, labelLimit);
        }
    }
    // A password field's text is never read, so it is known first.
    std::map<ObjectRef, bool> secure;
    for (const auto& p : plan) {
        const Accessible& a = s.objects.at(p.ref);
        auto label = labelText.find(p.ref);
        secure[p.ref] = isSecureField(a.role, a.name, label == labelText.end() ? "" : label->second,
                                      dialogTitle);
        if (!secure[p.ref] && hasReadableText(a)) editable.push_back(p.ref);
    }
    auto texts = tree.texts(editable);

    std::map<ObjectRef, Rect> frameOf;
    // GTK4 gives extents relative to the window: add the window's origin.
    Point offset{};
    for (std::size_t i = 0; i < showing.size(); ++i)
        if (showing[i] == window.frame && extents[i] && extents[i]->x == 0 && extents[i]->y == 0 &&
            (window.x.client.x != 0 || window.x.client.y != 0))
            offset = Point{window.x.client.x, window.x.client.y};
    for (std::size_t i = 0; i < showing.size(); ++i)
        if (extents[i])
            frameOf[showing[i]] = Rect{extents[i]->x + offset.x, extents[i]->y + offset.y,
                                       extents[i]->width, extents[i]->height};
    std::map<ObjectRef, std::vector<std::string>> actionsOf;
    for (std::size_t i = 0; i < acting.size(); ++i) actionsOf[acting[i]] = actions[i];
    std::map<ObjectRef, std::string> valueOf;
    for (std::size_t i = 0; i < valued.size(); ++i)
        if (numbers[i]) valueOf[valued[i]] = numberText(*numbers[i]);
    for (std::size_t i = 0; i < editable.size(); ++i)
        if (texts[i]) valueOf[editable[i]] = firstGraphemes(*texts[i], valueLimit);
    std::map<ObjectRef, std::string> placeholder;
    for (std::size_t i = 0; i < unnamed.size(); ++i) {
        auto found = attributes[i].find("placeholder-text");
        if (found != attributes[i].end()) placeholder[unnamed[i]] = found->second;
    }

    // 5. The nodes.
    std::vector<std::unique_ptr<RawNode>> nodes(plan.size());
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const Accessible& a = s.objects.at(plan[i].ref);
        const bool isSecure = secure[plan[i].ref];
        // A type name says less than a description.
        std::string name = isTypeName(a.name) && !a.description.empty() ? "" : a.name;
        if (name.empty()) name = a.description;
        if (name.empty()) name = labelText[plan[i].ref];
        if (name.empty()) name = placeholder[plan[i].ref];

        std::vector<std::string> protocolActions;
        const auto& native = actionsOf[plan[i].ref];
        const bool comboBox = a.role == Role::comboBox;
        if (pressActionIndex(native, a.role) >= 0) protocolActions.emplace_back("press");
        if (hasShowMenuAction(native, a.role)) protocolActions.emplace_back("show_menu");
        if (!isSecure && (isEditableText(a) || a.implements("org.a11y.atspi.Value")))
            protocolActions.emplace_back("set_value");
        if (a.has(State::focusable)) protocolActions.emplace_back("focus");
        if (a.has(State::selectable) || comboBox) protocolActions.emplace_back("select");

        std::optional<std::string> value;
        if (!isSecure) {
            auto found = valueOf.find(plan[i].ref);
            if (found != valueOf.end()) value = found->second;
            // Check boxes, switches and radio buttons show their state as
            // 1 or 0, as their value is on macOS.
            else if (a.has(State::checkable) || a.role == Role::checkBox ||
                     a.role == Role::toggleButton || a.role == Role::radioButton ||
                     a.role == Role::checkMenuItem || a.role == Role::radioMenuItem)
                value = a.has(State::checked) ? "1" : "0";
        }
        std::optional<bool> selected;
        if (a.has(State::selectable)) selected = a.has(State::selected);
        auto frame = frameOf.find(plan[i].ref);

        nodes[i] = std::make_unique<RawNode>(RawNode{
            .nativeRole = std::string(roleName(a.role)),
            .role = std::string(protocolRole(a.role, plan[i].parentRole, a.has(State::multiLine))),
            .name = firstGraphemes(name, nameLimit),
            .value = std::move(value),
            .enabled = a.has(State::sensitive) || a.has(State::enabled),
            .focused = a.has(State::focused),
            .selected = selected,
            .secure = isSecure,
            .defaultButton = a.has(State::isDefault),
            .frame = frame == frameOf.end() ? Rect{} : frame->second,
            .actions = std::move(protocolActions),
            .handle = std::make_shared<const ObjectRef>(plan[i].ref),
        });
    }
    // Children after their parent in the plan, so attach from the back.
    for (std::size_t i = plan.size(); i-- > 1;)
        nodes[plan[i].parent]->children.insert(nodes[plan[i].parent]->children.begin(),
                                               std::move(nodes[i]));
    std::shared_ptr<RawNode> root = std::move(nodes[0]);
    return RawSnapshot{window.info, std::move(root), truncated};
}

std::optional<bool> LinuxDesktop::holdsSecureField(const std::string& windowId) {
    FoundWindow window = findWindow(windowId);
    AtspiTree tree(*bus, limits.busTimeout);
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(limits.secureSearchDeadline));
    Structure s = readStructure(tree, window, windowId, trustsCache(tree, window.frame.bus),
                                std::numeric_limits<int>::max(), limits.secureSearchNodes, until);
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
