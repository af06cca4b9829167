// The observe and screenshot operations, and the observation step that act
// shares with them.
#include "core/args.h"
#include "core/base64.h"
#include "core/dispatcher.h"
#include "core/observation.h"

namespace quill {

std::shared_ptr<const Observation> Dispatcher::observe(const std::string& windowId, int maxDepth,
                                                       int maxNodes) {
    RawSnapshot snapshot = desktop->snapshot(windowId, maxDepth, maxNodes);
    if (isBlocked(snapshot.window.app))
        throw HelperError(ErrorCode::appBlocked, "this app is on the block list",
                          ResultStatus::refused, {{"app", snapshot.window.app.json()}});
    std::int64_t epoch = lease_.epoch();
    bool terminal = isTerminal(snapshot.window.app);
    bool calculator = desktop->isSystemCalculator(snapshot.window);
    return std::make_shared<const Observation>(std::move(snapshot), epoch, terminal, classifier,
                                               calculator);
}

std::pair<int, int> Dispatcher::limitsFor(const std::string& windowId) const {
    auto it = observeLimits.find(windowId);
    return it == observeLimits.end() ? std::pair{defaultDepth, defaultNodes} : it->second;
}

Json Dispatcher::observeOp(const Json& args) {
    std::string windowId = args.at("windowId").get<std::string>();
    int depth =
        static_cast<int>(Args::optionalInt(args, "maxDepth", 1, 200).value_or(defaultDepth));
    int nodes =
        static_cast<int>(Args::optionalInt(args, "maxNodes", 1, 20000).value_or(defaultNodes));
    auto observation = observe(windowId, depth, nodes);
    // Recorded only once the read succeeded, so a failed observe keeps older limits.
    observeLimits[windowId] = {depth, nodes};
    return observation->json();
}

Json Dispatcher::screenshot(const std::string& windowId, int maxWidth) {
    auto observation = observe(windowId, 60, 5000);
    if (observation->secureFocus() || observation->containsSecureField())
        throw HelperError(ErrorCode::secureField,
                          "the window shows a password field; it is never captured",
                          ResultStatus::refused);
    Screenshot shot = desktop->screenshot(windowId, maxWidth);
    return {{"windowId", windowId},          {"observationVersion", observation->version()},
            {"png", base64Encode(shot.png)}, {"width", shot.width},
            {"height", shot.height},         {"scale", shot.scale}};
}

}  // namespace quill
