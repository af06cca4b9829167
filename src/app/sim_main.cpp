// quillmere-helper-sim [SCENE.json]: the helper on a simulated macOS desktop,
// for developing and testing a broker without a Mac. The one argument
// belongs to the stand-in; the helper itself takes none.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "core/desktop/log.h"
#include "core/process_shell.h"
#include "mac/mac_desktop.h"
#include "sim/helper_limits.h"
#include "sim/scene_reader.h"
#include "sim/simulated_mac.h"

int main(int argc, char** argv) {
    // Before anything that might print: standard output is the protocol's.
    quill::keepProtocolOutput();
    if (argc > 2) {
        quill::log("usage: quillmere-helper-sim [SCENE.json]");
        return 2;
    }
    std::string scene(quill::sim::SimulatedMac::demoScene());
    if (argc == 2) {
        std::ifstream file(argv[1], std::ios::binary);
        if (!file) {
            quill::log(std::string("cannot read the scene ") + argv[1]);
            return 2;
        }
        std::ostringstream bytes;
        bytes << file.rdbuf();
        scene = bytes.str();
    }
    std::shared_ptr<quill::sim::SimulatedMac> services;
    quill::mac::MacLimits limits;
    try {
        services = std::make_shared<quill::sim::SimulatedMac>(scene);
        limits = quill::sim::helperLimits(scene);
    } catch (const quill::sim::SceneError& error) {
        quill::log(error.what());
        return 2;
    }
    quill::runHelper(std::make_shared<quill::mac::MacDesktop>(services, limits));
}
