// The value conversions' rules on objects in memory; on a Mac the same suite
// runs on Core Foundation too (value_conversion_cf_test.cpp).
#include "fake_objects.h"
#include "value_conversion_cases.h"

namespace quill::testing {
namespace {

struct InMemoryObjects {
    const mac::ObjectSeam& seam() const { return objects; }
    mac::ObjectRef int32(std::int32_t n) { return objects.makeNumber(std::int64_t{n}); }
    mac::ObjectRef float32(float f) { return objects.makeNumber(double{f}); }
    mac::ObjectRef unknown() { return objects.other("CFDate"); }
    std::string unknownTypeName() { return "CFDate"; }
    mac::ObjectRef element() { return objects.element(1); }
    mac::ObjectRef otherElement() { return objects.element(2); }
    void expectAllReleased() { EXPECT_EQ(objects.live(), 0u) << "objects left unreleased"; }

    FakeObjects objects;
};

INSTANTIATE_TYPED_TEST_SUITE_P(InMemory, ValueConversionTest, InMemoryObjects);

TEST(ValueConversion, AnAXValueThePlatformCannotReadIsNamedNotGuessed) {
    FakeObjects objects;
    mac::ObjectRef made = objects.unreadableAXValue();
    mac::Value v = mac::ValueConversion::toValue(objects, made);
    objects.release(made);
    EXPECT_EQ(v.kind, mac::Value::Kind::other);
    EXPECT_EQ(v.text, "AXValue");
    EXPECT_EQ(objects.live(), 0u);
}

}  // namespace
}  // namespace quill::testing
