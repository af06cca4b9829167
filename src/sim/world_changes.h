// How the simulated desktop changes: the scene's verbs, made as timeline
// entries, as reactions to presses and launches and as a person's input, and
// what a change leaves to do once the world's lock is let go.
//
// Threads: any thread, the scheduler's among them. A change is made under the
// world's lock; what it leaves (blocks, taps, reactions) runs after the lock
// is let go.
#pragma once

#include <string>

#include "sim/posted_event.h"
#include "sim/sim_state.h"

namespace quill::sim {

class SimScheduler;

class WorldChanges {
  public:
    WorldChanges(SimState& state, SimScheduler& scheduler);
    WorldChanges(const WorldChanges&) = delete;
    WorldChanges& operator=(const WorldChanges&) = delete;

    // An entry given at `path` in the scene; throws SceneError when the world
    // does not allow it.
    void applyAt(const Json& entry, const std::string& path);
    // The same for an entry whose time has come: what the world no longer
    // allows is logged and skipped, so a running scene never ends the process.
    void react(const Json& entry, const std::string& path);
    // Runs what changes made under the world's lock left to do; without the
    // lock.
    void finish(Deferred& deferred);
    // One event reaches the desktop; under the world's lock.
    void deliver(const PostedEvent& event, Deferred& deferred);

  private:
    SimState& state;
    SimScheduler& scheduler;
};

}  // namespace quill::sim
