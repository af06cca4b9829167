// The macOS desktop: its record of itself, and each operation handed to the
// collaborator that carries it out.
#include "mac/mac_desktop.h"

#include "core/desktop/observation.h"
#include "mac/action_results.h"
#include "mac/window_capture.h"

namespace quill::mac {
namespace {

#if defined(__aarch64__) || defined(__arm64__)
constexpr const char* buildArch = "arm64";
#elif defined(__x86_64__)
constexpr const char* buildArch = "x86_64";
#else
constexpr const char* buildArch = "unknown";
#endif

}  // namespace

MacDesktop::MacDesktop(std::shared_ptr<MacServices> services, MacLimits limits)
    : services_(std::move(services)),
      limits_(limits),
      injector_(services_, limits.input),
      sites(std::make_shared<SiteReader>(services_, limits.sites)) {
    capabilities_ = {"ax_tree",  "window_capture",    "input_fallback", "menu",      "file_dialog",
                     "open_app", "human_input_watch", "lock_watch",     "site_watch"};
    Value version = services_->mainBundleInfoDictionaryValue("CFBundleShortVersionString");
    info_.version = version.isString() ? version.text : "0.0.0";
    info_.os = "macos";
    auto os = services_->operatingSystemVersion();
    info_.osVersion = std::to_string(os.majorVersion) + "." + std::to_string(os.minorVersion) +
                      "." + std::to_string(os.patchVersion);
    info_.arch = buildArch;
}

MacDesktop::~MacDesktop() {
    if (watch) watch->stop();
}

PermissionReport MacDesktop::permissions() {
    return session_.permissions();
}

PermissionReport MacDesktop::requestPermission(const std::string& name) {
    return session_.requestPermission(name);
}

std::vector<Display> MacDesktop::displays() {
    return displays_.active();
}

std::vector<AppInfo> MacDesktop::apps() {
    return inventory_.apps();
}

std::vector<WindowInfo> MacDesktop::windows(std::optional<std::int32_t> pid) {
    return windowListing(pid).windows;
}

WindowListing MacDesktop::windowListing(std::optional<std::int32_t> pid) {
    return inventory_.windowListing(pid, shared_from_this());
}

RawSnapshot MacDesktop::snapshot(const std::string& windowId, int maxDepth, int maxNodes) {
    return windowSnapshot_.take(inventory_.findWindow(windowId), maxDepth, maxNodes);
}

Screenshot MacDesktop::screenshot(const std::string& windowId, int maxWidth) {
    if (!services_->CGPreflightScreenCaptureAccess())
        throw HelperError(ErrorCode::permissionMissing, "Screen Recording is not granted",
                          ResultStatus::refused, {{"permission", "screen_recording"}});
    // The number is read from the id alone: no accessibility lookup.
    auto number = MacInventory::windowNumberOf(windowId);
    if (!number)
        throw HelperError(ErrorCode::windowNotFound, "no window " + windowId,
                          ResultStatus::refused);
    return WindowCapture::capture(services_, *number, maxWidth, limits_.captureDeadline);
}

std::optional<bool> MacDesktop::holdsSecureField(const std::string& windowId) {
    return windowSnapshot_.holdsSecureField(inventory_.findWindow(windowId));
}

bool MacDesktop::isScreenLocked() {
    return session_.isScreenLocked();
}

bool MacDesktop::isSystemCalculator(const WindowInfo& window) {
    return inventory_.isSystemCalculator(window);
}

std::function<bool()> MacDesktop::stopCheck(std::function<bool()> shouldStop) {
    // Without a tap the watch polls: a step reads the counts itself right
    // before each input, so a person's key stops it at once.
    return [this, shouldStop = std::move(shouldStop)] {
        if (watch) watch->checkNow();
        return shouldStop && shouldStop();
    };
}

PerformOutcome MacDesktop::perform(const Action& action, const ActContext& given) {
    ActContext context = given;
    context.shouldStop = stopCheck(given.shouldStop);
    // Found again rather than trusted from the observation: the window may
    // have closed, or Accessibility been taken away, since it was read.
    FoundWindow window = inventory_.findWindow(context.observation.window().windowId);
    // Read only by the steps that act on the target element itself.
    auto target = [&] { return targetElement(context.target); };
    // The steps done through the accessibility service send one input each.
    auto stopped = [&] {
        return context.shouldStop() ? std::optional(outcome("ax", ResultStatus::interrupted,
                                                            std::nullopt, {{"sent", 0}}))
                                    : std::nullopt;
    };

    switch (action.type) {
        case ActionType::press:
            if (auto out = stopped()) return *out;
            return elementActions_.press(target());
        case ActionType::focus:
            if (auto out = stopped()) return *out;
            return focus_.focus(context.target ? std::optional(target()) : std::nullopt, window);
        case ActionType::select:
            if (auto out = stopped()) return *out;
            return elementActions_.select(target(), action.value);
        case ActionType::menu:
            if (auto out = stopped()) return *out;
            return menus_.menuIn(window, action.menuPath.value_or(std::vector<std::string>{}));
        case ActionType::key:
            return inputActions_.key(action, context, window);
        case ActionType::click:
            return inputActions_.click(action, context, window);
        case ActionType::scroll:
            return inputActions_.scroll(action, context, window);
        case ActionType::setValue:
            if (auto out = stopped()) return *out;
            return elementActions_.setValue(target(), action.value.value_or(""));
        case ActionType::fileDialog:
            return fileDialogs_.fill(action, window, context);
        case ActionType::typeText:
            return inputActions_.typeText(action, context, window);
    }
    throw HelperError(ErrorCode::actionUnsupported, "unknown action", ResultStatus::refused);
}

OpenedApp MacDesktop::openApp(const std::string& bundleId,
                              const std::function<bool()>& shouldStop) {
    return appOpener_.open(bundleId, stopCheck(shouldStop), shared_from_this());
}

InputWatch& MacDesktop::inputWatch() {
    if (!watch) watch = std::make_shared<InputWatch>(services_, injector_, limits_.watch);
    return *watch;
}

void MacDesktop::startInputWatch(std::function<void(const std::string&)> onHuman) {
    inputWatch().start(std::move(onHuman));
}

void MacDesktop::stopInputWatch() {
    inputWatch().stop();
}

void MacDesktop::startSiteWatch(std::function<void(const std::optional<std::string>&)> onChange) {
    sites->start(std::move(onChange));
}

void MacDesktop::stopSiteWatch() {
    sites->stop();
}

void MacDesktop::setEventSink(EventSink sink) {
    session_.setEventSink(std::move(sink));
}

void MacDesktop::startLockWatch() {
    session_.startLockWatch(weak_from_this());
}

void MacDesktop::runMainLoop() {
    session_.runMainLoop();
}

}  // namespace quill::mac
