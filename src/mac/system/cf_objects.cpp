#include "mac/system/cf_objects.h"

#include <type_traits>

#include "mac/system/cg_geometry.h"

namespace quill::mac {
namespace {

// An AXUIElementRef held for the layer; two are one element when CFEqual says so.
class AXElementObject : public ElementObject {
  public:
    explicit AXElementObject(CFHandle element) : element_(std::move(element)) {}
    bool equals(const ElementObject& other) const override {
        const auto* same = dynamic_cast<const AXElementObject*>(&other);
        return same != nullptr && CFEqual(element_.get(), same->element_.get());
    }
    AXUIElementRef element() const { return element_.as<AXUIElementRef>(); }

  private:
    CFHandle element_;
};

template <class T>
T cfAs(ObjectRef object) {
    return static_cast<T>(const_cast<void*>(object));
}

}  // namespace

AXUIElementRef CFObjects::axElement(const Element& element) {
    const auto* mine = dynamic_cast<const AXElementObject*>(element.get());
    return mine ? mine->element() : nullptr;
}

ObjectType CFObjects::typeOf(ObjectRef object) const {
    const CFTypeID type = CFGetTypeID(object);
    if (type == CFNullGetTypeID()) return ObjectType::null;
    if (type == CFStringGetTypeID()) return ObjectType::string;
    if (type == CFBooleanGetTypeID()) return ObjectType::boolean;
    if (type == CFNumberGetTypeID()) return ObjectType::number;
    if (type == CFArrayGetTypeID()) return ObjectType::array;
    if (type == CFDictionaryGetTypeID()) return ObjectType::dictionary;
    if (type == AXValueGetTypeID()) return ObjectType::axValue;
    if (type == AXUIElementGetTypeID()) return ObjectType::element;
    if (type == CFURLGetTypeID()) return ObjectType::url;
    return ObjectType::other;
}

std::string CFObjects::stringOf(ObjectRef object) const {
    auto string = cfAs<CFStringRef>(object);
    const CFRange whole{0, CFStringGetLength(string)};
    // A character UTF-8 cannot carry (a lone surrogate) becomes '?', so the
    // text is never cut short.
    CFIndex size = 0;
    CFStringGetBytes(string, whole, kCFStringEncodingUTF8, '?', false, nullptr, 0, &size);
    std::string text(static_cast<std::size_t>(size), '\0');
    CFIndex used = 0;
    CFStringGetBytes(string, whole, kCFStringEncodingUTF8, '?', false,
                     reinterpret_cast<UInt8*>(text.data()), size, &used);
    text.resize(static_cast<std::size_t>(used));
    return text;
}

NumberContent CFObjects::numberOf(ObjectRef object) const {
    auto number = cfAs<CFNumberRef>(object);
    if (CFNumberIsFloatType(number)) {
        double real = 0;
        CFNumberGetValue(number, kCFNumberDoubleType, &real);
        return real;
    }
    std::int64_t integer = 0;
    CFNumberGetValue(number, kCFNumberSInt64Type, &integer);
    return integer;
}

bool CFObjects::booleanOf(ObjectRef object) const {
    return CFBooleanGetValue(cfAs<CFBooleanRef>(object));
}

std::vector<ObjectRef> CFObjects::itemsOf(ObjectRef object) const {
    auto array = cfAs<CFArrayRef>(object);
    std::vector<ObjectRef> items(static_cast<std::size_t>(CFArrayGetCount(array)));
    CFArrayGetValues(array, CFRange{0, static_cast<CFIndex>(items.size())}, items.data());
    return items;
}

std::vector<std::pair<ObjectRef, ObjectRef>> CFObjects::entriesOf(ObjectRef object) const {
    auto dictionary = cfAs<CFDictionaryRef>(object);
    const auto count = static_cast<std::size_t>(CFDictionaryGetCount(dictionary));
    std::vector<const void*> keys(count);
    std::vector<const void*> values(count);
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    std::vector<std::pair<ObjectRef, ObjectRef>> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) entries.emplace_back(keys[i], values[i]);
    return entries;
}

AXValueContent CFObjects::axValueOf(ObjectRef object) const {
    auto value = cfAs<AXValueRef>(object);
    switch (AXValueGetType(value)) {
        case kAXValueTypeCGPoint: {
            ::CGPoint point{};
            if (AXValueGetValue(value, kAXValueTypeCGPoint, &point))
                return Geometry::pointOf(point);
            break;
        }
        case kAXValueTypeCGSize: {
            ::CGSize size{};
            if (AXValueGetValue(value, kAXValueTypeCGSize, &size)) return Geometry::sizeOf(size);
            break;
        }
        case kAXValueTypeCGRect: {
            ::CGRect rect{};
            if (AXValueGetValue(value, kAXValueTypeCGRect, &rect)) return Geometry::rectOf(rect);
            break;
        }
        case kAXValueTypeCFRange: {
            CFRange range{};
            if (AXValueGetValue(value, kAXValueTypeCFRange, &range))
                return AXRange{range.location, range.length};
            break;
        }
        case kAXValueTypeAXError: {
            ::AXError error = ::kAXErrorSuccess;
            if (AXValueGetValue(value, kAXValueTypeAXError, &error)) return AXError{error};
            break;
        }
        default:
            break;
    }
    return std::monostate{};
}

Element CFObjects::elementOf(ObjectRef object) const {
    return Element(std::make_shared<AXElementObject>(CFHandle::retain(object)));
}

std::string CFObjects::urlOf(ObjectRef object) const {
    auto url = cfAs<CFURLRef>(object);
    CFHandle absolute = CFHandle::adopt(CFURLCopyAbsoluteURL(url));
    return stringOf(CFURLGetString(absolute ? absolute.as<CFURLRef>() : url));
}

std::string CFObjects::typeNameOf(ObjectRef object) const {
    CFHandle name = CFHandle::adopt(CFCopyTypeIDDescription(CFGetTypeID(object)));
    return name ? stringOf(name.get()) : "unknown";
}

ObjectRef CFObjects::makeNull() const {
    return CFRetain(kCFNull);
}

ObjectRef CFObjects::makeString(std::string_view utf8) const {
    return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(utf8.data()),
                                   static_cast<CFIndex>(utf8.size()), kCFStringEncodingUTF8, false);
}

ObjectRef CFObjects::makeNumber(NumberContent number) const {
    return std::visit(
        [](auto n) -> ObjectRef {
            if constexpr (std::is_same_v<decltype(n), double>)
                return CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &n);
            else
                return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &n);
        },
        number);
}

ObjectRef CFObjects::makeBoolean(bool value) const {
    return CFRetain(value ? kCFBooleanTrue : kCFBooleanFalse);
}

ObjectRef CFObjects::makeArray(const std::vector<ObjectRef>& items) const {
    return CFArrayCreate(kCFAllocatorDefault, const_cast<const void**>(items.data()),
                         static_cast<CFIndex>(items.size()), &kCFTypeArrayCallBacks);
}

ObjectRef CFObjects::makeDictionary(
    const std::vector<std::pair<ObjectRef, ObjectRef>>& entries) const {
    std::vector<const void*> keys;
    std::vector<const void*> values;
    for (const auto& [key, value] : entries) {
        keys.push_back(key);
        values.push_back(value);
    }
    return CFDictionaryCreate(kCFAllocatorDefault, keys.data(), values.data(),
                              static_cast<CFIndex>(entries.size()), &kCFTypeDictionaryKeyCallBacks,
                              &kCFTypeDictionaryValueCallBacks);
}

ObjectRef CFObjects::makeAXValue(const AXValueContent& content) const {
    return std::visit(
        [](const auto& c) -> ObjectRef {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, CGPoint>) {
                const ::CGPoint point = Geometry::cgPoint(c);
                return AXValueCreate(kAXValueTypeCGPoint, &point);
            } else if constexpr (std::is_same_v<T, CGSize>) {
                const ::CGSize size = Geometry::cgSize(c);
                return AXValueCreate(kAXValueTypeCGSize, &size);
            } else if constexpr (std::is_same_v<T, CGRect>) {
                const ::CGRect rect = Geometry::cgRect(c);
                return AXValueCreate(kAXValueTypeCGRect, &rect);
            } else if constexpr (std::is_same_v<T, AXRange>) {
                const CFRange range{static_cast<CFIndex>(c.location),
                                    static_cast<CFIndex>(c.length)};
                return AXValueCreate(kAXValueTypeCFRange, &range);
            } else if constexpr (std::is_same_v<T, AXError>) {
                const auto error = static_cast<::AXError>(c);
                return AXValueCreate(kAXValueTypeAXError, &error);
            } else {
                return nullptr;
            }
        },
        content);
}

ObjectRef CFObjects::makeURL(std::string_view absolute) const {
    CFHandle text = string(absolute);
    if (!text) return nullptr;
    return CFURLCreateWithString(kCFAllocatorDefault, text.as<CFStringRef>(), nullptr);
}

ObjectRef CFObjects::retainElement(const Element& element) const {
    AXUIElementRef ax = axElement(element);
    return ax ? CFRetain(ax) : nullptr;
}

void CFObjects::release(ObjectRef object) const {
    CFRelease(object);
}

}  // namespace quill::mac
