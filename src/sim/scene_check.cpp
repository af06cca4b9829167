// Checking a scene whole before it runs. Its timeline, its elements' presses,
// its person and its launches act later, on a world that has changed by then.
// Each is tried now on a scratch world that holds every window the scene can
// ever open, so that an unknown ref, pid or window number, a window number or
// ref given twice, or presses that press each other for ever are refused at
// load with their path, and never end a running helper.
#include <algorithm>
#include <functional>
#include <set>

#include "sim/sim_world.h"

namespace quill::sim::detail {

const std::map<std::string, std::set<std::string>>& verbKeys() {
    static const std::map<std::string, std::set<std::string>> keys{
        {"lock", {}},
        {"unlock", {}},
        {"front", {"pid"}},
        {"hang", {"pid"}},
        {"unhang", {"pid"}},
        {"terminate", {"pid"}},
        {"openWindow", {"pid", "window", "focus"}},
        {"closeWindow", {"number"}},
        {"minimize", {"number"}},
        {"set", {"ref", "attribute", "value"}},
        {"focus", {"ref"}},
        {"press", {"ref"}},
        {"remove", {"ref"}},
        {"showList", {"ref"}},
        {"hideList", {"ref"}},
        {"openGoToFolder", {"ref"}},
        {"secureInput", {"on"}},
        {"disableTap", {}},
        {"key", {"text", "keyCode", "flags"}},
        {"modifier", {"flags"}},
        {"move", {"point", "offset"}},
        {"click", {"point", "offset"}},
    };
    return keys;
}

namespace {

// One entry and the key that times it: "at" on the timeline, "after" in an
// element's presses, none for a person's action (its trigger has the time).
struct Check {
    SceneNode entry;
    const char* timing;
};

void checkPoint(const SceneNode& given) {
    const Json& j = given.json();
    if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number())
        given.fail("expected [x, y]");
}

std::int64_t integerIn(const SceneNode& given, std::int64_t low, std::int64_t high,
                       const char* what) {
    std::int64_t n = given.asInteger();
    if (n < low || n > high) given.fail(std::string("expected ") + what);
    return n;
}

// The entry's own form: a known verb with the keys it takes, of their types.
void checkForm(const Check& check) {
    const SceneNode& e = check.entry;
    if (!e.isObject()) e.fail("expected an object");
    auto verb = e.required("do");
    const std::string what = verb.asString();
    auto found = verbKeys().find(what);
    if (found == verbKeys().end()) verb.fail("unknown \"" + what + "\"");
    for (const auto& [key, value] : e.members())
        if (key != "do" && !(check.timing && key == check.timing) && !found->second.count(key))
            e.fail("unknown key \"" + key + "\" for \"" + what + "\"");
    if (check.timing) e.secondsOr(check.timing, 0);
    const auto& keys = found->second;
    if (keys.count("pid")) integerIn(e.required("pid"), 1, INT32_MAX, "a process id");
    if (keys.count("number"))
        integerIn(e.required("number"), 1, UINT32_MAX, "a window number in 1...4294967295");
    if (keys.count("ref")) e.required("ref").asString();
    if (what == "openWindow") {
        if (!e.required("window").isObject()) e.required("window").fail("expected an object");
        e.boolOr("focus", true);
    } else if (what == "set") {
        e.required("attribute").asString();
        e.required("value");
    } else if (what == "secureInput") {
        e.required("on").asBool();
    } else if (what == "key" || what == "modifier") {
        if (auto code = e.member("keyCode")) integerIn(*code, 0, 65535, "a key code, 0 to 65535");
        e.optionalString("text");
        if (auto flags = e.member("flags")) integerIn(*flags, 0, INT64_MAX, "event flags");
    } else if (what == "move" || what == "click") {
        auto at = e.member("point");
        auto offset = e.member("offset");
        if (at && offset) e.fail("expected \"point\" or \"offset\", not both");
        if (!at && !offset) e.fail("missing \"point\" or \"offset\"");
        checkPoint(at ? *at : *offset);
    }
}

// What the entry names: apps, windows and elements the scene has by now.
void checkReferences(World& world, const Check& check) {
    const SceneNode& e = check.entry;
    const std::string what = e.required("do").asString();
    const auto& keys = verbKeys().at(what);
    if (keys.count("pid")) {
        auto pid = e.required("pid");
        if (!world.app(static_cast<Pid>(pid.asInteger()))) pid.fail("no app with this pid");
    }
    if (keys.count("number")) {
        auto number = e.required("number");
        if (!world.window(static_cast<CGWindowID>(number.asInteger())))
            number.fail("no window with this number");
    }
    if (keys.count("ref")) {
        auto ref = e.required("ref");
        world.resolve(ref, ref.asString());
    }
    if (what == "set") {
        auto value = e.required("value");
        if (e.required("attribute").asString() == "frame")
            value.asRect();
        else
            parseValue(world, value);
    }
}

class SceneCheck {
  public:
    explicit SceneCheck(const Json& document) { buildWorld(world, document); }

    void run() {
        openLaunches();
        for (const auto& entry : world.timeline)
            checks.push_back(Check{SceneNode(entry.json, entry.path), "at"});
        for (const auto& trigger : world.person)
            checks.push_back(Check{SceneNode(trigger.action, trigger.path), nullptr});
        // Windows opened by entries hold elements whose presses open more.
        std::size_t checked = 0;
        for (;;) {
            collectPresses();
            if (checked == checks.size()) break;
            std::vector<Pending> pending;
            for (; checked < checks.size(); ++checked) {
                checkForm(checks[checked]);
                openWindowOf(checks[checked].entry, pending);
            }
            for (const auto& p : pending) fillNode(world, p);
        }
        for (const auto& check : checks) checkReferences(world, check);
        refuseCircles();
    }

  private:
    // The apps that launches start and the windows they come with.
    void openLaunches() {
        std::vector<Pending> pending;
        for (const auto& installed : world.installed) {
            if (!installed.launch.is_object() || !installed.launch.contains("app")) continue;
            SceneNode launch(installed.launch, installed.launchPath);
            auto app = launch.required("app");
            const auto pid = static_cast<Pid>(
                integerIn(app.required("pid"), 1, INT32_MAX, "a process id in 1...2147483647"));
            if (!world.app(pid)) addAppNow(world, app);
            if (auto windows = launch.member("windows"))
                for (const auto& window : windows->items())
                    addWindow(world, *world.app(pid), window, true, pending);
        }
        for (const auto& p : pending) fillNode(world, p);
    }

    // The presses of every element not yet looked at.
    void collectPresses() {
        for (const auto& [id, node] : world.nodes) {
            if (!seen.insert(id).second) continue;
            for (const auto& entry : node.onPress)
                checks.push_back(Check{SceneNode(entry.json, entry.path), "after"});
        }
    }

    void openWindowOf(const SceneNode& entry, std::vector<Pending>& pending) {
        if (entry.required("do").asString() != "openWindow") return;
        auto pid = entry.required("pid");
        App* app = world.app(static_cast<Pid>(pid.asInteger()));
        if (!app) pid.fail("no app with this pid");
        addWindow(world, *app, entry.required("window"), true, pending);
    }

    // Presses that press each other in a circle would never end.
    void refuseCircles() {
        std::map<int, std::vector<std::pair<int, const Entry*>>> presses;
        for (const auto& [id, node] : world.nodes)
            for (const auto& entry : node.onPress)
                if (entry.json.value("do", "") == "press")
                    presses[id].emplace_back(world.refs.at(entry.json["ref"].get<std::string>()),
                                             &entry);
        std::map<int, int> state;  // 1: on the current path, 2: done
        std::vector<int> path;
        std::function<void(int)> visit = [&](int id) {
            state[id] = 1;
            path.push_back(id);
            for (const auto& [target, entry] : presses[id]) {
                if (state[target] == 1) {
                    std::string circle;
                    auto from = std::find(path.begin(), path.end(), target);
                    for (auto at = from; at != path.end(); ++at) circle += nameOf(*at) + " -> ";
                    SceneNode(entry->json, entry->path)
                        .fail("presses that press each other for ever: " + circle + nameOf(target));
                }
                if (state[target] == 0) visit(target);
            }
            path.pop_back();
            state[id] = 2;
        };
        for (const auto& [id, edges] : presses)
            if (state[id] == 0) visit(id);
    }

    std::string nameOf(int id) {
        const Node& node = world.nodes.at(id);
        return node.ref.empty() ? node.path : "\"" + node.ref + "\"";
    }

    World world;
    std::vector<Check> checks;
    std::set<int> seen;
};

}  // namespace

void checkScene(const Json& document) {
    SceneCheck(document).run();
}

}  // namespace quill::sim::detail
