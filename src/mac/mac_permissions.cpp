// The four privacy grants, the request that prompts the person for one, the
// screen lock, and the watch that reports locking and unlocking as events.
#include "core/desktop/permission_diagnostics.h"
#include "mac/mac_desktop.h"

namespace quill::mac {

PermissionReport MacDesktop::permissions() {
    MacServices& s = *services_;
    bool accessibility = s.AXIsProcessTrusted();
    bool screenRecording = s.CGPreflightScreenCaptureAccess();
    bool inputMonitoring = s.CGPreflightListenEventAccess();
    bool postEvents = s.CGPreflightPostEventAccess();
    return PermissionDiagnostics::macOS(accessibility, screenRecording, inputMonitoring,
                                        postEvents);
}

PermissionReport MacDesktop::requestPermission(const std::string& name) {
    MacServices& s = *services_;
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

bool MacDesktop::isScreenLocked() {
    auto session = services_->CGSessionCopyCurrentDictionary();
    if (!session) return false;
    const Value* locked = session->find("CGSSessionScreenIsLocked");
    return locked && locked->isNumber() && locked->isBoolean && locked->number != 0;
}

void MacDesktop::setEventSink(EventSink sink) {
    std::lock_guard guard(eventLock);
    onEvent = std::move(sink);
}

void MacDesktop::startLockWatch() {
    std::weak_ptr<MacDesktop> weak = weak_from_this();
    auto report = [weak](const char* event) {
        return [weak, event] {
            auto self = weak.lock();
            if (!self) return;
            EventSink sink;
            {
                std::lock_guard guard(self->eventLock);
                sink = self->onEvent;
            }
            if (sink) sink(event, Json::object());
        };
    };
    observers.push_back(
        services_->addDistributedObserver("com.apple.screenIsLocked", report("screen_locked")));
    observers.push_back(
        services_->addDistributedObserver("com.apple.screenIsUnlocked", report("screen_unlocked")));
}

void MacDesktop::runMainLoop() {
    services_->CFRunLoopRun();
}

}  // namespace quill::mac
