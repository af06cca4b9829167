#include "sim/simulated_mac.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <unicode/unistr.h>

#include "sim/scene_reader.h"

namespace quill {
extern const unsigned char demoSceneBytes[];
extern const std::size_t demoSceneSize;
}  // namespace quill

namespace quill::sim {
namespace {

constexpr OSStatus errSecCSStaticCodeNotFound = -67068;
constexpr OSStatus errSecCSReqFailed = -67050;
constexpr OSStatus errSecCSReqInvalid = -67052;
constexpr OSStatus errSecCSNoSuchCode = -67065;

// An accessibility element of this simulation: a node id, and the messaging
// time limit set on this reference (0: the platform default).
class SimElement : public ElementObject {
  public:
    SimElement(const void* owner_, int id_) : owner(owner_), id(id_) {}
    bool equals(const ElementObject& other) const override {
        auto* o = dynamic_cast<const SimElement*>(&other);
        return o && o->owner == owner && o->id == id;
    }
    const void* owner;
    int id;
    mutable std::atomic<float> timeout{0};
};

class SimObject : public PlatformObject {
  public:
    explicit SimObject(std::string kind_) : kind(std::move(kind_)) {}
    std::string kind;
    Pid pid = 0;
    std::string text;  // a code's path, a requirement's identifier
};

class SimEvent : public PlatformObject {
  public:
    PostedEvent event;
    std::map<std::uint32_t, std::int64_t> fields;
};

class SimSource : public PlatformObject {
  public:
    std::int64_t userData = 0;
};

[[noreturn]] void strict(const std::string& what) {
    throw std::logic_error("simulated macOS: " + what);
}

}  // namespace

// A thread's run loop: the tasks that taps deliver to it, run by CFRunLoopRun.
class SimRunLoop : public PlatformObject {
  public:
    std::mutex lock;  // guards everything below: the loop's thread and its senders
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopped = false;

    void post(std::function<void()> task) {
        {
            std::lock_guard guard(lock);
            tasks.push_back(std::move(task));
        }
        wake.notify_all();
    }
};

// A listen-only event tap: it sees every event of its mask, the helper's and
// a person's alike, on the run loop its source was added to.
class SimTap : public PlatformObject {
  public:
    std::uint64_t mask = 0;
    MacServices::TapCallback callback;
    bool enabled = false;
    std::shared_ptr<SimRunLoop> runLoop;
};

class SimTapSource : public PlatformObject {
  public:
    std::shared_ptr<SimTap> tap;
};

// The world's parts; only this file knows them.
namespace detail {

struct Node {
    int id = 0;
    std::string ref;
    Pid pid = 0;
    bool application = false;
    bool alive = true;
    std::map<std::string, Value> attributes;
    std::optional<Rect> frame;
    std::vector<int> children;
    int parent = -1;
    std::vector<std::string> actions;
    std::set<std::string> settable;
    std::map<std::string, AXError> faults;
    std::optional<CGWindowID> windowNumber;  // a window element's
    std::vector<Json> onPress;               // timeline entries run when the element is pressed
    std::optional<int> list;                 // a pop-up's list, shown as a child while open
    double listDelay = 0;
    std::optional<int> listOf;  // for a list: the pop-up that owns it
    bool trimsValue = false;
    // A file panel's Go to Folder box: when the chord opens it, and which
    // element shows the folder it moves to.
    bool goToFolder = false;
    bool goToNever = false;
    double goToDelay = 0;
    std::optional<int> goToShows;
    std::optional<int> goToBoxOf;  // for the box: its panel
};

struct Signing {
    std::optional<std::string> teamId;
    bool infoPlist = false;
    bool appleAnchored = false;
    std::optional<std::string> identifier;
    bool staticCodeFails = false;
    bool guestFails = false;
};

struct App {
    Pid pid = 0;
    std::optional<std::string> bundleId, name, bundlePath, executablePath;
    std::int64_t policy = 0;
    bool terminated = false;
    bool listed = true;
    bool hung = false;
    Signing signing;
    int node = -1;
    std::vector<int> windows;  // window elements, in "AXWindows" order
    std::optional<int> focusedWindow;
    std::optional<int> focusedElement;
    std::optional<int> menuBar;
};

struct SimWindow {
    CGWindowID number = 0;
    Pid pid = 0;
    std::int64_t layer = 0;
    std::optional<double> alpha = 1.0;
    Rect bounds;
    bool onScreen = true;
    int node = -1;
    bool inAccessibility = true;
    bool keepInFront = false;  // stays above windows brought forward, as a floating panel
};

struct SimDisplay {
    CGDirectDisplayID id = 0;
    Rect bounds;
    std::optional<DisplayMode> mode;
    bool main = false;
    std::optional<Screen> screen;
};

}  // namespace detail

using namespace detail;

struct SimulatedMac::World {
    OperatingSystemVersion os{14, 5, 0};
    std::optional<std::string> helperVersion = "0.1.0";
    double messagingTimeout = 6.0;
    double messageDelay = 0;
    bool privateWindowLookup = true;
    bool secureInput = false;
    bool sessionPresent = true;
    bool locked = false;
    std::optional<Value> lockedValue;
    bool windowListFails = false;
    std::map<std::string, bool> granted{{"accessibility", true},
                                        {"screen_recording", true},
                                        {"input_monitoring", true},
                                        {"post_events", true}};
    std::map<std::string, bool> onRequest;
    std::vector<SimDisplay> displays;
    std::vector<Pid> appOrder;
    std::map<Pid, App> apps;
    std::vector<SimWindow> windows;  // front to back
    std::map<int, Node> nodes;
    int nextId = 1;
    std::map<std::string, int> refs;
    std::map<std::string, std::string> symlinks;
    std::optional<Pid> frontmost;
    std::vector<Json> timeline;
    std::map<std::string, std::vector<std::function<void()>>> observers;
    std::vector<PostedEvent> events;
    CGPoint cursor;
    std::chrono::steady_clock::time_point lastHardware =
        std::chrono::steady_clock::now() - std::chrono::hours(1);
    bool tapFails = false;
    std::vector<std::shared_ptr<SimTap>> taps;
    struct Trigger {
        const char* counts;  // "keys" or "clicks"
        int after;           // fires once the helper has posted this many
        double delay;
        Json action;
        bool fired = false;
    };
    std::vector<Trigger> person;
    int helperKeyDowns = 0;
    int helperClicks = 0;
    CGPoint helperPoint;

    const void* owner = nullptr;

    Element handle(int id) const { return Element(std::make_shared<const SimElement>(owner, id)); }
    Node* node(int id) {
        auto found = nodes.find(id);
        return found == nodes.end() ? nullptr : &found->second;
    }
    App* app(Pid pid) {
        auto found = apps.find(pid);
        return found == apps.end() ? nullptr : &found->second;
    }
    SimWindow* window(CGWindowID number) {
        for (auto& w : windows)
            if (w.number == number) return &w;
        return nullptr;
    }
    int resolve(const SceneNode& where, const std::string& ref) {
        auto found = refs.find(ref);
        if (found == refs.end()) where.fail("no element with ref \"" + ref + "\"");
        return found->second;
    }
    RunningApplication record(const App& a) const {
        return RunningApplication{a.pid,    a.bundleId,  a.name, a.bundlePath, a.executablePath,
                                  a.policy, a.terminated};
    }
};

// --- Building the world from the scene ---

namespace {

using World = SimulatedMac::World;

// Elements are made in two passes, so that refs may point anywhere in the
// scene: first every node, then their attributes.
struct Pending {
    int id;
    SceneNode spec;
};

Value parseValue(World& world, const SceneNode& spec) {
    const Json& j = spec.json();
    if (j.is_null()) return Value::null();
    if (j.is_boolean()) return Value::boolean(j.get<bool>());
    if (j.is_number()) return Value::numberValue(j.get<double>());
    if (j.is_string()) return Value::string(j.get<std::string>());
    if (j.is_array()) {
        std::vector<Value> items;
        for (const auto& item : spec.items()) items.push_back(parseValue(world, item));
        return Value::arrayValue(std::move(items));
    }
    auto members = spec.members();
    if (members.size() != 1)
        spec.fail("expected a typed value such as {\"element\": ref} or {\"point\": [x, y]}");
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
    spec.fail("unknown typed value \"" + kind + "\"");
}

int makeNodes(World& world, const SceneNode& spec, Pid pid, int parent,
              std::vector<Pending>& pending) {
    spec.allowOnly({"ref",       "role",         "subrole",       "title",     "description",
                    "value",     "identifier",   "placeholder",   "enabled",   "selected",
                    "minimized", "titleElement", "defaultButton", "url",       "frame",
                    "children",  "attributes",   "actions",       "settable",  "faults",
                    "onPress",   "list",         "listDelay",     "normalize", "goToFolder"});
    Node node;
    node.id = world.nextId++;
    node.pid = pid;
    node.parent = parent;
    if (auto ref = spec.member("ref")) {
        std::string name = ref->asString();
        if (world.refs.count(name)) ref->fail("the ref \"" + name + "\" is used twice");
        world.refs[name] = node.id;
        node.ref = name;
    }
    const int id = node.id;
    world.nodes.emplace(id, std::move(node));
    pending.push_back(Pending{id, spec});
    if (auto list = spec.member("list")) {
        int listId = makeNodes(world, *list, pid, id, pending);
        world.nodes.at(id).list = listId;
        world.nodes.at(listId).listOf = id;
    }
    if (auto children = spec.member("children"))
        for (const auto& child : children->items()) {
            int childId = makeNodes(world, child, pid, id, pending);
            world.nodes.at(id).children.push_back(childId);
        }
    return id;
}

void fillNode(World& world, const Pending& p) {
    Node& node = world.nodes.at(p.id);
    const SceneNode& spec = p.spec;
    static const std::pair<const char*, const char*> plain[] = {
        {"role", "AXRole"},
        {"subrole", "AXSubrole"},
        {"title", "AXTitle"},
        {"description", "AXDescription"},
        {"identifier", "AXIdentifier"},
        {"placeholder", "AXPlaceholderValue"},
    };
    for (const auto& [key, attribute] : plain)
        if (auto m = spec.member(key)) node.attributes[attribute] = Value::string(m->asString());
    static const std::pair<const char*, const char*> flags[] = {
        {"enabled", "AXEnabled"}, {"selected", "AXSelected"}, {"minimized", "AXMinimized"}};
    for (const auto& [key, attribute] : flags)
        if (auto m = spec.member(key)) node.attributes[attribute] = Value::boolean(m->asBool());
    if (auto m = spec.member("value")) node.attributes["AXValue"] = parseValue(world, *m);
    for (const auto& [key, attribute] :
         {std::pair{"titleElement", "AXTitleUIElement"}, {"defaultButton", "AXDefaultButton"}})
        if (auto m = spec.member(key))
            node.attributes[attribute] =
                Value::elementValue(world.handle(world.resolve(*m, m->asString())));
    if (auto m = spec.member("url")) node.attributes["AXURL"] = Value::url(m->asString());
    if (auto m = spec.member("frame")) node.frame = m->asRect();
    if (auto m = spec.member("attributes"))
        for (const auto& [key, value] : m->members())
            node.attributes[key] = parseValue(world, value);
    if (auto m = spec.member("actions"))
        for (const auto& a : m->items()) node.actions.push_back(a.asString());
    if (auto m = spec.member("settable"))
        for (const auto& a : m->items()) node.settable.insert(a.asString());
    if (auto m = spec.member("faults"))
        for (const auto& [key, value] : m->members())
            node.faults[key] = static_cast<AXError>(value.asInteger());
    if (auto m = spec.member("onPress"))
        for (const auto& entry : m->items()) {
            entry.required("do").asString();
            node.onPress.push_back(entry.json());
        }
    node.listDelay = spec.numberOr("listDelay", 0);
    if (auto m = spec.member("goToFolder")) {
        m->allowOnly({"delay", "shows", "never"});
        node.goToFolder = true;
        node.goToNever = m->boolOr("never", false);
        node.goToDelay = m->numberOr("delay", 0);
        if (auto shows = m->member("shows"))
            node.goToShows = world.resolve(*shows, shows->asString());
    }
    if (auto m = spec.member("normalize")) {
        if (m->asString() != "trim") m->fail("expected \"trim\"");
        node.trimsValue = true;
    }
}

Signing parseSigning(const SceneNode& spec, const std::optional<std::string>& bundleId) {
    spec.allowOnly({"teamId", "infoPlist", "appleAnchored", "identifier", "staticCode", "guest"});
    Signing s;
    s.teamId = spec.optionalString("teamId");
    s.infoPlist = spec.boolOr("infoPlist", false);
    s.appleAnchored = spec.boolOr("appleAnchored", false);
    s.identifier = spec.optionalString("identifier");
    if (!s.identifier) s.identifier = bundleId;
    auto okOrFail = [&](const char* key) {
        std::string v = spec.stringOr(key, "ok");
        if (v != "ok" && v != "fail") spec.required(key).fail("expected \"ok\" or \"fail\"");
        return v == "fail";
    };
    s.staticCodeFails = okOrFail("staticCode");
    s.guestFails = okOrFail("guest");
    return s;
}

// Adds one window of an app, in front of the others when `inFront`.
void addWindow(World& world, App& app, const SceneNode& spec, bool inFront,
               std::vector<Pending>& pending) {
    spec.allowOnly({"number", "bounds", "layer", "alpha", "onScreen", "inAccessibility",
                    "keepInFront", "element"});
    SimWindow w;
    auto number = spec.required("number");
    std::int64_t n = number.asInteger();
    if (n <= 0 || n > UINT32_MAX) number.fail("expected a window number in 1...4294967295");
    w.number = static_cast<CGWindowID>(n);
    if (world.window(w.number)) number.fail("window number used twice");
    w.pid = app.pid;
    w.layer = spec.member("layer") ? spec.required("layer").asInteger() : 0;
    if (auto alpha = spec.member("alpha")) {
        if (alpha->isNull())
            w.alpha.reset();
        else
            w.alpha = alpha->asNumber();
    }
    w.onScreen = spec.boolOr("onScreen", true);
    w.inAccessibility = spec.boolOr("inAccessibility", true);
    w.keepInFront = spec.boolOr("keepInFront", false);
    if (auto element = spec.member("element")) {
        w.node = makeNodes(world, *element, app.pid, app.node, pending);
        world.nodes.at(w.node).windowNumber = w.number;
        if (w.inAccessibility) app.windows.push_back(w.node);
        world.nodes.at(app.node).children.push_back(w.node);
        if (auto frame = element->member("frame")) w.bounds = frame->asRect();
    }
    if (auto bounds = spec.member("bounds")) w.bounds = bounds->asRect();
    if (inFront)
        world.windows.insert(world.windows.begin(), w);
    else
        world.windows.push_back(w);
}

void parseApp(World& world, const SceneNode& spec, std::vector<Pending>& pending,
              std::vector<std::pair<App*, SceneNode>>& focus) {
    spec.allowOnly({"pid", "bundleId", "name", "bundlePath", "executablePath", "policy",
                    "terminated", "listed", "signing", "hung", "faults", "focusedWindow",
                    "focusedElement", "menuBar", "windows"});
    auto pidNode = spec.required("pid");
    std::int64_t pid = pidNode.asInteger();
    if (pid <= 0 || pid > INT32_MAX) pidNode.fail("expected a process id in 1...2147483647");
    if (world.apps.count(static_cast<Pid>(pid))) pidNode.fail("pid used twice");
    App app;
    app.pid = static_cast<Pid>(pid);
    app.bundleId = spec.optionalString("bundleId");
    app.name = spec.optionalString("name");
    app.bundlePath = spec.optionalString("bundlePath");
    app.executablePath = spec.optionalString("executablePath");
    std::string policy = spec.stringOr("policy", "regular");
    if (policy == "regular")
        app.policy = 0;
    else if (policy == "accessory")
        app.policy = 1;
    else if (policy == "prohibited")
        app.policy = 2;
    else
        spec.required("policy").fail("expected \"regular\", \"accessory\" or \"prohibited\"");
    app.terminated = spec.boolOr("terminated", false);
    app.listed = spec.boolOr("listed", true);
    app.hung = spec.boolOr("hung", false);
    if (auto signing = spec.member("signing")) app.signing = parseSigning(*signing, app.bundleId);

    Node root;
    root.id = world.nextId++;
    root.pid = app.pid;
    root.application = true;
    root.attributes["AXRole"] = Value::string("AXApplication");
    if (app.name) root.attributes["AXTitle"] = Value::string(*app.name);
    if (auto faults = spec.member("faults"))
        for (const auto& [key, value] : faults->members())
            root.faults[key] = static_cast<AXError>(value.asInteger());
    app.node = root.id;
    world.nodes.emplace(root.id, std::move(root));
    world.appOrder.push_back(app.pid);
    App& stored = world.apps.emplace(app.pid, std::move(app)).first->second;

    if (auto menuBar = spec.member("menuBar"))
        stored.menuBar = makeNodes(world, *menuBar, stored.pid, stored.node, pending);
    if (auto windows = spec.member("windows"))
        for (const auto& w : windows->items()) addWindow(world, stored, w, false, pending);
    focus.emplace_back(&stored, spec);
}

void parseDisplays(World& world, const SceneNode& list) {
    for (const auto& spec : list.items()) {
        spec.allowOnly({"id", "bounds", "pixelWidth", "mode", "main", "screen"});
        SimDisplay d;
        auto idNode = spec.required("id");
        std::int64_t id = idNode.asInteger();
        if (id < 0 || id > UINT32_MAX) idNode.fail("expected a display id");
        d.id = static_cast<CGDirectDisplayID>(id);
        d.bounds = spec.required("bounds").asRect();
        d.main = spec.boolOr("main", false);
        d.mode = DisplayMode{static_cast<std::uint64_t>(std::max(0.0, d.bounds.width)),
                             static_cast<std::uint64_t>(std::max(0.0, d.bounds.width))};
        if (auto pixels = spec.member("pixelWidth"))
            d.mode->pixelWidth =
                static_cast<std::uint64_t>(std::max<std::int64_t>(0, pixels->asInteger()));
        if (auto mode = spec.member("mode")) {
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
        std::optional<SceneNode> screenSpec = spec.member("screen");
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

void buildWorld(World& world, const Json& document) {
    SceneNode root(document, "$");
    root.allowOnly({"system", "permissions", "displays", "apps", "windowOrder", "frontmost",
                    "files", "timeline", "person", "helperLimits", "$comment"});
    if (auto system = root.member("system")) {
        system->allowOnly({"osVersion", "helperVersion", "messagingTimeout", "messageDelay",
                           "privateWindowLookup", "secureInput", "session", "windowList",
                           "eventTap"});
        if (auto v = system->member("osVersion")) {
            std::string text = v->asString();
            int major = 0, minor = 0, patch = 0;
            if (std::sscanf(text.c_str(), "%d.%d.%d", &major, &minor, &patch) != 3)
                v->fail("expected \"major.minor.patch\"");
            world.os = OperatingSystemVersion{major, minor, patch};
        }
        if (auto v = system->member("helperVersion"))
            world.helperVersion = v->isNull() ? std::nullopt : std::optional(v->asString());
        world.messagingTimeout = system->numberOr("messagingTimeout", 6.0);
        world.messageDelay = system->numberOr("messageDelay", 0);
        world.privateWindowLookup = system->boolOr("privateWindowLookup", true);
        world.secureInput = system->boolOr("secureInput", false);
        if (auto session = system->member("session")) {
            if (session->isNull()) {
                world.sessionPresent = false;
            } else {
                session->allowOnly({"locked", "lockedValue"});
                world.locked = session->boolOr("locked", false);
                if (auto v = session->member("lockedValue"))
                    world.lockedValue = parseValue(world, *v);
            }
        }
        std::string list = system->stringOr("windowList", "ok");
        if (list != "ok" && list != "fail")
            system->required("windowList").fail("expected \"ok\" or \"fail\"");
        world.windowListFails = list == "fail";
        std::string tap = system->stringOr("eventTap", "ok");
        if (tap != "ok" && tap != "fail")
            system->required("eventTap").fail("expected \"ok\" or \"fail\"");
        world.tapFails = tap == "fail";
    }
    if (auto permissions = root.member("permissions")) {
        permissions->allowOnly(
            {"accessibility", "screen_recording", "input_monitoring", "post_events", "onRequest"});
        for (auto& [name, granted] : world.granted) granted = permissions->boolOr(name, true);
        if (auto request = permissions->member("onRequest")) {
            request->allowOnly(
                {"accessibility", "screen_recording", "input_monitoring", "post_events"});
            for (const auto& [name, value] : request->members())
                world.onRequest[name] = value.asBool();
        }
    }
    if (auto displays = root.member("displays")) parseDisplays(world, *displays);

    std::vector<Pending> pending;
    std::vector<std::pair<App*, SceneNode>> focus;
    if (auto apps = root.member("apps"))
        for (const auto& app : apps->items()) parseApp(world, app, pending, focus);
    for (const auto& p : pending) fillNode(world, p);
    for (auto& [app, spec] : focus) {
        app->focusedElement = optionalRef(world, spec, "focusedElement");
        if (auto m = spec.member("focusedWindow"); m && !m->isNull())
            app->focusedWindow = world.resolve(*m, m->asString());
        else if (!m && !app->windows.empty())
            app->focusedWindow = app->windows.front();
    }

    if (auto order = root.member("windowOrder")) {
        std::vector<SimWindow> ordered;
        for (const auto& n : order->items()) {
            std::int64_t number = n.asInteger();
            auto found = std::find_if(world.windows.begin(), world.windows.end(),
                                      [&](const SimWindow& w) { return w.number == number; });
            if (found == world.windows.end()) n.fail("no window with this number");
            ordered.push_back(*found);
            world.windows.erase(found);
        }
        ordered.insert(ordered.end(), world.windows.begin(), world.windows.end());
        world.windows = std::move(ordered);
    }
    // Windows that keep in front stay above the rest, whatever the order says.
    std::stable_partition(world.windows.begin(), world.windows.end(),
                          [](const SimWindow& w) { return w.keepInFront; });
    if (auto front = root.member("frontmost")) {
        std::int64_t pid = front->asInteger();
        if (!world.app(static_cast<Pid>(pid))) front->fail("no app with this pid");
        world.frontmost = static_cast<Pid>(pid);
    } else {
        for (Pid pid : world.appOrder)
            if (world.apps.at(pid).policy == 0 && !world.apps.at(pid).terminated) {
                world.frontmost = pid;
                break;
            }
    }
    if (auto person = root.member("person")) {
        for (const auto& trigger : person->items()) {
            trigger.allowOnly({"afterKeyEvents", "afterClicks", "after", "do", "text", "keyCode",
                               "flags", "point", "offset"});
            World::Trigger t;
            if (auto n = trigger.member("afterKeyEvents")) {
                t.counts = "keys";
                t.after = static_cast<int>(n->asInteger());
            } else {
                t.counts = "clicks";
                t.after = static_cast<int>(trigger.required("afterClicks").asInteger());
            }
            t.delay = trigger.numberOr("after", 0);
            t.action = trigger.json();
            t.action.erase("afterKeyEvents");
            t.action.erase("afterClicks");
            t.action.erase("after");
            world.person.push_back(std::move(t));
        }
    }
    if (auto files = root.member("files")) {
        files->allowOnly({"symlinks"});
        if (auto links = files->member("symlinks"))
            for (const auto& [from, to] : links->members()) world.symlinks[from] = to.asString();
    }
    if (auto timeline = root.member("timeline")) {
        for (const auto& entry : timeline->items()) {
            entry.required("at").asNumber();
            entry.required("do").asString();
            world.timeline.push_back(entry.json());
        }
        std::stable_sort(world.timeline.begin(), world.timeline.end(),
                         [](const Json& a, const Json& b) {
                             return a["at"].get<double>() < b["at"].get<double>();
                         });
    }
}

}  // namespace

// --- Construction and the timeline ---

std::string_view SimulatedMac::demoScene() {
    return std::string_view(reinterpret_cast<const char*>(demoSceneBytes), demoSceneSize);
}

// What a change under the world's lock leaves to do once the lock is let go:
// reactions to run or schedule, and blocks and taps to call.
struct SimulatedMac::Deferred {
    std::vector<std::pair<double, Json>> reactions;
    std::vector<std::function<void()>> calls;
};

namespace {

const std::set<std::string>& knownVerbs() {
    static const std::set<std::string> verbs{
        "lock",     "unlock",   "front",      "openWindow",    "closeWindow", "set",
        "hang",     "unhang",   "focus",      "terminate",     "minimize",    "press",
        "showList", "hideList", "disableTap", "secureInput",   "remove",      "key",
        "move",     "click",    "modifier",   "openGoToFolder"};
    return verbs;
}

void checkEntries(const std::vector<Json>& entries, const std::string& where) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string what = entries[i]["do"].get<std::string>();
        if (!knownVerbs().count(what))
            throw SceneError("scene: " + where + "[" + std::to_string(i) + "].do: unknown \"" +
                             what + "\"");
    }
}

bool isTextRole(const Node& node) {
    auto role = node.attributes.find("AXRole");
    if (role == node.attributes.end() || !role->second.isString()) return false;
    const std::string& r = role->second.text;
    return r == "AXTextField" || r == "AXTextArea" || r == "AXComboBox";
}

std::string roleOf(const Node& node) {
    auto role = node.attributes.find("AXRole");
    return role != node.attributes.end() && role->second.isString() ? role->second.text : "";
}

std::string titleOf(const Node& node) {
    for (const char* key : {"AXTitle", "AXDescription"}) {
        auto found = node.attributes.find(key);
        if (found != node.attributes.end() && found->second.isString() &&
            !found->second.text.empty())
            return found->second.text;
    }
    return "";
}

}  // namespace

SimulatedMac::SimulatedMac(std::string_view sceneJson) : world(std::make_unique<World>()) {
    world->owner = this;
    mainThread = std::this_thread::get_id();
    Json document = Json::parse(sceneJson.begin(), sceneJson.end(), nullptr, false);
    if (document.is_discarded()) throw SceneError("scene: $: not a JSON document");
    buildWorld(*world, document);
    // Entries are checked now, so a bad one is refused at start rather than
    // when its time comes.
    checkEntries(world->timeline, "$.timeline");
    for (const auto& [id, node] : world->nodes) checkEntries(node.onPress, "onPress");
    for (std::size_t i = 0; i < world->person.size(); ++i)
        checkEntries({world->person[i].action}, "$.person[" + std::to_string(i) + "]");
    scheduler = std::thread([this] { runScheduler(); });
}

SimulatedMac::~SimulatedMac() {
    {
        std::lock_guard guard(scheduleLock);
        stopping = true;
    }
    scheduleWake.notify_all();
    if (scheduler.joinable()) scheduler.join();
}

void SimulatedMac::schedule(double seconds, std::function<void()> task) {
    auto due = std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                   std::chrono::duration<double>(std::max(0.0, seconds)));
    {
        std::lock_guard guard(scheduleLock);
        scheduled.emplace(due, std::move(task));
    }
    scheduleWake.notify_all();
}

void SimulatedMac::runScheduler() {
    std::unique_lock guard(scheduleLock);
    while (!stopping) {
        if (scheduled.empty()) {
            scheduleWake.wait(guard);
            continue;
        }
        auto next = scheduled.begin();
        if (std::chrono::steady_clock::now() < next->first) {
            scheduleWake.wait_until(guard, next->first);
            continue;
        }
        auto task = std::move(next->second);
        scheduled.erase(next);
        guard.unlock();
        task();
        guard.lock();
    }
}

void SimulatedMac::startTimeline() {
    {
        std::lock_guard guard(scheduleLock);
        if (timelineStarted) return;
        timelineStarted = true;
    }
    std::vector<Json> entries;
    {
        std::lock_guard guard(lock);
        entries = world->timeline;
    }
    for (const Json& entry : entries)
        schedule(entry["at"].get<double>(), [this, entry] { apply(entry); });
}

void SimulatedMac::finish(Deferred& deferred) {
    for (auto& call : deferred.calls) call();
    for (auto& [delay, entry] : deferred.reactions) {
        if (delay > 0)
            schedule(delay, [this, e = entry] { apply(e); });
        else
            apply(entry);
    }
}

namespace {

// Brings a window to the front, below the windows that keep in front.
void raise(World& w, CGWindowID number) {
    auto at = std::find_if(w.windows.begin(), w.windows.end(),
                           [&](const SimWindow& x) { return x.number == number; });
    if (at == w.windows.end()) return;
    SimWindow moved = *at;
    w.windows.erase(at);
    auto to = moved.keepInFront ? w.windows.begin()
                                : std::find_if(w.windows.begin(), w.windows.end(),
                                               [](const SimWindow& x) { return !x.keepInFront; });
    w.windows.insert(to, moved);
}

// Presses an element as the app would; under the world's lock.
void pressNode(World& w, Node& node, std::vector<std::pair<double, Json>>& reactions) {
    if (node.list) {
        Json show = {{"do", "showList"}, {"node", node.id}};
        reactions.emplace_back(node.listDelay, show);
    }
    // An item of an open pop-up list: the pop-up takes its title and closes.
    if (Node* parent = w.node(node.parent); parent && parent->listOf) {
        if (Node* popup = w.node(*parent->listOf)) {
            popup->attributes["AXValue"] = Value::string(titleOf(node));
            std::erase(popup->children, parent->id);
        }
    }
    for (const Json& entry : node.onPress) reactions.emplace_back(entry.value("after", 0.0), entry);
}

// The window element that holds a node, or nothing.
std::optional<int> windowOf(World& w, int id) {
    for (Node* n = w.node(id); n; n = w.node(n->parent))
        if (n->windowNumber) return n->id;
    return std::nullopt;
}

// Depth-first order of a subtree, for moving the focus with Tab.
void walk(World& w, int id, std::vector<int>& out) {
    Node* n = w.node(id);
    if (!n || !n->alive) return;
    out.push_back(id);
    for (int child : n->children) walk(w, child, out);
}

// The deepest element under a point, in a window's tree.
std::optional<int> hit(World& w, int id, CGPoint p) {
    Node* n = w.node(id);
    if (!n || !n->alive) return std::nullopt;
    if (n->frame && !n->frame->contains(p)) return std::nullopt;
    for (auto child = n->children.rbegin(); child != n->children.rend(); ++child)
        if (auto deeper = hit(w, *child, p)) return deeper;
    return n->frame ? std::optional(id) : std::nullopt;
}

}  // namespace

void SimulatedMac::apply(const Json& entry) {
    SceneNode spec(entry, "$.timeline");
    const std::string what = spec.required("do").asString();
    Deferred deferred;
    {
        std::lock_guard guard(lock);
        World& w = *world;
        auto pidOf = [&] {
            Pid pid = static_cast<Pid>(spec.required("pid").asInteger());
            if (!w.app(pid)) spec.fail("no app with pid " + std::to_string(pid));
            return pid;
        };
        auto nodeOf = [&]() -> Node& {
            if (auto id = spec.member("node")) return w.nodes.at(static_cast<int>(id->asInteger()));
            auto ref = spec.required("ref");
            return w.nodes.at(w.resolve(ref, ref.asString()));
        };
        if (what == "lock" || what == "unlock") {
            w.locked = what == "lock";
            auto found = w.observers.find(w.locked ? "com.apple.screenIsLocked"
                                                   : "com.apple.screenIsUnlocked");
            if (found != w.observers.end()) deferred.calls = found->second;
        } else if (what == "front") {
            w.frontmost = pidOf();
        } else if (what == "hang" || what == "unhang") {
            w.apps.at(pidOf()).hung = what == "hang";
        } else if (what == "terminate") {
            w.apps.at(pidOf()).terminated = true;
        } else if (what == "secureInput") {
            w.secureInput = spec.required("on").asBool();
        } else if (what == "openWindow") {
            App& app = w.apps.at(pidOf());
            std::vector<Pending> pending;
            addWindow(w, app, spec.required("window"), true, pending);
            for (const auto& p : pending) fillNode(w, p);
            raise(w,
                  static_cast<CGWindowID>(spec.required("window").required("number").asInteger()));
            if (spec.boolOr("focus", true) && !app.windows.empty())
                app.focusedWindow =
                    w.window(static_cast<CGWindowID>(
                                 spec.required("window").required("number").asInteger()))
                        ->node;
        } else if (what == "closeWindow" || what == "minimize") {
            CGWindowID number = static_cast<CGWindowID>(spec.required("number").asInteger());
            SimWindow* window = w.window(number);
            if (!window) spec.fail("no window " + std::to_string(number));
            if (what == "minimize") {
                window->onScreen = false;
                if (Node* n = w.node(window->node))
                    n->attributes["AXMinimized"] = Value::boolean(true);
            } else {
                if (Node* n = w.node(window->node)) n->alive = false;
                if (App* app = w.app(window->pid)) {
                    std::erase(app->windows, window->node);
                    if (app->focusedWindow == window->node)
                        app->focusedWindow = app->windows.empty()
                                                 ? std::nullopt
                                                 : std::optional(app->windows.front());
                }
                std::erase_if(w.windows, [&](const SimWindow& x) { return x.number == number; });
            }
        } else if (what == "set") {
            Node& node = nodeOf();
            std::string attribute = spec.required("attribute").asString();
            if (attribute == "frame")
                node.frame = spec.required("value").asRect();
            else
                node.attributes[attribute] = parseValue(w, spec.required("value"));
        } else if (what == "focus") {
            Node& node = nodeOf();
            w.apps.at(node.pid).focusedElement = node.id;
        } else if (what == "press") {
            pressNode(w, nodeOf(), deferred.reactions);
        } else if (what == "remove") {
            Node& node = nodeOf();
            node.alive = false;
            if (Node* parent = w.node(node.parent)) std::erase(parent->children, node.id);
            App& app = w.apps.at(node.pid);
            if (app.focusedElement == node.id) app.focusedElement.reset();
        } else if (what == "showList" || what == "hideList") {
            Node& popup = nodeOf();
            if (popup.list) {
                std::erase(popup.children, *popup.list);
                if (what == "showList") popup.children.push_back(*popup.list);
            }
        } else if (what == "key" || what == "move" || what == "click" || what == "modifier") {
            // A person's input: no marker, and it reaches the apps and the taps alike.
            std::vector<PostedEvent> events;
            PostedEvent e;
            e.fromPerson = true;
            e.flags = static_cast<std::uint64_t>(spec.numberOr("flags", 0));
            auto pointOf = [&] {
                if (auto offset = spec.member("offset")) {
                    Rect d{offset->json()[0].get<double>(), offset->json()[1].get<double>(), 0, 0};
                    return CGPoint{w.helperPoint.x + d.x, w.helperPoint.y + d.y};
                }
                auto p = spec.required("point");
                return CGPoint{p.json()[0].get<double>(), p.json()[1].get<double>()};
            };
            if (what == "key") {
                e.type = kCGEventKeyDown;
                e.keyCode = static_cast<std::uint16_t>(spec.numberOr("keyCode", 0));
                if (auto text = spec.optionalString("text")) {
                    icu::UnicodeString u = icu::UnicodeString::fromUTF8(*text);
                    e.text.assign(u.getBuffer(), u.getBuffer() + u.length());
                }
                events.push_back(e);
                e.type = kCGEventKeyUp;
                events.push_back(e);
            } else if (what == "modifier") {
                e.type = kCGEventFlagsChanged;
                events.push_back(e);
            } else if (what == "move") {
                e.type = kCGEventMouseMoved;
                e.point = pointOf();
                events.push_back(e);
            } else {
                e.point = pointOf();
                e.clickState = 1;
                e.type = kCGEventLeftMouseDown;
                events.push_back(e);
                e.type = kCGEventLeftMouseUp;
                events.push_back(e);
            }
            for (const auto& event : events) deliver(event, deferred);
        } else if (what == "openGoToFolder") {
            Node& panel = nodeOf();
            Node box;
            box.id = w.nextId++;
            box.pid = panel.pid;
            box.parent = panel.id;
            box.attributes["AXRole"] = Value::string("AXTextField");
            box.attributes["AXDescription"] = Value::string("Go to the folder:");
            box.attributes["AXValue"] = Value::string("");
            box.settable = {"AXValue", "AXFocused"};
            if (panel.frame) box.frame = Rect{panel.frame->x + 20, panel.frame->y + 40, 300, 22};
            box.goToBoxOf = panel.id;
            const int id = box.id;
            w.nodes.emplace(id, std::move(box));
            panel.children.push_back(id);
            // The box takes the focus, as the platform's does.
            w.apps.at(panel.pid).focusedElement = id;
        } else if (what == "disableTap") {
            for (auto& tap : w.taps)
                if (tap->enabled && tap->runLoop) {
                    tap->enabled = false;
                    auto event = std::make_shared<SimEvent>();
                    event->event.type = kCGEventTapDisabledByTimeout;
                    deferred.calls.push_back([tap, event] {
                        tap->runLoop->post(
                            [tap, event] { tap->callback(kCGEventTapDisabledByTimeout, event); });
                    });
                }
        } else {
            spec.fail("unknown \"" + what + "\"");
        }
    }
    finish(deferred);
}

// --- Counting and the checks every message makes ---

void SimulatedMac::count(const char* call) {
    ++counts[call];
}

std::map<std::string, std::uint64_t> SimulatedMac::messageCounts() const {
    std::lock_guard guard(lock);
    return counts;
}

std::uint64_t SimulatedMac::messageCount() const {
    std::lock_guard guard(lock);
    std::uint64_t total = 0;
    for (const auto& [call, n] : counts) total += n;
    return total;
}

void SimulatedMac::resetMessageCounts() {
    std::lock_guard guard(lock);
    counts.clear();
}

std::vector<PostedEvent> SimulatedMac::eventLog() const {
    std::lock_guard guard(lock);
    return world->events;
}

struct SimulatedMac::Read {
    AXError error = kAXErrorSuccess;
    int id = 0;
};

SimulatedMac::Read SimulatedMac::begin(const Element& element, const std::string& attribute,
                                       const char* call) {
    auto* sim = dynamic_cast<const SimElement*>(element.get());
    if (sim == nullptr || sim->owner != this) strict(std::string(call) + " of a foreign element");
    double wait = 0;
    double delay = 0;
    AXError error = kAXErrorSuccess;
    {
        std::lock_guard guard(lock);
        count(call);
        delay = world->messageDelay;
        Node* node = world->node(sim->id);
        App* app = node ? world->app(node->pid) : nullptr;
        if (!node || !node->alive || !app || app->terminated) {
            error = kAXErrorInvalidUIElement;
        } else {
            float limit = sim->timeout.load();
            double timeout = limit > 0 ? limit : world->messagingTimeout;
            auto fault = node->faults.find(attribute);
            if (fault == node->faults.end()) fault = node->faults.find("*");
            if (app->hung) {
                error = kAXErrorCannotComplete;
                wait = timeout;
            } else if (fault != node->faults.end()) {
                error = fault->second;
                if (error == kAXErrorCannotComplete) wait = timeout;
            }
        }
    }
    if (delay > 0) sleep(delay);
    // A hung app answers nothing: the caller waits out its time limit.
    if (wait > 0) sleep(wait);
    return Read{error, sim->id};
}

// --- Time ---

TimePoint SimulatedMac::now() {
    return Clock::now();
}

void SimulatedMac::sleep(double seconds) {
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(seconds)));
}

// --- Accessibility ---

bool SimulatedMac::AXIsProcessTrusted() {
    std::lock_guard guard(lock);
    return world->granted.at("accessibility");
}

bool SimulatedMac::AXIsProcessTrustedWithOptions(bool prompt) {
    std::lock_guard guard(lock);
    if (prompt && world->onRequest["accessibility"]) world->granted["accessibility"] = true;
    return world->granted.at("accessibility");
}

Element SimulatedMac::AXUIElementCreateApplication(Pid pid) {
    std::lock_guard guard(lock);
    App* app = world->app(pid);
    // An element for a process that does not exist is made all the same;
    // messages to it fail.
    return world->handle(app ? app->node : -static_cast<int>(pid) - 1);
}

Answer<Value> SimulatedMac::AXUIElementCopyAttributeValue(const Element& element,
                                                          const std::string& attribute) {
    Read read = begin(element, attribute, "AXUIElementCopyAttributeValue");
    if (read.error != kAXErrorSuccess) return {read.error, {}};
    std::lock_guard guard(lock);
    World& w = *world;
    Node* node = w.node(read.id);
    if (!node || !node->alive) return {kAXErrorInvalidUIElement, {}};
    App& app = w.apps.at(node->pid);
    auto elements = [&](const std::vector<int>& ids) {
        std::vector<Value> out;
        for (int id : ids)
            if (Node* n = w.node(id); n && n->alive)
                out.push_back(Value::elementValue(w.handle(id)));
        return Value::arrayValue(std::move(out));
    };
    auto one = [&](std::optional<int> id) -> Answer<Value> {
        if (!id || !w.node(*id) || !w.node(*id)->alive) return {kAXErrorNoValue, {}};
        return {kAXErrorSuccess, Value::elementValue(w.handle(*id))};
    };
    if (node->application) {
        if (attribute == "AXWindows") return {kAXErrorSuccess, elements(app.windows)};
        if (attribute == "AXFocusedWindow") return one(app.focusedWindow);
        if (attribute == "AXFocusedUIElement") return one(app.focusedElement);
        if (attribute == "AXFrontmost")
            return {kAXErrorSuccess, Value::boolean(w.frontmost == app.pid)};
        if (attribute == "AXMenuBar") return one(app.menuBar);
        if (attribute == "AXChildren") return {kAXErrorSuccess, elements(node->children)};
    } else {
        if (attribute == "AXChildren") return {kAXErrorSuccess, elements(node->children)};
        if (attribute == "AXParent") {
            if (node->parent < 0) return {kAXErrorNoValue, {}};
            return one(node->parent);
        }
        if (attribute == "AXFocused")
            return {kAXErrorSuccess, Value::boolean(app.focusedElement == node->id)};
        if (attribute == "AXPosition" && node->frame)
            return {kAXErrorSuccess, Value::ax(AXValue{AXValue::Type::point, node->frame->x,
                                                       node->frame->y, 0, 0, 0})};
        if (attribute == "AXSize" && node->frame)
            return {kAXErrorSuccess,
                    Value::ax(AXValue{AXValue::Type::size, 0, 0, node->frame->width,
                                      node->frame->height, 0})};
        if (attribute == "AXWindow") {
            int at = node->id;
            while (Node* n = w.node(at)) {
                if (n->windowNumber) return one(at);
                at = n->parent;
            }
            return {kAXErrorNoValue, {}};
        }
    }
    auto found = node->attributes.find(attribute);
    if (found == node->attributes.end()) return {kAXErrorAttributeUnsupported, {}};
    return {kAXErrorSuccess, found->second};
}

Answer<std::vector<std::string>> SimulatedMac::AXUIElementCopyActionNames(const Element& element) {
    Read read = begin(element, "actions", "AXUIElementCopyActionNames");
    if (read.error != kAXErrorSuccess) return {read.error, {}};
    std::lock_guard guard(lock);
    Node* node = world->node(read.id);
    if (!node) return {kAXErrorInvalidUIElement, {}};
    return {kAXErrorSuccess, node->actions};
}

Answer<bool> SimulatedMac::AXUIElementIsAttributeSettable(const Element& element,
                                                          const std::string& attribute) {
    Read read = begin(element, "settable:" + attribute, "AXUIElementIsAttributeSettable");
    if (read.error != kAXErrorSuccess) return {read.error, false};
    std::lock_guard guard(lock);
    Node* node = world->node(read.id);
    if (!node) return {kAXErrorInvalidUIElement, false};
    if (node->application) return {kAXErrorSuccess, attribute == "AXFrontmost"};
    return {kAXErrorSuccess, node->settable.count(attribute) > 0};
}

AXError SimulatedMac::AXUIElementSetAttributeValue(const Element& element,
                                                   const std::string& attribute,
                                                   const Value& value) {
    Read read = begin(element, "set:" + attribute, "AXUIElementSetAttributeValue");
    if (read.error != kAXErrorSuccess) return read.error;
    std::lock_guard guard(lock);
    World& w = *world;
    Node* node = w.node(read.id);
    if (!node || !node->alive) return kAXErrorInvalidUIElement;
    App& app = w.apps.at(node->pid);
    const bool truthy = value.isNumber() && value.number != 0;
    if (node->application) {
        if (attribute == "AXFrontmost") {
            if (truthy) w.frontmost = app.pid;
            return kAXErrorSuccess;
        }
        if (attribute == "AXManualAccessibility") {
            node->attributes[attribute] = value;
            return kAXErrorSuccess;
        }
        return kAXErrorAttributeUnsupported;
    }
    if (attribute == "AXMain" && node->windowNumber) {
        if (truthy) {
            app.focusedWindow = node->id;
            raise(w, *node->windowNumber);
        }
        return kAXErrorSuccess;
    }
    if (!node->settable.count(attribute)) return kAXErrorAttributeUnsupported;
    if (attribute == "AXFocused") {
        if (truthy) app.focusedElement = node->id;
        return kAXErrorSuccess;
    }
    Value stored = value;
    // Some fields normalise what they are given, as a person's app may.
    if (node->trimsValue && stored.isString()) {
        auto first = stored.text.find_first_not_of(" \t\n");
        auto last = stored.text.find_last_not_of(" \t\n");
        stored.text = first == std::string::npos ? "" : stored.text.substr(first, last - first + 1);
    }
    node->attributes[attribute] = std::move(stored);
    return kAXErrorSuccess;
}

AXError SimulatedMac::AXUIElementPerformAction(const Element& element, const std::string& action) {
    Read read = begin(element, "action:" + action, "AXUIElementPerformAction");
    if (read.error != kAXErrorSuccess) return read.error;
    Deferred deferred;
    {
        std::lock_guard guard(lock);
        World& w = *world;
        Node* node = w.node(read.id);
        if (!node || !node->alive) return kAXErrorInvalidUIElement;
        if (action == "AXRaise" && node->windowNumber) {
            raise(w, *node->windowNumber);
            return kAXErrorSuccess;
        }
        if (std::find(node->actions.begin(), node->actions.end(), action) == node->actions.end())
            return kAXErrorActionUnsupported;
        if (action == "AXPress" || action == "AXConfirm") pressNode(w, *node, deferred.reactions);
        if (action == "AXCancel" && node->list) std::erase(node->children, *node->list);
    }
    finish(deferred);
    return kAXErrorSuccess;
}

AXError SimulatedMac::AXUIElementSetMessagingTimeout(const Element& element, float seconds) {
    auto* sim = dynamic_cast<const SimElement*>(element.get());
    if (sim == nullptr || sim->owner != this)
        strict("AXUIElementSetMessagingTimeout of a foreign element");
    if (seconds < 0) return kAXErrorIllegalArgument;
    sim->timeout = seconds;
    return kAXErrorSuccess;
}

Answer<Pid> SimulatedMac::AXUIElementGetPid(const Element& element) {
    auto* sim = dynamic_cast<const SimElement*>(element.get());
    if (sim == nullptr || sim->owner != this) strict("AXUIElementGetPid of a foreign element");
    std::lock_guard guard(lock);
    Node* node = world->node(sim->id);
    if (!node) return {kAXErrorInvalidUIElement, 0};
    return {kAXErrorSuccess, node->pid};
}

bool SimulatedMac::hasAXUIElementGetWindow() {
    std::lock_guard guard(lock);
    return world->privateWindowLookup;
}

Answer<CGWindowID> SimulatedMac::AXUIElementGetWindow(const Element& element) {
    auto* sim = dynamic_cast<const SimElement*>(element.get());
    if (sim == nullptr || sim->owner != this) strict("_AXUIElementGetWindow of a foreign element");
    std::lock_guard guard(lock);
    if (!world->privateWindowLookup) strict("_AXUIElementGetWindow called although it is missing");
    Node* node = world->node(sim->id);
    if (!node || !node->alive) return {kAXErrorInvalidUIElement, 0};
    if (!node->windowNumber) return {kAXErrorIllegalArgument, 0};
    return {kAXErrorSuccess, *node->windowNumber};
}

// --- Window server and displays ---

std::optional<std::vector<Value>> SimulatedMac::CGWindowListCopyWindowInfo(
    std::uint32_t options, CGWindowID relativeToWindow) {
    constexpr std::uint32_t known = kCGWindowListOptionOnScreenOnly |
                                    kCGWindowListOptionIncludingWindow |
                                    kCGWindowListExcludeDesktopElements;
    if (options & ~known) strict("CGWindowListCopyWindowInfo with options it does not model");
    const bool including = options & kCGWindowListOptionIncludingWindow;
    if (including && relativeToWindow == kCGNullWindowID)
        strict("kCGWindowListOptionIncludingWindow needs a window");
    if (!including && relativeToWindow != kCGNullWindowID)
        strict("a relative window without an option that uses it");
    std::lock_guard guard(lock);
    if (world->windowListFails) return std::nullopt;
    std::vector<Value> out;
    for (const auto& w : world->windows) {
        if (including && w.number != relativeToWindow) continue;
        if ((options & kCGWindowListOptionOnScreenOnly) && !w.onScreen) continue;
        Dictionary d;
        d.emplace_back("kCGWindowNumber", Value::numberValue(w.number));
        d.emplace_back("kCGWindowOwnerPID", Value::numberValue(w.pid));
        d.emplace_back("kCGWindowLayer", Value::numberValue(static_cast<double>(w.layer)));
        if (w.alpha) d.emplace_back("kCGWindowAlpha", Value::numberValue(*w.alpha));
        d.emplace_back("kCGWindowBounds",
                       Value::dictionaryValue({{"X", Value::numberValue(w.bounds.x)},
                                               {"Y", Value::numberValue(w.bounds.y)},
                                               {"Width", Value::numberValue(w.bounds.width)},
                                               {"Height", Value::numberValue(w.bounds.height)}}));
        if (w.onScreen) d.emplace_back("kCGWindowIsOnscreen", Value::boolean(true));
        if (const App* app = world->app(w.pid); app && app->name)
            d.emplace_back("kCGWindowOwnerName", Value::string(*app->name));
        out.push_back(Value::dictionaryValue(std::move(d)));
    }
    return out;
}

CGError SimulatedMac::CGGetActiveDisplayList(std::uint32_t maxDisplays,
                                             std::vector<CGDirectDisplayID>* activeDisplays,
                                             std::uint32_t* displayCount) {
    if (maxDisplays > 0 && activeDisplays == nullptr)
        strict("CGGetActiveDisplayList with room but no list");
    std::lock_guard guard(lock);
    const auto& displays = world->displays;
    if (activeDisplays == nullptr) {
        if (displayCount) *displayCount = static_cast<std::uint32_t>(displays.size());
        return 0;
    }
    activeDisplays->clear();
    for (const auto& d : displays) {
        if (activeDisplays->size() >= maxDisplays) break;
        activeDisplays->push_back(d.id);
    }
    if (displayCount) *displayCount = static_cast<std::uint32_t>(activeDisplays->size());
    return 0;
}

CGRect SimulatedMac::CGDisplayBounds(CGDirectDisplayID display) {
    std::lock_guard guard(lock);
    for (const auto& d : world->displays)
        if (d.id == display) return d.bounds;
    return Rect{};
}

std::optional<DisplayMode> SimulatedMac::CGDisplayCopyDisplayMode(CGDirectDisplayID display) {
    std::lock_guard guard(lock);
    for (const auto& d : world->displays)
        if (d.id == display) return d.mode;
    return std::nullopt;
}

bool SimulatedMac::CGDisplayIsMain(CGDirectDisplayID display) {
    std::lock_guard guard(lock);
    for (const auto& d : world->displays)
        if (d.id == display) return d.main;
    return false;
}

std::vector<Screen> SimulatedMac::NSScreenScreens() {
    std::lock_guard guard(lock);
    std::vector<Screen> out;
    for (const auto& d : world->displays)
        if (d.screen) out.push_back(*d.screen);
    return out;
}

// --- Workspace and processes ---

std::vector<RunningApplication> SimulatedMac::NSWorkspaceRunningApplications() {
    std::lock_guard guard(lock);
    std::vector<RunningApplication> out;
    for (Pid pid : world->appOrder) {
        const App& app = world->apps.at(pid);
        if (app.listed) out.push_back(world->record(app));
    }
    return out;
}

std::optional<RunningApplication> SimulatedMac::NSWorkspaceFrontmostApplication() {
    std::lock_guard guard(lock);
    if (!world->frontmost) return std::nullopt;
    const App* app = world->app(*world->frontmost);
    if (!app || app->terminated) return std::nullopt;
    return world->record(*app);
}

std::optional<RunningApplication> SimulatedMac::runningApplicationWithProcessIdentifier(Pid pid) {
    std::lock_guard guard(lock);
    const App* app = world->app(pid);
    if (!app) return std::nullopt;
    return world->record(*app);
}

bool SimulatedMac::activateWithOptions(Pid pid, std::uint64_t options) {
    if (options != 0) strict("activateWithOptions with options it does not model");
    std::lock_guard guard(lock);
    App* app = world->app(pid);
    if (!app || app->terminated || app->policy == 2) return false;
    world->frontmost = pid;
    return true;
}

std::string SimulatedMac::URLByResolvingSymlinksInPath(const std::string& path) {
    std::lock_guard guard(lock);
    std::string current = path;
    // A link may point at another; a loop stops after a few hops, as the
    // platform gives up on one too.
    for (int hop = 0; hop < 32; ++hop) {
        bool changed = false;
        for (const auto& [from, to] : world->symlinks) {
            if (current == from || current.starts_with(from + "/")) {
                current = to + current.substr(from.size());
                changed = true;
                break;
            }
        }
        if (!changed) break;
    }
    return current;
}

OperatingSystemVersion SimulatedMac::operatingSystemVersion() {
    std::lock_guard guard(lock);
    return world->os;
}

Value SimulatedMac::mainBundleInfoDictionaryValue(const std::string& key) {
    std::lock_guard guard(lock);
    if (key == "CFBundleShortVersionString" && world->helperVersion)
        return Value::string(*world->helperVersion);
    return Value::null();
}

std::optional<std::string> SimulatedMac::URLForApplicationWithBundleIdentifier(const std::string&) {
    return std::nullopt;
}

void SimulatedMac::openApplicationAtURL(
    const std::string&, const OpenConfiguration&,
    std::function<void(std::optional<RunningApplication>, std::optional<std::string>)> handler) {
    handler(std::nullopt, std::string("The application could not be launched."));
}

// --- Code signing ---

Answer<CodeRef> SimulatedMac::SecStaticCodeCreateWithPath(const std::string& path,
                                                          std::uint32_t flags) {
    if (flags != kSecCSDefaultFlags) strict("SecStaticCodeCreateWithPath with flags");
    std::lock_guard guard(lock);
    for (const auto& [pid, app] : world->apps)
        if (app.bundlePath == path || app.executablePath == path) {
            if (app.signing.staticCodeFails) return {errSecCSStaticCodeNotFound, nullptr};
            auto code = std::make_shared<SimObject>("static-code");
            code->pid = pid;
            code->text = path;
            return {errSecSuccess, code};
        }
    return {errSecCSStaticCodeNotFound, nullptr};
}

Answer<std::optional<Value>> SimulatedMac::SecCodeCopySigningInformation(const CodeRef& code,
                                                                         std::uint32_t flags) {
    auto* sim = dynamic_cast<const SimObject*>(code.get());
    if (!sim || (sim->kind != "static-code" && sim->kind != "guest-code"))
        strict("SecCodeCopySigningInformation of something that is not code");
    if (flags & ~kSecCSSigningInformation)
        strict("SecCodeCopySigningInformation with flags it does not model");
    std::lock_guard guard(lock);
    const App* app = world->app(sim->pid);
    if (!app) return {errSecCSNoSuchCode, std::nullopt};
    Dictionary d;
    if (app->signing.identifier)
        d.emplace_back("identifier", Value::string(*app->signing.identifier));
    if (flags & kSecCSSigningInformation) {
        if (app->signing.teamId) d.emplace_back("teamid", Value::string(*app->signing.teamId));
    }
    if (app->signing.infoPlist) {
        Dictionary plist;
        if (app->bundleId) plist.emplace_back("CFBundleIdentifier", Value::string(*app->bundleId));
        d.emplace_back("info-plist", Value::dictionaryValue(std::move(plist)));
    }
    return {errSecSuccess, Value::dictionaryValue(std::move(d))};
}

Answer<CodeRef> SimulatedMac::SecCodeCopyGuestWithAttributes(Pid pid, std::uint32_t flags) {
    if (flags != kSecCSDefaultFlags) strict("SecCodeCopyGuestWithAttributes with flags");
    std::lock_guard guard(lock);
    const App* app = world->app(pid);
    if (!app || app->terminated || app->signing.guestFails) return {errSecCSNoSuchCode, nullptr};
    auto code = std::make_shared<SimObject>("guest-code");
    code->pid = pid;
    return {errSecSuccess, code};
}

Answer<RequirementRef> SimulatedMac::SecRequirementCreateWithString(const std::string& text,
                                                                    std::uint32_t flags) {
    if (flags != kSecCSDefaultFlags) strict("SecRequirementCreateWithString with flags");
    // The one requirement form the layer writes.
    const std::string prefix = "anchor apple and identifier \"";
    if (!text.starts_with(prefix) || !text.ends_with("\"") || text.size() <= prefix.size() + 1)
        return {errSecCSReqInvalid, nullptr};
    auto requirement = std::make_shared<SimObject>("requirement");
    requirement->text = text.substr(prefix.size(), text.size() - prefix.size() - 1);
    return {errSecSuccess, requirement};
}

OSStatus SimulatedMac::SecCodeCheckValidity(const CodeRef& code, std::uint32_t flags,
                                            const RequirementRef& requirement) {
    auto* c = dynamic_cast<const SimObject*>(code.get());
    auto* r = dynamic_cast<const SimObject*>(requirement.get());
    if (!c || c->kind != "guest-code" || !r || r->kind != "requirement")
        strict("SecCodeCheckValidity of something that is not a running code and a requirement");
    if (flags != kSecCSDefaultFlags) strict("SecCodeCheckValidity with flags");
    std::lock_guard guard(lock);
    const App* app = world->app(c->pid);
    if (!app || app->terminated) return errSecCSNoSuchCode;
    if (app->signing.appleAnchored && app->signing.identifier == r->text) return errSecSuccess;
    return errSecCSReqFailed;
}

// --- Permissions, session and secure input ---

bool SimulatedMac::CGPreflightScreenCaptureAccess() {
    std::lock_guard guard(lock);
    return world->granted.at("screen_recording");
}

bool SimulatedMac::CGRequestScreenCaptureAccess() {
    std::lock_guard guard(lock);
    if (world->onRequest["screen_recording"]) world->granted["screen_recording"] = true;
    return world->granted.at("screen_recording");
}

bool SimulatedMac::CGPreflightListenEventAccess() {
    std::lock_guard guard(lock);
    return world->granted.at("input_monitoring");
}

bool SimulatedMac::CGRequestListenEventAccess() {
    std::lock_guard guard(lock);
    if (world->onRequest["input_monitoring"]) world->granted["input_monitoring"] = true;
    return world->granted.at("input_monitoring");
}

bool SimulatedMac::CGPreflightPostEventAccess() {
    std::lock_guard guard(lock);
    return world->granted.at("post_events");
}

bool SimulatedMac::CGRequestPostEventAccess() {
    std::lock_guard guard(lock);
    if (world->onRequest["post_events"]) world->granted["post_events"] = true;
    return world->granted.at("post_events");
}

std::optional<Value> SimulatedMac::CGSessionCopyCurrentDictionary() {
    std::lock_guard guard(lock);
    if (!world->sessionPresent) return std::nullopt;
    Dictionary d{{"kCGSSessionOnConsoleKey", Value::boolean(true)}};
    if (world->lockedValue)
        d.emplace_back("CGSSessionScreenIsLocked", *world->lockedValue);
    else if (world->locked)
        d.emplace_back("CGSSessionScreenIsLocked", Value::boolean(true));
    return Value::dictionaryValue(std::move(d));
}

bool SimulatedMac::IsSecureEventInputEnabled() {
    std::lock_guard guard(lock);
    return world->secureInput;
}

ObserverToken SimulatedMac::addDistributedObserver(const std::string& name,
                                                   std::function<void()> block) {
    std::lock_guard guard(lock);
    world->observers[name].push_back(std::move(block));
    return std::make_shared<SimObject>("observer");
}

// --- Synthetic events ---

EventSourceRef SimulatedMac::CGEventSourceCreate(std::int32_t state) {
    if (state != kCGEventSourceStateHIDSystemState)
        strict("CGEventSourceCreate with another state");
    return std::make_shared<SimSource>();
}

void SimulatedMac::CGEventSourceSetUserData(const EventSourceRef& source, std::int64_t data) {
    auto* s = dynamic_cast<SimSource*>(source.get());
    if (!s) strict("CGEventSourceSetUserData of something that is not a source");
    s->userData = data;
}

namespace {

SimEvent& eventOf(const EventRef& event) {
    auto* e = dynamic_cast<SimEvent*>(event.get());
    if (!e) strict("an event call on something that is not an event");
    return *e;
}

std::shared_ptr<SimEvent> newEvent(const EventSourceRef& source, std::uint32_t type) {
    auto e = std::make_shared<SimEvent>();
    e->event.type = type;
    if (auto* s = dynamic_cast<SimSource*>(source.get()))
        e->fields[kCGEventSourceUserData] = s->userData;
    return e;
}

}  // namespace

EventRef SimulatedMac::CGEventCreateKeyboardEvent(const EventSourceRef& source,
                                                  std::uint16_t virtualKey, bool keyDown) {
    auto e = newEvent(source, keyDown ? kCGEventKeyDown : kCGEventKeyUp);
    e->event.keyCode = virtualKey;
    return e;
}

void SimulatedMac::CGEventKeyboardSetUnicodeString(const EventRef& event,
                                                   const std::u16string& units) {
    eventOf(event).event.text = units;
}

void SimulatedMac::CGEventSetFlags(const EventRef& event, std::uint64_t flags) {
    eventOf(event).event.flags = flags;
}

EventRef SimulatedMac::CGEventCreateMouseEvent(const EventSourceRef& source, std::uint32_t type,
                                               CGPoint point, std::uint32_t button) {
    if (button > 31) strict("a mouse button past 31");
    auto e = newEvent(source, type);
    e->event.point = point;
    return e;
}

EventRef SimulatedMac::CGEventCreateScrollWheelEvent2(const EventSourceRef& source,
                                                      std::uint32_t units, std::uint32_t wheelCount,
                                                      std::int32_t wheel1, std::int32_t wheel2,
                                                      std::int32_t) {
    if (units > 1 || wheelCount < 1 || wheelCount > 3) strict("a scroll event it does not model");
    auto e = newEvent(source, kCGEventScrollWheel);
    e->event.wheel1 = wheel1;
    e->event.wheel2 = wheelCount > 1 ? wheel2 : 0;
    return e;
}

void SimulatedMac::CGEventSetIntegerValueField(const EventRef& event, std::uint32_t field,
                                               std::int64_t value) {
    eventOf(event).fields[field] = value;
}

std::int64_t SimulatedMac::CGEventGetIntegerValueField(const EventRef& event, std::uint32_t field) {
    auto& fields = eventOf(event).fields;
    auto found = fields.find(field);
    return found == fields.end() ? 0 : found->second;
}

std::uint32_t SimulatedMac::CGEventGetType(const EventRef& event) {
    return eventOf(event).event.type;
}

CGPoint SimulatedMac::CGEventGetLocation(const EventRef& event) {
    return eventOf(event).event.point;
}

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

}  // namespace

// One event reaches the desktop: the log, the pointer, the idle clock, the
// app under it and every tap that listens. Under the world's lock.
void SimulatedMac::deliver(const PostedEvent& event, Deferred& deferred) {
    World& w = *world;
    PostedEvent logged = event;
    w.lastHardware = std::chrono::steady_clock::now();
    App* front = w.frontmost ? w.app(*w.frontmost) : nullptr;
    Node* focused = front && front->focusedElement ? w.node(*front->focusedElement) : nullptr;
    if (focused && !focused->alive) focused = nullptr;
    const bool command = event.flags & (kCGEventFlagMaskCommand | kCGEventFlagMaskControl |
                                        kCGEventFlagMaskAlternate);

    if (event.type == kCGEventMouseMoved || event.type == kCGEventLeftMouseDragged ||
        event.type == kCGEventRightMouseDragged) {
        w.cursor = event.point;
    } else if (event.type == kCGEventKeyDown && event.keyCode == 5 &&
               (event.flags & (kCGEventFlagMaskCommand | kCGEventFlagMaskShift)) ==
                   (kCGEventFlagMaskCommand | kCGEventFlagMaskShift) &&
               !(event.flags & (kCGEventFlagMaskControl | kCGEventFlagMaskAlternate)) && front) {
        // Go to Folder: the panel of the focused window opens its path box.
        if (auto window = front->focusedWindow) {
            std::vector<int> panels;
            for (int child : w.nodes.at(*window).children)
                if (Node* n = w.node(child); n && n->alive && n->goToFolder)
                    panels.push_back(child);
            if (w.nodes.at(*window).goToFolder) panels.push_back(*window);
            if (!panels.empty()) {
                Node& panel = w.nodes.at(panels.front());
                logged.target = name(panel);
                if (!panel.goToNever)
                    deferred.reactions.emplace_back(
                        std::max(panel.goToDelay, 1e-6),
                        Json{{"do", "openGoToFolder"}, {"node", panel.id}});
            }
        }
    } else if (event.type == kCGEventKeyDown && !command && focused && focused->goToBoxOf &&
               (event.keyCode == 36 || event.keyCode == 76)) {
        // Return in the path box: the panel moves to the folder.
        Node& panel = w.nodes.at(*focused->goToBoxOf);
        auto typed = focused->attributes["AXValue"];
        if (panel.goToShows) w.nodes.at(*panel.goToShows).attributes["AXValue"] = typed;
        panel.attributes["AXFolder"] = typed;
        focused->alive = false;
        std::erase(panel.children, focused->id);
        front->focusedElement.reset();
        logged.target = "go-to-folder";
    } else if (event.type == kCGEventKeyDown && !command) {
        std::optional<std::string> text;
        if (!event.text.empty())
            text = utf8(event.text);
        else
            text = typedBy(event.keyCode, event.flags & kCGEventFlagMaskShift);
        if (event.keyCode == 36 || event.keyCode == 76) {
            if (focused && roleOf(*focused) == "AXTextArea") {
                insertText(*focused, "\n");
                logged.target = name(*focused);
            } else if (front) {
                std::optional<int> window =
                    focused ? windowOf(w, focused->id) : front->focusedWindow;
                if (!window) window = front->focusedWindow;
                if (window)
                    if (auto button = defaultButtonOf(w, *window)) {
                        pressNode(w, w.nodes.at(*button), deferred.reactions);
                        logged.target = name(w.nodes.at(*button));
                    }
            }
        } else if (event.keyCode == 48 && front) {
            std::optional<int> window = focused ? windowOf(w, focused->id) : front->focusedWindow;
            if (window) {
                std::vector<int> order;
                walk(w, *window, order);
                std::vector<int> focusable;
                for (int id : order)
                    if (w.nodes.at(id).settable.count("AXFocused")) focusable.push_back(id);
                if (!focusable.empty()) {
                    auto at = focused ? std::find(focusable.begin(), focusable.end(), focused->id)
                                      : focusable.end();
                    int next = at == focusable.end() || at + 1 == focusable.end()
                                   ? focusable.front()
                                   : *(at + 1);
                    front->focusedElement = next;
                    logged.target = name(w.nodes.at(next));
                }
            }
        } else if (event.keyCode == 51 && focused && isTextRole(*focused)) {
            auto& value = focused->attributes["AXValue"];
            if (value.isString() && !value.text.empty()) {
                // Whole UTF-8 sequences only.
                std::size_t end = value.text.size() - 1;
                while (end > 0 && (static_cast<unsigned char>(value.text[end]) & 0xC0) == 0x80)
                    --end;
                value.text.resize(end);
            }
            logged.target = name(*focused);
        } else if (text && focused && isTextRole(*focused)) {
            insertText(*focused, *text);
            logged.target = name(*focused);
        }
    } else if (event.type == kCGEventLeftMouseDown || event.type == kCGEventRightMouseDown ||
               event.type == kCGEventScrollWheel) {
        const CGPoint at = event.type == kCGEventScrollWheel ? w.cursor : event.point;
        if (event.type != kCGEventScrollWheel) w.cursor = event.point;
        for (const SimWindow& window : w.windows) {
            if (!window.onScreen || window.layer != 0 || !window.bounds.contains(at)) continue;
            if (auto id = window.node >= 0 ? hit(w, window.node, at) : std::nullopt) {
                Node& n = w.nodes.at(*id);
                logged.target = name(n);
                if (event.type == kCGEventLeftMouseDown && event.clickState == 1) {
                    raise(w, window.number);
                    if (App* owner = w.app(n.pid)) {
                        w.frontmost = owner->pid;
                        owner->focusedWindow = window.node;
                        if (n.settable.count("AXFocused")) owner->focusedElement = n.id;
                    }
                    if (std::find(n.actions.begin(), n.actions.end(), "AXPress") != n.actions.end())
                        pressNode(w, n, deferred.reactions);
                }
            }
            break;
        }
    }
    w.events.push_back(logged);

    if (!event.fromPerson) {
        if (event.type == kCGEventKeyDown) ++w.helperKeyDowns;
        if (event.type == kCGEventLeftMouseDown || event.type == kCGEventRightMouseDown)
            ++w.helperClicks;
        if (event.type != kCGEventKeyDown && event.type != kCGEventKeyUp)
            w.helperPoint = event.point;
        for (auto& trigger : w.person) {
            if (trigger.fired) continue;
            int seen =
                trigger.counts == std::string_view("keys") ? w.helperKeyDowns : w.helperClicks;
            if (seen < trigger.after) continue;
            trigger.fired = true;
            // A person acts on their own time, never inside the helper's post.
            deferred.reactions.emplace_back(std::max(trigger.delay, 1e-6), trigger.action);
        }
    }

    for (const auto& tap : w.taps) {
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
            tap->runLoop->post([tap, copy] { tap->callback(copy->event.type, copy); });
        });
    }
}

void SimulatedMac::CGEventPost(std::uint32_t tap, const EventRef& event) {
    if (tap != kCGHIDEventTap) strict("CGEventPost at another tap");
    SimEvent& e = eventOf(event);
    PostedEvent posted = e.event;
    posted.clickState =
        e.fields.count(kCGMouseEventClickState) ? e.fields[kCGMouseEventClickState] : 0;
    posted.userData = e.fields.count(kCGEventSourceUserData) ? e.fields[kCGEventSourceUserData] : 0;
    if (posted.type == kCGEventScrollWheel) {
        std::lock_guard guard(lock);
        posted.point = world->cursor;
    }
    Deferred deferred;
    {
        std::lock_guard guard(lock);
        deliver(posted, deferred);
    }
    finish(deferred);
}

// --- Event taps and run loops ---

MachPortRef SimulatedMac::CGEventTapCreate(std::uint32_t tap, std::uint32_t place,
                                           std::uint32_t options, std::uint64_t eventsOfInterest,
                                           TapCallback callback) {
    if (tap != kCGSessionEventTap || place != kCGHeadInsertEventTap ||
        options != kCGEventTapOptionListenOnly)
        strict("an event tap other than a listen-only session tap at the head");
    std::lock_guard guard(lock);
    if (world->tapFails || !world->granted.at("input_monitoring")) return nullptr;
    auto port = std::make_shared<SimTap>();
    port->mask = eventsOfInterest;
    port->callback = std::move(callback);
    world->taps.push_back(port);
    return port;
}

void SimulatedMac::CGEventTapEnable(const MachPortRef& tap, bool enable) {
    auto port = std::dynamic_pointer_cast<SimTap>(tap);
    if (!port) strict("CGEventTapEnable of something that is not a tap");
    std::lock_guard guard(lock);
    port->enabled = enable;
}

RunLoopSourceRef SimulatedMac::CFMachPortCreateRunLoopSource(const MachPortRef& port) {
    auto tap = std::dynamic_pointer_cast<SimTap>(port);
    if (!tap) strict("CFMachPortCreateRunLoopSource of something that is not a tap");
    auto source = std::make_shared<SimTapSource>();
    source->tap = tap;
    return source;
}

RunLoopRef SimulatedMac::CFRunLoopGetCurrent() {
    thread_local std::map<const void*, std::shared_ptr<SimRunLoop>> loops;
    auto& loop = loops[this];
    if (!loop) loop = std::make_shared<SimRunLoop>();
    return loop;
}

void SimulatedMac::CFRunLoopAddSource(const RunLoopRef& runLoop, const RunLoopSourceRef& source) {
    auto loop = std::dynamic_pointer_cast<SimRunLoop>(runLoop);
    auto tapSource = std::dynamic_pointer_cast<SimTapSource>(source);
    if (!loop || !tapSource) strict("CFRunLoopAddSource of something that is not a tap's source");
    std::lock_guard guard(lock);
    tapSource->tap->runLoop = loop;
}

void SimulatedMac::CFRunLoopRun() {
    if (std::this_thread::get_id() == mainThread) startTimeline();
    auto loop = std::static_pointer_cast<SimRunLoop>(CFRunLoopGetCurrent());
    std::unique_lock guard(loop->lock);
    for (;;) {
        loop->wake.wait(guard, [&] { return loop->stopped || !loop->tasks.empty(); });
        if (loop->stopped) {
            loop->stopped = false;
            return;
        }
        auto task = std::move(loop->tasks.front());
        loop->tasks.pop_front();
        guard.unlock();
        task();
        guard.lock();
    }
}

void SimulatedMac::CFRunLoopStop(const RunLoopRef& runLoop) {
    auto loop = std::dynamic_pointer_cast<SimRunLoop>(runLoop);
    if (!loop) strict("CFRunLoopStop of something that is not a run loop");
    {
        std::lock_guard guard(loop->lock);
        loop->stopped = true;
    }
    loop->wake.notify_all();
}

double SimulatedMac::CGEventSourceSecondsSinceLastEventType(std::int32_t state,
                                                            std::uint32_t eventType) {
    if (state != kCGEventSourceStateHIDSystemState || eventType != kCGAnyInputEventType)
        strict("an idle time other than the hardware state's for any input");
    std::lock_guard guard(lock);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - world->lastHardware)
        .count();
}

}  // namespace quill::sim
