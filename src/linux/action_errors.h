// What an app's answer to an action request means for the step: the D-Bus
// errors that say the request never reached the app's state are `failed`;
// time-outs and other errors, after which the app may have acted, are
// `uncertain`; a method that answers false did nothing, so `failed`.
#pragma once

#include <string>

#include "linux/atspi_bus.h"

namespace quill::linux_desktop {

// Throws the HelperError the reply calls for; returns when the app took it.
void checkReply(const Reply& reply, const std::string& what);

// Whether the app gave no answer within the call's limit.
bool timedOut(const Reply& reply);

}  // namespace quill::linux_desktop
