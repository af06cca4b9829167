// The process shell: start-up in a fixed order, the ready event, the reader
// thread, the serial request queue and the two ways out (shutdown answered,
// end of input). Knows which desktop it drives only through the interface.
#pragma once

#include <memory>

#include "core/desktop/desktop.h"

namespace quill {

// Serves the broker on standard input and output; ends the process itself.
[[noreturn]] void runHelper(std::shared_ptr<Desktop> desktop);

}  // namespace quill
