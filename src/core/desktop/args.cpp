#include "core/desktop/args.h"

#include <cmath>

#include "core/desktop/helper_error.h"
#include "core/desktop/text.h"

namespace quill::Args {

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool isBool(const Json* value) {
    return value != nullptr && value->is_boolean();
}

std::optional<bool> asBool(const Json* value) {
    if (!isBool(value)) return std::nullopt;
    return value->get<bool>();
}

std::optional<std::int64_t> asInt(const Json* value) {
    if (value == nullptr || !value->is_number()) return std::nullopt;
    constexpr double limit = 1e15;
    if (value->is_number_unsigned()) {
        auto v = value->get<std::uint64_t>();
        if (v >= static_cast<std::uint64_t>(limit)) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value->is_number_integer()) {
        auto v = value->get<std::int64_t>();
        if (v <= -static_cast<std::int64_t>(limit) || v >= static_cast<std::int64_t>(limit))
            return std::nullopt;
        return v;
    }
    double v = value->get<double>();
    if (!std::isfinite(v) || std::round(v) != v || std::fabs(v) >= limit) return std::nullopt;
    return static_cast<std::int64_t>(v);
}

std::optional<double> asDouble(const Json* value) {
    if (value == nullptr || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

std::optional<std::string> asString(const Json* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::vector<std::string>> asStringList(const Json* value) {
    if (value == nullptr || !value->is_array()) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(value->size());
    for (const auto& member : *value) {
        if (!member.is_string()) return std::nullopt;
        out.push_back(member.get<std::string>());
    }
    return out;
}

std::string requireString(const Json& args, std::string_view key, std::size_t max) {
    if (auto text = asString(member(args, key)))
        if (!text->empty() && graphemeCountAtMost(*text, max)) return std::move(*text);
    throw HelperError::badRequest(std::string(key) + " must be a string of 1-" +
                                  std::to_string(max) + " characters");
}

std::optional<std::string> optionalString(const Json& args, std::string_view key, std::size_t max) {
    const Json* value = member(args, key);
    if (isAbsent(value)) return std::nullopt;
    if (auto text = asString(value))
        if (graphemeCountAtMost(*text, max)) return text;
    throw HelperError::badRequest(std::string(key) + " must be a string of at most " +
                                  std::to_string(max) + " characters");
}

std::optional<std::int64_t> optionalInt(const Json& args, std::string_view key, std::int64_t lo,
                                        std::int64_t hi) {
    const Json* value = member(args, key);
    if (isAbsent(value)) return std::nullopt;
    auto v = asInt(value);
    if (v && *v >= lo && *v <= hi) return v;
    throw HelperError::badRequest(std::string(key) + " must be an integer in " +
                                  std::to_string(lo) + "..." + std::to_string(hi));
}

std::optional<double> optionalNumber(const Json& args, std::string_view key, double lo, double hi) {
    const Json* value = member(args, key);
    if (isAbsent(value)) return std::nullopt;
    auto v = asDouble(value);
    if (v && *v >= lo && *v <= hi) return v;
    throw HelperError::badRequest(std::string(key) + " must be a number in " + numberText(lo) +
                                  "..." + numberText(hi));
}

}  // namespace quill::Args
