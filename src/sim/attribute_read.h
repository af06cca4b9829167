// One attribute read sent to an app of the simulated desktop, as its log
// keeps it; a batched read is one of these for each attribute.
#pragma once

#include <string>

namespace quill::sim {

struct AttributeRead {
    std::string ref;  // the element's, empty for one without
    std::string attribute;
};

}  // namespace quill::sim
