// The apps the broker told the helper to leave alone (`configure`).
//
// Two rules, both the protocol's. A running app is known by its whole
// identity, so observe, act and the listings block it when it matches an
// entry exactly (AppIdentity::matches). open_app knows only the bundle id the
// broker asked for, before anything runs, so there an entry of this platform
// blocks that bundle id in any letter case: an app's bundle id does not
// depend on case, and the launch would otherwise slip past "com.Example.App".
// Lives on the request queue only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/desktop/app_identity.h"

namespace quill {

class BlockList {
  public:
    void replace(std::vector<AppIdentity> entries) { entries_ = std::move(entries); }
    std::size_t size() const { return entries_.size(); }

    bool blocks(const AppIdentity& app) const;
    bool blocksBundleId(const std::string& platform, const std::string& bundleId) const;

  private:
    std::vector<AppIdentity> entries_;
};

}  // namespace quill
