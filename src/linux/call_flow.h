// How the bus paces one batch of calls (see CallWindow): at most `inFlight`
// of them awaiting their replies, and `retries` more tries for a call whose
// reply was only late.
//
// Measured on a GTK 3 window of 10,000 buttons: 8 to 256 in flight read it
// in about 3.9 s; everything at once took 7.4 s and two and a half times
// our CPU. 64 sits in the middle of that flat stretch.
#pragma once

#include <cstddef>

namespace quill::linux_desktop {

struct CallFlow {
    std::size_t inFlight = 64;
    int retries = 1;
};

}  // namespace quill::linux_desktop
