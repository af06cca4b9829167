// The watches of build/quillmere-helper on the private desktop of
// scripts/with-desktop: the screen lock, told by a stand-in screen saver on
// the session bus, and the site in the person's browser, a stand-in Firefox
// whose page gives its address as the real one does. Every case skips when
// there is no desktop.
#include <gtest/gtest.h>

#include "desktop_apps.h"
#include "linux_broker.h"

namespace quill::testing {
namespace {

TEST(LinuxDesktopWatches, TheScreenLockIsToldBothWaysAndShownInStatus) {
    QH_NEED_DESKTOP();
    DesktopApp saver({sourceDir() + "/tests/tools/fake-screensaver"}, true);
    ASSERT_TRUE(saver.waitForLine("ready"));
    Broker broker;
    EXPECT_EQ(broker.result("status")["screenLocked"], false);

    ASSERT_TRUE(saver.say("lock"));
    ASSERT_TRUE(saver.waitForLine("ok"));
    EXPECT_EQ(broker.waitForEvent("screen_locked"), Json::object());
    EXPECT_EQ(broker.result("status")["screenLocked"], true);

    ASSERT_TRUE(saver.say("unlock"));
    ASSERT_TRUE(saver.waitForLine("ok"));
    EXPECT_EQ(broker.waitForEvent("screen_unlocked"), Json::object());
    EXPECT_EQ(broker.result("status")["screenLocked"], false);
}

// The browser's page moves from site to site; the page of a private window,
// or of a window without a title, is not reported.
TEST(LinuxDesktopWatches, TheSiteFollowsTheBrowsersPage) {
    QH_NEED_DESKTOP();
    DesktopApp browser({fixtureApp("gtk3_browser.py"), "--url", "https://www.example.org/a",
                        "--title", "Example - Mozilla Firefox"},
                       true);
    ASSERT_TRUE(browser.waitForLine("ready"));
    ASSERT_TRUE(browser.waitReady("Example - Mozilla Firefox"));
    Broker broker;
    EXPECT_EQ(broker.result("site_watch", {{"on", true}}), (Json{{"on", true}}));
    // It may take a reading before the window is in front.
    Json site;
    eventually([&] {
        site = broker.waitForEvent("site_changed");
        return site == Json{{"host", "example.org"}};
    });
    EXPECT_EQ(site, (Json{{"host", "example.org"}}));

    ASSERT_TRUE(browser.say("url https://news.example.com/today"));
    ASSERT_TRUE(browser.waitForLine("ok"));
    EXPECT_EQ(broker.waitForEvent("site_changed"), (Json{{"host", "news.example.com"}}));

    ASSERT_TRUE(browser.say("title Mozilla Firefox Private Browsing"));
    ASSERT_TRUE(browser.waitForLine("ok"));
    EXPECT_EQ(broker.waitForEvent("site_changed"), (Json{{"host", nullptr}}));

    // A window without a title may be a private one: its page is not reported.
    ASSERT_TRUE(browser.say("title News - Mozilla Firefox"));
    ASSERT_TRUE(browser.waitForLine("ok"));
    EXPECT_EQ(broker.waitForEvent("site_changed"), (Json{{"host", "news.example.com"}}));
    ASSERT_TRUE(browser.say("title"));
    ASSERT_TRUE(browser.waitForLine("ok"));
    EXPECT_EQ(broker.waitForEvent("site_changed"), (Json{{"host", nullptr}}));
    EXPECT_EQ(broker.result("site_watch", {{"on", false}}), (Json{{"on", false}}));
}

}  // namespace
}  // namespace quill::testing
