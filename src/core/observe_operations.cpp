// The observe and screenshot operations, and the observation step that act
// shares with them.
#include "core/base64.h"
#include "core/desktop/observation.h"
#include "core/dispatcher.h"
#include "core/observation_json.h"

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
    return std::make_shared<const Observation>(std::move(snapshot), epoch, terminal, calculator);
}

std::pair<int, int> Dispatcher::limitsFor(const std::string& windowId) const {
    auto it = observeLimits.find(windowId);
    return it == observeLimits.end() ? std::pair{defaultObserveDepth, defaultObserveNodes}
                                     : it->second;
}

std::shared_ptr<const Observation> Dispatcher::observeAndRemember(const ObserveArgs& args) {
    auto observation = observe(args.windowId, args.maxDepth, args.maxNodes);
    // Recorded only once the read succeeded, so a failed observe keeps older limits.
    observeLimits[args.windowId] = {args.maxDepth, args.maxNodes};
    return observation;
}

Json Dispatcher::observeOp(const ObserveArgs& args) {
    return observationJSON(*observeAndRemember(args), classifier);
}

Json Dispatcher::screenshot(const std::string& windowId, int maxWidth) {
    auto observation = observe(windowId, 60, 5000);
    if (observation->secureFocus() || observation->containsSecureField())
        throw HelperError(ErrorCode::secureField,
                          "the window shows a password field; it is never captured",
                          ResultStatus::refused);
    // The read stopped at its limits: the rest of the window is searched for
    // password fields alone, and a window that cannot be searched is not captured.
    if (observation->truncated()) {
        std::optional<bool> secure = desktop->holdsSecureField(windowId);
        if (!secure)
            throw HelperError(ErrorCode::secureField,
                              "the window could not be searched for password fields in time; it "
                              "is not captured",
                              ResultStatus::refused);
        if (*secure)
            throw HelperError(ErrorCode::secureField,
                              "the window shows a password field; it is never captured",
                              ResultStatus::refused);
    }
    Screenshot shot = desktop->screenshot(windowId, maxWidth);
    Json result = {{"windowId", windowId},          {"observationVersion", observation->version()},
                   {"png", base64Encode(shot.png)}, {"width", shot.width},
                   {"height", shot.height},         {"scale", shot.scale}};
    if (shot.origin) result["origin"] = {{"x", shot.origin->x}, {"y", shot.origin->y}};
    return result;
}

}  // namespace quill
