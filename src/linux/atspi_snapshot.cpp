#include "linux/atspi_snapshot.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include "core/desktop/text.h"
#include "linux/atspi_actions.h"
#include "linux/atspi_roles.h"
#include "linux/secure_fields.h"

namespace quill::linux_desktop {
namespace {

constexpr std::size_t nameLimit = 500;
constexpr std::size_t labelLimit = 200;
constexpr std::size_t valueLimit = 4000;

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

// Check boxes, switches and radio buttons show their state as 1 or 0, as
// their value is on macOS.
bool showsCheckedState(const Accessible& a) {
    return a.has(State::checkable) || a.role == Role::checkBox || a.role == Role::toggleButton ||
           a.role == Role::radioButton || a.role == Role::checkMenuItem ||
           a.role == Role::radioMenuItem;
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

}  // namespace

AtspiSnapshot::AtspiSnapshot(AtspiSource& source, const FoundWindow& window_, std::string windowId_,
                             int maxDepth_, int maxNodes_, const ChildBounds& bounds_,
                             WaitDeadline* until_)
    : tree(source),
      window(window_),
      windowId(std::move(windowId_)),
      maxDepth(maxDepth_),
      maxNodes(maxNodes_),
      bounds(bounds_),
      until(until_) {}

RawSnapshot AtspiSnapshot::read(bool useCache) {
    s = AtspiSubtree::read(tree, window, windowId, useCache, maxDepth,
                           static_cast<std::size_t>(std::max(maxNodes, 1)) * 2, bounds, until);
    budget = maxNodes;
    take(window.frame, std::nullopt, 0, 0);

    // The few calls per node, each kind as one batch.
    sortIntoBatches();
    Faults faults;
    auto extents = tree.extents(showing, screenCoordinates, faults);
    count(faults);
    auto actions = tree.actionNames(acting, faults);
    count(faults);
    auto numbers = tree.values(valued, faults);
    count(faults);
    auto labels = tree.labelledBy(unnamed, faults);
    count(faults);
    auto attributes = tree.attributes(unnamed, faults);
    count(faults);
    readLabels(labels);
    judgeSecurity();
    auto texts = tree.texts(editable, faults);
    count(faults);

    keepFrames(extents);
    keepActions(actions);
    keepValues(numbers, texts);
    keepPlaceholders(attributes);
    return RawSnapshot{window.info, assemble(), truncated || omitted.any(), omitted};
}

void AtspiSnapshot::count(const Faults& faults) {
    for (const auto& fault : faults)
        if (fault) omitted.add(*fault);
}

void AtspiSnapshot::take(const ObjectRef& ref, std::optional<std::uint32_t> parentRole, int depth,
                         std::size_t parent) {
    --budget;
    const std::size_t me = plan.size();
    plan.push_back(Planned{ref, parentRole, depth, parent});
    taken.insert(ref);
    auto gap = s.gaps.find(ref);
    if (gap != s.gaps.end()) omitted += gap->second;
    std::vector<ObjectRef> kids;
    for (const auto& child : s.children[ref])
        if (s.objects.count(child)) kids.push_back(child);
    const Accessible& a = s.objects.at(ref);
    if (depth < maxDepth) {
        for (std::size_t i = 0; i < kids.size(); ++i) {
            if (budget < 1) {
                truncated = true;
                omitted.add(OmitReason::limit, kids.size() - i);
                break;
            }
            // The tree stays a tree, whatever the app's lists say.
            if (taken.count(kids[i])) continue;
            take(kids[i], a.role, depth + 1, me);
        }
    } else if (!kids.empty() || a.childCount > 0) {
        truncated = true;
        omitted.add(OmitReason::limit,
                    std::max(kids.size(), static_cast<std::size_t>(std::max(a.childCount, 0))));
    }
}

void AtspiSnapshot::sortIntoBatches() {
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
}

void AtspiSnapshot::readLabels(const std::vector<std::vector<ObjectRef>>& labels) {
    std::vector<ObjectRef> labelRefs;
    for (const auto& list : labels)
        if (!list.empty()) labelRefs.push_back(list.front());
    std::vector<ObjectRef> unknownLabels;
    for (const auto& ref : labelRefs)
        if (!s.objects.count(ref)) unknownLabels.push_back(ref);
    Faults faults;
    auto described = tree.describe(unknownLabels, faults);
    count(faults);
    for (std::size_t i = 0; i < unknownLabels.size(); ++i)
        if (described[i]) s.objects.emplace(unknownLabels[i], *described[i]);
    for (std::size_t i = 0; i < unnamed.size(); ++i) {
        if (labels[i].empty() || !s.objects.count(labels[i].front())) continue;
        const Accessible& by = s.objects.at(labels[i].front());
        // A name is never taken from a password field.
        if (isSecureField(by.role, by.name, "", window.x.title)) continue;
        labelText[unnamed[i]] = firstGraphemes(by.name, labelLimit);
    }
}

void AtspiSnapshot::judgeSecurity() {
    for (const auto& p : plan) {
        const Accessible& a = s.objects.at(p.ref);
        auto label = labelText.find(p.ref);
        secure[p.ref] = isSecureField(a.role, a.name, label == labelText.end() ? "" : label->second,
                                      window.x.title);
        if (!secure[p.ref] && hasReadableText(a)) editable.push_back(p.ref);
    }
}

void AtspiSnapshot::keepFrames(const std::vector<std::optional<Rect>>& extents) {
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
}

void AtspiSnapshot::keepActions(const std::vector<std::vector<std::string>>& actions) {
    for (std::size_t i = 0; i < acting.size(); ++i) actionsOf[acting[i]] = actions[i];
}

void AtspiSnapshot::keepValues(const std::vector<std::optional<double>>& numbers,
                               const std::vector<std::optional<std::string>>& texts) {
    for (std::size_t i = 0; i < valued.size(); ++i)
        if (numbers[i]) valueTextOf[valued[i]] = numberText(*numbers[i]);
    for (std::size_t i = 0; i < editable.size(); ++i)
        if (texts[i]) valueTextOf[editable[i]] = firstGraphemes(*texts[i], valueLimit);
}

void AtspiSnapshot::keepPlaceholders(
    const std::vector<std::map<std::string, std::string>>& attributes) {
    for (std::size_t i = 0; i < unnamed.size(); ++i) {
        auto found = attributes[i].find("placeholder-text");
        if (found != attributes[i].end()) placeholder[unnamed[i]] = found->second;
    }
}

std::string AtspiSnapshot::nameOf(const Planned& planned, const Accessible& a) {
    // A type name says less than a description.
    std::string name = isTypeName(a.name) && !a.description.empty() ? "" : a.name;
    if (name.empty()) name = a.description;
    if (name.empty()) name = labelText[planned.ref];
    if (name.empty()) name = placeholder[planned.ref];
    return name;
}

std::vector<std::string> AtspiSnapshot::protocolActionsOf(const Planned& planned,
                                                          const Accessible& a, bool isSecure) {
    std::vector<std::string> out;
    const auto& native = actionsOf[planned.ref];
    if (pressActionIndex(native, a.role) >= 0) out.emplace_back("press");
    if (hasShowMenuAction(native, a.role)) out.emplace_back("show_menu");
    if (!isSecure && (isEditableText(a) || a.implements("org.a11y.atspi.Value")))
        out.emplace_back("set_value");
    if (a.has(State::focusable)) out.emplace_back("focus");
    if (a.has(State::selectable) || a.role == Role::comboBox) out.emplace_back("select");
    return out;
}

std::optional<std::string> AtspiSnapshot::valueOf(const Planned& planned, const Accessible& a) {
    auto found = valueTextOf.find(planned.ref);
    if (found != valueTextOf.end()) return found->second;
    if (showsCheckedState(a)) return a.has(State::checked) ? "1" : "0";
    return std::nullopt;
}

std::unique_ptr<RawNode> AtspiSnapshot::node(const Planned& planned) {
    const Accessible& a = s.objects.at(planned.ref);
    const bool isSecure = secure[planned.ref];
    std::optional<bool> selected;
    if (a.has(State::selectable)) selected = a.has(State::selected);
    auto frame = frameOf.find(planned.ref);
    ShownName name = cutName(nameOf(planned, a), nameLimit);
    return std::make_unique<RawNode>(RawNode{
        .nativeRole = std::string(roleName(a.role)),
        .role = std::string(protocolRole(a.role, planned.parentRole, a.has(State::multiLine))),
        .name = std::move(name.shown),
        .wholeName = std::move(name.whole),
        // A password field's value is never shown.
        .value = isSecure ? std::nullopt : valueOf(planned, a),
        .enabled = a.has(State::sensitive) || a.has(State::enabled),
        .focused = a.has(State::focused),
        .selected = selected,
        .secure = isSecure,
        .defaultButton = a.has(State::isDefault),
        .frame = frame == frameOf.end() ? Rect{} : frame->second,
        .actions = protocolActionsOf(planned, a, isSecure),
        .handle = std::make_shared<const ObjectRef>(planned.ref),
    });
}

std::shared_ptr<RawNode> AtspiSnapshot::assemble() {
    std::vector<std::unique_ptr<RawNode>> nodes(plan.size());
    for (std::size_t i = 0; i < plan.size(); ++i) nodes[i] = node(plan[i]);
    // Children after their parent in the plan, so attach from the back.
    for (std::size_t i = plan.size(); i-- > 1;)
        nodes[plan[i].parent]->children.insert(nodes[plan[i].parent]->children.begin(),
                                               std::move(nodes[i]));
    return std::move(nodes[0]);
}

}  // namespace quill::linux_desktop
