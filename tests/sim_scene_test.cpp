// Scenes as the simulated desktop reads them, and what one observe costs in
// messages to the app.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/classifier.h"
#include "core/dispatcher.h"
#include "core/lexicon.h"
#include "sim/scene_reader.h"
#include "sim_desktop.h"

namespace quill::testing {
namespace {

TEST(SimScene, MalformedScenesAreRefusedWithTheirPath) {
    struct Case {
        const char* scene;
        const char* message;
    };
    const Case cases[] = {
        {"[", "scene: $: not a JSON document"},
        {R"({"app": []})", R"(scene: $: unknown key "app")"},
        {R"({"apps": [{"bundleId": "x"}]})", R"(scene: $.apps[0]: missing "pid")"},
        {R"({"apps": [{"pid": 1}, {"pid": 1}]})", "scene: $.apps[1].pid: pid used twice"},
        {R"({"apps": [{"pid": 1, "windows": [{"number": 1, "element": {"role": "AXWindow", "frame": [0, 0]}}]}]})",
         "scene: $.apps[0].windows[0].element.frame: expected [x, y, width, height]"},
        {R"({"apps": [{"pid": 1, "windows": [{"number": 1, "element": {"titleElement": "nope"}}]}]})",
         R"(scene: $.apps[0].windows[0].element.titleElement: no element with ref "nope")"},
        {R"({"apps": [{"pid": 1, "policy": "background"}]})",
         R"(scene: $.apps[0].policy: expected "regular", "accessory" or "prohibited")"},
        {R"({"frontmost": 7})", "scene: $.frontmost: no app with this pid"},
        {R"({"timeline": [{"at": 1, "do": "explode"}]})",
         R"(scene: $.timeline[0].do: unknown "explode")"},
        {R"({"system": {"osVersion": "14"}})",
         R"(scene: $.system.osVersion: expected "major.minor.patch")"},
    };
    for (const auto& c : cases) {
        try {
            SimulatedMac sim(c.scene);
            ADD_FAILURE() << "accepted " << c.scene;
        } catch (const sim::SceneError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.scene;
        }
    }
}

TEST(SimScene, TheDemoSceneLoadsAndListsItsWindows) {
    auto world = SimDesktop::of(SimulatedMac::demoScene());
    EXPECT_EQ(world.desktop->windows(410).size(), 1u);
    EXPECT_EQ(world.desktop->apps().size(), 9u);
    EXPECT_EQ(world.desktop->displays().size(), 2u);
}

// Counts attribute reads by attribute name, which the simulation counts only
// by call.
class AttributeCountingSim : public SimulatedMac {
  public:
    using SimulatedMac::SimulatedMac;
    mac::Answer<mac::Value> AXUIElementCopyAttributeValue(const Element& element,
                                                          const std::string& attribute) override {
        {
            std::lock_guard guard(countLock);
            ++reads[attribute];
        }
        return SimulatedMac::AXUIElementCopyAttributeValue(element, attribute);
    }
    mac::Answer<bool> AXUIElementIsAttributeSettable(const Element& element,
                                                     const std::string& attribute) override {
        {
            std::lock_guard guard(countLock);
            ++reads["settable " + attribute];
        }
        return SimulatedMac::AXUIElementIsAttributeSettable(element, attribute);
    }
    std::map<std::string, int> take() {
        std::lock_guard guard(countLock);
        return std::exchange(reads, {});
    }

  private:
    std::mutex countLock;  // guards reads: listings read apps on several threads
    std::map<std::string, int> reads;
};

int nodes(const Json& element) {
    int n = 1;
    for (const auto& child : element.value("children", Json::array())) n += nodes(child);
    return n;
}

int rawNodes(const RawNode& node) {
    int n = 1;
    for (const auto& child : node.children) n += rawNodes(*child);
    return n;
}

// Not a limit, a figure: what one observe of the demo scene's largest window
// costs in messages to the app, per node, by call and by attribute.
TEST(SimMeasure, MessagesPerNodeOfOneObserve) {
    auto world = SimDesktop::of<AttributeCountingSim>(SimulatedMac::demoScene());
    auto& sim = static_cast<AttributeCountingSim&>(*world.sim);
    static const CommitClassifier classifier(Lexicon::embedded());
    auto dispatcher = Dispatcher::create(
        world.desktop, classifier, [] { return Clock::now(); }, [](const Json&) {});

    std::string largest;
    int most = 0;
    for (const auto& window : world.desktop->windows(std::nullopt)) {
        RawSnapshot snapshot = world.desktop->snapshot(window.windowId, 200, 20000);
        int n = rawNodes(*snapshot.root);
        if (n > most) {
            most = n;
            largest = window.windowId;
        }
    }
    ASSERT_FALSE(largest.empty());

    sim.resetMessageCounts();
    sim.take();
    world.desktop->findWindow(largest);
    const std::uint64_t finding = sim.messageCount();

    sim.resetMessageCounts();
    sim.take();
    Json answer = dispatcher->handle(
        Json{{"id", "m"}, {"op", "observe"}, {"args", {{"windowId", largest}}}}.dump());
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    const int count = nodes(answer["result"]["root"]);
    ASSERT_EQ(count, most);
    const auto calls = sim.messageCounts();
    const auto attributes = sim.take();
    const std::uint64_t total = sim.messageCount();

    auto perNode = [&](double n) { return n / count; };
    std::printf(
        "[ measured ] observe %s: %d nodes, %llu messages, %.2f per node "
        "(%llu of them finding the window; %.2f per node without)\n",
        largest.c_str(), count, static_cast<unsigned long long>(total), perNode(total),
        static_cast<unsigned long long>(finding), perNode(total - finding));
    for (const auto& [call, n] : calls)
        std::printf("[ measured ]   %-32s %4llu  %.2f per node\n", call.c_str(),
                    static_cast<unsigned long long>(n), perNode(n));
    for (const auto& [attribute, n] : attributes)
        std::printf("[ measured ]     %-30s %4d  %.2f per node\n", attribute.c_str(), n,
                    perNode(n));
    EXPECT_GT(total, 0u);
}

}  // namespace
}  // namespace quill::testing
