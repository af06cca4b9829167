// The four privacy grants, the request that prompts the person for one, the
// screen lock, and the watch that reports locking and unlocking as events.
#include "mac/mac_session.h"

#include "core/desktop/permission_diagnostics.h"

namespace quill::mac {

MacSession::MacSession(MacServices& services_) : services(services_) {}

PermissionReport MacSession::permissions() {
    MacServices& s = services;
    bool accessibility = s.AXIsProcessTrusted();
    bool screenRecording = s.CGPreflightScreenCaptureAccess();
    bool inputMonitoring = s.CGPreflightListenEventAccess();
    bool postEvents = s.CGPreflightPostEventAccess();
    return PermissionDiagnostics::macOS(accessibility, screenRecording, inputMonitoring,
                                        postEvents);
}

PermissionReport MacSession::requestPermission(const std::string& name) {
    MacServices& s = services;
    if (name == "accessibility")
        s.AXIsProcessTrustedWithOptions(true);
    else if (name == "screen_recording")
        s.CGRequestScreenCaptureAccess();
    else if (name == "input_monitoring")
        s.CGRequestListenEventAccess();
    else if (name == "post_events")
        s.CGRequestPostEventAccess();
    else
        throw HelperError::badRequest("no permission named " + name);
    return permissions();
}

bool MacSession::isScreenLocked() {
    auto session = services.CGSessionCopyCurrentDictionary();
    if (!session) return false;
    const Value* locked = session->find("CGSSessionScreenIsLocked");
    return locked && locked->isNumber() && locked->isBoolean && locked->number != 0;
}

void MacSession::setEventSink(EventSink sink) {
    std::lock_guard guard(eventLock);
    onEvent = std::move(sink);
}

void MacSession::startLockWatch(const std::weak_ptr<const void>& owner) {
    auto report = [this, owner](const char* event) {
        return [this, owner, event] {
            auto alive = owner.lock();
            if (!alive) return;
            EventSink sink;
            {
                std::lock_guard guard(eventLock);
                sink = onEvent;
            }
            if (sink) sink(event, Json::object());
        };
    };
    observers.push_back(
        services.addDistributedObserver("com.apple.screenIsLocked", report("screen_locked")));
    observers.push_back(
        services.addDistributedObserver("com.apple.screenIsUnlocked", report("screen_unlocked")));
}

void MacSession::runMainLoop() {
    services.CFRunLoopRun();
}

}  // namespace quill::mac
