#include "sim/sim_window_server.h"

namespace quill::sim {

SimWindowServer::SimWindowServer(SimState& state_) : state(state_) {}

std::optional<std::vector<Value>> SimWindowServer::CGWindowListCopyWindowInfo(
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
    std::lock_guard guard(state.lock);
    if (state.world.windowListFails) return std::nullopt;
    std::vector<Value> out;
    for (const auto& w : state.world.windows) {
        if (including && w.number != relativeToWindow) continue;
        // A process that has ended owns no windows any more.
        if (const App* owner = state.world.app(w.pid); owner && owner->terminated) continue;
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
        if (const App* app = state.world.app(w.pid); app && app->name)
            d.emplace_back("kCGWindowOwnerName", Value::string(*app->name));
        out.push_back(Value::dictionaryValue(std::move(d)));
    }
    return out;
}

CGError SimWindowServer::CGGetActiveDisplayList(std::uint32_t maxDisplays,
                                                std::vector<CGDirectDisplayID>* activeDisplays,
                                                std::uint32_t* displayCount) {
    if (maxDisplays > 0 && activeDisplays == nullptr)
        strict("CGGetActiveDisplayList with room but no list");
    std::lock_guard guard(state.lock);
    const auto& displays = state.world.displays;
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

CGRect SimWindowServer::CGDisplayBounds(CGDirectDisplayID display) {
    std::lock_guard guard(state.lock);
    for (const auto& d : state.world.displays)
        if (d.id == display) return d.bounds;
    return Rect{};
}

std::optional<DisplayMode> SimWindowServer::CGDisplayCopyDisplayMode(CGDirectDisplayID display) {
    std::lock_guard guard(state.lock);
    for (const auto& d : state.world.displays)
        if (d.id == display) return d.mode;
    return std::nullopt;
}

bool SimWindowServer::CGDisplayIsMain(CGDirectDisplayID display) {
    std::lock_guard guard(state.lock);
    for (const auto& d : state.world.displays)
        if (d.id == display) return d.main;
    return false;
}

std::vector<Screen> SimWindowServer::NSScreenScreens() {
    std::lock_guard guard(state.lock);
    std::vector<Screen> out;
    for (const auto& d : state.world.displays)
        if (d.screen) out.push_back(*d.screen);
    return out;
}

}  // namespace quill::sim
