#include "core/block_list.h"

#include "core/desktop/text.h"

namespace quill {

bool BlockList::blocks(const AppIdentity& app) const {
    for (const auto& entry : entries_)
        if (app.matches(entry)) return true;
    return false;
}

bool BlockList::blocksBundleId(const std::string& platform, const std::string& bundleId) const {
    const std::string wanted = lowerCase(bundleId);
    for (const auto& entry : entries_)
        if (entry.platform == platform && entry.bundleId && lowerCase(*entry.bundleId) == wanted)
            return true;
    return false;
}

}  // namespace quill
