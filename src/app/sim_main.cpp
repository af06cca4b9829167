// quillmere-helper-sim [SCENE.json]: the helper on a simulated macOS desktop,
// for developing and testing a broker without a Mac. The scene arguments
// belong to the stand-in; the log options are the helper's own.
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/desktop/log.h"
#include "core/process_shell.h"
#include "info_options.h"
#include "log_options.h"
#include "mac/mac_desktop.h"
#include "sim/helper_limits.h"
#include "sim/scene_reader.h"
#include "sim/simulated_mac.h"

namespace {

constexpr std::string_view usageLine =
    "usage: quillmere-helper-sim [--quiet | --verbose | --log-level LEVEL] [SCENE.json] | "
    "--check-scene SCENE.json | --version | --help";

constexpr std::string_view usage =
    "usage: quillmere-helper-sim [--quiet | --verbose | --log-level LEVEL] [SCENE.json]\n"
    "       quillmere-helper-sim --check-scene SCENE.json\n"
    "       quillmere-helper-sim --version | --help\n"
    "\n"
    "Runs the helper on a simulated macOS desktop described by SCENE.json (the\n"
    "compiled-in demo scene without one), serving one broker on standard input\n"
    "and output as quillmere-helper does. A scene that does not load is refused\n"
    "with one line on standard error naming its place, and exit status 2.\n"
    "\n"
    "  --check-scene  load the scene, report what is wrong with it, and exit:\n"
    "                 0 when it loads, 2 when it does not\n"
    "  --log-level, --quiet, --verbose\n"
    "                 how much the log on standard error says, as for\n"
    "                 quillmere-helper (quiet, normal or verbose; normal by default)\n"
    "\n"
    "Scenes are described in scenes.md; see also quillmere-helper(1).\n";

std::optional<std::string> readFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The helper's limits, with those the scene shortens in place of the defaults.
quill::mac::MacLimits limitsOf(const std::string& scene) {
    quill::mac::MacLimits limits;
    const std::pair<std::string_view, double*> fields[] = {
        {"windowMessagingTimeout", &limits.windowMessagingTimeout},
        {"listingDeadline", &limits.listingDeadline},
        {"frontmostWait", &limits.frontmostWait},
        {"listWait", &limits.listWait},
        {"goToFolderWait", &limits.goToFolderWait},
        {"pathSettle", &limits.pathSettle},
        {"confirmSettle", &limits.confirmSettle},
        {"typingPause", &limits.input.typingPause},
        {"clickSettle", &limits.input.clickSettle},
        {"pollInterval", &limits.watch.pollInterval},
        {"siteInterval", &limits.sites.interval},
        {"captureDeadline", &limits.captureDeadline},
        {"launchDeadline", &limits.launchDeadline},
        {"windowDeadline", &limits.windowDeadline},
    };
    std::vector<std::string_view> names;
    for (const auto& [name, field] : fields) names.push_back(name);
    const auto given = quill::sim::helperLimits(scene, names);
    for (const auto& [name, field] : fields)
        if (auto found = given.find(std::string(name)); found != given.end())
            *field = found->second;
    return limits;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto status =
            quill::app::answerInfoOption(argc, argv, "quillmere-helper-sim", QH_VERSION, usage))
        return *status;
    const auto logOptions = quill::app::readLogOptions(argc, argv);
    if (!logOptions.error.empty()) {
        quill::log(logOptions.error + "; " + std::string(usageLine));
        return 2;
    }
    const std::vector<std::string>& words = logOptions.rest;
    const bool checkOnly = !words.empty() && words.front() == "--check-scene";
    const std::size_t files = words.size() - (checkOnly ? 1 : 0);
    const char* path = files == 1 ? words.back().c_str() : nullptr;
    if (files > 1 || (checkOnly && !path) || (path && !checkOnly && path[0] == '-')) {
        quill::log(std::string(usageLine));
        return 2;
    }
    quill::setLogLevel(logOptions.level);
    std::string scene(quill::sim::SimulatedMac::demoScene());
    if (path) {
        auto bytes = readFile(path);
        if (!bytes) {
            quill::log(std::string("cannot read the scene ") + path);
            return 2;
        }
        scene = std::move(*bytes);
    }
    std::shared_ptr<quill::sim::SimulatedMac> services;
    quill::mac::MacLimits limits;
    try {
        services = std::make_shared<quill::sim::SimulatedMac>(scene);
        limits = limitsOf(scene);
    } catch (const quill::sim::SceneError& error) {
        quill::log(error.what());
        return 2;
    }
    if (checkOnly) {
        std::printf("%s: the scene loads\n", path);
        return 0;
    }
    // From here standard output is the protocol's alone.
    quill::keepProtocolOutput();
    quill::runHelper(std::make_shared<quill::mac::MacDesktop>(services, limits));
}
