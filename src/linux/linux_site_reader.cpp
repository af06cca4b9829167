#include "linux/linux_site_reader.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/desktop/text.h"
#include "linux/atspi_roles.h"
#include "linux/linux_identity.h"

namespace quill::linux_desktop {
namespace {

constexpr std::size_t maxFocusPath = 40;
constexpr int maxSearchNodes = 600;
constexpr std::array<std::string_view, 3> browsers{"firefox", "firefox-esr", "org.mozilla.firefox"};

// The app's frame for the window: the active one, else the one titled alike.
std::optional<ObjectRef> frameOf(AtspiTree& tree, const X11Window& window) {
    if (!window.pid) return std::nullopt;
    std::vector<ObjectRef> apps = tree.applications();
    std::vector<std::string> names;
    for (const auto& app : apps) names.push_back(app.bus);
    const auto pids = tree.processIds(names);
    for (const auto& app : apps) {
        auto pid = pids.find(app.bus);
        if (pid == pids.end() || pid->second != *window.pid) continue;
        auto children = tree.children({app});
        if (!children.front() || children.front()->empty()) continue;
        const std::vector<ObjectRef>& frames = *children.front();
        const auto described = tree.describe(frames);
        // The frame must be the active window's by its title too: an app's
        // frame still marked active while the person switches windows may be
        // a private window's.
        std::optional<ObjectRef> titled;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (!described[i] || described[i]->name != window.title) continue;
            if (described[i]->has(State::active)) return frames[i];
            if (!titled) titled = frames[i];
        }
        if (titled) return titled;
    }
    return std::nullopt;
}

}  // namespace

LinuxSiteReader::LinuxSiteReader(X11Session* x11_, AtspiBus* bus_, Timing timing_,
                                 std::shared_ptr<WaitClock> clock)
    : x11(x11_),
      bus(bus_),
      timing(timing_),
      poller(
          "quillmere.site-watch", timing.interval, [this] { return read(); }, std::move(clock)) {}

bool LinuxSiteReader::isBrowser(const std::optional<std::string>& bundleId) {
    if (!bundleId) return false;
    const std::string lowered = lowerCase(*bundleId);
    return std::find(browsers.begin(), browsers.end(), lowered) != browsers.end();
}

SiteWatch::Node LinuxSiteReader::node(AtspiTree tree, const ObjectRef& ref) {
    SiteWatch::Node n;
    n.role = [tree, ref]() mutable -> std::optional<std::string> {
        auto described = tree.describe({ref});
        if (!described.front()) return std::nullopt;
        if (described.front()->role == Role::documentWeb) return std::string(SiteWatch::pageRole);
        return std::string(roleName(described.front()->role));
    };
    n.url = [tree, ref]() mutable { return tree.documentURLs({ref}).front(); };
    n.area = [tree, ref]() mutable {
        auto box = tree.extents({ref}, screenCoordinates).front();
        return box ? box->width * box->height : 0.0;
    };
    n.children = [tree, ref]() mutable {
        std::vector<SiteWatch::Node> out;
        auto children = tree.children({ref}).front();
        if (children)
            for (const ObjectRef& child : *children) out.push_back(node(tree, child));
        return out;
    };
    return n;
}

std::optional<std::string> LinuxSiteReader::read() {
    if (!x11 || !bus) return std::nullopt;
    const auto active = x11->activeWindow();
    if (!active) return std::nullopt;
    const auto window = x11->window(*active);
    if (!window) return std::nullopt;
    const AppIdentity identity = linuxIdentity(IdentitySources{
        window->applicationId, std::nullopt, window->wmClass, std::nullopt, std::nullopt});
    if (!isBrowser(identity.bundleId)) return std::nullopt;

    // A window whose title cannot be read may be private.
    if (window->title.empty()) return std::nullopt;
    AtspiTree tree(*bus, timing.callTimeout);
    const auto frame = frameOf(tree, *window);
    if (!frame) return std::nullopt;
    std::vector<SiteWatch::Node> path;
    std::optional<ObjectRef> at = tree.focusedUnder(*frame);
    while (at && path.size() < maxFocusPath) {
        path.push_back(node(tree, *at));
        if (*at == *frame) break;
        at = tree.parent(*at);
    }
    return SiteWatch::siteInWindow(window->title, node(tree, *frame), path, maxSearchNodes);
}

}  // namespace quill::linux_desktop
