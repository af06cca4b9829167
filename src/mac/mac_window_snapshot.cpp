// One window's accessibility tree as a raw snapshot, within a depth limit and
// a node budget shared by the whole walk. Attribute failures never fail the
// snapshot; they fall back to absent values, empty names and zero frames.
//
// Every read is a message to another app and back, so an element's attributes
// are read in one batched message where the app allows it. The single reads,
// in their documented order, remain for apps that refuse the batch; both give
// the same node.
#include "mac/mac_window_snapshot.h"

#include <algorithm>
#include <deque>

#include "core/desktop/text.h"
#include "mac/ax.h"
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
    bool batched;
    std::vector<Element> defaultButtons;
    std::optional<Element> focused;
    bool truncated = false;
    Omitted omitted;
};

// Why a read left something out; nothing when it gave its value, or when the
// element has no such attribute to give.
std::optional<OmitReason> faultOf(AXError error) {
    if (error == kAXErrorSuccess || AX::isAbsent(error)) return std::nullopt;
    return error == kAXErrorCannotComplete ? OmitReason::timeout : OmitReason::error;
}

// What one element's reads gave, however they were made.
struct Reads {
    std::string nativeRole;
    std::optional<std::string> subrole;
    std::optional<Element> defaultButton;  // read for sheets only
    // Whatever the element's "AXDefaultButton" is, when a batch read it
    // anyway: a window's, which the snapshot needs before its children.
    std::optional<std::optional<Element>> anyDefaultButton;
    std::string name;
    std::vector<std::string> actionNames;
    bool valueSettable = false;
    bool focusedSettable = false;
    bool selectedSettable = false;
    std::optional<std::string> identifier;
    std::optional<std::string> value;
    std::optional<bool> enabled;
    std::optional<bool> selected;
    std::optional<CGPoint> position;
    std::optional<CGSize> size;
    std::vector<Element> children;
    // The children could not be read: the element is not known to be empty.
    std::optional<OmitReason> childrenFault;
    // The subrole could not be read: the element may be a password field.
    bool subroleUnknown = false;
    // Reads of what a person reads of the element (its role, name, value,
    // state, frame, actions) that failed: the node is not the element whole.
    Omitted cuts;

    // Notes a read's failure and hands the read on.
    Answer<Value> noted(Answer<Value> read) {
        if (auto why = faultOf(read.error)) cuts.add(*why);
        return read;
    }
    void noteActions(Answer<std::vector<std::string>> read) {
        if (auto why = faultOf(read.error)) cuts.add(*why);
        if (read.error == kAXErrorSuccess) actionNames = std::move(read.value);
    }

    bool secure() const { return subroleUnknown || AX::isSecure(nativeRole, subrole); }
};

bool settable(MacServices& ax, const Element& element, const std::string& attribute) {
    auto answer = ax.AXUIElementIsAttributeSettable(element, attribute);
    return answer.error == kAXErrorSuccess && answer.value;
}

// The first non-empty of the title, the description, the label element's
// text and the placeholder, whole (the node shows it cut). Each source is asked only when the ones
// before gave nothing.
template <class Title, class Description, class Label, class Placeholder>
std::string chooseName(Title title, Description description, Label label, Placeholder placeholder) {
    std::optional<std::string> name = title();
    if (!name || name->empty()) name = description();
    if (!name || name->empty()) name = label();
    if (!name || name->empty()) name = placeholder();
    return name.value_or("");
}

// The documented order, one message per read. The one place that order lives.
Reads readOneByOne(MacServices& ax, const Element& element) {
    Reads r;
    auto read = [&](const char* attribute) {
        return r.noted(ax.AXUIElementCopyAttributeValue(element, attribute));
    };
    r.nativeRole = AX::stringOf(read("AXRole")).value_or("AXUnknown");
    auto subrole = read("AXSubrole");
    r.subrole = AX::stringOf(subrole);
    r.subroleUnknown = subrole.error != kAXErrorSuccess && !AX::isAbsent(subrole.error);
    if (r.nativeRole == "AXSheet") r.defaultButton = AX::element(ax, element, "AXDefaultButton");
    r.name =
        chooseName([&] { return AX::stringOf(read("AXTitle")); },
                   [&] { return AX::stringOf(read("AXDescription")); },
                   [&]() -> std::optional<std::string> {
                       // valueText passes over a label that is a password field.
                       auto label = AX::elementOf(read("AXTitleUIElement"));
                       return label ? AX::valueText(ax, *label, titleElementLimit) : std::nullopt;
                   },
                   [&] { return AX::stringOf(read("AXPlaceholderValue")); });
    r.noteActions(ax.AXUIElementCopyActionNames(element));
    r.valueSettable = !r.secure() && settable(ax, element, "AXValue");
    r.focusedSettable = settable(ax, element, "AXFocused");
    r.selectedSettable = settable(ax, element, "AXSelected");
    r.identifier = AX::string(ax, element, "AXIdentifier");
    // A password field's value is never asked for.
    if (!r.secure()) r.value = AX::valueTextOf(read("AXValue"), valueLimit);
    r.enabled = AX::boolOf(read("AXEnabled"));
    r.selected = AX::boolOf(read("AXSelected"));
    r.position = AX::pointOf(read("AXPosition"));
    r.size = AX::sizeOf(read("AXSize"));
    auto children = ax.AXUIElementCopyAttributeValue(element, "AXChildren");
    r.children = AX::elementsOf(children);
    r.childrenFault = faultOf(children.error);
    return r;
}

// The attributes of the one batched message, in this order. "AXValue" is
// not among them: it is read once the subrole has shown the element is not
// a password field.
enum Batch {
    role,
    subrole,
    defaultButton,
    title,
    description,
    titleElement,
    placeholder,
    identifier,
    enabled,
    selected,
    focused,
    position,
    size,
    children,
    batchSize
};
const std::vector<std::string>& batchAttributes() {
    static const std::vector<std::string> names{
        "AXRole",           "AXSubrole",          "AXDefaultButton", "AXTitle",   "AXDescription",
        "AXTitleUIElement", "AXPlaceholderValue", "AXIdentifier",    "AXEnabled", "AXSelected",
        "AXFocused",        "AXPosition",         "AXSize",          "AXChildren"};
    return names;
}

// A batched answer's member as a single read would have answered: a value,
// or the attribute's own error.
Answer<Value> member(const std::vector<Value>& values, Batch at) {
    if (static_cast<std::size_t>(at) >= values.size()) return {kAXErrorFailure, {}};
    const Value& v = values[at];
    if (v.kind == Value::Kind::axValue && v.axValue.type == AXValue::Type::error)
        return {v.axValue.error, {}};
    return {kAXErrorSuccess, v};
}

// One message for most attributes, then the value, the action names and the
// settable checks. An attribute the element does not have at all cannot be
// settable, so its check is skipped; nothing else differs from the single
// reads. Answers nothing when the app refuses batched messages.
std::optional<Reads> readBatched(MacServices& ax, const Element& element) {
    auto batch = ax.AXUIElementCopyMultipleAttributeValues(element, batchAttributes(), 0);
    // The app did not answer at all: every read of it would fail the same way,
    // so asking again would only wait out the time limit again.
    if (batch.error == kAXErrorCannotComplete) {
        Reads none;
        none.nativeRole = "AXUnknown";
        none.childrenFault = OmitReason::timeout;
        return none;
    }
    if (batch.error != kAXErrorSuccess) return std::nullopt;
    std::vector<Value> values = std::move(batch.value);
    auto get = [&](Batch at) { return member(values, at); };
    auto unsupported = [&](Batch at) { return get(at).error == kAXErrorAttributeUnsupported; };

    Reads r;
    // Noted as the single reads note them: the name's sources only as far
    // as they are asked.
    auto read = [&](Batch at) { return r.noted(get(at)); };
    r.nativeRole = AX::stringOf(read(role)).value_or("AXUnknown");
    r.subrole = AX::stringOf(read(subrole));
    r.subroleUnknown = get(subrole).error != kAXErrorSuccess && !AX::isAbsent(get(subrole).error);
    r.anyDefaultButton = AX::elementOf(get(defaultButton));
    if (r.nativeRole == "AXSheet") r.defaultButton = *r.anyDefaultButton;
    r.name = chooseName(
        [&] { return AX::stringOf(read(title)); }, [&] { return AX::stringOf(read(description)); },
        [&]() -> std::optional<std::string> {
            // valueText passes over a label that is a password field.
            auto label = AX::elementOf(read(titleElement));
            return label ? AX::valueText(ax, *label, titleElementLimit) : std::nullopt;
        },
        [&] { return AX::stringOf(read(placeholder)); });
    Answer<Value> valueRead{kAXErrorAttributeUnsupported, {}};
    if (!r.secure()) {
        valueRead = r.noted(ax.AXUIElementCopyAttributeValue(element, "AXValue"));
        r.value = AX::valueTextOf(valueRead, valueLimit);
    }
    r.noteActions(ax.AXUIElementCopyActionNames(element));
    r.valueSettable = !r.secure() && valueRead.error != kAXErrorAttributeUnsupported &&
                      settable(ax, element, "AXValue");
    r.focusedSettable = !unsupported(focused) && settable(ax, element, "AXFocused");
    r.selectedSettable = !unsupported(selected) && settable(ax, element, "AXSelected");
    r.identifier = AX::stringOf(get(identifier));
    r.enabled = AX::boolOf(read(enabled));
    r.selected = AX::boolOf(read(selected));
    r.position = AX::pointOf(read(position));
    r.size = AX::sizeOf(read(size));
    r.children = AX::elementsOf(get(children));
    r.childrenFault = faultOf(get(children).error);
    return r;
}

// The protocol's actions of the element, from its action names and what of
// it can be set.
std::vector<std::string> protocolActions(const Reads& r) {
    std::vector<std::string> actions;
    auto has = [&](const char* action) {
        return std::find(r.actionNames.begin(), r.actionNames.end(), action) != r.actionNames.end();
    };
    if (has("AXPress") || has("AXConfirm")) actions.emplace_back("press");
    if (has("AXShowMenu")) actions.emplace_back("show_menu");
    if (r.valueSettable) actions.emplace_back("set_value");
    if (r.focusedSettable) actions.emplace_back("focus");
    if (r.selectedSettable || r.nativeRole == "AXPopUpButton") actions.emplace_back("select");
    return actions;
}

std::unique_ptr<RawNode> readNode(Walk& walk, const Element& element, int depth,
                                  bool isWindow = false) {
    --walk.budget;
    std::optional<Reads> read;
    if (walk.batched) read = readBatched(walk.ax, element);
    if (!read) read = readOneByOne(walk.ax, element);
    Reads& r = *read;
    // The window's own default button is known before any node is compared.
    if (isWindow) {
        std::optional<Element> button = r.anyDefaultButton
                                            ? *r.anyDefaultButton
                                            : AX::element(walk.ax, element, "AXDefaultButton");
        if (button) walk.defaultButtons.insert(walk.defaultButtons.begin(), *button);
    }
    if (r.defaultButton) walk.defaultButtons.push_back(*r.defaultButton);

    std::vector<std::string> actions = protocolActions(r);
    const bool secure = r.secure();
    std::string protocolRole(Roles::common(r.nativeRole, r.subrole));
    const bool isFocused = walk.focused && *walk.focused == element;
    const bool isDefault = std::any_of(walk.defaultButtons.begin(), walk.defaultButtons.end(),
                                       [&](const Element& b) { return b == element; });
    const CGPoint origin = r.position.value_or(CGPoint{});
    const CGSize extent = r.size.value_or(CGSize{});

    ShownName name = cutName(std::move(r.name), nameLimit);
    auto node = std::make_unique<RawNode>(RawNode{
        .nativeRole = std::move(r.nativeRole),
        .role = std::move(protocolRole),
        .identifier = std::move(r.identifier),
        .name = std::move(name.shown),
        .wholeName = std::move(name.whole),
        .value = secure ? std::nullopt : std::move(r.value),
        .enabled = r.enabled.value_or(true),
        .focused = isFocused,
        .selected = r.selected,
        .secure = secure,
        .defaultButton = isDefault,
        .frame = Rect{origin.x, origin.y, extent.width, extent.height},
        .actions = std::move(actions),
        .handle = element.shared(),
    });

    // How many children the children read left out is not known.
    if (r.childrenFault) walk.omitted.add(*r.childrenFault);
    walk.omitted += r.cuts;
    if (depth < walk.maxDepth) {
        for (std::size_t i = 0; i < r.children.size(); ++i) {
            if (walk.budget < 1) {
                walk.truncated = true;
                walk.omitted.add(OmitReason::limit, r.children.size() - i);
                break;
            }
            node->children.push_back(readNode(walk, r.children[i], depth + 1));
        }
    } else if (!r.children.empty()) {
        walk.truncated = true;
        walk.omitted.add(OmitReason::limit, r.children.size());
    }
    return node;
}

}  // namespace

MacWindowSnapshot::MacWindowSnapshot(MacServices& services_, const MacLimits& limits_)
    : services(services_), limits(limits_) {}

RawSnapshot MacWindowSnapshot::take(FoundWindow window, int maxDepth, int maxNodes) {
    MacServices& ax = services;
    Walk walk{ax, maxNodes, maxDepth, limits.batchedReads, {}, std::nullopt, false, {}};
    // A fresh application element, without the listing's time limit.
    walk.focused =
        AX::element(ax, ax.AXUIElementCreateApplication(window.info.pid), "AXFocusedUIElement");
    std::shared_ptr<RawNode> root = readNode(walk, window.element, 0, true);
    return RawSnapshot{std::move(window.info), std::move(root),
                       walk.truncated || walk.omitted.any(), walk.omitted};
}

std::optional<bool> MacWindowSnapshot::holdsSecureField(const FoundWindow& window) {
    MacServices& ax = services;
    const TimePoint until =
        ax.now() + std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<double>(limits.secureSearchDeadline));
    static const std::vector<std::string> light{"AXRole", "AXSubrole", "AXChildren"};
    std::deque<Element> queue{window.element};
    std::size_t taken = 0;
    while (!queue.empty()) {
        const TimePoint now = ax.now();
        if (taken++ >= limits.secureSearchNodes || !(now < until)) return std::nullopt;
        Element element = std::move(queue.front());
        queue.pop_front();
        // No message may wait past the search's own deadline: an app that
        // hangs on every element would otherwise hold it a time limit each.
        const double left = std::chrono::duration<double>(until - now).count();
        ax.AXUIElementSetMessagingTimeout(
            element, static_cast<float>(std::min(limits.windowMessagingTimeout, left)));
        auto reads = AX::readMany(ax, element, light, limits.batchedReads);
        // An element that does not say what it is may be the password field,
        // and one whose children cannot be read may hide it.
        for (const auto& read : reads)
            if (read.error != kAXErrorSuccess && !AX::isAbsent(read.error)) return std::nullopt;
        if (AX::isSecure(AX::stringOf(reads[0]), AX::stringOf(reads[1]))) return true;
        for (const Element& child : AX::elementsOf(reads[2])) queue.push_back(child);
    }
    return false;
}

}  // namespace quill::mac
