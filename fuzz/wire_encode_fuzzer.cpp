// Wire::encode must turn any value into exactly one line of JSON. The value is
// built from the input: the first byte chooses between parsing the rest as
// JSON text and a builder that reads the bytes as a recipe, which can make
// what parsing never does (invalid UTF-8, non-finite numbers, deep nesting).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unicode/utf8.h>

#include "core/desktop/json.h"
#include "core/wire.h"
#include "fuzz_check.h"

using namespace quill;

namespace {

class Recipe {
  public:
    Recipe(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    Json value(int depth) {
        if (done()) return nullptr;
        const std::uint8_t choice = byte();
        const bool nested = choice % 10 >= 6 && choice % 10 <= 8;
        if (nested && depth >= maxRecursion) return nullptr;
        switch (choice % 10) {
            case 0:
                return nullptr;
            case 1:
                return (choice & 0x10) != 0;
            case 2:
                return static_cast<std::int64_t>(word());
            case 3:
                return word();
            case 4: {
                const std::uint64_t bits = word();
                double number;
                std::memcpy(&number, &bits, sizeof number);
                return number;
            }
            case 5:
                return string(/*key=*/false);
            case 6: {
                Json array = Json::array();
                for (int n = byte() % 8; n > 0 && !done(); --n) array.push_back(value(depth + 1));
                return array;
            }
            case 7: {
                Json object = Json::object();
                for (int n = byte() % 8; n > 0 && !done(); --n) {
                    std::string key = string(/*key=*/true);
                    object[key] = value(depth + 1);
                }
                return object;
            }
            case 8: {
                // A chain of single-element arrays or objects around a value;
                // built in a loop, so the recipe can reach past the encoder's
                // depth limit cheaply.
                const std::size_t levels = std::size_t(byte()) * 8 + byte() % 8;
                const bool objects = (choice & 0x10) != 0;
                Json inner = value(depth + 1);
                for (std::size_t i = 0; i < levels; ++i) {
                    Json outer = objects ? Json::object() : Json::array();
                    if (objects)
                        outer["k"] = std::move(inner);
                    else
                        outer.push_back(std::move(inner));
                    inner = std::move(outer);
                }
                return inner;
            }
            default: {
                // Characters that must or must not be escaped.
                static constexpr std::string_view special = "/\\\"\n\r\t\x01\x1f\x7f \xe2\x80\xa8";
                std::string text;
                for (int n = byte() % 16; n > 0 && !done(); --n)
                    text += special[byte() % special.size()];
                if (!validUtf8(text)) invalidString = true;
                return text;
            }
        }
    }

    bool invalidKey = false;     // a key that is not UTF-8
    bool invalidString = false;  // a string value that is not UTF-8

  private:
    static constexpr int maxRecursion = 64;

    bool done() const { return position_ >= size_; }
    std::uint8_t byte() { return done() ? 0 : data_[position_++]; }
    std::uint64_t word() {
        std::uint64_t out = 0;
        for (int i = 0; i < 8; ++i) out = (out << 8) | byte();
        return out;
    }
    std::string string(bool key) {
        const std::size_t length = std::min<std::size_t>(byte(), size_ - position_);
        std::string text(reinterpret_cast<const char*>(data_ + position_), length);
        position_ += length;
        if (!validUtf8(text)) (key ? invalidKey : invalidString) = true;
        return text;
    }
    static bool validUtf8(std::string_view text) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        const auto length = static_cast<std::int32_t>(text.size());
        for (std::int32_t i = 0; i < length;) {
            UChar32 c;
            U8_NEXT(bytes, i, length, c);
            if (c < 0) return false;
        }
        return true;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// Whether JSON cannot express the value: a non-finite number, or nesting
// deeper than the encoder allows (the value itself being level 1). Judged on
// the finished value, since a later member may replace an earlier one.
bool unencodable(const Json& root) {
    std::vector<std::pair<const Json*, std::size_t>> stack{{&root, 1}};
    while (!stack.empty()) {
        auto [value, depth] = stack.back();
        stack.pop_back();
        if (depth > Wire::maxEncodeDepth || value->is_discarded()) return true;
        if (value->is_number_float() && !std::isfinite(value->get<double>())) return true;
        if (value->is_structured())
            for (const auto& child : *value) stack.emplace_back(&child, depth + 1);
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Json value;
    bool invalidKey = false, invalidString = false;
    if (data[0] % 2 == 0) {
        value = Json::parse(data + 1, data + size, nullptr, /*allow_exceptions=*/false);
    } else {
        Recipe recipe(data + 1, size - 1);
        value = recipe.value(0);
        invalidKey = recipe.invalidKey;
        invalidString = recipe.invalidString;
    }

    const std::string line = Wire::encode(value);
    FUZZ_CHECK(!line.empty(), "empty line");
    for (unsigned char c : line)
        FUZZ_CHECK(c >= 0x20, "raw control byte in \"" + fuzzing::escaped(line) + "\"");
    const Json back = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    FUZZ_CHECK(!back.is_discarded(), "not JSON: \"" + fuzzing::escaped(line) + "\"");

    if (unencodable(value)) {
        FUZZ_CHECK(back.is_object() && back.value("ok", true) == false && back.contains("id") &&
                       back["id"].is_null() && back["error"].value("code", "") == "internal",
                   "no internal fallback line: \"" + fuzzing::escaped(line) + "\"");
        return 0;
    }
    // Two keys that differ only in invalid bytes may both be written as the
    // replacement character; no key in the protocol comes from outside text.
    if (!invalidKey)
        FUZZ_CHECK(Wire::encode(back) == line,
                   "encoding is not stable: \"" + fuzzing::escaped(line) + "\"");
    if (!invalidKey && !invalidString)
        FUZZ_CHECK(back == value,
                   "reads back as another value: \"" + fuzzing::escaped(line) + "\"");
    return 0;
}
