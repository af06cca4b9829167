// The argument readers: the single place where the JSON type of a request
// value is judged. A value "may be absent": nullptr stands for a missing key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/desktop/json.h"

namespace quill::Args {

// The value under `key`, or nullptr when `object` is not an object or lacks the key.
const Json* member(const Json& object, std::string_view key);

// True for JSON null or a missing value.
inline bool isAbsent(const Json* value) {
    return value == nullptr || value->is_null();
}

bool isBool(const Json* value);
// JSON true/false only.
std::optional<bool> asBool(const Json* value);
// A non-boolean number that is integral and whose magnitude is below 10^15.
std::optional<std::int64_t> asInt(const Json* value);
// Any non-boolean number.
std::optional<double> asDouble(const Json* value);
// A JSON string.
std::optional<std::string> asString(const Json* value);
// An array whose members are all strings, in order.
std::optional<std::vector<std::string>> asStringList(const Json* value);

// These throw HelperError bad_request (status refused, empty details).
std::string requireString(const Json& args, std::string_view key, std::size_t max);
std::optional<std::string> optionalString(const Json& args, std::string_view key, std::size_t max);
std::optional<std::int64_t> optionalInt(const Json& args, std::string_view key, std::int64_t lo,
                                        std::int64_t hi);
// A number of seconds, say, within [lo, hi].
std::optional<double> optionalNumber(const Json& args, std::string_view key, double lo, double hi);

}  // namespace quill::Args
