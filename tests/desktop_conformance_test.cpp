// Behaviour every Desktop must show, whatever platform is behind it: one
// typed suite run against each desktop on the same small scene, one note
// window drawn beside the fake's fixture below.
//
// To add a desktop (a Linux one, say): write a fixture class like
// FakeConformance, whose constructor builds the desktop on that scene and
// fills in `ids` with the names its platform gives (window id, element names,
// a pid that no process has), give it a `name` for the test names, and add
// it to ConformingDesktops. A fixture on a real desktop, which may be missing,
// also has `skipReason` and `problem` (LinuxConformance). Nothing else changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/desktop/observation.h"
#include "desktop_apps.h"
#include "fake_desktop.h"
#include "linux/linux_desktop.h"
#include "sim_desktop.h"
#include "tree_fixture.h"

namespace quill::testing {
namespace {

const RawNode* rawNodeNamed(const RawNode& node, const std::string& name) {
    if (node.name == name) return &node;
    for (const auto& child : node.children)
        if (const RawNode* found = rawNodeNamed(*child, name)) return found;
    return nullptr;
}

const RawNode* findPassword(const RawNode& node) {
    if (node.secure) return &node;
    for (const auto& child : node.children)
        if (const RawNode* found = findPassword(*child)) return found;
    return nullptr;
}

// What the cases need to know of a fixture's scene.
struct ConformanceIds {
    std::string windowId;         // the note window, listed by windows()
    std::string pressable;        // name of a button in it that can be pressed
    std::string password;         // name of a password field in it
    std::int32_t absentPid = 0;   // a pid no process has
    std::string unknownWindowId;  // names no window
};

// The fake desktop, scripted to show the scene's window:
// (AXWindow "Note"
//   (AXButton "Share" [press])
//   (AXTextField "Title" value="Groceries" [set_value focus])
//   (AXTextField "Password" secure [focus])
//   (AXTextField "Hint", labelled by the password field [set_value focus])
//   (AXTextField "Notes" value="" [set_value focus]))
class FakeConformance {
  public:
    static constexpr const char* name = "FakeDesktop";

    FakeConformance() {
        fake->windowList = {WindowInfo{
            .windowId = "w900",
            .pid = 100,
            .app =
                AppIdentity{.platform = "macos", .bundleId = "com.example.Notes", .name = "Notes"},
            .title = "Note",
            .frame = Rect{100, 100, 600, 400},
            .displayId = "1",
            .scale = 2}};
        fake->trees["w900"] = [window = fake->windowList[0]] {
            auto root = makeNode("AXWindow", "window", "Note");
            root->append(makeNode("AXButton", "button", "Share", {"press"}));
            auto& title =
                root->append(makeNode("AXTextField", "textfield", "Title", {"set_value", "focus"}));
            title.value = "Groceries";
            root->append(makeNode("AXTextField", "textfield", "Password", {"focus"})).secure = true;
            root->append(makeNode("AXTextField", "textfield", "Hint", {"set_value", "focus"}));
            root->append(makeNode("AXTextField", "textfield", "Notes", {"set_value", "focus"}))
                .value = "";
            return RawSnapshot{window, std::move(root), false};
        };
        fake->displayList = {Display{"1", Rect{0, 0, 1440, 900}, 2, true}};
        fake->permissionReport.items = {
            {"accessibility", "granted", true, "permission.accessibility.granted"},
            {"screen_recording", "denied", true, "permission.screen_recording.missing"}};
        ids = {"w900", "Share", "Password", 31999, "w424242"};
    }
    Desktop& desktop() { return *fake; }
    // Scripted: it has nothing to type with.
    static constexpr bool types = false;
    bool passwordUntouched() { return true; }

    std::shared_ptr<FakeDesktop> fake = std::make_shared<FakeDesktop>();
    ConformanceIds ids;
};

// The macOS layer over the simulated desktop, opening tests/scenes/conformance.json.
class SimulatedMacConformance {
  public:
    static constexpr const char* name = "SimulatedMac";

    SimulatedMacConformance() : world(SimDesktop::of(readScene("conformance.json"))) {
        ids = {"w900", "Share", "Password", 31999, "w424242"};
    }
    Desktop& desktop() { return *world.desktop; }
    static constexpr bool types = true;
    // Read behind the helper's back, as only a test may.
    bool passwordUntouched() {
        RawSnapshot snapshot = world.desktop->snapshot("w900", 40, 1500);
        const RawNode* field = findPassword(*snapshot.root);
        if (!field) return false;
        auto element =
            mac::Element(std::static_pointer_cast<const mac::ElementObject>(field->handle));
        auto read = world.sim->AXUIElementCopyAttributeValue(element, "AXValue");
        return read.error == mac::kAXErrorSuccess && read.value.text == "not-a-real-secret";
    }

    SimDesktop world;
    ConformanceIds ids;
};

// The Linux desktop on a real GTK3 window, tests/apps/gtk3_note.py, inside
// scripts/with-desktop (its cases skip without one):
// (frame "Quillmere Note"
//   (push button "Share" [click])
//   (text "Title" text="Groceries")
//   (password text "Password"))
class LinuxConformance {
  public:
    static constexpr const char* name = "LinuxDesktop";

    LinuxConformance() {
        skipReason = missingDesktop();
        if (!skipReason.empty()) return;
        const std::string title = "Quillmere Note";
        app = std::make_unique<DesktopApp>(
            std::vector<std::string>{fixtureApp("gtk3_note.py"), "--title", title});
        real = std::make_shared<linux_desktop::LinuxDesktop>("test");
        std::vector<WindowInfo> windows;
        if (!app->waitReady(title) || !eventually([&] {
                windows = real->windows(app->processId());
                return !windows.empty();
            })) {
            problem = "the note window was not listed";
            return;
        }
        // No client window has the X id 1, and no process has the largest pid.
        ids = {windows.front().windowId, "Share", "Password", 2147483646, "w1"};
    }
    Desktop& desktop() { return *real; }
    static constexpr bool types = true;
    // The app says when its password field changes (never what it holds);
    // a press of Share marks the end of what it said.
    bool passwordUntouched() {
        Observation observation(real->snapshot(ids.windowId, 40, 1500), 1, false, false);
        const RawNode* share = rawNodeNamed(observation.root(), "Share");
        if (!share) return false;
        Action press(ActionType::press);
        ActContext context{observation, share, [] { return false; }};
        real->perform(press, context);
        auto said = app->linesBefore("pressed Share");
        return said && std::find(said->begin(), said->end(), "password changed") == said->end();
    }

    std::string skipReason;  // there is no desktop here
    std::string problem;     // there is one, but the window did not come up
    std::unique_ptr<DesktopApp> app;
    std::shared_ptr<linux_desktop::LinuxDesktop> real;
    ConformanceIds ids;
};

template <class Fixture>
class DesktopConformance : public ::testing::Test {
  protected:
    void SetUp() override {
        // Fixtures on a real desktop say why they cannot run.
        if constexpr (requires { fixture.skipReason; }) {
            if (!fixture.skipReason.empty()) GTEST_SKIP() << fixture.skipReason;
            if (!fixture.problem.empty()) GTEST_FAIL() << fixture.problem;
        }
    }
    Desktop& desktop() { return fixture.desktop(); }
    const ConformanceIds& ids() const { return fixture.ids; }

    RawSnapshot snapshot() { return desktop().snapshot(ids().windowId, 40, 1500); }

    Fixture fixture;
};

using ConformingDesktops =
    ::testing::Types<FakeConformance, SimulatedMacConformance, LinuxConformance>;

struct FixtureNames {
    template <class Fixture>
    static std::string GetName(int) {
        return Fixture::name;
    }
};

TYPED_TEST_SUITE(DesktopConformance, ConformingDesktops, FixtureNames);

// Every element id in walk order.
std::vector<std::string> idsInOrder(const Observation& observation, const RawNode& node) {
    std::vector<std::string> out{*observation.id(node)};
    for (const auto& child : node.children)
        for (auto& id : idsInOrder(observation, *child)) out.push_back(std::move(id));
    return out;
}

std::optional<ErrorCode> errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const HelperError& error) {
        return error.code();
    }
    return std::nullopt;
}

TYPED_TEST(DesktopConformance, EveryListedWindowCanBeRead) {
    std::vector<WindowInfo> windows = this->desktop().windows(std::nullopt);
    std::set<std::string> listed;
    for (const auto& window : windows) {
        listed.insert(window.windowId);
        RawSnapshot snapshot = this->desktop().snapshot(window.windowId, 40, 1500);
        EXPECT_EQ(snapshot.window.windowId, window.windowId);
        ASSERT_NE(snapshot.root, nullptr) << window.windowId;
    }
    EXPECT_TRUE(listed.count(this->ids().windowId));
}

TYPED_TEST(DesktopConformance, IdsAndVersionAreStableWhileTheWindowIsUnchanged) {
    Observation first(this->snapshot(), 1, false, false);
    Observation second(this->snapshot(), 1, false, false);
    EXPECT_EQ(idsInOrder(first, first.root()), idsInOrder(second, second.root()));
    EXPECT_EQ(first.version(), second.version());
}

TYPED_TEST(DesktopConformance, AnUnknownWindowIsNotFound) {
    const std::string unknown = this->ids().unknownWindowId;
    EXPECT_EQ(errorOf([&] { this->desktop().snapshot(unknown, 40, 1500); }),
              ErrorCode::windowNotFound);
    EXPECT_EQ(errorOf([&] { this->desktop().screenshot(unknown, 1600); }),
              ErrorCode::windowNotFound);
}

TYPED_TEST(DesktopConformance, PressingAPressableElementExecutes) {
    Observation observation(this->snapshot(), 1, false, false);
    const RawNode* button = rawNodeNamed(observation.root(), this->ids().pressable);
    ASSERT_NE(button, nullptr);
    Action press(ActionType::press);
    press.elementId = observation.id(*button);
    ActContext context{observation, button, [] { return false; }};
    PerformOutcome outcome = this->desktop().perform(press, context);
    EXPECT_EQ(outcome.status, ResultStatus::executed);
}

TYPED_TEST(DesktopConformance, APasswordFieldIsSecureAndCarriesNoValue) {
    RawSnapshot snapshot = this->snapshot();
    const RawNode* field = rawNodeNamed(*snapshot.root, this->ids().password);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->secure);
    EXPECT_EQ(field->value, std::nullopt);
}

// --- The password promise, tried from every side ---

constexpr const char* secret = "not-a-real-secret";

bool mentions(const RawNode& node, const std::string& text) {
    if (node.name.find(text) != std::string::npos ||
        (node.value && node.value->find(text) != std::string::npos))
        return true;
    for (const auto& child : node.children)
        if (mentions(*child, text)) return true;
    return false;
}

int namedCount(const RawNode& node, const std::string& name) {
    int count = node.name == name ? 1 : 0;
    for (const auto& child : node.children) count += namedCount(*child, name);
    return count;
}

// One step as the act pipeline hands it over: the action, the element named
// `target` in the observation (if any) and a stop check that never stops.
// Answers the outcome's status and details, or the error's code, status and details.
Json performed(Desktop& desktop, const Observation& observation, Action action,
               const std::string& target = "") {
    const RawNode* node = target.empty() ? nullptr : rawNodeNamed(observation.root(), target);
    if (!target.empty() && !node) return Json{{"missing", target}};
    if (node) action.elementId = observation.id(*node);
    ActContext context{observation, node, [] { return false; }};
    try {
        PerformOutcome outcome = desktop.perform(action, context);
        return Json{{"status", wireName(outcome.status)}, {"details", outcome.details}};
    } catch (const HelperError& error) {
        return Json{{"code", wireName(error.code())},
                    {"status", wireName(error.status())},
                    {"details", error.details()}};
    }
}

Action typing(const std::string& text) {
    Action action(ActionType::typeText);
    action.text = text;
    return action;
}

TYPED_TEST(DesktopConformance, NoNameIsTakenFromAPasswordField) {
    RawSnapshot snapshot = this->snapshot();
    EXPECT_FALSE(mentions(*snapshot.root, secret));
    // The field it labels is named by its own placeholder, not by the password field.
    const RawNode* hint = rawNodeNamed(*snapshot.root, "Hint");
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(hint->secure);
    EXPECT_EQ(namedCount(*snapshot.root, this->ids().password), 1);
}

TYPED_TEST(DesktopConformance, TypingStopsWhenATabMovesTheFocusIntoAPasswordField) {
    if constexpr (!TypeParam::types) GTEST_SKIP() << "this desktop does not type";
    Desktop& desktop = this->desktop();
    Observation observation(this->snapshot(), 1, false, false);
    EXPECT_EQ(performed(desktop, observation, Action(ActionType::focus), "Title")["status"],
              "executed");
    Observation focused(this->snapshot(), 1, false, false);
    EXPECT_EQ(performed(desktop, focused, typing("ab\tcd")),
              Json({{"code", "secure_field"},
                    {"status", "interrupted"},
                    {"details", {{"sent", 3}, {"of", 5}}}}));
    EXPECT_TRUE(this->fixture.passwordUntouched());
}

TYPED_TEST(DesktopConformance, TypingIsRefusedWhenAPasswordFieldBelowTheReadLimitHasTheFocus) {
    if constexpr (!TypeParam::types) GTEST_SKIP() << "this desktop does not type";
    Desktop& desktop = this->desktop();
    Observation observation(this->snapshot(), 1, false, false);
    EXPECT_EQ(
        performed(desktop, observation, Action(ActionType::focus), this->ids().password)["status"],
        "executed");
    // Read so shallowly that the field is not in the observation.
    Observation shallow(desktop.snapshot(this->ids().windowId, 1, 2), 1, false, false);
    ASSERT_EQ(findPassword(shallow.root()), nullptr);
    EXPECT_TRUE(shallow.truncated());
    EXPECT_FALSE(shallow.secureFocus());
    Json refused = performed(desktop, shallow, typing("xyz"));
    EXPECT_EQ(refused["code"], "secure_field");
    EXPECT_EQ(refused["status"], "refused");
    EXPECT_EQ(desktop.holdsSecureField(this->ids().windowId), std::optional<bool>(true));
    EXPECT_TRUE(this->fixture.passwordUntouched());
}

TYPED_TEST(DesktopConformance, TypingIntoANamedElementGoesIntoThatElement) {
    if constexpr (!TypeParam::types) GTEST_SKIP() << "this desktop does not type";
    Desktop& desktop = this->desktop();
    Observation observation(this->snapshot(), 1, false, false);
    EXPECT_EQ(performed(desktop, observation, Action(ActionType::focus), "Title")["status"],
              "executed");
    Observation focused(this->snapshot(), 1, false, false);
    EXPECT_EQ(performed(desktop, focused, typing("xyz"), "Notes")["status"], "executed");
    RawSnapshot after = this->snapshot();
    EXPECT_EQ(rawNodeNamed(*after.root, "Notes")->value, "xyz");
    EXPECT_EQ(rawNodeNamed(*after.root, "Title")->value, "Groceries");
}

TYPED_TEST(DesktopConformance, TheInputWatchStartsAndStopsInAnyOrder) {
    Desktop& desktop = this->desktop();
    auto ignore = [](const std::string&) {};
    desktop.stopInputWatch();
    desktop.startInputWatch(ignore);
    desktop.startInputWatch(ignore);
    desktop.stopInputWatch();
    desktop.stopInputWatch();
    desktop.startInputWatch(ignore);
    desktop.stopInputWatch();
}

TYPED_TEST(DesktopConformance, AnAbsentPidListsNothing) {
    WindowListing listing = this->desktop().windowListing(this->ids().absentPid);
    EXPECT_TRUE(listing.windows.empty());
    EXPECT_TRUE(listing.unread.empty());
}

TYPED_TEST(DesktopConformance, ThePermissionReportIsWellFormed) {
    PermissionReport report = this->desktop().permissions();
    ASSERT_FALSE(report.items.empty());
    std::set<std::string> names;
    for (const auto& item : report.items) {
        SCOPED_TRACE(item.name);
        EXPECT_FALSE(item.name.empty());
        EXPECT_TRUE(names.insert(item.name).second) << "listed twice";
        EXPECT_TRUE(item.state == "granted" || item.state == "denied" || item.state == "unknown");
        EXPECT_EQ(item.code,
                  "permission." + item.name + (item.state == "granted" ? ".granted" : ".missing"));
        EXPECT_EQ(report.state(item.name), item.state);
    }
}

TYPED_TEST(DesktopConformance, InfoIsStable) {
    HelperInfo first = this->desktop().info();
    HelperInfo second = this->desktop().info();
    EXPECT_FALSE(first.version.empty());
    EXPECT_FALSE(first.os.empty());
    EXPECT_EQ(first.json(), second.json());
    EXPECT_EQ(this->desktop().capabilities(), this->desktop().capabilities());
}

TYPED_TEST(DesktopConformance, ThereIsADisplayWithAPositiveFrame) {
    std::vector<Display> displays = this->desktop().displays();
    ASSERT_FALSE(displays.empty());
    for (const auto& display : displays) {
        SCOPED_TRACE(display.id);
        EXPECT_GT(display.frame.width, 0);
        EXPECT_GT(display.frame.height, 0);
        EXPECT_GT(display.scale, 0);
    }
}

}  // namespace
}  // namespace quill::testing
