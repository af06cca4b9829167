// Which web site the person is looking at: the platform layer hands over a
// lazily read view of the frontmost browser window, and this finds the page in
// view, reduces its address to a bare host and keeps private windows out.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

namespace SiteWatch {

// An accessibility element read on demand; every call asks the platform
// afresh. A callback left empty reads as absent, zero or no children.
// The role that marks a web page.
inline constexpr std::string_view pageRole = "AXWebArea";

struct Node {
    std::function<std::optional<std::string>()> role;  // pageRole marks a web page
    std::function<std::optional<std::string>()> url;
    std::function<double()> area;  // on-screen width times height, 0 when unknown
    std::function<std::vector<Node>()> children;
};

// The window search looks at no more pages than this.
inline constexpr std::size_t maxPages = 4;

// The browsers the watch serves; bundle ids compare exactly, case included.
inline constexpr std::array<std::string_view, 12> browsers{
    "com.google.Chrome",          "com.google.Chrome.beta",    "com.google.Chrome.dev",
    "com.google.Chrome.canary",   "com.apple.Safari",          "com.apple.SafariTechnologyPreview",
    "company.thebrowser.Browser", "company.thebrowser.dia",    "com.microsoft.edgemac",
    "com.microsoft.edgemac.Beta", "com.microsoft.edgemac.Dev", "com.microsoft.edgemac.Canary",
};

bool isBrowser(const std::optional<std::string>& bundleId);
// The browsers whose accessibility tree must be switched on before it is read.
bool isChromium(const std::optional<std::string>& bundleId);
// True for a private window's title, and for a title that cannot be read.
bool looksPrivate(const std::optional<std::string>& windowTitle);

// The host of the page in view. `focusPath` is the focused element followed by
// its ancestors up to the window; a web page on it wins over the window search.
// The caller passes a path only when it ends at the window itself: a focused
// element elsewhere (another window's, a closed one's) reports no site at all.
std::optional<std::string> site(const std::optional<std::string>& bundleId,
                                const std::optional<std::string>& windowTitle,
                                const std::optional<Node>& window,
                                const std::vector<Node>& focusPath, int maxNodes);

// The same for a window already known to be a browser's.
std::optional<std::string> siteInWindow(const std::optional<std::string>& windowTitle,
                                        const Node& window, const std::vector<Node>& focusPath,
                                        int maxNodes);

// The lower-case host of an http or https address without "www." and trailing
// dot, or nothing when the address has no plain DNS-style host.
std::optional<std::string> host(std::string_view url);

}  // namespace SiteWatch

}  // namespace quill
