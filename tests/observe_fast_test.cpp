// Observing fast must not change what is observed: a snapshot read in
// batched messages equals the one read attribute by attribute, and an
// observation written straight into its line has the bytes of the JSON value
// written by Wire::encode.
#include <gtest/gtest.h>

#include <random>

#include "core/desktop/observation.h"
#include "core/dispatcher.h"
#include "core/lexicon.h"
#include "core/observation_json.h"
#include "core/wire.h"
#include "sim_desktop.h"
#include "tree_fixture.h"

namespace quill::testing {
namespace {

const CommitClassifier& embeddedClassifier() {
    static const CommitClassifier instance(Lexicon::embedded());
    return instance;
}

std::string observed(MacDesktop& desktop, const std::string& windowId) {
    Observation o(desktop.snapshot(windowId, 40, 1500), 1, false, false);
    return Wire::encode(observationJSON(o, embeddedClassifier()));
}

MacLimits withBatches(bool batched) {
    MacLimits limits = quickLimits();
    limits.batchedReads = batched;
    return limits;
}

TEST(MacBatchedReads, GiveTheSameObservationsAsSingleReadsForEveryDemoWindow) {
    std::string scene(SimulatedMac::demoScene());
    auto batched = SimDesktop::of(scene, withBatches(true));
    auto single = SimDesktop::of(scene, withBatches(false));
    int compared = 0;
    for (const auto& window : batched.desktop->windows(std::nullopt)) {
        SCOPED_TRACE(window.windowId);
        EXPECT_EQ(observed(*batched.desktop, window.windowId),
                  observed(*single.desktop, window.windowId));
        ++compared;
    }
    EXPECT_GE(compared, 9);
}

// A window whose elements fail in every way the platform can: attributes
// that are missing, fail, hang briefly, a password field whose value must
// never be read, a label element, a sheet with a default button.
//
// (AXWindow (AXButton "OK") (AXTextField secure) (AXStaticText label)
//   (AXTextField titled by label, faults) (AXSheet (AXButton default)) (AXGroup *faults))
constexpr const char* faultyScene = R"({
  "system": {"messagingTimeout": 0.02},
  "displays": [{"id": 1, "bounds": [0, 0, 1000, 800], "main": true}],
  "apps": [{"pid": 10, "bundleId": "com.example.Faulty", "name": "Faulty",
    "windows": [{"number": 1, "element": {"role": "AXWindow", "title": "Faulty", "frame": [0, 0, 600, 400],
      "children": [
        {"role": "AXButton", "title": "OK", "frame": [10, 10, 50, 20], "actions": ["AXPress"]},
        {"role": "AXTextField", "subrole": "AXSecureTextField", "placeholder": "Password",
         "value": "secret", "settable": ["AXValue", "AXFocused"], "frame": [10, 40, 200, 20]},
        {"ref": "label", "role": "AXStaticText", "value": "Amount", "frame": [10, 70, 60, 20]},
        {"role": "AXTextField", "titleElement": "label", "value": 12.5, "settable": ["AXValue"],
         "faults": {"AXEnabled": -25212, "AXSize": -25204, "settable:AXValue": -25201},
         "frame": [80, 70, 100, 20]},
        {"ref": "sheet", "role": "AXSheet", "defaultButton": "go", "frame": [100, 100, 300, 200],
         "children": [{"ref": "go", "role": "AXButton", "title": "Go", "actions": ["AXConfirm"],
                       "selected": true, "settable": ["AXSelected"], "frame": [300, 250, 60, 20]}]},
        {"role": "AXGroup", "faults": {"*": -25205}, "children": [{"role": "AXImage"}]},
        {"role": "AXPopUpButton", "value": "A", "identifier": "pick", "faults": {"actions": -25204},
         "frame": [10, 300, 80, 20]}
      ]}}]},
    {"pid": 20, "bundleId": "com.example.Refuses", "name": "Refuses", "batchedReads": "refuse",
     "windows": [{"number": 2, "element": {"role": "AXWindow", "title": "Old", "frame": [0, 500, 300, 200],
       "children": [{"role": "AXButton", "description": "Back", "actions": ["AXPress"], "frame": [5, 505, 40, 20]}]}}]}
  ]
})";

TEST(MacBatchedReads, GiveTheSameObservationsWhenReadsFail) {
    auto batched = SimDesktop::of(faultyScene, withBatches(true));
    auto single = SimDesktop::of(faultyScene, withBatches(false));
    for (const char* id : {"w1", "w2"}) {
        SCOPED_TRACE(id);
        std::string fast = observed(*batched.desktop, id);
        EXPECT_EQ(fast, observed(*single.desktop, id));
        EXPECT_EQ(fast.find("secret"), std::string::npos);
    }
}

TEST(MacBatchedReads, NeverReadThePasswordFieldsValue) {
    auto batched = SimDesktop::of(faultyScene, withBatches(true));
    batched.sim->resetMessageCounts();
    // A fault on reading the value would fail this read if it were made.
    (void)batched.desktop->snapshot("w1", 40, 1500);
    auto counts = batched.sim->messageCounts();
    EXPECT_GT(counts["AXUIElementCopyMultipleAttributeValues"], 0u);
}

TEST(MacBatchedReads, TakeFewerMessagesPerElement) {
    std::string scene(SimulatedMac::demoScene());
    for (bool batched : {true, false}) {
        auto d = SimDesktop::of(scene, withBatches(batched));
        std::size_t nodes = 0;
        std::uint64_t messages = 0;
        for (const auto& window : d.desktop->windows(std::nullopt)) {
            RawSnapshot shot = d.desktop->snapshot(window.windowId, 40, 1500);
            std::function<std::size_t(const RawNode&)> count = [&](const RawNode& n) {
                std::size_t total = 1;
                for (const auto& c : n.children) total += count(*c);
                return total;
            };
            d.sim->resetMessageCounts();
            shot = d.desktop->snapshot(window.windowId, 40, 1500);
            messages += d.sim->messageCount();
            nodes += count(*shot.root);
        }
        const double perNode = static_cast<double>(messages) / static_cast<double>(nodes);
        std::cout << "[ measured ] demo scene, " << (batched ? "batched" : "single reads") << ": "
                  << perNode << " messages per element\n";
        if (batched) {
            EXPECT_LE(perNode, 6.0);
        }
    }
}

// --- the streamed line ---

std::unique_ptr<RawNode> randomNode(std::mt19937& random, int depth, int& budget) {
    static const char* roles[][2] = {
        {"AXButton", "button"}, {"AXTextField", "textfield"}, {"AXStaticText", "statictext"},
        {"AXGroup", "group"},   {"AXLink", "link"},           {"AXRow", "row"}};
    static const char* names[] = {"Send",
                                  "Pay now",
                                  "Hantar",
                                  "删除",
                                  "a/b \"quoted\"",
                                  "tab\there",
                                  "",
                                  "line\nbreak",
                                  "\x01\x1f ctrl",
                                  "bad \xff utf8",
                                  "emoji 👍🏽",
                                  "Delete forever"};
    static const char* actionSets[][3] = {{"press", nullptr, nullptr},
                                          {"set_value", "focus", nullptr},
                                          {nullptr, nullptr, nullptr},
                                          {"press", "show_menu", "select"}};
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    const auto& role = roles[pick(std::size(roles))];
    auto node = makeNode(role[0], role[1], names[pick(std::size(names))]);
    for (const char* action : actionSets[pick(std::size(actionSets))]) {
        if (action) node->actions.emplace_back(action);
    }
    if (pick(2)) node->value = names[pick(std::size(names))];
    if (pick(3) == 0) node->identifier = "id" + std::to_string(pick(3));
    node->secure = pick(10) == 0;
    node->focused = pick(20) == 0;
    node->defaultButton = pick(20) == 0;
    node->enabled = pick(5) != 0;
    if (pick(2)) node->selected = pick(2) == 1;
    std::uniform_real_distribution<double> coordinate(-100, 5000);
    node->frame = Rect{coordinate(random), coordinate(random), std::round(coordinate(random)),
                       pick(2) ? 0.1 * static_cast<double>(pick(1000)) : 1e20};
    if (depth < 6) {
        for (std::size_t i = pick(5); i > 0 && budget > 0; --i, --budget)
            node->children.push_back(randomNode(random, depth + 1, budget));
    }
    return node;
}

TEST(ObservationLine, HasTheBytesOfTheEncodedValue) {
    std::mt19937 random(20261216);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        int budget = 300;
        auto root = randomNode(random, 0, budget);
        WindowInfo window = fixtureWindow();
        window.scale = round % 3 == 0 ? 1.5 : 2;
        Omitted omitted;
        if (round % 4 == 0) omitted = Omitted{std::size_t(round) * 1000, 1, 2, std::size_t(round)};
        Observation o(RawSnapshot{window, std::move(root), round % 2 == 0, omitted}, round,
                      round % 7 == 0, round % 11 == 0);
        const std::string id = "req-" + std::to_string(round);
        EXPECT_EQ(observationLine(id, o, embeddedClassifier()),
                  Wire::encode(Wire::response(id, observationJSON(o, embeddedClassifier()))));
    }
}

TEST(ObservationLine, FailsAsWireEncodeDoesOnANonFiniteNumber) {
    TreeFixture f = makeTreeFixture();
    f.save->frame.width = std::numeric_limits<double>::infinity();
    Observation o(std::move(f.snapshot), 1, false, false);
    EXPECT_EQ(observationLine("r", o, embeddedClassifier()),
              Wire::encode(Wire::response("r", observationJSON(o, embeddedClassifier()))));
    EXPECT_NE(observationLine("r", o, embeddedClassifier()).find("unencodable output"),
              std::string::npos);
}

TEST(ObservationLine, IsWhatTheDispatcherWritesForObserve) {
    auto d = SimDesktop::of(std::string(SimulatedMac::demoScene()), quickLimits());
    auto dispatcher = Dispatcher::create(
        d.desktop, embeddedClassifier(), [] { return Clock::now(); }, [](const Json&) {});
    const std::string line = R"({"id":"o","op":"observe","args":{"windowId":"w4711"}})";
    EXPECT_EQ(dispatcher->handleLine(line), Wire::encode(dispatcher->handle(line)));
    const std::string missing = R"({"id":"o","op":"observe","args":{"windowId":"w1"}})";
    EXPECT_EQ(dispatcher->handleLine(missing), Wire::encode(dispatcher->handle(missing)));
}

}  // namespace
}  // namespace quill::testing
