#include "mac/site_reader.h"

#include "mac/ax.h"

namespace quill::mac {
namespace {

constexpr std::size_t maxFocusPath = 100;  // deep pages nest far
constexpr int maxSearchNodes = 600;

}  // namespace

SiteReader::SiteReader(std::shared_ptr<MacServices> services_, Timing timing_)
    : services(std::move(services_)),
      timing(timing_),
      poller(
          "quillmere.site-watch", timing.interval, [this] { return read(); },
          services->waitClock()) {}

SiteReader::~SiteReader() = default;

void SiteReader::start(Callback onReading) {
    poller.start(std::move(onReading));
}

void SiteReader::stop() {
    poller.stop();
}

SiteWatch::Node SiteReader::node(const std::shared_ptr<MacServices>& services,
                                 const Element& element) {
    SiteWatch::Node n;
    n.role = [services, element] { return AX::string(*services, element, "AXRole"); };
    n.url = [services, element]() -> std::optional<std::string> {
        auto read = services->AXUIElementCopyAttributeValue(element, "AXURL");
        if (read.error != kAXErrorSuccess) return std::nullopt;
        if (read.value.kind == Value::Kind::url || read.value.isString()) return read.value.text;
        return std::nullopt;
    };
    n.area = [services, element] {
        auto size = AX::size(*services, element, "AXSize");
        return size ? size->width * size->height : 0.0;
    };
    n.children = [services, element] {
        std::vector<SiteWatch::Node> out;
        for (const Element& child : AX::elements(*services, element, "AXChildren"))
            out.push_back(node(services, child));
        return out;
    };
    return n;
}

std::optional<std::string> SiteReader::read() {
    MacServices& ax = *services;
    if (!ax.AXIsProcessTrusted()) return std::nullopt;
    auto front = ax.NSWorkspaceFrontmostApplication();
    if (!front || !SiteWatch::isBrowser(front->bundleIdentifier)) return std::nullopt;
    const Pid pid = front->processIdentifier;
    Element application = ax.AXUIElementCreateApplication(pid);
    ax.AXUIElementSetMessagingTimeout(application, static_cast<float>(timing.messagingTimeout));
    // Chromium builds its accessibility tree only once asked to, once per process.
    if (SiteWatch::isChromium(front->bundleIdentifier) && !enabledChromium.count(pid)) {
        enabledChromium.insert(pid);
        ax.AXUIElementSetAttributeValue(application, "AXManualAccessibility", Value::boolean(true));
    }
    auto window = AX::element(ax, application, "AXFocusedWindow");
    if (!window) return std::nullopt;
    // The page is read from the focused window alone. A focused element that
    // is not inside it (another window's, or a private window's that just
    // closed) or that cannot be read reports nothing.
    std::vector<SiteWatch::Node> path;
    auto focused = ax.AXUIElementCopyAttributeValue(application, "AXFocusedUIElement");
    if (!AX::isAbsent(focused.error)) {
        std::optional<Element> at = AX::elementOf(focused);
        bool inside = false;
        while (at && path.size() < maxFocusPath) {
            path.push_back(node(services, *at));
            if (*at == *window) {
                inside = true;
                break;
            }
            at = AX::elementOf(ax.AXUIElementCopyAttributeValue(*at, "AXParent"));
        }
        if (!inside) return std::nullopt;
    }
    // Read last: a private window that closed meanwhile has no title to read,
    // and an unreadable title counts as private.
    auto title = AX::string(ax, *window, "AXTitle");
    return SiteWatch::site(front->bundleIdentifier, title, node(services, *window), path,
                           maxSearchNodes);
}

}  // namespace quill::mac
