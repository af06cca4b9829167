#include "core/result_cache.h"

namespace quill {

std::optional<Json> ResultCache::repeat(const std::string& key) const {
    auto found = results.find(key);
    if (found == results.end()) return std::nullopt;
    Json copy = found->second;
    copy["duplicate"] = true;
    return copy;
}

void ResultCache::remember(const std::string& key, const Json& result) {
    results[key] = result;
    order.push_back(key);
    if (order.size() > cap_) {
        results.erase(order.front());
        order.pop_front();
    }
}

}  // namespace quill
