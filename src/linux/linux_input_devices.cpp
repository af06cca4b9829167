#include "linux/linux_input_devices.h"

#include "core/desktop/helper_error.h"
#include "core/desktop/log.h"

namespace quill::linux_desktop {

LinuxInputDevices::LinuxInputDevices(std::shared_ptr<WaitClock> clock_)
    : clock(clock_ ? std::move(clock_) : std::make_shared<RealClock>()) {}

X11Injector& LinuxInputDevices::injector() {
    if (!injector_) {
        std::string why;
        X11InjectorOptions options;
        options.clock = clock;
        injector_ = X11Injector::open(&why, options);
        if (!injector_)
            throw HelperError(ErrorCode::permissionMissing, "input cannot be sent: " + why,
                              ResultStatus::refused);
    }
    return *injector_;
}

void LinuxInputDevices::startWatch(std::function<void(const std::string&)> onHuman) {
    X11Injector* to = nullptr;
    try {
        to = &injector();
    } catch (const HelperError& e) {
        log("no input watch: " + e.message());
        return;
    }
    if (!watch)
        watch = std::make_unique<X11InputWatch>(*to, X11InputWatch::Timing{},
                                                [clock = clock] { return clock->steadyNow(); });
    std::string why;
    if (!watch->start(std::move(onHuman), &why)) log("no input watch: " + why);
}

void LinuxInputDevices::stopWatch() {
    if (watch) watch->stop();
}

}  // namespace quill::linux_desktop
