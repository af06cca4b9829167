// Every time limit of the macOS layer, with the platform design's values.
// Tests run them short.
#pragma once

#include <cstddef>

#include "mac/injector.h"
#include "mac/input_watch.h"
#include "mac/site_reader.h"

namespace quill::mac {

struct MacLimits {
    double windowMessagingTimeout = 1.0;  // per app, when reading its windows
    double listingDeadline = 3.0;         // all apps of one window listing
    double frontmostWait = 1.0;           // for a window to come to the front
    double frontmostPoll = 0.03;
    double listWait = 1.5;  // for a list's item to show after it was opened
    double listPoll = 0.05;
    // After a Tab or Return while typing: for the app to move its focus, if
    // it does, before the focus is checked again.
    double focusSettle = 0.2;
    double focusPoll = 0.01;
    // How far up from the focused element its window is looked for.
    std::size_t focusAncestorLimit = 64;
    // How far up from the element under a click the control it presses, or
    // the target, is looked for.
    std::size_t hitAncestorLimit = 32;
    double goToFolderWait = 2.0;  // for the Go to Folder box to open
    double goToFolderPoll = 0.1;
    double pathSettle = 0.15;       // between typing the folder and confirming it
    double confirmSettle = 0.5;     // for the panel to move to the folder
    bool batchedReads = true;       // an element's attributes in one message where the app allows
    double captureDeadline = 10.0;  // for the platform to capture a window
    // Searching a window for password fields past an observation's limits.
    double secureSearchDeadline = 3.0;
    std::size_t secureSearchNodes = 100000;
    double launchDeadline = 10.0;  // for a launched app's process
    double windowDeadline = 5.0;   // for its first usable window
    double launchSlice = 0.05;
    Injector::Timing input;
    InputWatch::Timing watch;
    SiteReader::Timing sites;
};

}  // namespace quill::mac
