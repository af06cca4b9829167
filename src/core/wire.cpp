#include "core/wire.h"

#include <cmath>
#include <utility>
#include <vector>

#include <date/date.h>

namespace quill::Wire {
namespace {

// Why a value cannot be encoded, or empty when it can. Iterative, so a deeply
// nested value cannot exhaust the stack here.
std::string unencodableReason(const Json& root) {
    std::vector<std::pair<const Json*, std::size_t>> stack{{&root, 1}};
    while (!stack.empty()) {
        auto [value, depth] = stack.back();
        stack.pop_back();
        if (depth > maxEncodeDepth) return "nesting deeper than " + std::to_string(maxEncodeDepth);
        if (value->is_number_float() && !std::isfinite(value->get<double>()))
            return "non-finite number";
        // A failed parse result would be written as the bare text <discarded>.
        if (value->is_discarded()) return "discarded value";
        if (value->is_structured())
            for (const auto& child : *value) stack.emplace_back(&child, depth + 1);
    }
    return {};
}

std::string dumpLine(const Json& value) {
    // Invalid UTF-8 is replaced rather than failing the whole line.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool isDigits(std::string_view text, std::size_t from, std::size_t count) {
    if (from + count > text.size()) return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

}  // namespace

Json response(const std::optional<std::string>& id, Json result) {
    Json out = Json::object();
    out["id"] = id ? Json(*id) : Json(nullptr);
    out["ok"] = true;
    out["result"] = std::move(result);
    return out;
}

Json response(const std::optional<std::string>& id, const HelperError& error) {
    Json out = Json::object();
    out["id"] = id ? Json(*id) : Json(nullptr);
    out["ok"] = false;
    out["error"] = error.json();
    return out;
}

Json event(std::string_view name, Json data, TimePoint at) {
    Json out = Json::object();
    out["event"] = name;
    out["at"] = time(at);
    out["data"] = std::move(data);
    return out;
}

std::string time(TimePoint at) {
    return date::format("%FT%TZ", std::chrono::floor<std::chrono::milliseconds>(at));
}

std::optional<TimePoint> parseTime(std::string_view text) {
    // The shape is checked here because the library's %Y and %m also take
    // fewer digits than the wire form allows.
    if (text.size() < 20 || !isDigits(text, 0, 4) || text[4] != '-' || !isDigits(text, 5, 2) ||
        text[7] != '-' || !isDigits(text, 8, 2) || text[10] != 'T' || !isDigits(text, 11, 2) ||
        text[13] != ':' || !isDigits(text, 14, 2) || text[16] != ':' || !isDigits(text, 17, 2))
        return std::nullopt;
    std::size_t pos = 19;
    std::size_t fractionDigits = 0;
    if (text[pos] == '.') {
        ++pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos, ++fractionDigits;
        if (fractionDigits == 0 || fractionDigits > 9) return std::nullopt;
    }
    std::string_view zone = text.substr(pos);
    std::chrono::minutes offset{0};
    if (zone == "Z") {
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && isDigits(zone, 1, 2) &&
               zone[3] == ':' && isDigits(zone, 4, 2)) {
        int hours = (zone[1] - '0') * 10 + (zone[2] - '0');
        int minutes = (zone[4] - '0') * 10 + (zone[5] - '0');
        if (hours > 23 || minutes > 59) return std::nullopt;
        offset = std::chrono::minutes(hours * 60 + minutes);
        if (zone[0] == '-') offset = -offset;
    } else {
        return std::nullopt;
    }

    auto number = [&](std::size_t from, std::size_t count) {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    date::year_month_day day{date::year{number(0, 4)}, date::month{unsigned(number(5, 2))},
                             date::day{unsigned(number(8, 2))}};
    int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!day.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    date::sys_seconds seconds = date::sys_days{day} + std::chrono::hours(hour) +
                                std::chrono::minutes(minute) + std::chrono::seconds(second) -
                                offset;
    // TimePoint counts nanoseconds in 64 bits; converting an instant outside
    // its range would overflow, so such instants are clamped.
    constexpr auto earliest = std::chrono::ceil<std::chrono::seconds>(TimePoint::min());
    constexpr auto latest = std::chrono::floor<std::chrono::seconds>(TimePoint::max());
    if (seconds < earliest) return TimePoint::min();
    if (seconds >= latest) return TimePoint::max();

    std::chrono::nanoseconds fraction{0};
    if (fractionDigits) {
        long long value = 0;
        for (std::size_t i = 20; i < 20 + fractionDigits; ++i) value = value * 10 + (text[i] - '0');
        for (std::size_t i = fractionDigits; i < 9; ++i) value *= 10;
        fraction = std::chrono::nanoseconds(value);
    }
    return std::chrono::time_point_cast<Clock::duration>(seconds + fraction);
}

std::string encode(const Json& object) {
    std::string failure = unencodableReason(object);
    if (failure.empty()) {
        try {
            return dumpLine(object);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    try {
        Json fallback = {
            {"id", nullptr},
            {"ok", false},
            {"error", {{"code", "internal"}, {"message", "unencodable output: " + failure}}}};
        return dumpLine(fallback);
    } catch (...) {
        return "{}";
    }
}

}  // namespace quill::Wire
