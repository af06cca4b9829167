#include "sim/sim_permissions.h"

namespace quill::sim {

SimPermissions::SimPermissions(SimState& state_) : state(state_) {}

bool SimPermissions::CGPreflightScreenCaptureAccess() {
    std::lock_guard guard(state.lock);
    return state.world.granted.at("screen_recording");
}

bool SimPermissions::CGRequestScreenCaptureAccess() {
    std::lock_guard guard(state.lock);
    if (state.world.onRequest["screen_recording"]) state.world.granted["screen_recording"] = true;
    return state.world.granted.at("screen_recording");
}

bool SimPermissions::CGPreflightListenEventAccess() {
    std::lock_guard guard(state.lock);
    return state.world.granted.at("input_monitoring");
}

bool SimPermissions::CGRequestListenEventAccess() {
    std::lock_guard guard(state.lock);
    if (state.world.onRequest["input_monitoring"]) state.world.granted["input_monitoring"] = true;
    return state.world.granted.at("input_monitoring");
}

bool SimPermissions::CGPreflightPostEventAccess() {
    std::lock_guard guard(state.lock);
    return state.world.granted.at("post_events");
}

bool SimPermissions::CGRequestPostEventAccess() {
    std::lock_guard guard(state.lock);
    if (state.world.onRequest["post_events"]) state.world.granted["post_events"] = true;
    return state.world.granted.at("post_events");
}

std::optional<Value> SimPermissions::CGSessionCopyCurrentDictionary() {
    std::lock_guard guard(state.lock);
    if (!state.world.sessionPresent) return std::nullopt;
    Dictionary d{{"kCGSSessionOnConsoleKey", Value::boolean(true)}};
    if (state.world.lockedValue)
        d.emplace_back("CGSSessionScreenIsLocked", *state.world.lockedValue);
    else if (state.world.locked)
        d.emplace_back("CGSSessionScreenIsLocked", Value::boolean(true));
    return Value::dictionaryValue(std::move(d));
}

bool SimPermissions::IsSecureEventInputEnabled() {
    std::lock_guard guard(state.lock);
    return state.world.secureInput;
}

ObserverToken SimPermissions::addDistributedObserver(const std::string& name,
                                                     std::function<void()> block) {
    std::lock_guard guard(state.lock);
    state.world.observers[name].push_back(std::move(block));
    return std::make_shared<SimObject>("observer");
}

}  // namespace quill::sim
