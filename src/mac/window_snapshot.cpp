// One window's accessibility tree as a raw snapshot, within a depth limit and
// a node budget shared by the whole walk. Attribute failures never fail the
// snapshot; they fall back to absent values, empty names and zero frames.
#include <algorithm>

#include "core/desktop/text.h"
#include "mac/mac_desktop.h"
#include "mac/roles.h"

namespace quill::mac {
namespace {

constexpr std::size_t nameLimit = 500;
constexpr std::size_t titleElementLimit = 200;
constexpr std::size_t valueLimit = 4000;

// The shared state of one read.
struct Walk {
    MacServices& ax;
    long budget;
    int maxDepth;
    std::vector<Element> defaultButtons;
    std::optional<Element> focused;
    bool truncated = false;
};

bool settable(MacServices& ax, const Element& element, const std::string& attribute) {
    auto answer = ax.AXUIElementIsAttributeSettable(element, attribute);
    return answer.error == kAXErrorSuccess && answer.value;
}

std::string nameOf(MacServices& ax, const Element& element) {
    std::optional<std::string> name = AX::string(ax, element, "AXTitle");
    if (!name || name->empty()) name = AX::string(ax, element, "AXDescription");
    if (!name || name->empty()) {
        name.reset();
        if (auto label = AX::element(ax, element, "AXTitleUIElement"))
            name = AX::valueText(ax, *label, titleElementLimit);
    }
    if (!name || name->empty()) name = AX::string(ax, element, "AXPlaceholderValue");
    return firstGraphemes(name.value_or(""), nameLimit);
}

std::unique_ptr<RawNode> readNode(Walk& walk, const Element& element, int depth) {
    MacServices& ax = walk.ax;
    --walk.budget;
    std::string nativeRole = AX::string(ax, element, "AXRole").value_or("AXUnknown");
    std::optional<std::string> subrole = AX::string(ax, element, "AXSubrole");
    const bool secure = subrole == "AXSecureTextField";
    if (nativeRole == "AXSheet")
        if (auto button = AX::element(ax, element, "AXDefaultButton"))
            walk.defaultButtons.push_back(*button);
    std::string name = nameOf(ax, element);

    std::vector<std::string> actions;
    std::vector<std::string> native = AX::actions(ax, element);
    auto has = [&](const char* action) {
        return std::find(native.begin(), native.end(), action) != native.end();
    };
    if (has("AXPress") || has("AXConfirm")) actions.emplace_back("press");
    if (has("AXShowMenu")) actions.emplace_back("show_menu");
    if (!secure && settable(ax, element, "AXValue")) actions.emplace_back("set_value");
    if (settable(ax, element, "AXFocused")) actions.emplace_back("focus");
    if (settable(ax, element, "AXSelected") || nativeRole == "AXPopUpButton")
        actions.emplace_back("select");

    std::string role(Roles::common(nativeRole, subrole));
    std::optional<std::string> identifier = AX::string(ax, element, "AXIdentifier");
    // A password field's value is never read.
    std::optional<std::string> value;
    if (!secure) value = AX::valueText(ax, element, valueLimit);
    bool enabled = AX::boolean(ax, element, "AXEnabled").value_or(true);
    bool focused = walk.focused && *walk.focused == element;
    std::optional<bool> selected = AX::boolean(ax, element, "AXSelected");
    bool defaultButton = std::any_of(walk.defaultButtons.begin(), walk.defaultButtons.end(),
                                     [&](const Element& b) { return b == element; });
    CGPoint origin = AX::point(ax, element, "AXPosition").value_or(CGPoint{});
    CGSize extent = AX::size(ax, element, "AXSize").value_or(CGSize{});

    auto node = std::make_unique<RawNode>(RawNode{
        .nativeRole = std::move(nativeRole),
        .role = std::move(role),
        .identifier = std::move(identifier),
        .name = std::move(name),
        .value = std::move(value),
        .enabled = enabled,
        .focused = focused,
        .selected = selected,
        .secure = secure,
        .defaultButton = defaultButton,
        .frame = Rect{origin.x, origin.y, extent.width, extent.height},
        .actions = std::move(actions),
        .handle = element.shared(),
    });

    std::vector<Element> children = AX::elements(ax, element, "AXChildren");
    if (depth < walk.maxDepth) {
        for (const Element& child : children) {
            if (walk.budget < 1) {
                walk.truncated = true;
                break;
            }
            node->children.push_back(readNode(walk, child, depth + 1));
        }
    } else if (!children.empty()) {
        walk.truncated = true;
    }
    return node;
}

}  // namespace

RawSnapshot MacDesktop::snapshot(const std::string& windowId, int maxDepth, int maxNodes) {
    FoundWindow window = findWindow(windowId);
    MacServices& ax = *services_;
    Walk walk{ax, maxNodes, maxDepth, {}, std::nullopt, false};
    if (auto button = AX::element(ax, window.element, "AXDefaultButton"))
        walk.defaultButtons.push_back(*button);
    // A fresh application element, without the listing's time limit.
    walk.focused =
        AX::element(ax, ax.AXUIElementCreateApplication(window.info.pid), "AXFocusedUIElement");
    std::shared_ptr<RawNode> root = readNode(walk, window.element, 0);
    return RawSnapshot{std::move(window.info), std::move(root), walk.truncated};
}

}  // namespace quill::mac
