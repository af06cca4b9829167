// How the bus paces one batch of calls (see CallWindow): at most `inFlight`
// of them awaiting their replies, and `retries` more tries for a call whose
// reply was only late.
#pragma once

#include <cstddef>

namespace quill::linux_desktop {

struct CallFlow {
    std::size_t inFlight = 64;
    int retries = 1;
};

}  // namespace quill::linux_desktop
