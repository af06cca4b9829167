#include "core/desktop/desktop.h"

#include <chrono>
#include <thread>

namespace quill {

void Desktop::runMainLoop() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace quill
