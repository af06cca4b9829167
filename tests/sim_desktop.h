// The macOS layer on a simulated desktop built from a small scene, with time
// limits short enough that a hung app costs a test milliseconds, not seconds.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "mac/ax.h"
#include "mac/mac_desktop.h"
#include "sim/simulated_mac.h"

namespace quill::testing {

using mac::Element;
using mac::MacDesktop;
using mac::MacLimits;
using sim::SimulatedMac;

inline MacLimits quickLimits() {
    MacLimits limits;
    limits.windowMessagingTimeout = 0.05;
    limits.listingDeadline = 2.0;
    return limits;
}

struct SimDesktop {
    std::shared_ptr<SimulatedMac> sim;
    std::shared_ptr<MacDesktop> desktop;

    template <class Services = SimulatedMac>
    static SimDesktop of(std::string_view scene, MacLimits limits = quickLimits()) {
        auto services = std::make_shared<Services>(scene);
        return SimDesktop{services, std::make_shared<MacDesktop>(services, limits)};
    }

    // The app's accessibility element, and its windows' as "AXWindows" lists them.
    Element application(mac::Pid pid) const { return sim->AXUIElementCreateApplication(pid); }
    std::vector<Element> windows(mac::Pid pid) const {
        return mac::AX::elements(*sim, application(pid), "AXWindows");
    }
    std::vector<Element> children(const Element& element) const {
        return mac::AX::elements(*sim, element, "AXChildren");
    }
};

// A scene file under tests/scenes/.
inline std::string sceneFile(const std::string& name) {
    return std::string(QH_SOURCE_DIR) + "/tests/scenes/" + name;
}

inline std::string readScene(const std::string& name) {
    std::ifstream file(sceneFile(name), std::ios::binary);
    EXPECT_TRUE(file) << sceneFile(name);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

}  // namespace quill::testing
