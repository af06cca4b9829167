#include "core/desktop/site_watch.h"
#include "core/site_change_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quill {
namespace {

using SiteWatch::Node;
using Site = std::optional<std::string>;

const Site chrome = std::string("com.google.Chrome");

Node element(std::string role, std::vector<Node> children = {}) {
    return Node{[role] { return Site(role); }, [] { return Site(); }, [] { return 0.0; },
                [children] { return children; }};
}

Node page(Site url, double area, std::vector<Node> children = {}) {
    return Node{[] { return Site("AXWebArea"); }, [url] { return url; }, [area] { return area; },
                [children] { return children; }};
}

Node window(std::vector<Node> children) {
    return element("AXWindow", std::move(children));
}

// --- host ---

struct HostCase {
    std::string url;
    Site expected;
};

// Names the case by its address in test listings; long or odd ones are cut.
void PrintTo(const HostCase& c, std::ostream* out) {
    // Streamed in pieces: g++ 12 misreads a concatenated temporary as out of bounds.
    *out << std::string_view(c.url).substr(0, 60);
    if (c.url.size() > 60) *out << "...";
}

class HostFromURL : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostFromURL, Normalises) {
    EXPECT_EQ(SiteWatch::host(GetParam().url), GetParam().expected) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostFromURL,
    ::testing::Values(
        HostCase{"https://WWW.Example.COM./path?q=1", "example.com"},
        HostCase{"HTTP://example.com", "example.com"},
        HostCase{"https://user:secret@example.com:8443/x", "example.com"},
        HostCase{"https://example.com:8080", "example.com"},
        HostCase{"https://192.168.0.1:8443/", "192.168.0.1"}, HostCase{"https://www./", "www"},
        HostCase{"https://www../", std::nullopt},
        HostCase{"https://www.www.example.com/", "www.example.com"},
        HostCase{"https://xn--bcher-kva.example/", "xn--bcher-kva.example"},
        HostCase{"ftp://example.com/", std::nullopt}, HostCase{"about:blank", std::nullopt},
        HostCase{"javascript:alert(1)", std::nullopt}, HostCase{"example.com/path", std::nullopt},
        HostCase{"https://my_host.example/", std::nullopt},
        HostCase{"https://[::1]:8080/", std::nullopt}, HostCase{"https:///path", std::nullopt},
        HostCase{"https://exa mple.com/", std::nullopt},
        HostCase{"https://%65xample.com/", std::nullopt}, HostCase{"", std::nullopt},
        // Letters that Unicode lower-cases to ASCII must not make an ASCII host.
        HostCase{"https://\u212Aelvin.example/", std::nullopt},
        HostCase{"https://\u0130stanbul.example/", std::nullopt},
        HostCase{"https://b\u00FCcher.example/", std::nullopt},
        // Host length: 253 characters pass, 254 do not.
        HostCase{"https://" + std::string(249, 'a') + ".com/", std::string(249, 'a') + ".com"},
        HostCase{"https://" + std::string(250, 'a') + ".com/", std::nullopt},
        HostCase{"https://www." + std::string(249, 'a') + ".com/", std::string(249, 'a') + ".com"},
        // Address length: 8192 characters pass, 8193 do not.
        HostCase{"https://example.com/" + std::string(8192 - 20, 'p'), "example.com"},
        HostCase{"https://example.com/" + std::string(8193 - 20, 'p'), std::nullopt}));

// --- browsers and private windows ---

TEST(SiteWatchBrowsers, BundleIdsCompareExactly) {
    struct Case {
        Site bundleId;
        bool browser;
        bool chromium;
    } cases[] = {
        {"com.google.Chrome", true, true},
        {"com.google.Chrome.canary", true, true},
        {"company.thebrowser.Browser", true, true},
        {"company.thebrowser.dia", true, true},
        {"com.microsoft.edgemac.Dev", true, true},
        {"com.apple.Safari", true, false},
        {"com.apple.SafariTechnologyPreview", true, false},
        {"com.google.chrome", false, false},
        {"COM.APPLE.SAFARI", false, false},
        {"com.google.Chrome ", false, false},
        {"org.mozilla.firefox", false, false},
        {"", false, false},
        {std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SiteWatch::isBrowser(c.bundleId), c.browser) << c.bundleId.value_or("<none>");
        EXPECT_EQ(SiteWatch::isChromium(c.bundleId), c.chromium) << c.bundleId.value_or("<none>");
    }
}

TEST(SiteWatchBrowsers, OtherCaseOfABrowserIdReportsNothing) {
    EXPECT_EQ(SiteWatch::site("com.google.chrome", "Example", window({page("https://a.com", 1)}),
                              {}, 600),
              std::nullopt);
}

TEST(SiteWatchPrivate, TitlesWithAMarkerInAnyCase) {
    struct Case {
        Site title;
        bool isPrivate;
    } cases[] = {
        {"Private Browsing", true},
        {"Example Domain \u2014 PRIVATE BROWSING", true},
        {"New Tab - Google Chrome (Incognito)", true},
        {"Bing \u2013 Microsoft Edge InPrivate", true},
        {"\u00DCbersicht \u2014 iNcOgNiTo", true},
        {"Private browsing tips - Example", true},
        {"Private Browser", false},
        {"Private  Browsing", false},
        {"Example Domain", false},
        {"", false},
        {std::nullopt, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SiteWatch::looksPrivate(c.title), c.isPrivate) << c.title.value_or("<none>");
}

TEST(SiteWatchPrivate, PrivateWindowReportsNothingHoweverManyPages) {
    Node focused = page("https://focused.com", 50);
    Node w = window({page("https://a.com", 100), page("https://b.com", 400)});
    EXPECT_EQ(SiteWatch::site(chrome, "Example \u2014 pRiVaTe BrOwSiNg", w, {focused}, 600),
              std::nullopt);
    EXPECT_EQ(SiteWatch::site(chrome, "Example", w, {focused}, 600), "focused.com");
}

// --- choosing the page ---

TEST(SiteWatchSite, NothingWithoutBrowserOrWindow) {
    EXPECT_EQ(SiteWatch::site(std::nullopt, "t", window({page("https://a.com", 1)}), {}, 600),
              std::nullopt);
    EXPECT_EQ(SiteWatch::site(chrome, "t", std::nullopt, {page("https://a.com", 1)}, 600),
              std::nullopt);
}

TEST(SiteWatchSite, ChoosesTheLargestPageAndTheFirstOnATie) {
    struct Case {
        const char* name;
        Node window;
        Site expected;
    } cases[] = {
        {"larger later", window({page("https://small.com", 100), page("https://big.com", 400)}),
         "big.com"},
        {"larger first", window({page("https://big.com", 400), page("https://small.com", 100)}),
         "big.com"},
        {"tie", window({page("https://first.com", 200), page("https://second.com", 200)}),
         "first.com"},
        // Breadth-first: the shallow page is found first and wins the tie.
        {"tie across depths",
         window({element("AXGroup", {page("https://deep.com", 200)}),
                 page("https://shallow.com", 200)}),
         "shallow.com"},
        // Pages are not looked inside.
        {"page inside page", window({page("https://outer.com", 10, {page("https://in.com", 900)})}),
         "outer.com"},
        // The chosen page decides alone, even when its address gives nothing.
        {"largest has no host", window({page("https://good.com", 100), page("about:blank", 400)}),
         std::nullopt},
        {"largest has no address", window({page("https://good.com", 100), page(std::nullopt, 400)}),
         std::nullopt},
        {"no pages", window({element("AXGroup", {element("AXButton")})}), std::nullopt},
        // At most four pages are found; the fifth is never seen.
        {"fifth page ignored",
         window({page("https://p1.com", 1), page("https://p2.com", 2), page("https://p3.com", 3),
                 page("https://p4.com", 4), page("https://p5.com", 500)}),
         "p4.com"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SiteWatch::site(chrome, "Example", c.window, {}, 600), c.expected) << c.name;
}

TEST(SiteWatchSite, TheFocusedPageWinsOverALargerOne) {
    Node focusedPage = page("https://focused.com", 10);
    Node w = window({element("AXGroup", {focusedPage}), page("https://larger.com", 1000)});
    std::vector<Node> focusPath{element("AXTextField"), element("AXGroup"), focusedPage,
                                element("AXGroup"), w};
    EXPECT_EQ(SiteWatch::site(chrome, "Example", w, focusPath, 600), "focused.com");

    // A focused page whose address gives nothing is still the answer.
    std::vector<Node> blankPath{page("about:blank", 10), w};
    EXPECT_EQ(SiteWatch::site(chrome, "Example", w, blankPath, 600), std::nullopt);

    // Focus outside any page falls back to the window search.
    std::vector<Node> toolbarPath{element("AXTextField"), element("AXToolbar"), w};
    EXPECT_EQ(SiteWatch::site(chrome, "Example", w, toolbarPath, 600), "larger.com");
}

TEST(SiteWatchSite, TheBudgetCountsTakenElements) {
    // (window (g1 (g2 ... (g9 page))))): the page is the eleventh element taken.
    auto taken = std::make_shared<int>(0);
    auto counted = [taken](Node node) {
        auto role = node.role;
        node.role = [taken, role] {
            ++*taken;
            return role();
        };
        return node;
    };
    Node chain = counted(page("https://deep.com", 1));
    for (int i = 0; i < 9; ++i) chain = counted(element("AXGroup", {chain}));
    Node w = counted(window({chain}));

    struct Case {
        int maxNodes;
        Site expected;
        int taken;
    } cases[] = {
        {11, "deep.com", 11}, {10, std::nullopt, 10}, {600, "deep.com", 11},
        {1, std::nullopt, 1}, {0, std::nullopt, 0},   {-5, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        *taken = 0;
        EXPECT_EQ(SiteWatch::site(chrome, "Example", w, {}, c.maxNodes), c.expected) << c.maxNodes;
        EXPECT_EQ(*taken, c.taken) << c.maxNodes;
    }
    EXPECT_EQ(SiteWatch::site(chrome, "Example", page("https://self.com", 1), {}, 1), "self.com");
}

TEST(SiteWatchSite, EmptyCallbacksReadAsAbsent) {
    Node bare;
    Node w = window({bare, page("https://ok.com", 0)});
    EXPECT_EQ(SiteWatch::site(chrome, "Example", w, {bare}, 600), "ok.com");
}

// --- change filter ---

TEST(SiteChangeFilter, ReportsChangesOnly) {
    using Report = std::optional<Site>;
    const Report noChange = std::nullopt;
    const Report noSite = Site();
    struct Step {
        enum { read, reset } what;
        Site site;
        Report expected;
    } steps[] = {
        {Step::read, "a.com", Site("a.com")},
        {Step::read, "a.com", noChange},
        {Step::read, std::nullopt, noSite},
        {Step::read, std::nullopt, noChange},
        {Step::read, "b.com", Site("b.com")},
        {Step::read, "b.com", noChange},
        {Step::reset, {}, {}},
        {Step::read, "b.com", Site("b.com")},
        {Step::read, "a.com", Site("a.com")},
        {Step::reset, {}, {}},
        {Step::read, std::nullopt, noSite},
        {Step::read, std::nullopt, noChange},
        {Step::read, "a.com", Site("a.com")},
    };
    SiteChangeFilter filter;
    int index = 0;
    for (const Step& step : steps) {
        ++index;
        if (step.what == Step::reset) {
            filter.reset();
            continue;
        }
        EXPECT_EQ(filter.next(step.site), step.expected) << "step " << index;
    }
}

}  // namespace
}  // namespace quill
