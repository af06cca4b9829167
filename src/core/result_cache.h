// The results of guarded steps by idempotency key, so a step sent again is
// answered from here instead of acting twice. act and open_app share it.
// Lives on the request queue only.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "core/desktop/json.h"

namespace quill {

class ResultCache {
  public:
    static constexpr std::size_t defaultCap = 1000;
    explicit ResultCache(std::size_t cap = defaultCap) : cap_(cap) {}

    // A copy of the stored result marked "duplicate", or nothing.
    std::optional<Json> repeat(const std::string& key) const;
    // Stores a finished result; past the cap the oldest goes first.
    void remember(const std::string& key, const Json& result);
    std::size_t size() const { return results.size(); }

  private:
    std::size_t cap_;
    std::map<std::string, Json> results;
    std::deque<std::string> order;  // oldest first
};

}  // namespace quill
