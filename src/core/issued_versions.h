// The observation versions this helper process has answered. A version is a
// hash of the window and the lease epoch, and a new process counts epochs
// from the start again, so a version planned under an earlier process can
// spell one of this process's exactly; only a version this process handed
// out names a reading it made. Lives on the request queue only.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <unordered_set>

namespace quill {

class IssuedVersions {
  public:
    // Enough for every window a broker plans on within one lease; past it the
    // oldest is forgotten, and a step planned on it is stale.
    static constexpr std::size_t defaultCap = 4096;
    explicit IssuedVersions(std::size_t cap = defaultCap) : cap_(cap) {}

    // Notes a version as answered to the broker.
    void note(const std::string& version);
    bool contains(const std::string& version) const { return versions.contains(version); }

  private:
    std::size_t cap_;
    std::unordered_set<std::string> versions;
    std::deque<std::string> order;  // oldest first
};

}  // namespace quill
