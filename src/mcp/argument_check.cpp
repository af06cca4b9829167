#include "mcp/argument_check.h"

#include "core/desktop/text.h"

namespace quill::mcp {

namespace {

bool hasType(const Json& value, const std::string& type) {
    if (type == "object") return value.is_object();
    if (type == "array") return value.is_array();
    if (type == "string") return value.is_string();
    if (type == "boolean") return value.is_boolean();
    if (type == "number") return value.is_number();
    if (type == "integer") {
        if (value.is_number_integer()) return true;
        if (!value.is_number_float()) return false;
        double d = value.get<double>();
        return d == static_cast<double>(static_cast<long long>(d));
    }
    return false;
}

bool isRequired(const Json& schema, const std::string& key) {
    auto required = schema.find("required");
    if (required == schema.end()) return false;
    for (const auto& name : *required)
        if (name == key) return true;
    return false;
}

std::string named(const std::string& path) {
    return path.empty() ? "the arguments" : path;
}

std::string join(const std::string& path, const std::string& key) {
    return path.empty() ? key : path + "." + key;
}

std::optional<ArgumentProblem> check(const Json& schema, const Json& value,
                                     const std::string& path);

std::optional<ArgumentProblem> problemAt(const std::string& path, const std::string& text) {
    return ArgumentProblem{named(path) + " " + text};
}

std::optional<ArgumentProblem> typeProblem(const Json& schema, const Json& value,
                                           const std::string& path) {
    if (auto type = schema.find("type"); type != schema.end() && !hasType(value, *type))
        return problemAt(path, "must be " + std::string(*type == "integer" ? "an " : "a ") +
                                   type->get<std::string>());
    return std::nullopt;
}

std::optional<ArgumentProblem> enumProblem(const Json& schema, const Json& value,
                                           const std::string& path) {
    if (auto choices = schema.find("enum"); choices != schema.end()) {
        bool found = false;
        for (auto& choice : *choices) found = found || choice == value;
        if (!found) return problemAt(path, "must be one of " + choices->dump());
    }
    return std::nullopt;
}

// Lengths in characters as people see them.
std::optional<ArgumentProblem> lengthProblem(const Json& schema, const std::string& text,
                                             const std::string& path) {
    if (auto least = schema.find("minLength");
        least != schema.end() && graphemeCount(text) < least->get<std::size_t>())
        return problemAt(path, "must have at least " + least->dump() + " characters");
    if (auto most = schema.find("maxLength");
        most != schema.end() && !graphemeCountAtMost(text, most->get<std::size_t>()))
        return problemAt(path, "must have at most " + most->dump() + " characters");
    return std::nullopt;
}

std::optional<ArgumentProblem> rangeProblem(const Json& schema, double number,
                                            const std::string& path) {
    if (auto least = schema.find("minimum"); least != schema.end() && number < least->get<double>())
        return problemAt(path, "must be at least " + least->dump());
    if (auto most = schema.find("maximum"); most != schema.end() && number > most->get<double>())
        return problemAt(path, "must be at most " + most->dump());
    return std::nullopt;
}

std::optional<ArgumentProblem> itemsProblem(const Json& schema, const Json& array,
                                            const std::string& path) {
    if (auto least = schema.find("minItems");
        least != schema.end() && array.size() < least->get<std::size_t>())
        return problemAt(path, "must hold at least " + least->dump() + " items");
    if (auto most = schema.find("maxItems");
        most != schema.end() && array.size() > most->get<std::size_t>())
        return problemAt(path, "must hold at most " + most->dump() + " items");
    if (auto items = schema.find("items"); items != schema.end()) {
        for (std::size_t i = 0; i < array.size(); ++i)
            if (auto found = check(*items, array[i], path + "[" + std::to_string(i) + "]"))
                return found;
    }
    return std::nullopt;
}

// Unexpected members first, then missing ones, then each known member's own rule.
std::optional<ArgumentProblem> propertiesProblem(const Json& schema, const Json& object,
                                                 const std::string& path) {
    static const Json noProperties = Json::object();
    auto properties = schema.find("properties");
    const Json& known = properties != schema.end() ? *properties : noProperties;
    if (auto closed = schema.find("additionalProperties");
        closed != schema.end() && *closed == false) {
        for (auto& [key, member] : object.items()) {
            if (!known.contains(key))
                return ArgumentProblem{join(path, key) + " is not an argument of this tool", true};
        }
    }
    if (auto required = schema.find("required"); required != schema.end()) {
        for (auto& key : *required)
            if (!object.contains(key.get<std::string>()))
                return ArgumentProblem{join(path, key.get<std::string>()) + " is missing"};
    }
    for (auto& [key, member] : object.items()) {
        auto rule = known.find(key);
        if (rule == known.end()) continue;
        if (member.is_null() && !isRequired(schema, key)) continue;
        if (auto found = check(*rule, member, join(path, key))) return found;
    }
    return std::nullopt;
}

// The type and the choices first; then the rules of the value's own type
// (a JSON value has exactly one).
std::optional<ArgumentProblem> check(const Json& schema, const Json& value,
                                     const std::string& path) {
    if (auto found = typeProblem(schema, value, path)) return found;
    if (auto found = enumProblem(schema, value, path)) return found;
    if (value.is_string()) return lengthProblem(schema, value.get_ref<const std::string&>(), path);
    if (value.is_number()) return rangeProblem(schema, value.get<double>(), path);
    if (value.is_array()) return itemsProblem(schema, value, path);
    if (value.is_object()) return propertiesProblem(schema, value, path);
    return std::nullopt;
}

}  // namespace

Json presentArguments(const Json& schema, const Json& value) {
    if (value.is_array()) {
        auto items = schema.find("items");
        if (items == schema.end()) return value;
        Json out = Json::array();
        for (const auto& item : value) out.push_back(presentArguments(*items, item));
        return out;
    }
    if (!value.is_object()) return value;
    auto properties = schema.find("properties");
    Json out = Json::object();
    for (auto& [key, member] : value.items()) {
        const bool known = properties != schema.end() && properties->contains(key);
        if (member.is_null() && known && !isRequired(schema, key)) continue;
        out[key] = known ? presentArguments((*properties)[key], member) : member;
    }
    return out;
}

std::optional<ArgumentProblem> checkArguments(const Json& schema, const Json& value) {
    return check(schema, value, "");
}

}  // namespace quill::mcp
