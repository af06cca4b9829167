// The simulated Mac's time. Every wait of the simulation goes through one
// clock: a hung app's messaging time limit, the scene's timeline, delayed
// answers and the idle time. The sim binary runs on the real clock; a test
// may give a VirtualClock and move it, so that a scene's 30 seconds cost it
// nothing and happen exactly when it says.
#pragma once

#include "core/desktop/wait_clock.h"

namespace quill::sim {

using SimClock = WaitClock;
using RealClock = quill::RealClock;

}  // namespace quill::sim
