// Synthetic events and their sources (CoreGraphics), one call each.
#include <string>

#include "mac/system/cf_objects.h"
#include "mac/system/cg_geometry.h"
#include "mac/system/system_mac_services.h"

namespace quill::mac {

EventSourceRef SystemMacServices::CGEventSourceCreate(std::int32_t state) {
    return CFHandle::share(
        CFHandle::adopt(::CGEventSourceCreate(static_cast<CGEventSourceStateID>(state))));
}

void SystemMacServices::CGEventSourceSetUserData(const EventSourceRef& source, std::int64_t data) {
    ::CGEventSourceSetUserData(CFHandle::of<CGEventSourceRef>(source), data);
}

EventRef SystemMacServices::CGEventCreateKeyboardEvent(const EventSourceRef& source,
                                                       std::uint16_t virtualKey, bool keyDown) {
    return CFHandle::share(CFHandle::adopt(::CGEventCreateKeyboardEvent(
        CFHandle::of<CGEventSourceRef>(source), static_cast<CGKeyCode>(virtualKey), keyDown)));
}

void SystemMacServices::CGEventKeyboardSetUnicodeString(const EventRef& event,
                                                        const std::u16string& units) {
    ::CGEventKeyboardSetUnicodeString(CFHandle::of<CGEventRef>(event),
                                      static_cast<UniCharCount>(units.size()),
                                      reinterpret_cast<const UniChar*>(units.data()));
}

void SystemMacServices::CGEventSetFlags(const EventRef& event, std::uint64_t flags) {
    ::CGEventSetFlags(CFHandle::of<CGEventRef>(event), static_cast<CGEventFlags>(flags));
}

EventRef SystemMacServices::CGEventCreateMouseEvent(const EventSourceRef& source,
                                                    std::uint32_t type, CGPoint point,
                                                    std::uint32_t button) {
    return CFHandle::share(CFHandle::adopt(::CGEventCreateMouseEvent(
        CFHandle::of<CGEventSourceRef>(source), static_cast<::CGEventType>(type),
        Geometry::cgPoint(point), static_cast<CGMouseButton>(button))));
}

EventRef SystemMacServices::CGEventCreateScrollWheelEvent2(const EventSourceRef& source,
                                                           std::uint32_t units,
                                                           std::uint32_t wheelCount,
                                                           std::int32_t wheel1, std::int32_t wheel2,
                                                           std::int32_t wheel3) {
    return CFHandle::share(CFHandle::adopt(::CGEventCreateScrollWheelEvent2(
        CFHandle::of<CGEventSourceRef>(source), static_cast<CGScrollEventUnit>(units), wheelCount,
        wheel1, wheel2, wheel3)));
}

void SystemMacServices::CGEventSetIntegerValueField(const EventRef& event, std::uint32_t field,
                                                    std::int64_t value) {
    ::CGEventSetIntegerValueField(CFHandle::of<CGEventRef>(event), static_cast<CGEventField>(field),
                                  value);
}

std::int64_t SystemMacServices::CGEventGetIntegerValueField(const EventRef& event,
                                                            std::uint32_t field) {
    return ::CGEventGetIntegerValueField(CFHandle::of<CGEventRef>(event),
                                         static_cast<CGEventField>(field));
}

std::uint32_t SystemMacServices::CGEventGetType(const EventRef& event) {
    return static_cast<std::uint32_t>(::CGEventGetType(CFHandle::of<CGEventRef>(event)));
}

CGPoint SystemMacServices::CGEventGetLocation(const EventRef& event) {
    return Geometry::pointOf(::CGEventGetLocation(CFHandle::of<CGEventRef>(event)));
}

void SystemMacServices::CGEventPost(std::uint32_t tap, const EventRef& event) {
    ::CGEventPost(static_cast<CGEventTapLocation>(tap), CFHandle::of<CGEventRef>(event));
}

}  // namespace quill::mac
