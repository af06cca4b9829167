// The simulated desktop's state and the parts its sources share. Only the
// simulation's own sources include this.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mac/mac_services.h"
#include "sim/posted_event.h"
#include "sim/scene_reader.h"

namespace quill::sim {

namespace detail {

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

// A change to the world in the form of a timeline entry, and where the scene
// gives it, so that a message can name the place.
struct Entry {
    Json json;
    std::string path;
};

struct Node {
    int id = 0;
    std::string ref;
    std::string path;  // where the scene gives the element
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
    std::vector<Entry> onPress;              // timeline entries run when the element is pressed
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
    bool goToSecure = false;       // a hostile panel: the box that opens is a password field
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
    bool refusesBatches = false;  // answers batched reads with an error as a whole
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

struct World {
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
    std::vector<Entry> timeline;
    std::map<std::string, std::vector<std::function<void()>>> observers;
    std::vector<PostedEvent> events;
    std::vector<CGWindowID> captures;  // every window the platform began to capture
    CGPoint cursor;
    std::map<std::uint32_t, std::uint32_t> eventCounts;  // by type, every event delivered
    TimePoint lastHardware;                              // of the simulation's clock
    bool tapFails = false;
    // Held weakly: macOS ends a tap when its last port reference goes.
    std::vector<std::weak_ptr<SimTap>> taps;
    // The taps still alive; forgets the ended ones.
    std::vector<std::shared_ptr<SimTap>> liveTaps() {
        std::vector<std::shared_ptr<SimTap>> live;
        std::erase_if(taps, [](const std::weak_ptr<SimTap>& weak) { return weak.expired(); });
        for (const auto& weak : taps)
            if (auto tap = weak.lock()) live.push_back(std::move(tap));
        return live;
    }
    struct Capture {
        std::string shareableContent = "ok";
        std::string screenshot = "ok";
        std::string stream = "ok";
        std::string png = "ok";
        int pngLevel = -1;  // zlib's level; -1 for libpng's default
        double delay = 0;
        std::optional<std::string> font = std::string();  // empty: look one up; none: no text
    } capture;
    struct Installed {
        std::string bundleId;
        std::string path;
        Json launch;             // null: launches answer the app as it is
        std::string launchPath;  // where the scene gives the launch, for messages
    };
    std::vector<Installed> installed;
    std::vector<std::pair<std::string, OpenConfiguration>> launches;  // path, options
    struct Trigger {
        const char* counts;  // "keys", "clicks" or "sets" (accessibility value writes)
        int after;           // fires once the helper has posted this many
        double delay;
        Json action;
        std::string path;         // of the trigger, for messages
        std::optional<int> into;  // counts only key presses (or writes) that reach this element
        // A person's input waits for its own time; an app's reaction
        // without a delay happens inside the helper's post that caused it.
        bool byPerson = true;
        int seen = 0;
        bool fired = false;
    };
    std::vector<Trigger> person;  // the person's triggers and the apps' reactions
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

// What a change under the world's lock leaves to do once the lock is let go:
// reactions to run or schedule, and blocks and taps to call.
struct Deferred {
    std::vector<std::pair<double, Entry>> reactions;
    std::vector<std::function<void()>> calls;
};

// A call macOS would reject: the simulation fails loudly.
[[noreturn]] void strict(const std::string& what);

// Builds the world from a scene document; throws SceneError.
void buildWorld(World& world, const Json& document);
// Tries on a scratch world everything the scene will do once it runs (its
// timeline, presses, person and launches), so that a bad reference is
// refused at load; throws SceneError.
void checkScene(const Json& document);
Value parseValue(World& world, const SceneNode& given);
// Elements are made in two passes, so that refs may point anywhere: first
// every node (makeNodes), then their attributes (fillNode).
struct Pending {
    int id;
    SceneNode given;
};
void fillNode(World& world, const Pending& p);
// Adds one window of an app, in front when `inFront`; its elements wait in
// `pending` to be filled.
void addWindow(World& world, App& app, const SceneNode& given, bool inFront,
               std::vector<Pending>& pending);
// Adds one window of an app, in front when `inFront`, with its elements.
void addWindowNow(World& world, App& app, const SceneNode& given, bool inFront);
// Adds a running app from an app entry of a scene.
void addAppNow(World& world, const SceneNode& given);
// The keys each timeline verb takes besides "do" and its time.
const std::map<std::string, std::set<std::string>>& verbKeys();
// Whether a node and every node above it are still there.
bool attached(World& w, int id);

std::string roleOf(const Node& node);
std::string titleOf(const Node& node);
bool isTextRole(const Node& node);
// Brings a window to the front, below the windows that keep in front.
void raise(World& w, CGWindowID number);
// Presses an element as the app would.
void pressNode(World& w, Node& node, std::vector<std::pair<double, Entry>>& reactions);
std::optional<int> windowOf(World& w, int id);
void walk(World& w, int id, std::vector<int>& out);
std::optional<int> hit(World& w, int id, CGPoint p);
Answer<Value> valueOf(World& w, int id, const std::string& attribute);

}  // namespace detail

using namespace detail;

}  // namespace quill::sim
