#include "mac/system/value_conversion.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace quill::mac::ValueConversion {
namespace {

// One new object, released once when it goes out of scope, so a conversion
// that stops half-way leaks nothing.
class OwnedObject {
  public:
    OwnedObject(const ObjectSeam& objects, ObjectRef object) : objects_(objects), object_(object) {}
    OwnedObject(OwnedObject&& other) noexcept
        : objects_(other.objects_), object_(std::exchange(other.object_, nullptr)) {}
    OwnedObject(const OwnedObject&) = delete;
    OwnedObject& operator=(const OwnedObject&) = delete;
    OwnedObject& operator=(OwnedObject&&) = delete;
    ~OwnedObject() {
        if (object_) objects_.release(object_);
    }

    ObjectRef get() const { return object_; }
    ObjectRef take() { return std::exchange(object_, nullptr); }

  private:
    const ObjectSeam& objects_;
    ObjectRef object_;
};

AXValue axValueFrom(const AXValueContent& content) {
    return std::visit(
        [](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            AXValue v;
            if constexpr (std::is_same_v<T, CGPoint>) {
                v.type = AXValue::Type::point;
                v.x = c.x;
                v.y = c.y;
            } else if constexpr (std::is_same_v<T, CGSize>) {
                v.type = AXValue::Type::size;
                v.width = c.width;
                v.height = c.height;
            } else if constexpr (std::is_same_v<T, CGRect>) {
                v.type = AXValue::Type::rect;
                v.x = c.x;
                v.y = c.y;
                v.width = c.width;
                v.height = c.height;
            } else if constexpr (std::is_same_v<T, AXRange>) {
                // A range's location and length travel in x and width.
                v.type = AXValue::Type::range;
                v.x = static_cast<double>(c.location);
                v.width = static_cast<double>(c.length);
            } else if constexpr (std::is_same_v<T, AXError>) {
                v.type = AXValue::Type::error;
                v.error = c;
            }
            return v;
        },
        content);
}

AXValueContent contentOf(const AXValue& v) {
    switch (v.type) {
        case AXValue::Type::point:
            return CGPoint{v.x, v.y};
        case AXValue::Type::size:
            return CGSize{v.width, v.height};
        case AXValue::Type::rect:
            return CGRect{v.x, v.y, v.width, v.height};
        case AXValue::Type::range:
            return AXRange{static_cast<std::int64_t>(v.x), static_cast<std::int64_t>(v.width)};
        case AXValue::Type::error:
            return v.error;
    }
    return std::monostate{};
}

Value dictionaryFrom(const ObjectSeam& objects, ObjectRef object) {
    Dictionary entries;
    for (const auto& [key, member] : objects.entriesOf(object)) {
        // The layer looks members up by name; a key of another type names nothing.
        if (key == nullptr || objects.typeOf(key) != ObjectType::string) continue;
        entries.emplace_back(objects.stringOf(key), toValue(objects, member));
    }
    // A dictionary has no order of its own; sorted, two reads of it compare equal.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return Value::dictionaryValue(std::move(entries));
}

ObjectRef containerOf(const ObjectSeam& objects, const Value& value) {
    std::vector<OwnedObject> owned;
    if (value.isArray()) {
        std::vector<ObjectRef> items;
        for (const auto& member : value.array) {
            owned.emplace_back(objects, toObject(objects, member));
            if (!owned.back().get()) return nullptr;
            items.push_back(owned.back().get());
        }
        return objects.makeArray(items);
    }
    std::vector<std::pair<ObjectRef, ObjectRef>> entries;
    for (const auto& [key, member] : value.dictionary) {
        owned.emplace_back(objects, objects.makeString(key));
        ObjectRef keyObject = owned.back().get();
        owned.emplace_back(objects, toObject(objects, member));
        ObjectRef memberObject = owned.back().get();
        if (!keyObject || !memberObject) return nullptr;
        entries.emplace_back(keyObject, memberObject);
    }
    return objects.makeDictionary(entries);
}

}  // namespace

Value toValue(const ObjectSeam& objects, ObjectRef object) {
    if (object == nullptr) return Value::null();
    switch (objects.typeOf(object)) {
        case ObjectType::null:
            return Value::null();
        case ObjectType::string:
            return Value::string(objects.stringOf(object));
        case ObjectType::number:
            return Value::numberValue(std::visit([](auto n) { return static_cast<double>(n); },
                                                 objects.numberOf(object)));
        case ObjectType::boolean:
            return Value::boolean(objects.booleanOf(object));
        case ObjectType::array: {
            std::vector<Value> items;
            for (ObjectRef item : objects.itemsOf(object)) items.push_back(toValue(objects, item));
            return Value::arrayValue(std::move(items));
        }
        case ObjectType::dictionary:
            return dictionaryFrom(objects, object);
        case ObjectType::axValue: {
            AXValueContent content = objects.axValueOf(object);
            if (std::holds_alternative<std::monostate>(content))
                return Value::otherValue(objects.typeNameOf(object));
            return Value::ax(axValueFrom(content));
        }
        case ObjectType::element:
            return Value::elementValue(objects.elementOf(object));
        case ObjectType::url:
            return Value::url(objects.urlOf(object));
        case ObjectType::other:
            break;
    }
    return Value::otherValue(objects.typeNameOf(object));
}

ObjectRef toObject(const ObjectSeam& objects, const Value& value) {
    switch (value.kind) {
        case Value::Kind::null:
            return objects.makeNull();
        case Value::Kind::string:
            return objects.makeString(value.text);
        case Value::Kind::number:
            if (value.isBoolean) return objects.makeBoolean(value.number != 0);
            // Whole numbers go over as integers: an app that reads an index
            // or a count reads it from an integer number.
            if (auto whole = integerValue(&value)) return objects.makeNumber(*whole);
            return objects.makeNumber(value.number);
        case Value::Kind::element:
            return value.element ? objects.retainElement(value.element) : nullptr;
        case Value::Kind::array:
        case Value::Kind::dictionary:
            return containerOf(objects, value);
        case Value::Kind::axValue:
            return objects.makeAXValue(contentOf(value.axValue));
        case Value::Kind::url:
            return objects.makeURL(value.text);
        case Value::Kind::other:
            break;
    }
    return nullptr;
}

std::vector<std::string> strings(const Value& array) {
    std::vector<std::string> out;
    for (const auto& member : array.array)
        if (member.isString()) out.push_back(member.text);
    return out;
}

}  // namespace quill::mac::ValueConversion
