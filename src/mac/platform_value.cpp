#include "mac/platform_value.h"

#include <cmath>

namespace quill::mac {

std::optional<std::int64_t> integerValue(const Value* value) {
    if (value == nullptr || !value->isNumber() || value->isBoolean) return std::nullopt;
    double n = value->number;
    // Beyond 2^63 a double no longer converts without loss.
    if (!std::isfinite(n) || n != std::trunc(n) || std::fabs(n) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(n);
}

std::optional<double> doubleValue(const Value* value) {
    if (value == nullptr || !value->isNumber() || value->isBoolean) return std::nullopt;
    return value->number;
}

}  // namespace quill::mac
