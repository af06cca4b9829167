// The one interface through which the core reads and drives a desktop. The
// core does all checking, classification, bookkeeping and JSON; a desktop only
// lists, reads, captures and carries out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/desktop/action.h"
#include "core/desktop/helper_error.h"
#include "core/desktop/json.h"
#include "core/desktop/raw_tree.h"
#include "core/desktop/records.h"

namespace quill {

class Observation;

// What perform gets besides the action.
struct ActContext {
    const Observation& observation;
    const RawNode* target = nullptr;  // the node the action's elementId names, if any
    // True once the step must stop part-way; safe to call from any thread.
    std::function<bool()> shouldStop;
    // Whether this step may press a control other than the one it planned,
    // by its role and name: what a Tab, Return or space will activate, what
    // a click lands on. Nothing when the step's cleared kinds allow it (or
    // pressing it changes nothing outside the window), else the refusal to
    // stop with. The platform asks right before the input that would press
    // it; when unset, every such press is refused.
    std::function<std::optional<HelperError>(const std::string& role, const std::string& name)>
        mayPress;

    // The refusal for pressing this control, asked of mayPress.
    std::optional<HelperError> pressRefusal(const std::string& role, const std::string& name) const;
};

struct PerformOutcome {
    std::string method;  // "ax" or "input"
    ResultStatus status = ResultStatus::executed;
    std::optional<Json> readback;
    Json details = Json::object();
};

// Every failure is a thrown HelperError. After start-up every call comes from
// the request queue, one at a time; the watch callbacks arrive on the
// implementation's own threads.
class Desktop {
  public:
    // Writes one event line: its name and data object.
    using EventSink = std::function<void(const std::string& name, const Json& data)>;

    virtual ~Desktop() = default;

    virtual HelperInfo info() const = 0;
    virtual std::vector<std::string> capabilities() const = 0;
    virtual PermissionReport permissions() = 0;
    virtual PermissionReport requestPermission(const std::string& name) = 0;
    virtual std::vector<Display> displays() = 0;
    virtual std::vector<AppInfo> apps() = 0;
    virtual std::vector<WindowInfo> windows(std::optional<std::int32_t> pid) = 0;
    virtual WindowListing windowListing(std::optional<std::int32_t> pid) {
        return WindowListing{windows(pid), {}};
    }
    virtual RawSnapshot snapshot(const std::string& windowId, int maxDepth, int maxNodes) = 0;
    virtual Screenshot screenshot(const std::string& windowId, int maxWidth) = 0;
    // Whether the window holds a password field anywhere, however deep: for
    // capture, when an observation stopped at its limits. Nothing when it
    // cannot be told within the desktop's limits.
    virtual std::optional<bool> holdsSecureField(const std::string& /*windowId*/) {
        return std::nullopt;
    }
    virtual bool isScreenLocked() = 0;
    virtual bool isSecureDesktop() = 0;
    virtual std::optional<std::string> injectionRefusal(const WindowInfo& window) = 0;
    virtual bool isSystemCalculator(const WindowInfo&) { return false; }
    virtual PerformOutcome perform(const Action& action, const ActContext& context) = 0;
    virtual OpenedApp openApp(const std::string& /*bundleId*/,
                              const std::function<bool()>& /*shouldStop*/) {
        throw HelperError(ErrorCode::actionUnsupported, "this helper cannot open apps",
                          ResultStatus::refused);
    }
    // onHuman gets "keyboard", "mouse" or "unknown".
    virtual void startInputWatch(std::function<void(const std::string&)> onHuman) = 0;
    virtual void stopInputWatch() = 0;
    virtual void startSiteWatch(std::function<void(const std::optional<std::string>&)>) {}
    virtual void stopSiteWatch() {}

    // Start-up, in this order: where the desktop's own events go, then the
    // screen-lock watch, whose events arrive through the main loop.
    virtual void setEventSink(EventSink) {}
    virtual void startLockWatch() {}
    // Runs on the main thread once the helper serves: platforms that deliver
    // notifications and timers there run their loop here. By default it
    // only waits; the process ends from the reader or the request queue.
    virtual void runMainLoop();
};

}  // namespace quill
