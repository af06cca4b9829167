// Recovers the id of a JSON-RPC message too long to keep: it reads the line's
// bytes as they pass, keeping only the nesting, the current top-level key
// and the id's own text (bounded), so that an oversized request is still
// answered under its own id, and an oversized answer still settles the call
// it belongs to.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/desktop/json.h"

namespace quill::mcp {

class RequestIdScanner {
  public:
    // The next bytes of the line.
    void feed(std::string_view bytes);
    // The top-level "id" when it was a string or an integer (the last one,
    // as the parser keeps the last of a repeated key); nothing otherwise.
    std::optional<Json> id() const;
    // The message names a method: a request or a notification.
    bool hasMethod() const { return sawMethod; }

  private:
    void onByte(char byte);
    void endMember();

    // An id longer than this is no id a client would use.
    static constexpr std::size_t maxIdBytes = 1024;
    static constexpr std::size_t maxKeyBytes = 16;

    bool started = false;   // the first non-blank byte was seen
    bool isObject = false;  // and it opened an object
    int depth = 0;          // nesting, counted outside strings
    bool inString = false;
    bool escaped = false;
    bool expectKey = false;  // at depth 1, the next string is a key
    bool inKey = false;
    std::string key;  // the current top-level key, bounded
    bool keyTooLong = false;
    bool inIdValue = false;  // reading the value of a top-level "id"
    std::string idText;
    bool idTooLong = false;
    std::optional<std::string> lastId;  // the raw text of the last complete id
    bool sawMethod = false;
};

}  // namespace quill::mcp
