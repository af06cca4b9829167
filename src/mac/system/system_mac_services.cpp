#include "mac/system/system_mac_services.h"

namespace quill::mac {

SystemMacServices::SystemMacServices() = default;

TimePoint SystemMacServices::now() {
    return clock->now();
}

void SystemMacServices::sleep(double seconds) {
    clock->sleep(seconds);
}

std::shared_ptr<WaitClock> SystemMacServices::waitClock() {
    return clock;
}

}  // namespace quill::mac
