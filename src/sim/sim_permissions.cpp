#include "sim/sim_permissions.h"

namespace quill::sim {

SimPermissions::SimPermissions(SimState& state_) : state(state_) {}

bool SimPermissions::granted(const std::string& permission) {
    std::lock_guard guard(state.lock);
    return state.world.granted.at(permission);
}

bool SimPermissions::request(const std::string& permission) {
    std::lock_guard guard(state.lock);
    if (state.world.onRequest[permission]) state.world.granted[permission] = true;
    return state.world.granted.at(permission);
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
