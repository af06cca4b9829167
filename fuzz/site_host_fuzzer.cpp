// SiteWatch::host reduces any address to a bare DNS-style host or nothing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/desktop/site_watch.h"
#include "fuzz_check.h"

using namespace quill;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> host = SiteWatch::host(url);
    if (!host) return 0;
    auto where = [&] { return " for \"" + fuzzing::escaped(url) + "\""; };
    FUZZ_CHECK(url.size() <= 8192, "a host from an address over 8192 bytes" + where());
    FUZZ_CHECK(!host->empty() && host->size() < 254, "host length out of range" + where());
    FUZZ_CHECK(
        host->find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") == std::string::npos,
        "host \"" + fuzzing::escaped(*host) + "\" has a character outside a-z0-9.-" + where());
    return 0;
}
