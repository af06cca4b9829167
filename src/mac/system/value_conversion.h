// The one place where the platform's objects become the layer's Value and
// back: strings, numbers, booleans, arrays, dictionaries, AXValues, elements,
// URLs, CFNull, and anything else as a named "other". Written against
// ObjectSeam, so the same rules serve Core Foundation on a Mac and the fake
// of the tests.
#pragma once

#include <string>
#include <vector>

#include "mac/platform_value.h"
#include "mac/system/object_seam.h"

namespace quill::mac::ValueConversion {

// The value of a borrowed object; a null reference is a null value, as CFNull is.
Value toValue(const ObjectSeam& objects, ObjectRef object);

// A new object for the value, which the caller releases; nullptr when the
// value has none: an "other", an element of another platform, a URL the
// platform does not parse, or a container holding one of these (a part is
// never dropped silently).
ObjectRef toObject(const ObjectSeam& objects, const Value& value);

// The strings of an array value, in order; members of other types are left
// out (an action-name list).
std::vector<std::string> strings(const Value& array);

}  // namespace quill::mac::ValueConversion
