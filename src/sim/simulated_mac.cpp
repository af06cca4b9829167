#include "sim/simulated_mac.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

#include "core/desktop/log.h"
#include "sim/sim_world.h"
#include "sim/text_painter.h"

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

}  // namespace

namespace detail {

void strict(const std::string& what) {
    throw std::logic_error("simulated macOS: " + what);
}

}  // namespace detail

// --- Construction and the timeline ---

std::string_view SimulatedMac::demoScene() {
    return std::string_view(reinterpret_cast<const char*>(demoSceneBytes), demoSceneSize);
}

namespace detail {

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

}  // namespace detail

SimulatedMac::SimulatedMac(std::string_view sceneJson, std::shared_ptr<SimClock> clock_)
    : clock(clock_ ? std::move(clock_) : std::make_shared<RealClock>()),
      world(std::make_unique<World>()) {
    world->owner = this;
    mainThread = std::this_thread::get_id();
    Json document = parseScene(sceneJson);
    // Everything the scene does later is tried now, so a bad entry is refused
    // at start rather than when its time comes.
    checkScene(document);
    buildWorld(*world, document);
    // No input for an hour: a person is not at the keyboard when it starts.
    world->lastHardware = clock->now() - std::chrono::hours(1);
    painter = std::make_unique<TextPainter>(world->capture.font);
    clock->addScheduler(scheduleLock, scheduleWake);
    scheduler = std::thread([this] { runScheduler(); });
}

SimulatedMac::~SimulatedMac() {
    clock->removeScheduler(scheduleLock);
    {
        std::lock_guard guard(scheduleLock);
        stopping = true;
    }
    scheduleWake.notify_all();
    if (scheduler.joinable()) scheduler.join();
}

void SimulatedMac::schedule(double seconds, std::function<void()> task) {
    auto due = clock->now() + std::chrono::duration_cast<Clock::duration>(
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
        if (clock->now() < next->first) {
            clock->waitUntil(guard, scheduleWake, next->first);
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
    std::vector<Entry> entries;
    {
        std::lock_guard guard(lock);
        entries = world->timeline;
    }
    for (const Entry& entry : entries)
        schedule(entry.json["at"].get<double>(), [this, entry] { react(entry.json, entry.path); });
}

void SimulatedMac::finish(Deferred& deferred) {
    for (auto& call : deferred.calls) call();
    for (auto& [delay, entry] : deferred.reactions) {
        if (delay > 0)
            schedule(delay, [this, e = entry] { react(e.json, e.path); });
        else
            react(entry.json, entry.path);
    }
}

void SimulatedMac::react(const Json& entry, const std::string& path) {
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
    reads.clear();
}

double SimulatedMac::hangWaits() const {
    std::lock_guard guard(lock);
    return waitedOnHangs;
}

std::vector<SimulatedMac::AttributeRead> SimulatedMac::attributeReads() const {
    std::lock_guard guard(lock);
    return reads;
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
        waitedOnHangs += wait;
    }
    if (delay > 0) sleep(delay);
    // A hung app answers nothing: the caller waits out its time limit.
    if (wait > 0) sleep(wait);
    return Read{error, sim->id};
}

// --- Time ---

TimePoint SimulatedMac::now() {
    return clock->now();
}

void SimulatedMac::sleep(double seconds) {
    clock->sleep(seconds);
}

std::shared_ptr<WaitClock> SimulatedMac::waitClock() {
    return clock;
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

namespace detail {

// An attribute's value as the app answers it; under the world's lock.
Answer<Value> valueOf(World& w, int nodeId, const std::string& attribute) {
    Node* node = w.node(nodeId);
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

}  // namespace detail

Answer<Value> SimulatedMac::AXUIElementCopyAttributeValue(const Element& element,
                                                          const std::string& attribute) {
    Read read = begin(element, attribute, "AXUIElementCopyAttributeValue");
    std::lock_guard guard(lock);
    if (Node* node = world->node(read.id)) reads.push_back({node->ref, attribute});
    if (read.error != kAXErrorSuccess) return {read.error, {}};
    return valueOf(*world, read.id, attribute);
}

Answer<std::vector<Value>> SimulatedMac::AXUIElementCopyMultipleAttributeValues(
    const Element& element, const std::vector<std::string>& attributes, std::uint32_t options) {
    if (options != 0) strict("AXUIElementCopyMultipleAttributeValues with options");
    // One message; each attribute gets what its single read would give.
    Read read = begin(element, "batch", "AXUIElementCopyMultipleAttributeValues");
    if (read.error != kAXErrorSuccess) return {read.error, {}};
    std::vector<Value> values;
    double wait = 0;
    {
        std::lock_guard guard(lock);
        Node* node = world->node(read.id);
        if (!node || !node->alive) return {kAXErrorInvalidUIElement, {}};
        App& app = world->apps.at(node->pid);
        for (const auto& attribute : attributes) reads.push_back({node->ref, attribute});
        if (app.refusesBatches) return {kAXErrorFailure, {}};
        auto* sim = dynamic_cast<const SimElement*>(element.get());
        const float limit = sim->timeout.load();
        const double timeout = limit > 0 ? limit : world->messagingTimeout;
        for (const auto& attribute : attributes) {
            auto fault = node->faults.find(attribute);
            if (fault == node->faults.end()) fault = node->faults.find("*");
            Answer<Value> one = fault != node->faults.end() ? Answer<Value>{fault->second, {}}
                                                            : valueOf(*world, read.id, attribute);
            if (one.error == kAXErrorCannotComplete) wait = timeout;
            values.push_back(one.error == kAXErrorSuccess
                                 ? std::move(one.value)
                                 : Value::ax(AXValue{AXValue::Type::error, 0, 0, 0, 0, one.error}));
        }
    }
    // An attribute the app is slow to compute holds up the whole answer.
    if (wait > 0) {
        {
            std::lock_guard guard(lock);
            waitedOnHangs += wait;
        }
        sleep(wait);
    }
    return {kAXErrorSuccess, std::move(values)};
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
    // An attribute the element does not have is not settable either.
    if (valueOf(*world, read.id, attribute).error == kAXErrorAttributeUnsupported)
        return {kAXErrorAttributeUnsupported, false};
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
            // An app that may not be active, or has ended, does not come forward.
            if (truthy && app.policy != 2 && !app.terminated) w.frontmost = app.pid;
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
        // A process that has ended owns no windows any more.
        if (const App* owner = world->app(w.pid); owner && owner->terminated) continue;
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
    // A process that has ended is found no more.
    if (!app || app->terminated) return std::nullopt;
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

std::optional<std::string> SimulatedMac::URLForApplicationWithBundleIdentifier(
    const std::string& bundleId) {
    // Launch Services finds bundle ids in any letter case.
    auto same = [&](const std::string& other) {
        return other.size() == bundleId.size() &&
               std::equal(other.begin(), other.end(), bundleId.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    };
    std::lock_guard guard(lock);
    for (const auto& app : world->installed)
        if (same(app.bundleId)) return app.path;
    for (Pid pid : world->appOrder) {
        const App& app = world->apps.at(pid);
        if (app.bundleId && same(*app.bundleId) && app.bundlePath) return app.bundlePath;
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, OpenConfiguration>> SimulatedMac::launchLog() const {
    std::lock_guard guard(lock);
    return world->launches;
}

void SimulatedMac::openApplicationAtURL(
    const std::string& path, const OpenConfiguration& configuration,
    std::function<void(std::optional<RunningApplication>, std::optional<std::string>)> handler) {
    std::lock_guard guard(lock);
    World& w = *world;
    w.launches.emplace_back(path, configuration);
    // An app that runs already is answered as it is, and comes forward.
    for (Pid pid : w.appOrder) {
        App& app = w.apps.at(pid);
        if (app.bundlePath == path && !app.terminated) {
            if (configuration.activates) w.frontmost = pid;
            schedule(0, [handler, record = w.record(app)] { handler(record, std::nullopt); });
            return;
        }
    }
    auto installed = std::find_if(w.installed.begin(), w.installed.end(),
                                  [&](const World::Installed& a) { return a.path == path; });
    if (installed == w.installed.end() || installed->launch.is_null()) {
        schedule(0, [handler] {
            handler(std::nullopt, std::string("The application could not be found."));
        });
        return;
    }
    const Json launch = installed->launch;
    const std::string launchPath = installed->launchPath;
    const std::string result = launch.value("result", "ok");
    const double delay = launch.value("delay", 0.0);
    if (result == "never") return;
    if (result == "fail") {
        schedule(delay,
                 [handler, error = launch.value("error", "The application failed to launch.")] {
                     handler(std::nullopt, error);
                 });
        return;
    }
    schedule(delay, [this, handler, launch, launchPath, result,
                     activates = configuration.activates] {
        std::optional<RunningApplication> record;
        Pid pid = 0;
        try {
            std::lock_guard inner(lock);
            World& world_ = *world;
            SceneNode given(launch["app"], launchPath + ".app");
            pid = static_cast<Pid>(given.required("pid").asInteger());
            // A process of this pid that runs already is the one answered.
            if (!world_.app(pid)) addAppNow(world_, given);
            App& app = world_.apps.at(pid);
            if (result == "terminated") app.terminated = true;
            if (activates && !app.terminated) world_.frontmost = pid;
            record = world_.record(app);
        } catch (const SceneError& error) {
            // Checked at load; what the world no longer allows fails the launch.
            log(std::string(error.what()) + "; the launch fails");
            handler(std::nullopt, std::string("The application failed to launch."));
            return;
        }
        handler(record, std::nullopt);
        // The first windows come some time after the process.
        if (launch.contains("windows"))
            for (std::size_t i = 0; i < launch["windows"].size(); ++i)
                schedule(
                    launch.value("windowDelay", 0.0),
                    [this, pid, window = launch["windows"][i],
                     path = launchPath + ".windows[" + std::to_string(i) + "]"] {
                        react(Json{{"do", "openWindow"}, {"pid", pid}, {"window", window}}, path);
                    });
    });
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

}  // namespace quill::sim
