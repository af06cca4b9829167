// The Linux desktop's limits: how long it waits for an app, a window or a
// dialog, and how much it reads. The desktop hands them to its collaborators.
#pragma once

#include <cstddef>

#include "linux/atspi_subtree.h"
#include "linux/call_flow.h"
#include "linux/linux_site_reader.h"

namespace quill::linux_desktop {

struct LinuxLimits {
    double busTimeout = 1.0;  // per call to an app on the accessibility bus
    // How the bus paces a batch of calls: how many await their replies at
    // once, and how often a late one is tried again.
    CallFlow callFlow;
    // For the one call that answers with an app's whole tree (its cache): a
    // GTK 3 window of 20,000 buttons takes seconds to put it together.
    double cacheTimeout = 10.0;
    // One observation's whole reading: past it no more calls go out, and
    // the observation holds what was read, truncated, with the rest counted
    // as omitted by time.
    double observeBudget = 20.0;
    double frontmostWait = 1.0;  // for a window to become active
    double frontmostPoll = 0.03;
    double captureDeadline = 10.0;  // for one window capture
    // Searching a window for password fields past an observation's limits.
    double secureSearchDeadline = 3.0;
    std::size_t secureSearchNodes = 100000;
    // How many of one object's children a reading asks for.
    ChildBounds childBounds;
    double launchDeadline = 10.0;  // for a launched app's process
    double windowDeadline = 5.0;   // for its first usable window
    // After a Tab or Return while typing: for the app to move its focus, if
    // it does, before the focus is checked again.
    double focusSettle = 0.2;
    double focusPoll = 0.01;
    // Keys typed between two checks that the focus is still where the step
    // began: what may reach a field that took the focus meanwhile.
    std::size_t keysPerCheck = 4;
    double locationWait = 2.0;  // for a file dialog's location field to show
    double locationPoll = 0.05;
    double pathSettle = 0.6;     // between typing a folder and confirming it
    double confirmSettle = 0.5;  // for the dialog to change folder
    double actionSettle = 2.0;   // for an action's dialog to show on screen
    LinuxSiteTiming sites;
};

}  // namespace quill::linux_desktop
