// The browser site reader on simulated desktops: what a tick reads, when
// ticks come, and that a stop waits for a reading in progress.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

#include "sim/virtual_clock.h"
#include "sim_desktop.h"

namespace quill::testing {
namespace {

using namespace std::chrono_literals;
using mac::SiteReader;
using Site = std::optional<std::string>;

// Every reading a callback was given, for the test thread to wait on.
class Readings {
  public:
    SiteReader::Callback callback() {
        return [this](const Site& site) {
            {
                std::lock_guard guard(lock);
                sites.push_back(site);
            }
            arrived.notify_all();
        };
    }
    // The first `n` readings, waiting a generous while for them.
    std::vector<Site> first(std::size_t n) {
        std::unique_lock guard(lock);
        EXPECT_TRUE(arrived.wait_for(guard, 10s, [&] { return sites.size() >= n; }))
            << "only " << sites.size() << " of " << n << " readings";
        return std::vector<Site>(sites.begin(), sites.begin() + std::min(n, sites.size()));
    }
    std::size_t count() {
        std::lock_guard guard(lock);
        return sites.size();
    }

  private:
    std::mutex lock;  // guards sites: the reader's thread and the test's
    std::condition_variable arrived;
    std::vector<Site> sites;
};

// A browser (pid 440) whose focused window shows example.com, and Mail (410).
std::string browserScene(const std::string& bundleId, const std::string& extra = "",
                         const std::string& title = "Pricing - Example") {
    return R"({)" + extra + R"(
  "apps": [
    {"pid": 440, "bundleId": ")" +
           bundleId + R"(", "focusedElement": "page",
     "windows": [{"number": 6101, "element": {"role": "AXWindow", "title": ")" +
           title +
           R"(", "frame": [0, 0, 1200, 900], "children": [
       {"role": "AXGroup", "frame": [0, 40, 1200, 860], "children": [
         {"ref": "page", "role": "AXWebArea", "url": "https://www.example.com/pricing",
          "frame": [0, 40, 1200, 860]}]}]}}]},
    {"pid": 410, "bundleId": "com.apple.mail",
     "windows": [{"number": 4711, "element": {"role": "AXWindow", "frame": [0, 0, 800, 600]}}]}
  ]})";
}

SiteReader::Timing every(double interval) {
    return SiteReader::Timing{.interval = interval, .messagingTimeout = 0.5};
}

std::shared_ptr<SiteReader> readerOn(const SimDesktop& w, double interval) {
    return std::make_shared<SiteReader>(w.sim, every(interval));
}

SimDesktop desktopWithReaderEvery(const std::string& scene, double interval) {
    MacLimits limits = quickLimits();
    limits.sites = every(interval);
    return SimDesktop::of(scene, limits);
}

TEST(MacSiteReader, ReadsTheFrontmostBrowsersSite) {
    auto w =
        desktopWithReaderEvery(browserScene("com.google.Chrome", R"("frontmost": 440,)"), 0.01);
    Readings readings;
    w.desktop->startSiteWatch(readings.callback());
    EXPECT_EQ(readings.first(2), (std::vector<Site>{"example.com", "example.com"}));
    w.desktop->stopSiteWatch();
}

TEST(MacSiteReader, NothingOnEveryTick) {
    struct Case {
        const char* name;
        std::string scene;
        bool asksTheBrowser;
    };
    const Case cases[] = {
        {"no accessibility trust",
         browserScene("com.google.Chrome",
                      R"("frontmost": 440, "permissions": {"accessibility": false},)"),
         false},
        {"a non-browser in front", browserScene("com.google.Chrome", R"("frontmost": 410,)"),
         false},
        {"a browser id in another letter case",
         browserScene("com.google.chrome", R"("frontmost": 440,)"), false},
        {"a private window",
         browserScene("com.google.Chrome", R"("frontmost": 440,)", "Example - InPrivate"), true},
        {"a browser without a window",
         R"({"frontmost": 440, "apps": [{"pid": 440, "bundleId": "com.apple.Safari"}]})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = desktopWithReaderEvery(c.scene, 0.01);
        Readings readings;
        w.desktop->startSiteWatch(readings.callback());
        EXPECT_EQ(readings.first(3), (std::vector<Site>(3)));
        w.desktop->stopSiteWatch();
        EXPECT_EQ(w.sim->messageCount() > 0, c.asksTheBrowser);
    }
}

TEST(MacSiteReader, TheFirstReadingComesAtOnce) {
    auto w = SimDesktop::of(browserScene("com.apple.Safari", R"("frontmost": 440,)"));
    auto reader = readerOn(w, 1000);
    Readings readings;
    reader->start(readings.callback());
    EXPECT_EQ(readings.first(1), (std::vector<Site>{"example.com"}));
    reader->stop();
}

TEST(MacSiteReader, ChromiumBrowsersAreSwitchedOnOnceSafariNever) {
    struct Case {
        const char* bundleId;
        std::uint64_t sets;
    };
    const Case cases[] = {
        {"com.google.Chrome", 1},
        {"com.microsoft.edgemac", 1},
        {"company.thebrowser.Browser", 1},
        {"com.apple.Safari", 0},
        {"com.apple.SafariTechnologyPreview", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundleId);
        auto w = SimDesktop::of(browserScene(c.bundleId, R"("frontmost": 440,)"));
        auto reader = readerOn(w, 0.01);
        // Two watches, as two site_watch requests make them: the process is
        // remembered across them.
        for (int watch = 0; watch < 2; ++watch) {
            Readings readings;
            reader->start(readings.callback());
            EXPECT_EQ(readings.first(3), (std::vector<Site>(3, "example.com")));
            reader->stop();
        }
        EXPECT_EQ(w.sim->messageCounts()["AXUIElementSetAttributeValue"], c.sets);
        auto manual =
            w.sim->AXUIElementCopyAttributeValue(w.application(440), "AXManualAccessibility");
        if (c.sets) {
            EXPECT_EQ(manual.error, mac::kAXErrorSuccess);
            EXPECT_TRUE(manual.value.isBoolean);
            EXPECT_EQ(manual.value.number, 1);
        } else {
            EXPECT_EQ(manual.error, mac::kAXErrorAttributeUnsupported);
        }
    }
}

// The focused element sits at the bottom of a chain of groups inside a small
// page (a.example); a larger page (b.example) sits beside it:
//   (window (a.example (group (group ... (group*)))) b.example)
// A page on the focus path wins over the window search. The path holds 100
// elements at most, and a path that does not reach the window within them
// cannot show that the focus is in the window: nothing is reported.
std::string deepScene(int groups) {
    Json chain{{"ref", "deepest"}, {"role", "AXGroup"}};
    for (int i = 1; i < groups; ++i)
        chain = Json{{"role", "AXGroup"}, {"children", Json::array({chain})}};
    Json small{{"role", "AXWebArea"},
               {"url", "https://a.example/"},
               {"frame", {0, 0, 10, 10}},
               {"children", Json::array({chain})}};
    Json large{{"role", "AXWebArea"}, {"url", "https://b.example/"}, {"frame", {0, 0, 400, 400}}};
    Json window{{"role", "AXWindow"},
                {"title", "Deep"},
                {"frame", {0, 0, 800, 600}},
                {"children", Json::array({small, large})}};
    Json app{{"pid", 440},
             {"bundleId", "com.apple.Safari"},
             {"focusedElement", "deepest"},
             {"windows", Json::array({Json{{"number", 6101}, {"element", window}}})}};
    return Json{{"frontmost", 440}, {"apps", Json::array({app})}}.dump();
}

TEST(MacSiteReader, TheFocusPathHoldsAHundredElements) {
    struct Case {
        int groups;  // between the focused element and its page, itself included
        Site site;
    };
    const Case cases[] = {
        {39, "a.example"},
        {98, "a.example"},   // the window is the 100th element of the path
        {99, std::nullopt},  // it would be the 101st
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.groups);
        auto w = SimDesktop::of(deepScene(c.groups));
        auto reader = readerOn(w, 1000);
        Readings readings;
        reader->start(readings.callback());
        EXPECT_EQ(readings.first(1), (std::vector<Site>{c.site}));
        reader->stop();
    }
}

// The page is read from the focused window alone; what cannot be told to be
// a normal window's reports nothing.
TEST(MacSiteReader, NothingFromAPrivateWindowHoweverTheFocusFallsOrTheTitleReads) {
    // Two windows of one browser: the focused "Example" and a private one
    // whose page holds the focus, as right after the private window closed.
    auto twoWindows = [](const Json& privateTitle, const Json& focusedFaults) {
        Json normal{{"role", "AXWindow"},
                    {"title", "Example"},
                    {"frame", {0, 0, 800, 600}},
                    {"faults", focusedFaults},
                    {"children",
                     {{{"role", "AXWebArea"},
                       {"url", "https://normal.example/"},
                       {"frame", {0, 40, 800, 560}}}}}};
        Json hidden{{"role", "AXWindow"},
                    {"frame", {900, 0, 800, 600}},
                    {"children",
                     {{{"ref", "private-page"},
                       {"role", "AXWebArea"},
                       {"url", "https://private.example/"},
                       {"frame", {900, 40, 800, 560}}}}}};
        if (!privateTitle.is_null()) hidden["title"] = privateTitle;
        Json app{{"pid", 440},
                 {"bundleId", "com.google.Chrome"},
                 {"focusedWindow", "normal"},
                 {"focusedElement", "private-page"},
                 {"windows",
                  {{{"number", 1}, {"element", normal}}, {{"number", 2}, {"element", hidden}}}}};
        app["windows"][0]["element"]["ref"] = "normal";
        return Json{{"frontmost", 440}, {"apps", {app}}};
    };
    struct Case {
        const char* name;
        Json scene;
    };
    Json unreadableTitle = twoWindows("Private Browsing", Json::object());
    unreadableTitle["apps"][0]["focusedElement"] = nullptr;
    unreadableTitle["apps"][0]["windows"][0]["element"]["faults"] = {{"AXTitle", -25200}};
    const Case cases[] = {
        {"the focus in another window's page", twoWindows("Private Browsing", Json::object())},
        {"the focus in an untitled window's page", twoWindows(nullptr, Json::object())},
        {"the focused window's title cannot be read", unreadableTitle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = SimDesktop::of(c.scene.dump());
        auto reader = readerOn(w, 1000);
        Readings readings;
        reader->start(readings.callback());
        EXPECT_EQ(readings.first(1), (std::vector<Site>{std::nullopt}));
        reader->stop();
    }
    // The same window with the focus back in its own page reports it.
    Json normal = twoWindows("Private Browsing", Json::object());
    normal["apps"][0]["windows"][0]["element"]["children"][0]["ref"] = "normal-page";
    normal["apps"][0]["focusedElement"] = "normal-page";
    auto w = SimDesktop::of(normal.dump());
    auto reader = readerOn(w, 1000);
    Readings readings;
    reader->start(readings.callback());
    EXPECT_EQ(readings.first(1), (std::vector<Site>{"normal.example"}));
    reader->stop();
}

TEST(MacSiteReader, AStopWaitsForTheReadingInProgressAndNoTickFollows) {
    // Every message to the browser takes 50 ms of a clock that moves only
    // when the test moves it, so a reading lasts until the test lets it end.
    auto clock = std::make_shared<sim::VirtualClock>();
    auto sim = std::make_shared<SimulatedMac>(
        browserScene("com.apple.Safari", R"("frontmost": 440, "system": {"messageDelay": 0.05},)"),
        clock);
    // Ticks 1000 s apart: the moves below end the reading, never bring a tick.
    auto reader = std::make_shared<SiteReader>(sim, every(1000));
    Readings readings;
    reader->start(readings.callback());
    while (sim->messageCount() == 0) std::this_thread::sleep_for(1ms);
    auto stopped = std::async(std::launch::async, [&] {
        reader->stop();
        return readings.count();
    });
    while (stopped.wait_for(1ms) != std::future_status::ready) clock->advance(0.05);
    EXPECT_EQ(stopped.get(), 1u) << "the stop returned before the reading in progress ended";
    // However far the clock moves after the stop, no tick follows.
    clock->advance(10000);
    reader->stop();
    EXPECT_EQ(readings.count(), 1u);
}

}  // namespace
}  // namespace quill::testing
