// NSScreen.screens (AppKit), with the properties the layer reads.
#include <vector>

#include "mac/system/cf_objects.h"
#include "mac/system/cg_geometry.h"
#include "mac/system/system_mac_services.h"

namespace quill::mac {
namespace {

// The auxiliary top areas are the zero rectangle on a screen without a
// camera housing, where Swift sees nothing.
std::optional<CGRect> auxiliaryArea(::CGRect area) {
    if (CGRectEqualToRect(area, CGRectZero)) return std::nullopt;
    return Geometry::rectOf(area);
}

}  // namespace

std::vector<Screen> SystemMacServices::NSScreenScreens() {
    const CFObjects& cf = cfObjects();
    std::vector<Screen> screens;
    for (NSScreen* screen in NSScreen.screens) {
        Screen s;
        s.deviceDescription = cf.value((__bridge CFTypeRef)screen.deviceDescription).dictionary;
        s.frame = Geometry::rectOf(screen.frame);
        s.visibleFrame = Geometry::rectOf(screen.visibleFrame);
        s.safeAreaInsetsTop = screen.safeAreaInsets.top;
        s.auxiliaryTopLeftArea = auxiliaryArea(screen.auxiliaryTopLeftArea);
        s.auxiliaryTopRightArea = auxiliaryArea(screen.auxiliaryTopRightArea);
        screens.push_back(std::move(s));
    }
    return screens;
}

}  // namespace quill::mac
