// Turns the site watch's stream of readings into reports of changes only.
#pragma once

#include <optional>
#include <string>

namespace quill {

// Suppresses repeated readings. Not thread-safe: its owner guards it.
class SiteChangeFilter {
  public:
    // The reading to report (a host, or the absence of a site), or nothing
    // when it repeats the last report.
    std::optional<std::optional<std::string>> next(const std::optional<std::string>& site);
    // Forget the last report, so that the next reading is reported.
    void reset() { last_.reset(); }

  private:
    // Unset: nothing reported yet; set to nullopt: the absence of a site.
    std::optional<std::optional<std::string>> last_;
};

}  // namespace quill
