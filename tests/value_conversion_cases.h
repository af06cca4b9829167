// The rules of the value conversions, as one typed suite: each platform's
// test file instantiates it with its objects (the fake everywhere, Core
// Foundation on a Mac). A Platform gives seam(), int32(n), float32(f),
// unknown() with unknownTypeName(), element() and otherElement() (two
// distinct accessibility elements), and expectAllReleased().
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mac/system/value_conversion.h"

namespace quill::testing {

namespace conversion {

using mac::AXValue;
using mac::Value;

// A Value as text, members in order, so that two values compare as strings
// and a failure shows both.
inline std::string describe(const Value& v) {
    auto number = [](double n) {
        if (n > -9.2e18 && n < 9.2e18 && n == std::trunc(n))
            return std::to_string(static_cast<long long>(n));
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.17g", n);
        return std::string(buffer);
    };
    switch (v.kind) {
        case Value::Kind::null:
            return "null";
        case Value::Kind::string:
            return "string \"" + v.text + "\"";
        case Value::Kind::number:
            return v.isBoolean ? (v.number != 0 ? "boolean true" : "boolean false")
                               : "number " + number(v.number);
        case Value::Kind::element:
            return v.element ? "element" : "empty element";
        case Value::Kind::url:
            return "url " + v.text;
        case Value::Kind::other:
            return "other " + v.text;
        case Value::Kind::axValue: {
            const AXValue& a = v.axValue;
            switch (a.type) {
                case AXValue::Type::point:
                    return "point " + number(a.x) + "," + number(a.y);
                case AXValue::Type::size:
                    return "size " + number(a.width) + "x" + number(a.height);
                case AXValue::Type::rect:
                    return "rect " + number(a.x) + "," + number(a.y) + " " + number(a.width) + "x" +
                           number(a.height);
                case AXValue::Type::range:
                    return "range " + number(a.x) + "+" + number(a.width);
                case AXValue::Type::error:
                    return "error " + std::to_string(a.error);
            }
            return "axValue ?";
        }
        case Value::Kind::array: {
            std::string out = "[";
            for (const auto& item : v.array) out += (out.size() > 1 ? ", " : "") + describe(item);
            return out + "]";
        }
        case Value::Kind::dictionary: {
            std::string out = "{";
            for (const auto& [key, item] : v.dictionary)
                out += (out.size() > 1 ? ", " : "") + key + ": " + describe(item);
            return out + "}";
        }
    }
    return "?";
}

// An element of some other platform, which no seam can hand back.
class ForeignElement : public mac::ElementObject {
  public:
    bool equals(const ElementObject& other) const override { return &other == this; }
};

}  // namespace conversion

template <class Platform>
class ValueConversionTest : public ::testing::Test {
  protected:
    using Value = mac::Value;

    void TearDown() override { platform.expectAllReleased(); }

    const mac::ObjectSeam& seam() { return platform.seam(); }
    // The value of a new object, which is released after.
    Value read(mac::ObjectRef made) {
        Value value = mac::ValueConversion::toValue(seam(), made);
        if (made) seam().release(made);
        return value;
    }
    std::string described(mac::ObjectRef made) { return conversion::describe(read(made)); }
    mac::ObjectRef string(const std::string& s) { return seam().makeString(s); }
    mac::ObjectRef number(mac::NumberContent n) { return seam().makeNumber(n); }
    // Containers of new objects; the members' own references are given up.
    mac::ObjectRef array(std::initializer_list<mac::ObjectRef> items) {
        mac::ObjectRef made = seam().makeArray(items);
        for (auto item : items) seam().release(item);
        return made;
    }
    mac::ObjectRef dictionary(
        std::initializer_list<std::pair<mac::ObjectRef, mac::ObjectRef>> entries) {
        mac::ObjectRef made = seam().makeDictionary(entries);
        for (const auto& [key, value] : entries) {
            seam().release(key);
            seam().release(value);
        }
        return made;
    }

    Platform platform;
};

TYPED_TEST_SUITE_P(ValueConversionTest);

TYPED_TEST_P(ValueConversionTest, ScalarsKeepTheirKind) {
    struct Case {
        const char* what;
        std::function<mac::ObjectRef()> make;
        std::string expected;
    };
    auto& p = this->platform;
    const std::vector<Case> cases = {
        {"text beyond ASCII", [&] { return this->string("Sénd ✉ 发送"); },
         "string \"Sénd ✉ 发送\""},
        {"the empty string", [&] { return this->string(""); }, "string \"\""},
        {"a 32-bit integer", [&] { return p.int32(-7); }, "number -7"},
        {"a 64-bit integer past 2^53, to the nearest double",
         [&] { return this->number(std::int64_t{(1LL << 60) + 1}); }, "number 1152921504606846976"},
        {"a 32-bit float", [&] { return p.float32(0.5f); }, "number 0.5"},
        {"a double", [&] { return this->number(0.1); }, "number 0.10000000000000001"},
        {"true, a boolean and not the number 1", [&] { return this->seam().makeBoolean(true); },
         "boolean true"},
        {"false", [&] { return this->seam().makeBoolean(false); }, "boolean false"},
        {"CFNull", [&] { return this->seam().makeNull(); }, "null"},
        {"no object at all", [] { return mac::ObjectRef{}; }, "null"},
        {"a URL, as its absolute text",
         [&] { return this->seam().makeURL("https://example.com/a/b?c=d#e"); },
         "url https://example.com/a/b?c=d#e"},
        {"a type the layer does not know, by name", [&] { return p.unknown(); },
         "other " + p.unknownTypeName()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(this->described(c.make()), c.expected);
    }
}

// { "alpha": 0.5,
//   "kCGWindowBounds": { "Y": 2, "X": 1, "Width": 300.5, "Height": 200 },
//   "list": [ 1, "a", [ true, CFNull ] ],
//   7: "a key that is not a string" }
TYPED_TEST_P(ValueConversionTest, NestedContainersKeepTheirShape) {
    auto bounds = this->dictionary({{this->string("Y"), this->number(std::int64_t{2})},
                                    {this->string("X"), this->number(std::int64_t{1})},
                                    {this->string("Width"), this->number(300.5)},
                                    {this->string("Height"), this->number(std::int64_t{200})}});
    auto list =
        this->array({this->platform.int32(1), this->string("a"),
                     this->array({this->seam().makeBoolean(true), this->seam().makeNull()})});
    auto top =
        this->dictionary({{this->string("list"), list},
                          {this->string("alpha"), this->platform.float32(0.5f)},
                          {this->string("kCGWindowBounds"), bounds},
                          {this->platform.int32(7), this->string("a key that is not a string")}});
    // Members by name, in name order; the number key names nothing.
    EXPECT_EQ(this->described(top),
              "{alpha: number 0.5, kCGWindowBounds: {Height: number 200, Width: number 300.5, X: "
              "number 1, Y: number 2}, list: [number 1, string \"a\", [boolean true, null]]}");
}

TYPED_TEST_P(ValueConversionTest, AXValuesByKind) {
    struct Case {
        mac::AXValueContent content;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {mac::CGPoint{3, -4.5}, "point 3,-4.5"},
        {mac::CGSize{640, 480.25}, "size 640x480.25"},
        {mac::CGRect{10, 20, 300, 200}, "rect 10,20 300x200"},
        // A range's location and length travel in x and width.
        {mac::AXRange{2, 5}, "range 2+5"},
        // The form in which a batched read reports one attribute's failure.
        {mac::AXError{-25212}, "error -25212"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(this->described(this->seam().makeAXValue(c.content)), c.expected);
    }
}

TYPED_TEST_P(ValueConversionTest, ElementsCompareAsThePlatformDoes) {
    auto made = this->platform.element();
    auto other = this->platform.otherElement();
    mac::Value first = mac::ValueConversion::toValue(this->seam(), made);
    mac::Value again = mac::ValueConversion::toValue(this->seam(), made);
    mac::Value different = this->read(other);
    ASSERT_TRUE(first.isElement());
    EXPECT_TRUE(first.element == again.element);
    EXPECT_FALSE(first.element == different.element);
    // The element outlives the object it was read from.
    this->seam().release(made);
    mac::ObjectRef back = mac::ValueConversion::toObject(this->seam(), first);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(this->seam().typeOf(back), mac::ObjectType::element);
    mac::Value reread = this->read(back);
    EXPECT_TRUE(reread.element == first.element);
}

TYPED_TEST_P(ValueConversionTest, ValuesComeBackAsTheyWent) {
    const std::vector<mac::Value> values = {
        mac::Value::string("Save As…"),
        mac::Value::numberValue(42),
        mac::Value::numberValue(-0.25),
        mac::Value::boolean(false),
        mac::Value::null(),
        mac::Value::url("file:///Users/me/Documents/"),
        mac::Value::ax(mac::AXValue{mac::AXValue::Type::point, 1, 2, 0, 0, 0}),
        mac::Value::ax(mac::AXValue{mac::AXValue::Type::size, 0, 0, 3, 4, 0}),
        mac::Value::ax(mac::AXValue{mac::AXValue::Type::rect, 1, 2, 3, 4, 0}),
        mac::Value::ax(mac::AXValue{mac::AXValue::Type::range, 7, 0, 3, 0, 0}),
        mac::Value::ax(mac::AXValue{mac::AXValue::Type::error, 0, 0, 0, 0, -25205}),
        mac::Value::arrayValue({mac::Value::string("a"), mac::Value::numberValue(1),
                                mac::Value::arrayValue({mac::Value::boolean(true)})}),
        mac::Value::dictionaryValue(
            {{"AXFrontmost", mac::Value::boolean(true)},
             {"nested", mac::Value::dictionaryValue({{"n", mac::Value::numberValue(2)}})}}),
    };
    for (const auto& v : values) {
        const std::string expected = conversion::describe(v);
        SCOPED_TRACE(expected);
        mac::ObjectRef made = mac::ValueConversion::toObject(this->seam(), v);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(this->described(made), expected);
    }
}

TYPED_TEST_P(ValueConversionTest, WholeNumbersGoOverAsIntegers) {
    struct Case {
        mac::Value value;
        mac::ObjectType type;
        bool integer;
    };
    const std::vector<Case> cases = {
        {mac::Value::numberValue(3), mac::ObjectType::number, true},
        {mac::Value::numberValue(-40000000000.0), mac::ObjectType::number, true},
        {mac::Value::numberValue(0.5), mac::ObjectType::number, false},
        {mac::Value::numberValue(1e300), mac::ObjectType::number, false},
        {mac::Value::boolean(true), mac::ObjectType::boolean, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(conversion::describe(c.value));
        mac::ObjectRef made = mac::ValueConversion::toObject(this->seam(), c.value);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(this->seam().typeOf(made), c.type);
        if (c.type == mac::ObjectType::number) {
            EXPECT_EQ(std::holds_alternative<std::int64_t>(this->seam().numberOf(made)), c.integer);
        }
        this->seam().release(made);
    }
}

TYPED_TEST_P(ValueConversionTest, ValuesWithoutAnObjectMakeNone) {
    auto foreign = mac::Element(std::make_shared<conversion::ForeignElement>());
    const std::vector<std::pair<const char*, mac::Value>> cases = {
        {"a value of an unknown type", mac::Value::otherValue("CFDate")},
        {"an element of another platform", mac::Value::elementValue(foreign)},
        {"an empty element", mac::Value::elementValue(mac::Element())},
        // Nothing is dropped from a container: the whole has no object.
        {"an array holding one",
         mac::Value::arrayValue({mac::Value::string("a"), mac::Value::otherValue("x")})},
        {"a dictionary holding one",
         mac::Value::dictionaryValue(
             {{"a", mac::Value::numberValue(1)}, {"b", mac::Value::otherValue("x")}})},
    };
    for (const auto& [what, value] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(mac::ValueConversion::toObject(this->seam(), value), nullptr);
    }
}

TYPED_TEST_P(ValueConversionTest, ActionNamesAreTheStringsOfTheList) {
    mac::Value names = this->read(this->array(
        {this->string("AXPress"), this->platform.int32(1), this->string("AXShowMenu")}));
    EXPECT_EQ(mac::ValueConversion::strings(names),
              (std::vector<std::string>{"AXPress", "AXShowMenu"}));
}

REGISTER_TYPED_TEST_SUITE_P(ValueConversionTest, ScalarsKeepTheirKind,
                            NestedContainersKeepTheirShape, AXValuesByKind,
                            ElementsCompareAsThePlatformDoes, ValuesComeBackAsTheyWent,
                            WholeNumbersGoOverAsIntegers, ValuesWithoutAnObjectMakeNone,
                            ActionNamesAreTheStringsOfTheList);

}  // namespace quill::testing
