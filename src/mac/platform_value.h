// The platform's untyped values as the macOS layer sees them: what an
// accessibility attribute, a window-list entry or a signing dictionary holds.
// One tagged type stands for the platform's CFTypeRef, so the typed readers
// above it do real work on mixed, mistyped and missing values.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/desktop/records.h"

namespace quill::mac {

using AXError = std::int32_t;
using OSStatus = std::int32_t;
using CGError = std::int32_t;
using CGWindowID = std::uint32_t;
using CGDirectDisplayID = std::uint32_t;
using Pid = std::int32_t;
using CGPoint = Point;
using CGRect = Rect;

struct CGSize {
    double width = 0;
    double height = 0;
    bool operator==(const CGSize&) const = default;
};

// An accessibility element (AXUIElementRef). The platform object stays alive
// while any handle to it does; equality is the platform's CFEqual, which two
// separately obtained references to one element satisfy.
class ElementObject {
  public:
    virtual ~ElementObject() = default;
    virtual bool equals(const ElementObject& other) const = 0;
};

class Element {
  public:
    Element() = default;
    explicit Element(std::shared_ptr<const ElementObject> object) : object_(std::move(object)) {}

    explicit operator bool() const { return object_ != nullptr; }
    const ElementObject* get() const { return object_.get(); }
    const std::shared_ptr<const ElementObject>& shared() const { return object_; }
    // CFEqual: two empty handles are equal, an empty and a real one are not.
    bool operator==(const Element& other) const {
        if (!object_ || !other.object_) return !object_ && !other.object_;
        return object_ == other.object_ || object_->equals(*other.object_);
    }

  private:
    std::shared_ptr<const ElementObject> object_;
};

// AXValueRef: a point, size, rect, range or an attribute's error (the form in
// which a batched read reports one attribute's failure).
struct AXValue {
    enum class Type : std::int32_t { point = 1, size = 2, rect = 3, range = 4, error = 5 };
    Type type = Type::point;
    double x = 0;  // point, rect origin; range location
    double y = 0;
    double width = 0;  // size, rect; range length in width
    double height = 0;
    AXError error = 0;
    bool operator==(const AXValue&) const = default;
};

struct Value;
using Dictionary = std::vector<std::pair<std::string, Value>>;

struct Value {
    enum class Kind { null, string, number, element, array, axValue, url, dictionary, other };

    Kind kind = Kind::null;
    std::string text;  // string; url as its absolute string; other: a type name
    double number = 0;
    bool isBoolean = false;  // a number that is a CFBoolean
    Element element;
    std::vector<Value> array;
    AXValue axValue;
    Dictionary dictionary;

    // The special members and null() are defined below the struct: a
    // Dictionary holds pairs of Value, which clang only takes once Value is
    // complete.
    Value();
    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value();

    static Value null();
    static Value string(std::string s) {
        Value v;
        v.kind = Kind::string;
        v.text = std::move(s);
        return v;
    }
    static Value numberValue(double n) {
        Value v;
        v.kind = Kind::number;
        v.number = n;
        return v;
    }
    static Value boolean(bool b) {
        Value v = numberValue(b ? 1 : 0);
        v.isBoolean = true;
        return v;
    }
    static Value elementValue(Element e) {
        Value v;
        v.kind = Kind::element;
        v.element = std::move(e);
        return v;
    }
    static Value arrayValue(std::vector<Value> items) {
        Value v;
        v.kind = Kind::array;
        v.array = std::move(items);
        return v;
    }
    static Value ax(AXValue a) {
        Value v;
        v.kind = Kind::axValue;
        v.axValue = a;
        return v;
    }
    static Value url(std::string absolute) {
        Value v;
        v.kind = Kind::url;
        v.text = std::move(absolute);
        return v;
    }
    static Value dictionaryValue(Dictionary d) {
        Value v;
        v.kind = Kind::dictionary;
        v.dictionary = std::move(d);
        return v;
    }
    static Value otherValue(std::string typeName) {
        Value v;
        v.kind = Kind::other;
        v.text = std::move(typeName);
        return v;
    }

    bool isNull() const { return kind == Kind::null; }
    bool isString() const { return kind == Kind::string; }
    bool isNumber() const { return kind == Kind::number; }
    bool isElement() const { return kind == Kind::element; }
    bool isArray() const { return kind == Kind::array; }
    bool isDictionary() const { return kind == Kind::dictionary; }

    // The member of a dictionary, or nullptr.
    const Value* find(std::string_view key) const {
        if (kind != Kind::dictionary) return nullptr;
        for (const auto& [k, v] : dictionary)
            if (k == key) return &v;
        return nullptr;
    }
};

inline Value::Value() = default;
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::~Value() = default;
inline Value Value::null() {
    return Value();
}

// A number that is integral and fits the type, as CFNumberGetValue would
// give it without loss; booleans are not integers here.
std::optional<std::int64_t> integerValue(const Value* value);
// A number of any kind (CFNumber), booleans excluded.
std::optional<double> doubleValue(const Value* value);

// Running-application records (NSRunningApplication), as read at one moment.
struct RunningApplication {
    Pid processIdentifier = 0;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
    std::optional<std::string> bundleURLPath;
    std::optional<std::string> executableURLPath;
    std::int64_t activationPolicy = 0;  // 0 regular, 1 accessory, 2 prohibited
    bool isTerminated = false;
};

}  // namespace quill::mac
