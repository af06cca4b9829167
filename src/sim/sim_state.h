// The simulated desktop's state, which the collaborators that answer its
// services share by reference: the scene's world, the one lock that guards
// it, and the clock.
//
// Threads: any thread may call in. `lock` guards the world and the logs the
// collaborators keep beside it; it is never held while sleeping or while
// calling a block, a tap or a completion. The clock has its own lock, a leaf:
// reading it under `lock` calls nothing out.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/desktop/wait_clock.h"
#include "sim/sim_world.h"

namespace quill::sim {

struct SimState {
    // Builds the world from a scene; throws SceneError for a malformed one.
    // The elements it hands out are `owner`'s, and foreign to any other
    // simulation. Without a clock, the real one.
    SimState(const void* owner, std::string_view sceneJson, std::shared_ptr<WaitClock> clock);
    SimState(const SimState&) = delete;
    SimState& operator=(const SimState&) = delete;

    // These three are set at construction and never change: read without the lock.
    const std::shared_ptr<WaitClock> clock;  // has its own lock
    const void* const owner;
    const std::thread::id mainThread;  // the thread that made the simulation

    mutable std::mutex lock;  // guards world
    World world;
};

}  // namespace quill::sim
