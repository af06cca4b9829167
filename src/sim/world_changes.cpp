// How the simulated desktop changes: the timeline's verbs and a person's input.
#include "sim/world_changes.h"

#include <algorithm>

#include <unicode/unistr.h>

#include "core/desktop/log.h"
#include "sim/event_delivery.h"
#include "sim/sim_scheduler.h"

namespace quill::sim {
namespace {

// One timeline entry being applied under the world's lock: what it says,
// and what it leaves to do once the lock is let go.
struct Change {
    World& w;
    const SceneNode& given;
    const std::string& what;
    Deferred& deferred;
    // Hands one event to the desktop, as WorldChanges::deliver does.
    std::function<void(const PostedEvent&)> deliver;

    Pid pid() const {
        Pid pid = static_cast<Pid>(given.required("pid").asInteger());
        if (!w.app(pid)) given.fail("no app with pid " + std::to_string(pid));
        return pid;
    }
    Node& node() const {
        if (auto id = given.member("node")) return w.nodes.at(static_cast<int>(id->asInteger()));
        auto ref = given.required("ref");
        return w.nodes.at(w.resolve(ref, ref.asString()));
    }
};

void changeLock(const Change& c) {
    c.w.locked = c.what == "lock";
    c.w.lockedValue.reset();
    auto found =
        c.w.observers.find(c.w.locked ? "com.apple.screenIsLocked" : "com.apple.screenIsUnlocked");
    if (found != c.w.observers.end()) c.deferred.calls = found->second;
}

void bringToFront(const Change& c) {
    c.w.frontmost = c.pid();
}

void changeHang(const Change& c) {
    c.w.apps.at(c.pid()).hung = c.what == "hang";
}

void terminateApp(const Change& c) {
    c.w.apps.at(c.pid()).terminated = true;
}

void changeSecureInput(const Change& c) {
    c.w.secureInput = c.given.required("on").asBool();
}

void openWindow(const Change& c) {
    App& app = c.w.apps.at(c.pid());
    const SceneNode window = c.given.required("window");
    addWindowNow(c.w, app, window, true);
    const auto number = static_cast<CGWindowID>(window.required("number").asInteger());
    raise(c.w, number);
    if (c.given.boolOr("focus", true) && !app.windows.empty())
        app.focusedWindow = c.w.window(number)->node;
}

void minimizeWindow(World& w, SimWindow& window) {
    window.onScreen = false;
    if (Node* n = w.node(window.node)) n->attributes["AXMinimized"] = Value::boolean(true);
}

void closeWindow(World& w, SimWindow& window) {
    const CGWindowID number = window.number;
    if (Node* n = w.node(window.node)) n->alive = false;
    if (App* app = w.app(window.pid)) {
        std::erase(app->windows, window.node);
        if (app->focusedWindow == window.node)
            app->focusedWindow =
                app->windows.empty() ? std::nullopt : std::optional(app->windows.front());
    }
    std::erase_if(w.windows, [&](const SimWindow& x) { return x.number == number; });
}

void closeOrMinimize(const Change& c) {
    CGWindowID number = static_cast<CGWindowID>(c.given.required("number").asInteger());
    SimWindow* window = c.w.window(number);
    if (!window) c.given.fail("no window " + std::to_string(number));
    if (c.what == "minimize")
        minimizeWindow(c.w, *window);
    else
        closeWindow(c.w, *window);
}

void setAttribute(const Change& c) {
    Node& node = c.node();
    std::string attribute = c.given.required("attribute").asString();
    if (attribute == "frame")
        node.frame = c.given.required("value").asRect();
    else
        node.attributes[attribute] = parseValue(c.w, c.given.required("value"));
}

void focusElement(const Change& c) {
    Node& node = c.node();
    App& app = c.w.apps.at(node.pid);
    app.focusedElement = node.id;
    // The window that holds the focus is the app's focused window.
    if (auto window = windowOf(c.w, node.id)) app.focusedWindow = *window;
}

void pressElement(const Change& c) {
    pressNode(c.w, c.node(), c.deferred.reactions);
}

void removeElement(const Change& c) {
    Node& node = c.node();
    node.alive = false;
    if (Node* parent = c.w.node(node.parent)) std::erase(parent->children, node.id);
    // The focus goes with the element, or with the sheet that held it.
    App& app = c.w.apps.at(node.pid);
    if (app.focusedElement && !attached(c.w, *app.focusedElement)) app.focusedElement.reset();
}

void showOrHideList(const Change& c) {
    Node& popup = c.node();
    if (!popup.list) return;
    std::erase(popup.children, *popup.list);
    if (c.what == "showList") popup.children.push_back(*popup.list);
}

// Where a person's pointer input lands: a point, or an offset from where
// the helper's last pointer event was.
CGPoint personPoint(const Change& c) {
    if (auto offset = c.given.member("offset"))
        return CGPoint{c.w.helperPoint.x + offset->json()[0].get<double>(),
                       c.w.helperPoint.y + offset->json()[1].get<double>()};
    auto p = c.given.required("point");
    return CGPoint{p.json()[0].get<double>(), p.json()[1].get<double>()};
}

// The events of a person's key, modifier, move or click.
std::vector<PostedEvent> personEvents(const Change& c) {
    std::vector<PostedEvent> events;
    PostedEvent e;
    e.fromPerson = true;
    e.flags = static_cast<std::uint64_t>(c.given.numberOr("flags", 0));
    if (c.what == "key") {
        e.keyCode = static_cast<std::uint16_t>(c.given.numberOr("keyCode", 0));
        if (auto text = c.given.optionalString("text")) {
            icu::UnicodeString u = icu::UnicodeString::fromUTF8(*text);
            e.text.assign(u.getBuffer(), u.getBuffer() + u.length());
        }
        for (std::uint32_t type : {kCGEventKeyDown, kCGEventKeyUp}) {
            e.type = type;
            events.push_back(e);
        }
    } else if (c.what == "modifier") {
        e.type = kCGEventFlagsChanged;
        events.push_back(e);
    } else if (c.what == "move") {
        e.type = kCGEventMouseMoved;
        e.point = personPoint(c);
        events.push_back(e);
    } else {
        e.point = personPoint(c);
        e.clickState = 1;
        for (std::uint32_t type : {kCGEventLeftMouseDown, kCGEventLeftMouseUp}) {
            e.type = type;
            events.push_back(e);
        }
    }
    return events;
}

// A person's input: no marker, and it reaches the apps and the taps alike.
void personInput(const Change& c) {
    for (const auto& event : personEvents(c)) c.deliver(event);
}

void openGoToFolderBox(const Change& c) {
    Node& panel = c.node();
    Node box;
    box.id = c.w.nextId++;
    box.pid = panel.pid;
    box.parent = panel.id;
    box.attributes["AXRole"] = Value::string("AXTextField");
    box.attributes["AXDescription"] = Value::string("Go to the folder:");
    box.attributes["AXValue"] = Value::string("");
    if (panel.goToSecure) {
        box.ref = "secret";
        box.attributes["AXSubrole"] = Value::string("AXSecureTextField");
        box.attributes["AXValue"] = Value::string("hunter2");
    }
    box.settable = {"AXValue", "AXFocused"};
    if (panel.frame) box.frame = Rect{panel.frame->x + 20, panel.frame->y + 40, 300, 22};
    box.goToBoxOf = panel.id;
    const int id = box.id;
    c.w.nodes.emplace(id, std::move(box));
    panel.children.push_back(id);
    // The box takes the focus, as the platform's does.
    c.w.apps.at(panel.pid).focusedElement = id;
}

// The system turns off every enabled tap, telling each on its run loop.
void disableTaps(const Change& c) {
    for (auto& tap : c.w.liveTaps())
        if (tap->enabled && tap->runLoop) {
            tap->enabled = false;
            auto event = std::make_shared<SimEvent>();
            event->event.type = kCGEventTapDisabledByTimeout;
            c.deferred.calls.push_back([tap, event] {
                tap->runLoop->post(
                    [tap, event] { tap->callback(kCGEventTapDisabledByTimeout, event); });
            });
        }
}

// Each verb of a timeline entry and what it does.
const std::map<std::string, void (*)(const Change&)>& changeVerbs() {
    static const std::map<std::string, void (*)(const Change&)> verbs{
        {"lock", changeLock},
        {"unlock", changeLock},
        {"front", bringToFront},
        {"hang", changeHang},
        {"unhang", changeHang},
        {"terminate", terminateApp},
        {"secureInput", changeSecureInput},
        {"openWindow", openWindow},
        {"closeWindow", closeOrMinimize},
        {"minimize", closeOrMinimize},
        {"set", setAttribute},
        {"focus", focusElement},
        {"press", pressElement},
        {"remove", removeElement},
        {"showList", showOrHideList},
        {"hideList", showOrHideList},
        {"key", personInput},
        {"move", personInput},
        {"click", personInput},
        {"modifier", personInput},
        {"openGoToFolder", openGoToFolderBox},
        {"disableTap", disableTaps},
    };
    return verbs;
}

}  // namespace

WorldChanges::WorldChanges(SimState& state_, SimScheduler& scheduler_)
    : state(state_), scheduler(scheduler_) {}

void WorldChanges::applyAt(const Json& entry, const std::string& path) {
    SceneNode given(entry, path);
    const std::string what = given.required("do").asString();
    const auto& verbs = changeVerbs();
    auto verb = verbs.find(what);
    if (verb == verbs.end()) given.fail("unknown \"" + what + "\"");
    Deferred deferred;
    {
        std::lock_guard guard(state.lock);
        const Change change{state.world, given, what, deferred,
                            [&](const PostedEvent& event) { deliver(event, deferred); }};
        verb->second(change);
    }
    finish(deferred);
}

void WorldChanges::react(const Json& entry, const std::string& path) {
    // Reactions without a delay run at once, inside the press that caused
    // them; a chain of them (a Return that presses a button whose press types
    // a Return) stops at this depth instead of the stack's end.
    constexpr int maxNesting = 32;
    thread_local int nesting = 0;
    if (nesting >= maxNesting) {
        log("scene: " + path + ": reactions nest more than " + std::to_string(maxNesting) +
            " deep; this one is skipped");
        return;
    }
    ++nesting;
    try {
        applyAt(entry, path);
    } catch (const std::exception& error) {
        log(std::string(error.what()) + "; the entry is skipped");
    }
    --nesting;
}

void WorldChanges::finish(Deferred& deferred) {
    for (auto& call : deferred.calls) call();
    for (auto& [delay, entry] : deferred.reactions) {
        if (delay > 0)
            scheduler.schedule(delay, [this, e = entry] { react(e.json, e.path); });
        else
            react(entry.json, entry.path);
    }
}

void WorldChanges::deliver(const PostedEvent& event, Deferred& deferred) {
    // The clock's lock is a leaf: reading it under the world's lock calls nothing out.
    deliverEvent(state.world, state.clock->now(), event, deferred);
}

}  // namespace quill::sim
