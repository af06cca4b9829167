#include "sim/sim_state.h"

#include <chrono>

namespace quill::sim {

SimState::SimState(const void* owner_, std::string_view sceneJson,
                   std::shared_ptr<WaitClock> clock_)
    : clock(clock_ ? std::move(clock_) : std::make_shared<RealClock>()),
      owner(owner_),
      mainThread(std::this_thread::get_id()) {
    world.owner = owner;
    Json document = parseScene(sceneJson);
    // Everything the scene does later is tried now, so a bad entry is refused
    // at start rather than when its time comes.
    checkScene(document);
    buildWorld(world, document);
    // No input for an hour: a person is not at the keyboard when it starts.
    world.lastHardware = clock->now() - std::chrono::hours(1);
}

}  // namespace quill::sim
