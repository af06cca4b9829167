#include "core/json_line.h"

#include <charconv>
#include <cmath>

#include <unicode/utf8.h>
#include <nlohmann/detail/conversions/to_chars.hpp>

#include "core/wire.h"

namespace quill {
namespace {

// Strictly valid UTF-8, as the JSON library's own decoder judges it:
// no overlong forms, no surrogates, nothing past U+10FFFF.
bool validUtf8(std::string_view s) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto length = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < length;) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

}  // namespace

void JsonLine::fail(std::string why) {
    if (failure_.empty()) failure_ = std::move(why);
}

void JsonLine::separate() {
    if (afterKey) {
        afterKey = false;
        return;
    }
    if (!first) out += ',';
    first = false;
}

void JsonLine::beginObject() {
    separate();
    out += '{';
    first = true;
    if (++depth > Wire::maxEncodeDepth)
        fail("nesting deeper than " + std::to_string(Wire::maxEncodeDepth));
}

void JsonLine::endObject() {
    out += '}';
    --depth;
    first = false;
}

void JsonLine::beginArray() {
    separate();
    out += '[';
    first = true;
    if (++depth > Wire::maxEncodeDepth)
        fail("nesting deeper than " + std::to_string(Wire::maxEncodeDepth));
}

void JsonLine::endArray() {
    out += ']';
    --depth;
    first = false;
}

void JsonLine::key(std::string_view name) {
    separate();
    quoted(name);
    out += ':';
    afterKey = true;
}

void JsonLine::string(std::string_view text) {
    separate();
    quoted(text);
}

void JsonLine::quoted(std::string_view text) {
    if (!validUtf8(text)) {
        // Rare: let the JSON library replace what is invalid, exactly as it does.
        out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
    }
    out += '"';
    std::size_t plain = 0;
    auto flush = [&](std::size_t upTo) { out.append(text.data() + plain, upTo - plain); };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const char* escape = nullptr;
        switch (c) {
            case '"':
                escape = "\\\"";
                break;
            case '\\':
                escape = "\\\\";
                break;
            case '\b':
                escape = "\\b";
                break;
            case '\f':
                escape = "\\f";
                break;
            case '\n':
                escape = "\\n";
                break;
            case '\r':
                escape = "\\r";
                break;
            case '\t':
                escape = "\\t";
                break;
            default:
                break;
        }
        if (escape == nullptr && c >= 0x20) continue;
        flush(i);
        if (escape) {
            out += escape;
        } else {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
        plain = i + 1;
    }
    flush(text.size());
    out += '"';
}

void JsonLine::number(std::int64_t value) {
    separate();
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

void JsonLine::number(double value) {
    separate();
    if (!std::isfinite(value)) {
        fail("non-finite number");
        out += "null";
        return;
    }
    // The JSON library's own conversion, so the digits are the same.
    char buffer[64];
    char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

void JsonLine::boolean(bool value) {
    separate();
    out += value ? "true" : "false";
}

void JsonLine::null() {
    separate();
    out += "null";
}

void JsonLine::value(const Json& small) {
    separate();
    out += small.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string JsonLine::take() {
    if (failure_.empty()) return std::move(out);
    return Wire::encode(
        Json{{"id", nullptr},
             {"ok", false},
             {"error", {{"code", "internal"}, {"message", "unencodable output: " + failure_}}}});
}

}  // namespace quill
