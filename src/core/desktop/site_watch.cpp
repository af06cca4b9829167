#include "core/desktop/site_watch.h"

#include <algorithm>
#include <deque>

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <uriparser/Uri.h>

namespace quill::SiteWatch {
namespace {

constexpr std::size_t maxURLBytes = 8192;
constexpr std::size_t maxHostBytes = 253;
constexpr std::array<std::string_view, 3> privateMarkers{"incognito", "inprivate",
                                                         "private browsing"};

std::optional<std::string> roleOf(const Node& node) {
    return node.role ? node.role() : std::nullopt;
}

bool isWebArea(const Node& node) {
    return roleOf(node) == pageRole;
}

std::optional<std::string> hostOf(const Node& node) {
    std::optional<std::string> url = node.url ? node.url() : std::nullopt;
    if (!url) return std::nullopt;
    return host(*url);
}

// Only ASCII letters change: a non-ASCII letter that Unicode lower-cases to
// ASCII (the Kelvin sign, the dotted capital I) must not pass as a plain host.
std::string asciiLower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

std::string_view textOf(const UriTextRangeA& range) {
    if (range.first == nullptr || range.afterLast == nullptr) return {};
    return {range.first, static_cast<std::size_t>(range.afterLast - range.first)};
}

bool isHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

}  // namespace

bool isBrowser(const std::optional<std::string>& bundleId) {
    return bundleId && std::find(browsers.begin(), browsers.end(), *bundleId) != browsers.end();
}

bool isChromium(const std::optional<std::string>& bundleId) {
    return isBrowser(bundleId) && !bundleId->starts_with("com.apple.");
}

bool looksPrivate(const std::optional<std::string>& windowTitle) {
    // A title that cannot be read may be a private window's.
    if (!windowTitle) return true;
    // Full, locale-independent lower-casing, as titles are free text.
    std::string lowered;
    icu::UnicodeString::fromUTF8(*windowTitle)
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lowered);
    return std::any_of(privateMarkers.begin(), privateMarkers.end(), [&](std::string_view marker) {
        return lowered.find(marker) != std::string::npos;
    });
}

std::optional<std::string> site(const std::optional<std::string>& bundleId,
                                const std::optional<std::string>& windowTitle,
                                const std::optional<Node>& window,
                                const std::vector<Node>& focusPath, int maxNodes) {
    if (!isBrowser(bundleId) || !window) return std::nullopt;
    return siteInWindow(windowTitle, *window, focusPath, maxNodes);
}

std::optional<std::string> siteInWindow(const std::optional<std::string>& windowTitle,
                                        const Node& window, const std::vector<Node>& focusPath,
                                        int maxNodes) {
    if (looksPrivate(windowTitle)) return std::nullopt;

    // The page holding the focus is the one the person is using.
    for (const Node& node : focusPath)
        if (isWebArea(node)) return hostOf(node);

    // Otherwise search the window breadth-first; pages are not looked inside.
    std::vector<Node> pages;
    std::deque<Node> queue{window};
    int taken = 0;
    while (!queue.empty() && taken < maxNodes && pages.size() < maxPages) {
        Node node = std::move(queue.front());
        queue.pop_front();
        ++taken;
        if (isWebArea(node)) {
            pages.push_back(std::move(node));
        } else if (node.children) {
            for (Node& child : node.children()) queue.push_back(std::move(child));
        }
    }
    if (pages.empty()) return std::nullopt;

    // The largest page is the one in view; the first found wins a tie.
    const Node* chosen = &pages.front();
    double chosenArea = chosen->area ? chosen->area() : 0;
    for (std::size_t i = 1; i < pages.size(); ++i) {
        const double area = pages[i].area ? pages[i].area() : 0;
        if (area > chosenArea) {
            chosen = &pages[i];
            chosenArea = area;
        }
    }
    return hostOf(*chosen);
}

std::optional<std::string> host(std::string_view url) {
    if (url.empty() || url.size() > maxURLBytes) return std::nullopt;

    UriUriA uri;
    const char* errorPos = nullptr;
    if (uriParseSingleUriExA(&uri, url.data(), url.data() + url.size(), &errorPos) != URI_SUCCESS) {
        return std::nullopt;
    }
    const std::string scheme = asciiLower(textOf(uri.scheme));
    std::string name = asciiLower(textOf(uri.hostText));
    uriFreeUriMembersA(&uri);

    if (scheme != "http" && scheme != "https") return std::nullopt;
    if (name.ends_with('.')) name.pop_back();
    if (name.starts_with("www.")) name.erase(0, 4);
    if (name.empty() || name.size() > maxHostBytes) return std::nullopt;
    if (!std::all_of(name.begin(), name.end(), isHostCharacter)) return std::nullopt;
    return name;
}

}  // namespace quill::SiteWatch
