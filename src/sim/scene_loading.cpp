// Building the simulated desktop from a scene document. Elements are made in
// two passes, so that refs may point anywhere in the scene: first every node,
// then their attributes.
#include <algorithm>
#include <cstdio>
#include <set>

#include "sim/sim_world.h"

namespace quill::sim::detail {

bool attached(World& w, int id) {
    for (Node* n = w.node(id); n; n = w.node(n->parent))
        if (!n->alive) return false;
    return w.node(id) != nullptr;
}

Value parseValue(World& world, const SceneNode& given) {
    const Json& j = given.json();
    if (j.is_null()) return Value::null();
    if (j.is_boolean()) return Value::boolean(j.get<bool>());
    if (j.is_number()) return Value::numberValue(j.get<double>());
    if (j.is_string()) return Value::string(j.get<std::string>());
    if (j.is_array()) {
        std::vector<Value> items;
        for (const auto& item : given.items()) items.push_back(parseValue(world, item));
        return Value::arrayValue(std::move(items));
    }
    auto members = given.members();
    if (members.size() != 1)
        given.fail(
            "expected a typed value such as {\"element\": ref} or "
            "{\"point\": [x, y]}");
    const auto& [kind, body] = members.front();
    auto pair = [&](const SceneNode& n) {
        if (!n.isArray() || n.json().size() != 2 || !n.json()[0].is_number() ||
            !n.json()[1].is_number())
            n.fail("expected [a, b]");
        return std::pair{n.json()[0].get<double>(), n.json()[1].get<double>()};
    };
    if (kind == "element")
        return Value::elementValue(world.handle(world.resolve(body, body.asString())));
    if (kind == "point") {
        auto [x, y] = pair(body);
        return Value::ax(AXValue{AXValue::Type::point, x, y, 0, 0, 0});
    }
    if (kind == "size") {
        auto [w, h] = pair(body);
        return Value::ax(AXValue{AXValue::Type::size, 0, 0, w, h, 0});
    }
    if (kind == "rect") {
        Rect r = body.asRect();
        return Value::ax(AXValue{AXValue::Type::rect, r.x, r.y, r.width, r.height, 0});
    }
    if (kind == "url") return Value::url(body.asString());
    if (kind == "axError")
        return Value::ax(
            AXValue{AXValue::Type::error, 0, 0, 0, 0, static_cast<AXError>(body.asInteger())});
    if (kind == "dictionary") {
        Dictionary d;
        for (const auto& [key, value] : body.members())
            d.emplace_back(key, parseValue(world, value));
        return Value::dictionaryValue(std::move(d));
    }
    if (kind == "other") return Value::otherValue(body.asString());
    given.fail("unknown typed value \"" + kind + "\"");
}

int makeNodes(World& world, const SceneNode& given, Pid pid, int parent,
              std::vector<Pending>& pending) {
    given.allowOnly({"ref",       "role",         "subrole",       "title",     "description",
                     "value",     "identifier",   "placeholder",   "enabled",   "selected",
                     "minimized", "titleElement", "defaultButton", "url",       "frame",
                     "children",  "attributes",   "actions",       "settable",  "faults",
                     "onPress",   "list",         "listDelay",     "normalize", "goToFolder"});
    Node node;
    node.id = world.nextId++;
    node.pid = pid;
    node.parent = parent;
    node.path = given.path();
    if (auto ref = given.member("ref")) {
        std::string name = ref->asString();
        // A window opened again once closed takes its refs back.
        if (auto found = world.refs.find(name);
            found != world.refs.end() && attached(world, found->second))
            ref->fail("the ref \"" + name + "\" is used twice");
        world.refs[name] = node.id;
        node.ref = name;
    }
    const int id = node.id;
    world.nodes.emplace(id, std::move(node));
    pending.push_back(Pending{id, given});
    if (auto list = given.member("list")) {
        int listId = makeNodes(world, *list, pid, id, pending);
        world.nodes.at(id).list = listId;
        world.nodes.at(listId).listOf = id;
    }
    if (auto children = given.member("children"))
        for (const auto& child : children->items()) {
            int childId = makeNodes(world, child, pid, id, pending);
            world.nodes.at(id).children.push_back(childId);
        }
    return id;
}

void fillNode(World& world, const Pending& p) {
    Node& node = world.nodes.at(p.id);
    const SceneNode& given = p.given;
    static const std::pair<const char*, const char*> plain[] = {
        {"role", "AXRole"},
        {"subrole", "AXSubrole"},
        {"title", "AXTitle"},
        {"description", "AXDescription"},
        {"identifier", "AXIdentifier"},
        {"placeholder", "AXPlaceholderValue"},
    };
    for (const auto& [key, attribute] : plain)
        if (auto m = given.member(key)) node.attributes[attribute] = Value::string(m->asString());
    static const std::pair<const char*, const char*> flags[] = {
        {"enabled", "AXEnabled"}, {"selected", "AXSelected"}, {"minimized", "AXMinimized"}};
    for (const auto& [key, attribute] : flags)
        if (auto m = given.member(key)) node.attributes[attribute] = Value::boolean(m->asBool());
    if (auto m = given.member("value")) node.attributes["AXValue"] = parseValue(world, *m);
    for (const auto& [key, attribute] :
         {std::pair{"titleElement", "AXTitleUIElement"}, {"defaultButton", "AXDefaultButton"}})
        if (auto m = given.member(key))
            node.attributes[attribute] =
                Value::elementValue(world.handle(world.resolve(*m, m->asString())));
    if (auto m = given.member("url")) node.attributes["AXURL"] = Value::url(m->asString());
    if (auto m = given.member("frame")) node.frame = m->asRect();
    if (auto m = given.member("attributes"))
        for (const auto& [key, value] : m->members())
            node.attributes[key] = parseValue(world, value);
    if (auto m = given.member("actions"))
        for (const auto& a : m->items()) node.actions.push_back(a.asString());
    if (auto m = given.member("settable"))
        for (const auto& a : m->items()) node.settable.insert(a.asString());
    if (auto m = given.member("faults"))
        for (const auto& [key, value] : m->members())
            node.faults[key] = static_cast<AXError>(value.asInteger());
    if (auto m = given.member("onPress"))
        for (const auto& entry : m->items()) {
            entry.required("do").asString();
            node.onPress.push_back(Entry{entry.json(), entry.path()});
        }
    node.listDelay = given.secondsOr("listDelay", 0);
    if (auto m = given.member("goToFolder")) {
        m->allowOnly({"delay", "shows", "never", "secure"});
        node.goToFolder = true;
        node.goToNever = m->boolOr("never", false);
        node.goToSecure = m->boolOr("secure", false);
        node.goToDelay = m->secondsOr("delay", 0);
        if (auto shows = m->member("shows"))
            node.goToShows = world.resolve(*shows, shows->asString());
    }
    if (auto m = given.member("normalize")) {
        if (m->asString() != "trim") m->fail("expected \"trim\"");
        node.trimsValue = true;
    }
}

Signing parseSigning(const SceneNode& given, const std::optional<std::string>& bundleId) {
    given.allowOnly({"teamId", "infoPlist", "appleAnchored", "identifier", "staticCode", "guest"});
    Signing s;
    s.teamId = given.optionalString("teamId");
    s.infoPlist = given.boolOr("infoPlist", false);
    s.appleAnchored = given.boolOr("appleAnchored", false);
    s.identifier = given.optionalString("identifier");
    if (!s.identifier) s.identifier = bundleId;
    auto okOrFail = [&](const char* key) {
        std::string v = given.stringOr(key, "ok");
        if (v != "ok" && v != "fail") given.required(key).fail("expected \"ok\" or \"fail\"");
        return v == "fail";
    };
    s.staticCodeFails = okOrFail("staticCode");
    s.guestFails = okOrFail("guest");
    return s;
}

// Adds one window of an app, in front of the others when `inFront`.
void addWindow(World& world, App& app, const SceneNode& given, bool inFront,
               std::vector<Pending>& pending) {
    given.allowOnly({"number", "bounds", "layer", "alpha", "onScreen", "inAccessibility",
                     "keepInFront", "element"});
    SimWindow w;
    auto number = given.required("number");
    std::int64_t n = number.asInteger();
    if (n <= 0 || n > UINT32_MAX) number.fail("expected a window number in 1...4294967295");
    w.number = static_cast<CGWindowID>(n);
    if (world.window(w.number)) number.fail("window number used twice");
    w.pid = app.pid;
    w.layer = given.member("layer") ? given.required("layer").asInteger() : 0;
    if (auto alpha = given.member("alpha")) {
        if (alpha->isNull())
            w.alpha.reset();
        else
            w.alpha = alpha->asNumber();
    }
    w.onScreen = given.boolOr("onScreen", true);
    w.inAccessibility = given.boolOr("inAccessibility", true);
    w.keepInFront = given.boolOr("keepInFront", false);
    if (auto element = given.member("element")) {
        w.node = makeNodes(world, *element, app.pid, app.node, pending);
        world.nodes.at(w.node).windowNumber = w.number;
        if (w.inAccessibility) app.windows.push_back(w.node);
        world.nodes.at(app.node).children.push_back(w.node);
        if (auto frame = element->member("frame")) w.bounds = frame->asRect();
    }
    if (auto bounds = given.member("bounds")) w.bounds = bounds->asRect();
    if (inFront)
        world.windows.insert(world.windows.begin(), w);
    else
        world.windows.push_back(w);
}

void parseApp(World& world, const SceneNode& given, std::vector<Pending>& pending,
              std::vector<std::pair<App*, SceneNode>>& focus) {
    given.allowOnly({"pid", "bundleId", "name", "bundlePath", "executablePath", "policy",
                     "terminated", "listed", "signing", "hung", "faults", "focusedWindow",
                     "batchedReads", "focusedElement", "menuBar", "windows"});
    auto pidNode = given.required("pid");
    std::int64_t pid = pidNode.asInteger();
    if (pid <= 0 || pid > INT32_MAX) pidNode.fail("expected a process id in 1...2147483647");
    if (world.apps.count(static_cast<Pid>(pid))) pidNode.fail("pid used twice");
    App app;
    app.pid = static_cast<Pid>(pid);
    app.bundleId = given.optionalString("bundleId");
    app.name = given.optionalString("name");
    app.bundlePath = given.optionalString("bundlePath");
    app.executablePath = given.optionalString("executablePath");
    std::string policy = given.stringOr("policy", "regular");
    if (policy == "regular")
        app.policy = 0;
    else if (policy == "accessory")
        app.policy = 1;
    else if (policy == "prohibited")
        app.policy = 2;
    else
        given.required("policy").fail("expected \"regular\", \"accessory\" or \"prohibited\"");
    app.terminated = given.boolOr("terminated", false);
    app.listed = given.boolOr("listed", true);
    app.hung = given.boolOr("hung", false);
    if (auto batched = given.member("batchedReads")) {
        std::string mode = batched->asString();
        if (mode != "ok" && mode != "refuse") batched->fail("expected \"ok\" or \"refuse\"");
        app.refusesBatches = mode == "refuse";
    }
    if (auto signing = given.member("signing")) app.signing = parseSigning(*signing, app.bundleId);

    Node root;
    root.id = world.nextId++;
    root.pid = app.pid;
    root.application = true;
    root.attributes["AXRole"] = Value::string("AXApplication");
    if (app.name) root.attributes["AXTitle"] = Value::string(*app.name);
    if (auto faults = given.member("faults"))
        for (const auto& [key, value] : faults->members())
            root.faults[key] = static_cast<AXError>(value.asInteger());
    app.node = root.id;
    world.nodes.emplace(root.id, std::move(root));
    world.appOrder.push_back(app.pid);
    App& stored = world.apps.emplace(app.pid, std::move(app)).first->second;

    if (auto menuBar = given.member("menuBar"))
        stored.menuBar = makeNodes(world, *menuBar, stored.pid, stored.node, pending);
    if (auto windows = given.member("windows"))
        for (const auto& w : windows->items()) addWindow(world, stored, w, false, pending);
    focus.emplace_back(&stored, given);
}

void parseDisplays(World& world, const SceneNode& list) {
    std::set<std::int64_t> ids;
    for (const auto& given : list.items()) {
        given.allowOnly({"id", "bounds", "pixelWidth", "mode", "main", "screen"});
        SimDisplay d;
        auto idNode = given.required("id");
        std::int64_t id = idNode.asInteger();
        if (id < 0 || id > UINT32_MAX) idNode.fail("expected a display id");
        if (!ids.insert(id).second) idNode.fail("display id used twice");
        d.id = static_cast<CGDirectDisplayID>(id);
        d.bounds = given.required("bounds").asRect();
        d.main = given.boolOr("main", false);
        d.mode = DisplayMode{static_cast<std::uint64_t>(std::max(0.0, d.bounds.width)),
                             static_cast<std::uint64_t>(std::max(0.0, d.bounds.width))};
        if (auto pixels = given.member("pixelWidth"))
            d.mode->pixelWidth =
                static_cast<std::uint64_t>(std::max<std::int64_t>(0, pixels->asInteger()));
        if (auto mode = given.member("mode")) {
            if (mode->isNull()) {
                d.mode.reset();
            } else {
                mode->allowOnly({"width", "pixelWidth"});
                d.mode = DisplayMode{static_cast<std::uint64_t>(std::max<std::int64_t>(
                                         0, mode->required("width").asInteger())),
                                     static_cast<std::uint64_t>(std::max<std::int64_t>(
                                         0, mode->required("pixelWidth").asInteger()))};
            }
        }
        // The framework's screens have their origin at the bottom left of
        // the main screen; scenes give them as they are.
        Screen screen;
        screen.deviceDescription = {{"NSScreenNumber", Value::numberValue(d.id)}};
        screen.frame = d.bounds;
        screen.visibleFrame = Rect{d.bounds.x, d.bounds.y, d.bounds.width, d.bounds.height - 24};
        std::optional<SceneNode> screenSpec = given.member("screen");
        if (screenSpec && screenSpec->isNull()) {
            world.displays.push_back(d);
            continue;
        }
        if (screenSpec) {
            screenSpec->allowOnly({"number", "frame", "visibleFrame", "safeAreaTop",
                                   "auxiliaryTopLeft", "auxiliaryTopRight"});
            if (auto number = screenSpec->member("number")) {
                if (number->isNull())
                    screen.deviceDescription.clear();
                else
                    screen.deviceDescription = {
                        {"NSScreenNumber",
                         Value::numberValue(static_cast<double>(number->asInteger()))}};
            }
            if (auto f = screenSpec->member("frame")) screen.frame = f->asRect();
            if (auto f = screenSpec->member("visibleFrame")) screen.visibleFrame = f->asRect();
            screen.safeAreaInsetsTop = screenSpec->numberOr("safeAreaTop", 0);
            if (auto f = screenSpec->member("auxiliaryTopLeft"))
                screen.auxiliaryTopLeftArea = f->asRect();
            if (auto f = screenSpec->member("auxiliaryTopRight"))
                screen.auxiliaryTopRightArea = f->asRect();
        }
        d.screen = screen;
        world.displays.push_back(d);
    }
}

std::optional<int> optionalRef(World& world, const SceneNode& app, const char* key) {
    auto m = app.member(key);
    if (!m || m->isNull()) return std::nullopt;
    return world.resolve(*m, m->asString());
}

void resolveFocus(World& world, std::vector<std::pair<App*, SceneNode>>& focus) {
    for (auto& [app, given] : focus) {
        app->focusedElement = optionalRef(world, given, "focusedElement");
        if (auto m = given.member("focusedWindow"); m && !m->isNull())
            app->focusedWindow = world.resolve(*m, m->asString());
        else if (!m && !app->windows.empty())
            app->focusedWindow = app->windows.front();
    }
}

void parseCapture(World& world, const SceneNode& capture) {
    capture.allowOnly(
        {"shareableContent", "screenshot", "stream", "png", "pngLevel", "delay", "font"});
    auto choice = [&](const char* key, std::initializer_list<std::string_view> allowed) {
        std::string value = capture.stringOr(key, "ok");
        if (std::find(allowed.begin(), allowed.end(), value) == allowed.end())
            capture.required(key).fail("not one of the choices");
        return value;
    };
    world.capture.shareableContent = choice("shareableContent", {"ok", "fail"});
    world.capture.screenshot = choice("screenshot", {"ok", "fail", "never"});
    world.capture.stream = choice("stream", {"ok", "addOutputFails", "startFails", "never"});
    world.capture.png = choice("png", {"ok", "fail"});
    if (auto level = capture.member("pngLevel")) {
        std::int64_t n = level->asInteger();
        if (n < 0 || n > 9) level->fail("expected a zlib level, 0 to 9");
        world.capture.pngLevel = static_cast<int>(n);
    }
    world.capture.delay = capture.secondsOr("delay", 0);
    if (auto font = capture.member("font"))
        world.capture.font = font->isNull() ? std::nullopt : std::optional(font->asString());
}

void parseSession(World& world, const SceneNode& session) {
    if (session.isNull()) {
        world.sessionPresent = false;
        return;
    }
    session.allowOnly({"locked", "lockedValue"});
    world.locked = session.boolOr("locked", false);
    if (auto v = session.member("lockedValue")) world.lockedValue = parseValue(world, *v);
}

// "ok" or "fail" under `key`, "ok" when absent; true for "fail".
bool failsByScene(const SceneNode& given, const char* key) {
    std::string value = given.stringOr(key, "ok");
    if (value != "ok" && value != "fail") given.required(key).fail("expected \"ok\" or \"fail\"");
    return value == "fail";
}

void parseSystem(World& world, const SceneNode& system) {
    system.allowOnly({"osVersion", "helperVersion", "messagingTimeout", "messageDelay",
                      "privateWindowLookup", "secureInput", "session", "windowList", "eventTap",
                      "capture"});
    if (auto v = system.member("osVersion")) {
        std::string text = v->asString();
        int major = 0, minor = 0, patch = 0;
        if (std::sscanf(text.c_str(), "%d.%d.%d", &major, &minor, &patch) != 3)
            v->fail("expected \"major.minor.patch\"");
        world.os = OperatingSystemVersion{major, minor, patch};
    }
    if (auto v = system.member("helperVersion"))
        world.helperVersion = v->isNull() ? std::nullopt : std::optional(v->asString());
    world.messagingTimeout = system.secondsOr("messagingTimeout", 6.0);
    world.messageDelay = system.secondsOr("messageDelay", 0);
    world.privateWindowLookup = system.boolOr("privateWindowLookup", true);
    world.secureInput = system.boolOr("secureInput", false);
    if (auto session = system.member("session")) parseSession(world, *session);
    world.windowListFails = failsByScene(system, "windowList");
    world.tapFails = failsByScene(system, "eventTap");
    if (auto capture = system.member("capture")) parseCapture(world, *capture);
}

void parsePermissions(World& world, const SceneNode& permissions) {
    permissions.allowOnly(
        {"accessibility", "screen_recording", "input_monitoring", "post_events", "onRequest"});
    for (auto& [name, granted] : world.granted) granted = permissions.boolOr(name, true);
    if (auto request = permissions.member("onRequest")) {
        request->allowOnly(
            {"accessibility", "screen_recording", "input_monitoring", "post_events"});
        for (const auto& [name, value] : request->members()) world.onRequest[name] = value.asBool();
    }
}

// An installed app's launch is checked here and kept as given: it runs when
// the helper opens the app.
void checkLaunch(const SceneNode& launch) {
    launch.allowOnly({"result", "delay", "error", "app", "windows", "windowDelay"});
    std::string result = launch.stringOr("result", "ok");
    if (result != "ok" && result != "fail" && result != "never" && result != "terminated" &&
        result != "other")
        launch.required("result").fail(
            "expected \"ok\", \"fail\", \"never\", \"terminated\" or \"other\"");
    // Only a launch that starts a process needs to say which.
    if (result == "ok" || result == "terminated" || result == "other") launch.required("app");
    launch.secondsOr("delay", 0);
    launch.secondsOr("windowDelay", 0);
    launch.optionalString("error");
    if (auto windows = launch.member("windows")) windows->items();
}

void parseInstalled(World& world, const SceneNode& installed) {
    for (const auto& entry : installed.items()) {
        entry.allowOnly({"bundleId", "path", "launch"});
        World::Installed app;
        app.bundleId = entry.required("bundleId").asString();
        app.path = entry.required("path").asString();
        if (auto launch = entry.member("launch")) {
            checkLaunch(*launch);
            app.launch = launch->json();
            app.launchPath = launch->path();
        }
        world.installed.push_back(std::move(app));
    }
}

// The windows the scene lists, front to back, in front of the rest.
void orderWindows(World& world, const SceneNode& order) {
    std::vector<SimWindow> ordered;
    std::set<std::int64_t> listed;
    for (const auto& n : order.items()) {
        std::int64_t number = n.asInteger();
        if (!listed.insert(number).second) n.fail("window number listed twice");
        auto found = std::find_if(world.windows.begin(), world.windows.end(),
                                  [&](const SimWindow& w) { return w.number == number; });
        if (found == world.windows.end()) n.fail("no window with this number");
        ordered.push_back(*found);
        world.windows.erase(found);
    }
    ordered.insert(ordered.end(), world.windows.begin(), world.windows.end());
    world.windows = std::move(ordered);
}

// The app the scene names, or else the first regular app still running.
void chooseFrontmost(World& world, const std::optional<SceneNode>& front) {
    if (front) {
        std::int64_t pid = front->asInteger();
        if (!world.app(static_cast<Pid>(pid))) front->fail("no app with this pid");
        world.frontmost = static_cast<Pid>(pid);
        return;
    }
    for (Pid pid : world.appOrder)
        if (world.apps.at(pid).policy == 0 && !world.apps.at(pid).terminated) {
            world.frontmost = pid;
            return;
        }
}

// The person's triggers do a person's verbs; an app's reactions to the
// helper's input (`anyVerb`) do any verb of the timeline.
void parseTriggers(World& world, const SceneNode& person, bool anyVerb) {
    std::vector<std::pair<std::size_t, SceneNode>> pendingInto;
    std::set<std::string> allowed{"afterKeyEvents", "afterClicks", "afterValueSets", "after",
                                  "into",           "do",          "text",           "keyCode",
                                  "flags",          "point",       "offset"};
    if (anyVerb)
        for (const auto& [verb, keys] : verbKeys()) allowed.insert(keys.begin(), keys.end());
    for (const auto& trigger : person.items()) {
        if (!trigger.isObject()) trigger.fail("expected an object");
        for (const auto& [key, value] : trigger.members())
            if (!allowed.count(key)) trigger.fail("unknown key \"" + key + "\"");
        World::Trigger t;
        auto count = trigger.member("afterKeyEvents");
        t.counts = "keys";
        if (!count && (count = trigger.member("afterValueSets"))) t.counts = "sets";
        if (!count) {
            count = trigger.required("afterClicks");
            t.counts = "clicks";
        }
        std::int64_t n = count->asInteger();
        if (n < 0 || n > INT32_MAX) count->fail("expected a count, 0 or more");
        t.after = static_cast<int>(n);
        t.delay = trigger.secondsOr("after", 0);
        t.action = trigger.json();
        t.path = trigger.path();
        t.byPerson = !anyVerb;
        for (const char* key : {"afterKeyEvents", "afterClicks", "afterValueSets", "after", "into"})
            t.action.erase(key);
        if (auto into = trigger.member("into"))
            pendingInto.emplace_back(world.person.size(), *into);
        world.person.push_back(std::move(t));
    }
    // Refs are known once every element is made.
    for (const auto& [index, ref] : pendingInto)
        world.person[index].into = world.resolve(ref, ref.asString());
}

void parseFiles(World& world, const SceneNode& files) {
    files.allowOnly({"symlinks"});
    if (auto links = files.member("symlinks"))
        for (const auto& [from, to] : links->members()) world.symlinks[from] = to.asString();
}

void parseTimeline(World& world, const SceneNode& timeline) {
    for (const auto& entry : timeline.items()) {
        entry.required("at").asSeconds();
        entry.required("do").asString();
        world.timeline.push_back(Entry{entry.json(), entry.path()});
    }
    std::stable_sort(world.timeline.begin(), world.timeline.end(),
                     [](const Entry& a, const Entry& b) {
                         return a.json["at"].get<double>() < b.json["at"].get<double>();
                     });
}

void buildWorld(World& world, const Json& document) {
    SceneNode root(document, "$");
    root.allowOnly({"system", "permissions", "displays", "apps", "windowOrder", "frontmost",
                    "files", "timeline", "person", "reactions", "helperLimits", "installed",
                    "$comment"});
    if (auto system = root.member("system")) parseSystem(world, *system);
    if (auto permissions = root.member("permissions")) parsePermissions(world, *permissions);
    if (auto displays = root.member("displays")) parseDisplays(world, *displays);
    std::vector<Pending> pending;
    std::vector<std::pair<App*, SceneNode>> focus;
    if (auto apps = root.member("apps"))
        for (const auto& app : apps->items()) parseApp(world, app, pending, focus);
    for (const auto& p : pending) fillNode(world, p);
    resolveFocus(world, focus);
    if (auto installed = root.member("installed")) parseInstalled(world, *installed);
    if (auto order = root.member("windowOrder")) orderWindows(world, *order);
    // Windows that keep in front stay above the rest, whatever the order says.
    std::stable_partition(world.windows.begin(), world.windows.end(),
                          [](const SimWindow& w) { return w.keepInFront; });
    chooseFrontmost(world, root.member("frontmost"));
    if (auto person = root.member("person")) parseTriggers(world, *person, false);
    if (auto reactions = root.member("reactions")) parseTriggers(world, *reactions, true);
    if (auto files = root.member("files")) parseFiles(world, *files);
    if (auto timeline = root.member("timeline")) parseTimeline(world, *timeline);
}

void addWindowNow(World& world, App& app, const SceneNode& given, bool inFront) {
    std::vector<Pending> pending;
    addWindow(world, app, given, inFront, pending);
    for (const auto& p : pending) fillNode(world, p);
}

void addAppNow(World& world, const SceneNode& given) {
    std::vector<Pending> pending;
    std::vector<std::pair<App*, SceneNode>> focus;
    parseApp(world, given, pending, focus);
    for (const auto& p : pending) fillNode(world, p);
    resolveFocus(world, focus);
}

}  // namespace quill::sim::detail
