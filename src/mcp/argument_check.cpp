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

std::string named(const std::string& path) {
    return path.empty() ? "the arguments" : path;
}

std::string join(const std::string& path, const std::string& key) {
    return path.empty() ? key : path + "." + key;
}

std::optional<ArgumentProblem> check(const Json& schema, const Json& value,
                                     const std::string& path) {
    auto problem = [&](std::string text) {
        return std::optional<ArgumentProblem>(ArgumentProblem{named(path) + " " + text});
    };
    if (auto type = schema.find("type"); type != schema.end() && !hasType(value, *type))
        return problem("must be " + std::string(*type == "integer" ? "an " : "a ") +
                       type->get<std::string>());
    if (auto choices = schema.find("enum"); choices != schema.end()) {
        bool found = false;
        for (auto& choice : *choices) found = found || choice == value;
        if (!found) return problem("must be one of " + choices->dump());
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (auto least = schema.find("minLength");
            least != schema.end() && graphemeCount(text) < least->get<std::size_t>())
            return problem("must have at least " + least->dump() + " characters");
        if (auto most = schema.find("maxLength");
            most != schema.end() && !graphemeCountAtMost(text, most->get<std::size_t>()))
            return problem("must have at most " + most->dump() + " characters");
    }
    if (value.is_number()) {
        double number = value.get<double>();
        if (auto least = schema.find("minimum");
            least != schema.end() && number < least->get<double>())
            return problem("must be at least " + least->dump());
        if (auto most = schema.find("maximum");
            most != schema.end() && number > most->get<double>())
            return problem("must be at most " + most->dump());
    }
    if (value.is_array()) {
        if (auto least = schema.find("minItems");
            least != schema.end() && value.size() < least->get<std::size_t>())
            return problem("must hold at least " + least->dump() + " items");
        if (auto most = schema.find("maxItems");
            most != schema.end() && value.size() > most->get<std::size_t>())
            return problem("must hold at most " + most->dump() + " items");
        if (auto items = schema.find("items"); items != schema.end()) {
            for (std::size_t i = 0; i < value.size(); ++i)
                if (auto found = check(*items, value[i], path + "[" + std::to_string(i) + "]"))
                    return found;
        }
    }
    if (value.is_object()) {
        static const Json noProperties = Json::object();
        auto properties = schema.find("properties");
        const Json& known = properties != schema.end() ? *properties : noProperties;
        if (auto closed = schema.find("additionalProperties");
            closed != schema.end() && *closed == false) {
            for (auto& [key, member] : value.items()) {
                if (!known.contains(key))
                    return std::optional<ArgumentProblem>(ArgumentProblem{
                        join(path, key) + " is not an argument of this tool", true});
            }
        }
        if (auto required = schema.find("required"); required != schema.end()) {
            for (auto& key : *required)
                if (!value.contains(key.get<std::string>()))
                    return std::optional<ArgumentProblem>(
                        ArgumentProblem{join(path, key.get<std::string>()) + " is missing"});
        }
        for (auto& [key, member] : value.items()) {
            auto rule = known.find(key);
            if (rule == known.end()) continue;
            if (auto found = check(*rule, member, join(path, key))) return found;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<ArgumentProblem> checkArguments(const Json& schema, const Json& value) {
    return check(schema, value, "");
}

}  // namespace quill::mcp
