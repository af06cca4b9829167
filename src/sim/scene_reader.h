// Reads a scene document with its JSON path at hand, so that a malformed
// scene is refused with one line naming where it is wrong:
//   scene: $.apps[1].windows[0].element.frame: expected [x, y, width, height]
//   scene: line 12, column 5: syntax error while parsing object key - ...
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/desktop/json.h"
#include "core/desktop/records.h"

namespace quill::sim {

class SceneError : public std::runtime_error {
  public:
    explicit SceneError(const std::string& message) : std::runtime_error(message) {}
};

// The document of a scene's text. A syntax error is refused with its line and
// column, and a key given twice in one object with its path, since the JSON
// reader would silently keep only the last.
Json parseScene(std::string_view text);

// A value of the document and where it is.
class SceneNode {
  public:
    SceneNode(const Json& value, std::string path) : value_(&value), path_(std::move(path)) {}

    const Json& json() const { return *value_; }
    const std::string& path() const { return path_; }
    [[noreturn]] void fail(std::string_view what) const;

    bool isNull() const { return value_->is_null(); }
    bool isObject() const { return value_->is_object(); }
    bool isArray() const { return value_->is_array(); }
    bool isString() const { return value_->is_string(); }

    // An object's member, or nothing when absent (null counts as present).
    std::optional<SceneNode> member(std::string_view key) const;
    SceneNode required(std::string_view key) const;
    // Refuses members other than these, so a misspelt key is never ignored.
    void allowOnly(std::initializer_list<std::string_view> keys) const;
    std::vector<SceneNode> items() const;                            // an array's members
    std::vector<std::pair<std::string, SceneNode>> members() const;  // an object's, in order

    std::string asString() const;
    bool asBool() const;
    double asNumber() const;
    std::int64_t asInteger() const;
    Rect asRect() const;       // [x, y, width, height]
    double asSeconds() const;  // a time, 0 or more

    std::string stringOr(std::string_view key, std::string fallback) const;
    bool boolOr(std::string_view key, bool fallback) const;
    double numberOr(std::string_view key, double fallback) const;
    double secondsOr(std::string_view key, double fallback) const;
    std::optional<std::string> optionalString(std::string_view key) const;

  private:
    const Json* value_;
    std::string path_;
};

}  // namespace quill::sim
