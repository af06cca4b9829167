// Event taps and run loops (CoreGraphics, CoreFoundation), one call each.
#include <exception>
#include <memory>
#include <utility>

#include "mac/system/cf_objects.h"
#include "mac/system/system_mac_services.h"

namespace quill::mac {
namespace {

// A tap's mach port with the layer's callback, which lives exactly as long as
// the port can call it: the port is invalidated before the callback goes.
// The platform calls the callback on the thread whose run loop holds the
// tap's source, for every event of the mask and also with the two
// tap-disabled types (the system disables a tap whose callback was slow);
// both reach the layer, whose callback enables the tap again.
class EventTap : public PlatformObject {
  public:
    explicit EventTap(MacServices::TapCallback callback_) : callback(std::move(callback_)) {}
    ~EventTap() override {
        if (port) CFMachPortInvalidate(port.as<CFMachPortRef>());
    }

    static ::CGEventRef deliver(CGEventTapProxy, ::CGEventType type, ::CGEventRef event,
                                void* userInfo) {
        auto* tap = static_cast<EventTap*>(userInfo);
        // Nothing may unwind into the window server's frames; a listen-only
        // tap passes the event on whatever happens here.
        try {
            tap->callback(static_cast<std::uint32_t>(type),
                          CFHandle::share(CFHandle::retain(event)));
        } catch (...) {
        }
        return event;
    }

    CFHandle port;  // CFMachPortRef

  private:
    MacServices::TapCallback callback;
};

CFMachPortRef portOf(const MachPortRef& handle) {
    const auto* tap = dynamic_cast<const EventTap*>(handle.get());
    return tap ? tap->port.as<CFMachPortRef>() : nullptr;
}

}  // namespace

MachPortRef SystemMacServices::CGEventTapCreate(std::uint32_t tap, std::uint32_t place,
                                                std::uint32_t options,
                                                std::uint64_t eventsOfInterest,
                                                TapCallback callback) {
    auto made = std::make_shared<EventTap>(std::move(callback));
    made->port = CFHandle::adopt(::CGEventTapCreate(
        static_cast<CGEventTapLocation>(tap), static_cast<CGEventTapPlacement>(place),
        static_cast<CGEventTapOptions>(options), static_cast<CGEventMask>(eventsOfInterest),
        &EventTap::deliver, made.get()));
    if (!made->port) return nullptr;
    return made;
}

void SystemMacServices::CGEventTapEnable(const MachPortRef& tap, bool enable) {
    if (CFMachPortRef port = portOf(tap)) ::CGEventTapEnable(port, enable);
}

RunLoopSourceRef SystemMacServices::CFMachPortCreateRunLoopSource(const MachPortRef& port) {
    CFMachPortRef machPort = portOf(port);
    if (machPort == nullptr) return nullptr;
    return CFHandle::share(
        CFHandle::adopt(::CFMachPortCreateRunLoopSource(kCFAllocatorDefault, machPort, 0)));
}

RunLoopRef SystemMacServices::CFRunLoopGetCurrent() {
    return CFHandle::share(CFHandle::retain(::CFRunLoopGetCurrent()));
}

void SystemMacServices::CFRunLoopAddSource(const RunLoopRef& runLoop,
                                           const RunLoopSourceRef& source) {
    auto loop = CFHandle::of<CFRunLoopRef>(runLoop);
    auto added = CFHandle::of<CFRunLoopSourceRef>(source);
    if (loop && added) ::CFRunLoopAddSource(loop, added, kCFRunLoopCommonModes);
}

void SystemMacServices::CFRunLoopRun() {
    ::CFRunLoopRun();
}

void SystemMacServices::CFRunLoopStop(const RunLoopRef& runLoop) {
    if (auto loop = CFHandle::of<CFRunLoopRef>(runLoop)) ::CFRunLoopStop(loop);
}

double SystemMacServices::CGEventSourceSecondsSinceLastEventType(std::int32_t state,
                                                                 std::uint32_t eventType) {
    return ::CGEventSourceSecondsSinceLastEventType(static_cast<CGEventSourceStateID>(state),
                                                    static_cast<::CGEventType>(eventType));
}

std::uint32_t SystemMacServices::CGEventSourceCounterForEventType(std::int32_t state,
                                                                  std::uint32_t eventType) {
    return ::CGEventSourceCounterForEventType(static_cast<CGEventSourceStateID>(state),
                                              static_cast<::CGEventType>(eventType));
}

}  // namespace quill::mac
