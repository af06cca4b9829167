// Ending a GLib main loop that runs on a thread of its own.
#pragma once

#include <glib.h>

namespace quill::linux_desktop {

// Asks the loop on `context` to quit from inside the loop itself. A plain
// g_main_loop_quit sent before the thread reaches g_main_loop_run is
// forgotten, and joining that thread then waits forever.
void quitLoop(GMainLoop* loop, GMainContext* context);

}  // namespace quill::linux_desktop
