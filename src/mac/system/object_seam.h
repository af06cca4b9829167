// The few questions the value conversions ask of the platform's objects: an
// object's type and contents, and new objects made from plain values. On a Mac
// CFObjects answers them with Core Foundation; the tests answer them with a
// fake as well, so the conversion rules are tested on any machine, and on a
// Mac the same tests run against the real types.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "mac/platform_value.h"

namespace quill::mac {

// A CFTypeRef: borrowed unless a function says it answers a new one.
using ObjectRef = const void*;

enum class ObjectType {
    null,
    string,
    number,
    boolean,
    array,
    dictionary,
    axValue,
    element,
    url,
    other
};

// A CFNumber's value: an integer, or a real number for the float types.
using NumberContent = std::variant<std::int64_t, double>;

// CFRange.
struct AXRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    bool operator==(const AXRange&) const = default;
};

// An AXValue's content as AXValueGetValue gives it, by AXValueType: a point,
// a size, a rect, a range or an error; nothing for a type it cannot read.
using AXValueContent = std::variant<std::monostate, CGPoint, CGSize, CGRect, AXRange, AXError>;

class ObjectSeam {
  public:
    virtual ~ObjectSeam() = default;

    // --- Reading; each of the readers below only for an object of its type ---
    virtual ObjectType typeOf(ObjectRef object) const = 0;
    virtual std::string stringOf(ObjectRef string) const = 0;  // UTF-8
    virtual NumberContent numberOf(ObjectRef number) const = 0;
    virtual bool booleanOf(ObjectRef boolean) const = 0;
    virtual std::vector<ObjectRef> itemsOf(ObjectRef array) const = 0;
    virtual std::vector<std::pair<ObjectRef, ObjectRef>> entriesOf(ObjectRef dictionary) const = 0;
    virtual AXValueContent axValueOf(ObjectRef axValue) const = 0;
    // The element, retained for as long as the answer lives.
    virtual Element elementOf(ObjectRef element) const = 0;
    virtual std::string urlOf(ObjectRef url) const = 0;  // its absolute string
    virtual std::string typeNameOf(ObjectRef object) const = 0;

    // --- Making; each answers a new object, which the caller releases, or
    //     nullptr when the platform makes none ---
    virtual ObjectRef makeNull() const = 0;
    virtual ObjectRef makeString(std::string_view utf8) const = 0;
    virtual ObjectRef makeNumber(NumberContent number) const = 0;
    virtual ObjectRef makeBoolean(bool value) const = 0;
    // Containers retain their members; the caller still releases its own.
    virtual ObjectRef makeArray(const std::vector<ObjectRef>& items) const = 0;
    virtual ObjectRef makeDictionary(
        const std::vector<std::pair<ObjectRef, ObjectRef>>& entries) const = 0;
    virtual ObjectRef makeAXValue(const AXValueContent& content) const = 0;
    virtual ObjectRef makeURL(std::string_view absolute) const = 0;
    // The element's own object, retained; nullptr for an element of another platform.
    virtual ObjectRef retainElement(const Element& element) const = 0;

    virtual void release(ObjectRef object) const = 0;
};

}  // namespace quill::mac
