// What a synthetic event does once it reaches the simulated desktop, the
// helper's and a person's alike: to the pointer, the focused field, the
// window under the pointer, a person's triggers and the taps that listen.
#include "sim/event_delivery.h"

#include <algorithm>

#include <unicode/unistr.h>

namespace quill::sim::detail {
namespace {

// What a key of a US keyboard types without modifiers beyond shift.
std::optional<std::string> typedBy(std::uint16_t code, bool shift) {
    static const std::map<std::uint16_t, char> letters{
        {0, 'a'},  {11, 'b'}, {8, 'c'},  {2, 'd'},  {14, 'e'}, {3, 'f'},  {5, 'g'},  {4, 'h'},
        {34, 'i'}, {38, 'j'}, {40, 'k'}, {37, 'l'}, {46, 'm'}, {45, 'n'}, {31, 'o'}, {35, 'p'},
        {12, 'q'}, {15, 'r'}, {1, 's'},  {17, 't'}, {32, 'u'}, {9, 'v'},  {13, 'w'}, {7, 'x'},
        {16, 'y'}, {6, 'z'},  {29, '0'}, {18, '1'}, {19, '2'}, {20, '3'}, {21, '4'}, {23, '5'},
        {22, '6'}, {26, '7'}, {28, '8'}, {25, '9'}, {44, '/'}, {47, '.'}, {49, ' '}};
    auto found = letters.find(code);
    if (found == letters.end()) return std::nullopt;
    char c = found->second;
    if (shift && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return std::string(1, c);
}

std::string utf8(const std::u16string& units) {
    std::string out;
    icu::UnicodeString(reinterpret_cast<const UChar*>(units.data()),
                       static_cast<int32_t>(units.size()))
        .toUTF8String(out);
    return out;
}

std::string name(const Node& node) {
    return node.ref.empty() ? roleOf(node) : node.ref;
}

void insertText(Node& node, const std::string& text) {
    auto& value = node.attributes["AXValue"];
    if (!value.isString()) value = Value::string("");
    value.text += text;
}

// The default button a Return presses: a sheet's first, then the window's.
std::optional<int> defaultButtonOf(World& w, int windowId) {
    Node* window = w.node(windowId);
    if (!window) return std::nullopt;
    std::vector<int> candidates;
    for (int child : window->children)
        if (Node* n = w.node(child); n && n->alive && roleOf(*n) == "AXSheet")
            candidates.push_back(child);
    candidates.push_back(windowId);
    for (int id : candidates) {
        Node& n = w.nodes.at(id);
        auto found = n.attributes.find("AXDefaultButton");
        if (found != n.attributes.end() && found->second.isElement())
            if (auto* e = dynamic_cast<const SimElement*>(found->second.element.get()))
                return e->id;
    }
    return std::nullopt;
}

// What one event finds on the desktop as it arrives: the frontmost app and
// its focused element, if they are still there.
struct Arrival {
    const PostedEvent& event;
    PostedEvent& logged;  // the event as the log keeps it, with the element it reached
    App* front = nullptr;
    Node* focused = nullptr;
    Deferred& deferred;
};

bool isReturn(std::uint16_t keyCode) {
    return keyCode == 36 || keyCode == 76;
}

// Command-Shift-G, with neither Control nor Option.
bool isGoToFolderChord(const PostedEvent& event) {
    constexpr std::uint64_t chord = kCGEventFlagMaskCommand | kCGEventFlagMaskShift;
    return event.type == kCGEventKeyDown && event.keyCode == 5 && (event.flags & chord) == chord &&
           !(event.flags & (kCGEventFlagMaskControl | kCGEventFlagMaskAlternate));
}

// Go to Folder: the panel of the focused window opens its path box.
void openGoToFolderOf(World& w, Arrival& a) {
    auto window = a.front->focusedWindow;
    if (!window) return;
    std::vector<int> panels;
    for (int child : w.nodes.at(*window).children)
        if (Node* n = w.node(child); n && n->alive && n->goToFolder) panels.push_back(child);
    if (w.nodes.at(*window).goToFolder) panels.push_back(*window);
    if (panels.empty()) return;
    Node& panel = w.nodes.at(panels.front());
    a.logged.target = name(panel);
    if (!panel.goToNever)
        a.deferred.reactions.emplace_back(
            std::max(panel.goToDelay, 1e-6),
            Entry{Json{{"do", "openGoToFolder"}, {"node", panel.id}}, panel.path + ".goToFolder"});
}

// Return in the path box: the panel moves to the folder.
void confirmGoToFolder(World& w, Arrival& a) {
    Node& panel = w.nodes.at(*a.focused->goToBoxOf);
    auto typed = a.focused->attributes["AXValue"];
    if (panel.goToShows) w.nodes.at(*panel.goToShows).attributes["AXValue"] = typed;
    panel.attributes["AXFolder"] = typed;
    a.focused->alive = false;
    std::erase(panel.children, a.focused->id);
    a.front->focusedElement.reset();
    a.logged.target = "go-to-folder";
}

bool presses(const Node& node) {
    return std::find(node.actions.begin(), node.actions.end(), "AXPress") != node.actions.end();
}

// A focused control that is not a text: a space or a Return presses it, as
// a web page's focused button takes them.
bool isFocusedControl(const Arrival& a) {
    return a.focused && !isTextRole(*a.focused) && presses(*a.focused);
}

// Return: a new line in a text area, the focused control, else the default
// button.
void pressReturn(World& w, Arrival& a) {
    if (a.focused && roleOf(*a.focused) == "AXTextArea") {
        insertText(*a.focused, "\n");
        a.logged.target = name(*a.focused);
        return;
    }
    if (isFocusedControl(a)) {
        a.logged.target = name(*a.focused);
        pressNode(w, *a.focused, a.deferred.reactions);
        return;
    }
    if (!a.front) return;
    std::optional<int> window = a.focused ? windowOf(w, a.focused->id) : a.front->focusedWindow;
    if (!window) window = a.front->focusedWindow;
    if (!window) return;
    if (auto button = defaultButtonOf(w, *window)) {
        pressNode(w, w.nodes.at(*button), a.deferred.reactions);
        a.logged.target = name(w.nodes.at(*button));
    }
}

// Tab: the focus moves to the next focusable element of the window, round.
void pressTab(World& w, Arrival& a) {
    std::optional<int> window = a.focused ? windowOf(w, a.focused->id) : a.front->focusedWindow;
    if (!window) return;
    std::vector<int> order;
    walk(w, *window, order);
    std::vector<int> focusable;
    for (int id : order)
        if (w.nodes.at(id).settable.count("AXFocused")) focusable.push_back(id);
    if (focusable.empty()) return;
    auto at =
        a.focused ? std::find(focusable.begin(), focusable.end(), a.focused->id) : focusable.end();
    int next = at == focusable.end() || at + 1 == focusable.end() ? focusable.front() : *(at + 1);
    a.front->focusedElement = next;
    a.logged.target = name(w.nodes.at(next));
}

// Delete: the last character of the field goes, whole UTF-8 sequences only.
void pressDelete(Arrival& a) {
    auto& value = a.focused->attributes["AXValue"];
    if (value.isString() && !value.text.empty()) {
        std::size_t end = value.text.size() - 1;
        while (end > 0 && (static_cast<unsigned char>(value.text[end]) & 0xC0) == 0x80) --end;
        value.text.resize(end);
    }
    a.logged.target = name(*a.focused);
}

// A key without Command, Control or Option: what it does in the focused field
// or window.
void typeKey(World& w, Arrival& a) {
    const PostedEvent& event = a.event;
    std::optional<std::string> text;
    if (!event.text.empty())
        text = utf8(event.text);
    else
        text = typedBy(event.keyCode, event.flags & kCGEventFlagMaskShift);
    // An app reads the characters of a key, not its code: a Unicode line
    // break or tab does what the Return or Tab key does.
    if (isReturn(event.keyCode) || text == "\r" || text == "\n" || text == "\r\n") {
        pressReturn(w, a);
    } else if ((event.keyCode == 48 || text == "\t") && a.front) {
        pressTab(w, a);
    } else if (text == " " && isFocusedControl(a)) {
        a.logged.target = name(*a.focused);
        pressNode(w, *a.focused, a.deferred.reactions);
    } else if (event.keyCode == 51 && a.focused && isTextRole(*a.focused)) {
        pressDelete(a);
    } else if (text && a.focused && isTextRole(*a.focused)) {
        insertText(*a.focused, *text);
        a.logged.target = name(*a.focused);
    }
}

// A press or the wheel reaches the element under the pointer in the topmost
// window there; a single left click brings that window and app forward,
// focuses the element if it can be, and presses it if it presses.
void pointAt(World& w, Arrival& a) {
    const PostedEvent& event = a.event;
    const CGPoint at = event.type == kCGEventScrollWheel ? w.cursor : event.point;
    if (event.type != kCGEventScrollWheel) w.cursor = event.point;
    for (const SimWindow& window : w.windows) {
        if (!window.onScreen || window.layer != 0 || !window.bounds.contains(at)) continue;
        if (auto id = window.node >= 0 ? hit(w, window.node, at) : std::nullopt) {
            Node& n = w.nodes.at(*id);
            a.logged.target = name(n);
            if (event.type == kCGEventLeftMouseDown && event.clickState == 1) {
                raise(w, window.number);
                if (App* owner = w.app(n.pid)) {
                    w.frontmost = owner->pid;
                    owner->focusedWindow = window.node;
                    if (n.settable.count("AXFocused")) owner->focusedElement = n.id;
                }
                if (std::find(n.actions.begin(), n.actions.end(), "AXPress") != n.actions.end())
                    pressNode(w, n, a.deferred.reactions);
            }
        }
        return;
    }
}

// What the event does to the apps: moves the pointer, types, or presses.
void actOnApps(World& w, Arrival& a) {
    const PostedEvent& event = a.event;
    const bool command = event.flags & (kCGEventFlagMaskCommand | kCGEventFlagMaskControl |
                                        kCGEventFlagMaskAlternate);
    if (event.type == kCGEventMouseMoved || event.type == kCGEventLeftMouseDragged ||
        event.type == kCGEventRightMouseDragged) {
        w.cursor = event.point;
    } else if (isGoToFolderChord(event) && a.front) {
        openGoToFolderOf(w, a);
    } else if (event.type == kCGEventKeyDown && !command && a.focused && a.focused->goToBoxOf &&
               isReturn(event.keyCode)) {
        confirmGoToFolder(w, a);
    } else if (event.type == kCGEventKeyDown && !command) {
        typeKey(w, a);
    } else if (event.type == kCGEventLeftMouseDown || event.type == kCGEventRightMouseDown ||
               event.type == kCGEventScrollWheel) {
        pointAt(w, a);
    }
}

// The helper's own event: where its pointer was last, and the person
// triggers it counts towards. A trigger on one element counts only what
// reached it; a person acts on their own time, never inside the helper's post.
void countForPerson(World& w, const PostedEvent& event, const Node* focused, Deferred& deferred) {
    if (event.type != kCGEventKeyDown && event.type != kCGEventKeyUp) w.helperPoint = event.point;
    for (auto& trigger : w.person) {
        if (trigger.fired || trigger.counts == std::string_view("sets")) continue;
        const bool keys = trigger.counts == std::string_view("keys");
        if (keys ? event.type != kCGEventKeyDown
                 : event.type != kCGEventLeftMouseDown && event.type != kCGEventRightMouseDown)
            continue;
        if (trigger.into && (!focused || focused->id != *trigger.into)) continue;
        if (++trigger.seen < trigger.after) continue;
        trigger.fired = true;
        deferred.reactions.emplace_back(
            trigger.byPerson ? std::max(trigger.delay, 1e-6) : trigger.delay,
            Entry{trigger.action, trigger.path});
    }
}

// Every enabled tap whose mask has the event gets a copy on its run loop,
// once the world's lock is let go.
void handToTaps(World& w, const PostedEvent& event, Deferred& deferred) {
    for (const auto& tap : w.liveTaps()) {
        if (!tap->enabled || !tap->runLoop || !(tap->mask & (std::uint64_t{1} << event.type)))
            continue;
        auto copy = std::make_shared<SimEvent>();
        copy->event = event;
        copy->fields[kCGEventSourceUserData] = event.userData;
        copy->fields[kCGMouseEventClickState] = event.clickState;
        if (event.type == kCGEventKeyDown || event.type == kCGEventKeyUp ||
            event.type == kCGEventFlagsChanged)
            copy->event.point = w.cursor;
        deferred.calls.push_back([tap, copy] {
            // The run loop holds the task, and the tap holds the run loop: a
            // weak hold on the tap leaves no cycle for tasks still queued at
            // the end. A tap gone by then gets nothing, as on the platform.
            tap->runLoop->post([weak = std::weak_ptr<SimTap>(tap), copy] {
                if (auto live = weak.lock()) live->callback(copy->event.type, copy);
            });
        });
    }
}

}  // namespace

void deliverEvent(World& w, TimePoint arrivedAt, const PostedEvent& event, Deferred& deferred) {
    PostedEvent logged = event;
    w.lastHardware = arrivedAt;
    ++w.eventCounts[event.type];
    Arrival arrival{event, logged, nullptr, nullptr, deferred};
    arrival.front = w.frontmost ? w.app(*w.frontmost) : nullptr;
    arrival.focused = arrival.front && arrival.front->focusedElement
                          ? w.node(*arrival.front->focusedElement)
                          : nullptr;
    if (arrival.focused && !attached(w, arrival.focused->id)) arrival.focused = nullptr;
    // The triggers see the focus as the event found it.
    const Node* focused = arrival.focused;
    actOnApps(w, arrival);
    w.events.push_back(logged);
    if (!event.fromPerson) countForPerson(w, event, focused, deferred);
    handToTaps(w, event, deferred);
}

}  // namespace quill::sim::detail
