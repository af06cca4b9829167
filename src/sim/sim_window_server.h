// The simulated desktop's window server and displays: the window list as
// CGWindowListCopyWindowInfo gives it, and the displays and screens.
//
// Threads: any thread may call in; each answer is read under the world's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "mac/mac_services.h"
#include "sim/sim_state.h"

namespace quill::sim {

class SimWindowServer {
  public:
    explicit SimWindowServer(SimState& state);
    SimWindowServer(const SimWindowServer&) = delete;
    SimWindowServer& operator=(const SimWindowServer&) = delete;

    std::optional<std::vector<Value>> CGWindowListCopyWindowInfo(std::uint32_t options,
                                                                 CGWindowID relativeToWindow);
    CGError CGGetActiveDisplayList(std::uint32_t maxDisplays,
                                   std::vector<CGDirectDisplayID>* activeDisplays,
                                   std::uint32_t* displayCount);
    CGRect CGDisplayBounds(CGDirectDisplayID display);
    std::optional<DisplayMode> CGDisplayCopyDisplayMode(CGDirectDisplayID display);
    bool CGDisplayIsMain(CGDirectDisplayID display);
    std::vector<Screen> NSScreenScreens();

  private:
    SimState& state;
};

}  // namespace quill::sim
