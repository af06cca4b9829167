// One event posted to the simulated desktop, as its event log keeps it: the
// helper's synthetic events and a person's alike.
#pragma once

#include <cstdint>
#include <string>

#include "mac/mac_services.h"

namespace quill::sim {

using namespace quill::mac;

struct PostedEvent {
    std::uint32_t type = 0;
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0;
    CGPoint point;
    std::int64_t clickState = 0;
    std::u16string text;
    std::int64_t userData = 0;
    std::int32_t wheel1 = 0;
    std::int32_t wheel2 = 0;
    bool fromPerson = false;
    std::string target;  // the ref (or role) of the element it reached, if any
};

}  // namespace quill::sim
