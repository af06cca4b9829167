// The window server's window list and displays (CoreGraphics), one call each.
#include <algorithm>
#include <optional>
#include <vector>

#include "mac/system/cf_objects.h"
#include "mac/system/cg_geometry.h"
#include "mac/system/system_mac_services.h"

namespace quill::mac {

std::optional<std::vector<Value>> SystemMacServices::CGWindowListCopyWindowInfo(
    std::uint32_t options, CGWindowID relativeToWindow) {
    CFHandle list = CFHandle::adopt(
        ::CGWindowListCopyWindowInfo(static_cast<CGWindowListOption>(options), relativeToWindow));
    if (!list) return std::nullopt;
    return cfObjects().value(list.get()).array;
}

CGError SystemMacServices::CGGetActiveDisplayList(std::uint32_t maxDisplays,
                                                  std::vector<CGDirectDisplayID>* activeDisplays,
                                                  std::uint32_t* displayCount) {
    if (activeDisplays) activeDisplays->assign(maxDisplays, 0);
    std::uint32_t count = 0;
    const ::CGError error = ::CGGetActiveDisplayList(
        maxDisplays, activeDisplays ? activeDisplays->data() : nullptr, &count);
    if (activeDisplays) activeDisplays->resize(std::min<std::size_t>(count, maxDisplays));
    if (displayCount) *displayCount = count;
    return error;
}

CGRect SystemMacServices::CGDisplayBounds(CGDirectDisplayID display) {
    return Geometry::rectOf(::CGDisplayBounds(display));
}

std::optional<DisplayMode> SystemMacServices::CGDisplayCopyDisplayMode(CGDirectDisplayID display) {
    CFHandle mode = CFHandle::adopt(::CGDisplayCopyDisplayMode(display));
    if (!mode) return std::nullopt;
    return DisplayMode{::CGDisplayModeGetWidth(mode.as<CGDisplayModeRef>()),
                       ::CGDisplayModeGetPixelWidth(mode.as<CGDisplayModeRef>())};
}

bool SystemMacServices::CGDisplayIsMain(CGDirectDisplayID display) {
    return ::CGDisplayIsMain(display) != 0;
}

}  // namespace quill::mac
