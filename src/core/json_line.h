// Writes one answer line straight into a string, for results too large to
// build as a JSON value first (an observation of 20,000 elements). The bytes
// are exactly those Wire::encode writes for the same value: keys in the
// order the caller gives them (which must be sorted), "/" unescaped, control
// characters as lower-case \u escapes, numbers as the JSON library writes
// them, invalid UTF-8 replaced. A value that Wire::encode would refuse (a
// non-finite number, nesting past its depth limit) makes the line fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/desktop/json.h"

namespace quill {

class JsonLine {
  public:
    JsonLine() { out.reserve(4096); }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // A key of the current object; keys must come in sorted order.
    void key(std::string_view name);
    void string(std::string_view text);
    void number(std::int64_t value);
    void number(double value);
    void boolean(bool value);
    void null();
    // A small value written as the JSON library writes it.
    void value(const Json& small);

    // Why the line cannot be written, or empty.
    const std::string& failure() const { return failure_; }
    // The line, or Wire::encode's fallback line when it failed.
    std::string take();

  private:
    void separate();
    void quoted(std::string_view text);
    void fail(std::string why);

    std::string out;
    std::string failure_;
    std::size_t depth = 0;
    bool first = true;      // no member yet in the current object or array
    bool afterKey = false;  // the next value belongs to a key just written
};

}  // namespace quill
