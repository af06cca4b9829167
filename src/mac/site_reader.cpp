#include "mac/site_reader.h"

#include <future>

#include "core/desktop/threads.h"
#include "mac/ax.h"

namespace quill::mac {
namespace {

constexpr std::size_t maxFocusPath = 40;
constexpr int maxSearchNodes = 600;

}  // namespace

SiteReader::SiteReader(std::shared_ptr<MacServices> services_, Timing timing_)
    : services(std::move(services_)), timing(timing_) {
    thread = std::thread([this] {
        nameThisThread("quillmere.site-watch");
        loop();
    });
}

SiteReader::~SiteReader() {
    {
        std::lock_guard guard(lock);
        ending = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
}

void SiteReader::sync(std::function<void()> command) {
    if (std::this_thread::get_id() == thread.get_id()) {
        command();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    {
        std::lock_guard guard(lock);
        commands.push_back([&] {
            command();
            done.set_value();
        });
    }
    wake.notify_all();
    finished.wait();
}

void SiteReader::start(Callback onReading) {
    sync([this, onReading = std::move(onReading)] {
        std::lock_guard guard(lock);
        callback = onReading;
        nextTick = std::chrono::steady_clock::now();  // the first reading at once
    });
}

void SiteReader::stop() {
    sync([this] {
        std::lock_guard guard(lock);
        callback = nullptr;
        nextTick.reset();
    });
}

void SiteReader::loop() {
    std::unique_lock guard(lock);
    for (;;) {
        if (ending) return;
        if (!commands.empty()) {
            auto command = std::move(commands.front());
            commands.pop_front();
            guard.unlock();
            command();
            guard.lock();
            continue;
        }
        if (nextTick && std::chrono::steady_clock::now() >= *nextTick) {
            Callback current = callback;
            const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(timing.interval));
            *nextTick += interval;
            // A reading that outlasted the interval is not made up for with
            // readings back to back, as a platform timer would not either.
            const auto now = std::chrono::steady_clock::now();
            if (*nextTick < now) *nextTick = now + interval;
            guard.unlock();
            auto site = read();
            if (current) current(site);
            guard.lock();
            continue;
        }
        if (nextTick)
            wake.wait_until(guard, *nextTick);
        else
            wake.wait(guard);
    }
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
    std::vector<SiteWatch::Node> path;
    std::optional<Element> at = AX::element(ax, application, "AXFocusedUIElement");
    while (at && path.size() < maxFocusPath) {
        path.push_back(node(services, *at));
        at = AX::elementOf(ax.AXUIElementCopyAttributeValue(*at, "AXParent"));
    }
    auto title = AX::string(ax, *window, "AXTitle");
    return SiteWatch::site(front->bundleIdentifier, title, node(services, *window), path,
                           maxSearchNodes);
}

}  // namespace quill::mac
