#include "core/issued_versions.h"

namespace quill {

void IssuedVersions::note(const std::string& version) {
    if (!versions.insert(version).second) return;
    order.push_back(version);
    if (order.size() > cap_) {
        versions.erase(order.front());
        order.pop_front();
    }
}

}  // namespace quill
