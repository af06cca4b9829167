// Platform objects in memory, answering ObjectSeam as Core Foundation does:
// reference counts, containers that retain their members, elements equal by
// identity. It counts what is alive, so a test sees every object released
// exactly once; a second release or a read after the last one fails the test.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mac/system/object_seam.h"

namespace quill::testing {

using mac::AXValueContent;
using mac::NumberContent;
using mac::ObjectRef;
using mac::ObjectType;

class FakeObjects : public mac::ObjectSeam {
  public:
    // Objects of kinds the conversions never make.
    ObjectRef other(const std::string& typeName) const {
        return add({ObjectType::other, typeName});
    }
    // An accessibility element; the same id is the same element.
    ObjectRef element(int id) const {
        Object made{ObjectType::element};
        made.elementId = id;
        return add(std::move(made));
    }
    // An AXValue of a type that AXValueGetValue cannot read.
    ObjectRef unreadableAXValue() const { return add({ObjectType::axValue}); }

    // Objects made and not yet released.
    std::size_t live() const {
        std::size_t n = 0;
        for (const auto& o : store)
            if (o.references > 0) ++n;
        return n;
    }

    ObjectType typeOf(ObjectRef object) const override { return at(object).type; }
    std::string stringOf(ObjectRef object) const override { return at(object).text; }
    NumberContent numberOf(ObjectRef object) const override { return at(object).number; }
    bool booleanOf(ObjectRef object) const override { return at(object).boolean; }
    std::vector<ObjectRef> itemsOf(ObjectRef object) const override { return at(object).items; }
    std::vector<std::pair<ObjectRef, ObjectRef>> entriesOf(ObjectRef object) const override {
        return at(object).entries;
    }
    AXValueContent axValueOf(ObjectRef object) const override { return at(object).ax; }
    mac::Element elementOf(ObjectRef object) const override {
        retain(object);
        return mac::Element(std::make_shared<Element>(*this, object));
    }
    std::string urlOf(ObjectRef object) const override { return at(object).text; }
    std::string typeNameOf(ObjectRef object) const override {
        const Object& o = at(object);
        return o.type == ObjectType::axValue ? "AXValue" : o.text;
    }

    ObjectRef makeNull() const override { return add({ObjectType::null}); }
    ObjectRef makeString(std::string_view utf8) const override {
        return add({ObjectType::string, std::string(utf8)});
    }
    ObjectRef makeNumber(NumberContent number) const override {
        Object made{ObjectType::number};
        made.number = number;
        return add(std::move(made));
    }
    ObjectRef makeBoolean(bool value) const override {
        Object made{ObjectType::boolean};
        made.boolean = value;
        return add(std::move(made));
    }
    ObjectRef makeArray(const std::vector<ObjectRef>& items) const override {
        Object made{ObjectType::array};
        for (ObjectRef item : items) retain(item);
        made.items = items;
        return add(std::move(made));
    }
    ObjectRef makeDictionary(
        const std::vector<std::pair<ObjectRef, ObjectRef>>& entries) const override {
        Object made{ObjectType::dictionary};
        for (const auto& [key, value] : entries) {
            retain(key);
            retain(value);
        }
        made.entries = entries;
        return add(std::move(made));
    }
    ObjectRef makeAXValue(const AXValueContent& content) const override {
        if (std::holds_alternative<std::monostate>(content)) return nullptr;
        Object made{ObjectType::axValue};
        made.ax = content;
        return add(std::move(made));
    }
    ObjectRef makeURL(std::string_view absolute) const override {
        return add({ObjectType::url, std::string(absolute)});
    }
    ObjectRef retainElement(const mac::Element& element) const override {
        const auto* mine = dynamic_cast<const Element*>(element.get());
        if (mine == nullptr || &mine->objects != this) return nullptr;
        retain(mine->object);
        return mine->object;
    }

    void release(ObjectRef object) const override {
        Object& o = at(object);
        if (--o.references > 0) return;
        for (ObjectRef item : o.items) release(item);
        for (const auto& [key, value] : o.entries) {
            release(key);
            release(value);
        }
    }

  private:
    struct Object {
        ObjectType type = ObjectType::null;
        std::string text;  // string, URL, or the type name of another kind
        NumberContent number;
        bool boolean = false;
        std::vector<ObjectRef> items;
        std::vector<std::pair<ObjectRef, ObjectRef>> entries;
        AXValueContent ax;
        int elementId = 0;
        int references = 1;
    };

    // An element handle holds its object until the handle goes.
    class Element : public mac::ElementObject {
      public:
        Element(const FakeObjects& objects_, ObjectRef object_)
            : objects(objects_), object(object_) {}
        ~Element() override { objects.release(object); }
        bool equals(const ElementObject& other) const override {
            const auto* same = dynamic_cast<const Element*>(&other);
            return same != nullptr &&
                   objects.at(object).elementId == objects.at(same->object).elementId;
        }
        const FakeObjects& objects;
        ObjectRef object;
    };

    ObjectRef add(Object made) const {
        store.push_back(std::move(made));
        return &store.back();
    }
    Object& at(ObjectRef object) const {
        for (auto& o : store) {
            if (&o != object) continue;
            if (o.references <= 0) ADD_FAILURE() << "an object was used after its last release";
            return o;
        }
        ADD_FAILURE() << "an object this platform never made";
        static Object nothing;
        return nothing;
    }
    void retain(ObjectRef object) const { ++at(object).references; }

    mutable std::deque<Object> store;  // stable addresses: they are the references
};

}  // namespace quill::testing
