#include "mac/system/system_mac_services.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace quill::mac {

SystemMacServices::SystemMacServices() = default;

TimePoint SystemMacServices::now() {
    return Clock::now();
}

void SystemMacServices::sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, seconds)));
}

std::shared_ptr<WaitClock> SystemMacServices::waitClock() {
    return std::make_shared<RealClock>();
}

}  // namespace quill::mac
