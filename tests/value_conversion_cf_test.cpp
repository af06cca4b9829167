// The value conversions' rules on Core Foundation's own objects: the suite of
// value_conversion_cases.h, run on a Mac (built only there).
#include <unistd.h>

#include "mac/system/cf_objects.h"
#include "value_conversion_cases.h"

namespace quill::testing {
namespace {

struct CoreFoundationObjects {
    const mac::ObjectSeam& seam() const { return mac::cfObjects(); }
    mac::ObjectRef int32(std::int32_t n) {
        return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &n);
    }
    mac::ObjectRef float32(float f) {
        return CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat32Type, &f);
    }
    mac::ObjectRef unknown() { return CFDateCreate(kCFAllocatorDefault, 0); }
    std::string unknownTypeName() { return "CFDate"; }
    // Making an application element asks nothing of the app, so needs no permission.
    mac::ObjectRef element() { return AXUIElementCreateApplication(getpid()); }
    mac::ObjectRef otherElement() { return AXUIElementCreateApplication(getppid()); }
    // Core Foundation keeps its counts to itself.
    void expectAllReleased() {}
};

INSTANTIATE_TYPED_TEST_SUITE_P(CoreFoundation, ValueConversionTest, CoreFoundationObjects);

}  // namespace
}  // namespace quill::testing
