// The process shell: start-up in a fixed order, the ready event, the reader
// thread, the serial request queue and the two ways out (shutdown answered,
// end of input). Knows which desktop it drives only through the interface.
#pragma once

#include <memory>

#include "core/desktop/desktop.h"

namespace quill {

// Keeps the protocol's output on a descriptor of its own, closed on exec, and
// points descriptor 1 at the log, so that nothing but the protocol writer can
// write to the protocol stream: not a library that prints (GLib's warnings,
// std::cout), nor a program the helper starts. Call it first thing in main,
// before the desktop is made; runHelper calls it too. Answers the protocol's
// descriptor, the same one on every call.
int keepProtocolOutput();

// Serves the broker on standard input and output; ends the process itself.
[[noreturn]] void runHelper(std::shared_ptr<Desktop> desktop);

}  // namespace quill
