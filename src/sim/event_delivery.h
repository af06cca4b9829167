// What a synthetic event does once it reaches the simulated desktop. Only the
// simulation's own sources include this.
#pragma once

#include "sim/posted_event.h"
#include "sim/sim_world.h"

namespace quill::sim::detail {

// One event reaches the desktop at `arrivedAt`: the log, the pointer, the
// idle clock, the app under it and every tap that listens. Under the world's
// lock; what it leaves to call and react goes into `deferred`.
void deliverEvent(World& w, TimePoint arrivedAt, const PostedEvent& event, Deferred& deferred);

}  // namespace quill::sim::detail
