// ObjectSeam on Core Foundation: how the binding reads and makes CFStrings,
// CFNumbers, CFBooleans, CFArrays, CFDictionaries, AXValues, AXUIElements,
// CFURLs and CFNull. The rules of what becomes what live in ValueConversion;
// this only makes the one call each question needs.
#pragma once

#include <string>
#include <string_view>

#include "mac/system/cf_handle.h"
#include "mac/system/object_seam.h"
#include "mac/system/platform_sdk.h"
#include "mac/system/value_conversion.h"

namespace quill::mac {

class CFObjects : public ObjectSeam {
  public:
    // The accessibility element of a layer's handle; nullptr for an empty
    // one or one of another platform.
    static AXUIElementRef axElement(const Element& element);

    // The value of a borrowed object.
    Value value(CFTypeRef object) const { return ValueConversion::toValue(*this, object); }
    // A new object for a value; empty when the value has none.
    CFHandle object(const Value& value) const {
        return CFHandle::adopt(ValueConversion::toObject(*this, value));
    }
    // A new CFString; UTF-8 text of one.
    CFHandle string(std::string_view utf8) const { return CFHandle::adopt(makeString(utf8)); }
    std::string text(CFTypeRef string) const { return stringOf(string); }

    ObjectType typeOf(ObjectRef object) const override;
    std::string stringOf(ObjectRef string) const override;
    NumberContent numberOf(ObjectRef number) const override;
    bool booleanOf(ObjectRef boolean) const override;
    std::vector<ObjectRef> itemsOf(ObjectRef array) const override;
    std::vector<std::pair<ObjectRef, ObjectRef>> entriesOf(ObjectRef dictionary) const override;
    AXValueContent axValueOf(ObjectRef axValue) const override;
    Element elementOf(ObjectRef element) const override;
    std::string urlOf(ObjectRef url) const override;
    std::string typeNameOf(ObjectRef object) const override;

    ObjectRef makeNull() const override;
    ObjectRef makeString(std::string_view utf8) const override;
    ObjectRef makeNumber(NumberContent number) const override;
    ObjectRef makeBoolean(bool value) const override;
    ObjectRef makeArray(const std::vector<ObjectRef>& items) const override;
    ObjectRef makeDictionary(
        const std::vector<std::pair<ObjectRef, ObjectRef>>& entries) const override;
    ObjectRef makeAXValue(const AXValueContent& content) const override;
    ObjectRef makeURL(std::string_view absolute) const override;
    ObjectRef retainElement(const Element& element) const override;
    void release(ObjectRef object) const override;
};

// The one set of objects the binding converts with; it holds no state.
inline const CFObjects& cfObjects() {
    static const CFObjects objects;
    return objects;
}

}  // namespace quill::mac
