#include "core/element_query.h"

#include <algorithm>
#include <array>

#include "core/desktop/args.h"
#include "core/desktop/helper_error.h"
#include "core/desktop/label.h"
#include "core/target_refusal.h"

namespace quill {
namespace {

constexpr std::array<std::string_view, 7> queryKeys{"action", "commitKind", "enabled", "focused",
                                                    "name",   "role",       "value"};
constexpr std::array<std::string_view, 5> actionNames{"press", "show_menu", "set_value", "focus",
                                                      "select"};

// A text field of the query, at most `max` characters; nothing when absent.
std::optional<std::string> text(const Json& query, const std::string& field, const char* key,
                                std::size_t max) {
    try {
        return Args::optionalString(query, key, max);
    } catch (const HelperError&) {
        throw HelperError::badRequest(field + "." + key + " must be a string of at most " +
                                      std::to_string(max) + " characters");
    }
}

std::optional<bool> flag(const Json& query, const std::string& field, const char* key) {
    const Json* value = Args::member(query, key);
    if (Args::isAbsent(value)) return std::nullopt;
    if (auto b = Args::asBool(value)) return b;
    throw HelperError::badRequest(field + "." + key + " must be true or false");
}

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

}  // namespace

std::string ElementQuery::normalised(std::string_view text) {
    std::string out;
    for (const auto& token : Label::tokenize(text)) {
        if (!out.empty()) out += ' ';
        out += token;
    }
    return out;
}

ElementQuery ElementQuery::parse(const Json* value, const std::string& field) {
    if (value == nullptr || !value->is_object())
        throw HelperError::badRequest(field + " must be an object");
    for (const auto& [key, member] : value->items())
        if (std::find(queryKeys.begin(), queryKeys.end(), key) == queryKeys.end())
            throw HelperError::badRequest(field + " has no field " + key);
    if (value->empty())
        throw HelperError::badRequest(field +
                                      " needs at least one of role, name, value, "
                                      "commitKind, focused, enabled, action");
    const Json& query = *value;
    ElementQuery out;
    out.role = text(query, field, "role", 64);
    if (auto name = text(query, field, "name", 500)) {
        out.name = normalised(*name);
        if (out.name->empty())
            throw HelperError::badRequest(field + ".name must hold a letter or a digit");
    }
    if (auto shown = text(query, field, "value", 4000)) {
        out.value = normalised(*shown);
        if (out.value->empty())
            throw HelperError::badRequest(field + ".value must hold a letter or a digit");
    }
    if (auto kind = text(query, field, "commitKind", 64)) {
        out.commitKind = actionKindFromWire(*kind);
        if (!out.commitKind) throw HelperError::badRequest(field + ".commitKind is not a kind");
    }
    out.focused = flag(query, field, "focused");
    out.enabled = flag(query, field, "enabled");
    out.action = text(query, field, "action", 64);
    if (out.action &&
        std::find(actionNames.begin(), actionNames.end(), *out.action) == actionNames.end())
        throw HelperError::badRequest(field + ".action is not an action");
    return out;
}

bool ElementQuery::matches(const RawNode& node, PressKinds& kinds) const {
    if (role && node.role != *role) return false;
    if (focused && node.focused != *focused) return false;
    if (enabled && node.enabled != *enabled) return false;
    if (name && !contains(normalised(node.name), *name)) return false;
    if (value) {
        // A password field's value is never read, so never compared.
        const auto& shown = Observation::shownValue(node);
        if (!shown || !contains(normalised(*shown), *value)) return false;
    }
    const auto& offered = offeredActions(node);
    if (action && std::find(offered.begin(), offered.end(), *action) == offered.end()) return false;
    if (commitKind) {
        // Only what can be pressed has a commit kind, as in an observation.
        if (std::find(offered.begin(), offered.end(), "press") == offered.end()) return false;
        if (kinds.of(node) != *commitKind) return false;
    }
    return true;
}

}  // namespace quill
