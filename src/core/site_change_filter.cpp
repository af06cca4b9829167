#include "core/site_change_filter.h"

namespace quill {

std::optional<std::optional<std::string>> SiteChangeFilter::next(
    const std::optional<std::string>& site) {
    if (last_ && *last_ == site) return std::nullopt;
    last_ = site;
    return site;
}

}  // namespace quill
