// The active displays, each with its scale and, where a screen object matches
// it, the menu bar's height and the camera housing cut into its top edge.
#include "mac/mac_displays.h"

#include <map>

namespace quill::mac {
namespace {

// Width and height as the platform standardises them: never negative.
Rect standardized(const CGRect& r) {
    Rect out = r;
    if (out.width < 0) {
        out.x += out.width;
        out.width = -out.width;
    }
    if (out.height < 0) {
        out.y += out.height;
        out.height = -out.height;
    }
    return out;
}

}  // namespace

std::vector<Display> MacDisplays::active() {
    MacServices& cg = services;
    std::uint32_t count = 0;
    if (cg.CGGetActiveDisplayList(0, nullptr, &count) != 0 || count == 0) return {};
    std::vector<CGDirectDisplayID> ids;
    std::uint32_t listed = 0;
    if (cg.CGGetActiveDisplayList(count, &ids, &listed) != 0) return {};
    if (ids.size() > listed) ids.resize(listed);

    std::map<std::uint32_t, Screen> screens;
    for (auto& screen : cg.NSScreenScreens()) {
        const Value* number = nullptr;
        for (const auto& [key, value] : screen.deviceDescription)
            if (key == "NSScreenNumber") number = &value;
        auto id = doubleValue(number);
        if (!id) continue;
        screens.insert_or_assign(static_cast<std::uint32_t>(static_cast<std::int64_t>(*id)),
                                 screen);
    }

    std::vector<Display> out;
    for (CGDirectDisplayID id : ids) {
        Display display;
        display.id = std::to_string(id);
        display.frame = standardized(cg.CGDisplayBounds(id));
        auto mode = cg.CGDisplayCopyDisplayMode(id);
        display.scale = mode && mode->width >= 1 ? static_cast<double>(mode->pixelWidth) /
                                                       static_cast<double>(mode->width)
                                                 : 1.0;
        if (auto found = screens.find(id); found != screens.end()) {
            const Screen& screen = found->second;
            Rect frame = standardized(screen.frame);
            Rect visible = standardized(screen.visibleFrame);
            display.menuBar = (frame.y + frame.height) - (visible.y + visible.height);
            std::optional<Rect> left, right;
            if (screen.auxiliaryTopLeftArea) left = standardized(*screen.auxiliaryTopLeftArea);
            if (screen.auxiliaryTopRightArea) right = standardized(*screen.auxiliaryTopRightArea);
            display.cutout = cameraCutout(frame, screen.safeAreaInsetsTop, left, right);
        }
        display.primary = cg.CGDisplayIsMain(id);
        out.push_back(std::move(display));
    }
    return out;
}

}  // namespace quill::mac
