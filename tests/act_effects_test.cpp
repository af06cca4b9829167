// A step does only what its kind allows, judged by what it will reach: a
// select by what it presses, a key by what the focus or the default button
// does with it, and a press by the window as it stands right before it. Each
// row asserts on what the fake desktop was asked to perform.
//
// The window is the shared fixture with a few controls added:
// (AXWindow "Untitled"
//   (AXButton "Close") (AXSheet (AXTextField "File name" focused) (AXTextField "Password" secure)
//                               (AXButton "Cancel") (AXButton#saveButton "Save" default))
//   (AXStaticText "Ready")
//   (AXButton "Send") (AXMenuButton "More" (AXMenu (AXMenuItem "Delete conversation")))
//   (AXList (AXRow "Delete all") (AXButton "Send now"))
//   (AXTabGroup (AXRadioButton "Send" tab)) (AXGroup (AXRow "Delete all"))
//   (AXPopUpButton "Size" (AXMenu (AXMenuItem "Large") (AXMenuItem "Delete all")))
//   (AXMenu (AXMenuItem "Delete")))
#include <atomic>
#include <chrono>
#include <thread>

#include "core/desktop/observation.h"
#include "dispatcher_fixture.h"
#include "tree_fixture.h"

namespace quill::testing {
namespace {

using namespace std::chrono_literals;

void addControls(TreeFixture& f) {
    RawNode& w = *f.window;
    w.append(makeNode("AXButton", "button", "Send", {"press"}));
    RawNode& more = w.append(makeNode("AXMenuButton", "button", "More", {"press", "show_menu"}));
    more.append(makeNode("AXMenu", "menu"))
        .append(makeNode("AXMenuItem", "menuitem", "Delete conversation", {"press"}));
    RawNode& list = w.append(makeNode("AXList", "list", "Messages"));
    list.append(makeNode("AXRow", "row", "Delete all", {"select"}));
    list.append(makeNode("AXButton", "button", "Send now", {"press"}));
    w.append(makeNode("AXTabGroup", "group", "Tabs"))
        .append(makeNode("AXRadioButton", "tab", "Send", {"press"}));
    w.append(makeNode("AXGroup", "group", "Loose"))
        .append(makeNode("AXRow", "row", "Delete all", {"press"}));
    RawNode& size = w.append(makeNode("AXPopUpButton", "popupbutton", "Size", {"press"}));
    RawNode& options = size.append(makeNode("AXMenu", "menu"));
    options.append(makeNode("AXMenuItem", "menuitem", "Large", {"press"}));
    options.append(makeNode("AXMenuItem", "menuitem", "Delete all", {"press"}));
    w.append(makeNode("AXMenu", "menu", "Actions"))
        .append(makeNode("AXMenuItem", "menuitem", "Delete", {"press"}));
}

class ActEffectsTest : public DispatcherTest {
  public:
    ActEffectsTest() {
        serve([](TreeFixture&) {});
        ok("lease", {{"op", "acquire"}, {"leaseId", "L"}});
    }

    // Serves the fixture window with the added controls, then `change`.
    void serve(std::function<void(TreeFixture&)> change) {
        desktop->trees["w42"] = [change] {
            TreeFixture f = makeTreeFixture();
            addControls(f);
            change(f);
            return std::move(f.snapshot);
        };
    }

    // The id of the node at `path` of names from the root's children down.
    std::string idAt(const std::vector<std::string>& path) {
        auto observation = dispatcher->observe("w42", 40, 1500);
        const RawNode* at = &observation->root();
        for (const auto& name : path) {
            const RawNode* next = nullptr;
            for (const auto& child : at->children)
                if (child->name == name && !next) next = child.get();
            EXPECT_NE(next, nullptr) << name;
            if (!next) return "";
            at = next;
        }
        return *observation->id(*at);
    }

    Json envelope(const std::string& key, Json cleared = Json::array()) {
        return {{"runId", "r"},
                {"stepId", "s"},
                {"idempotencyKey", key},
                {"leaseId", "L"},
                {"windowId", "w42"},
                {"observationVersion", dispatcher->observe("w42", 40, 1500)->version()},
                {"expiresAt", Wire::time(clock + 30s)},
                {"clearedKinds", std::move(cleared)}};
    }
    Json act(const Json& env, const Json& action) {
        return ok("act", {{"envelope", env}, {"action", action}});
    }
};

struct SelectCase {
    const char* name;
    std::vector<std::string> target;
    std::optional<std::string> value;
    const char* kind;
};

TEST_F(ActEffectsTest, ASelectIsJudgedByWhatItWillPress) {
    const std::vector<SelectCase> cases = {
        {"a button: the select presses it", {"Send"}, std::nullopt, "send_external"},
        {"a menu button's item is a menu item", {"More"}, "Delete conversation", "delete"},
        {"a menu item: the select presses it", {"Actions", "Delete"}, std::nullopt, "delete"},
        {"a row outside a list is pressed", {"Loose", "Delete all"}, std::nullopt, "delete"},
        {"a list's item that is a button", {"Messages"}, "Send now", "send_external"},
        {"a pop-up's option judged by its name", {"Size"}, "Delete all", "delete"},
        {"a row of a list only moves the selection",
         {"Messages", "Delete all"},
         std::nullopt,
         "internal_draft"},
        {"a tab of a tab group", {"Tabs", "Send"}, std::nullopt, "internal_draft"},
        {"a harmless option of a pop-up", {"Size"}, "Large", "internal_draft"},
        {"a text field", {"Save changes?", "File name"}, std::nullopt, "internal_draft"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop->performed.clear();
        Json action = {{"type", "select"}, {"elementId", idAt(c.target)}};
        if (c.value) action["value"] = *c.value;
        Json result = act(envelope("select-" + std::to_string(n++)), action);
        EXPECT_EQ(result["kind"], c.kind) << result.dump();
        const bool harmless = std::string(c.kind) == "internal_draft";
        EXPECT_EQ(desktop->performed.size(), harmless ? 1u : 0u) << result.dump();
        if (!harmless) {
            EXPECT_EQ(result["error"]["code"], "commit_not_cleared");
            // Cleared for what it presses, the same select runs.
            Json cleared = act(envelope("select-" + std::to_string(n++), {c.kind}), action);
            EXPECT_EQ(cleared["status"], "executed");
            EXPECT_EQ(desktop->performed, std::vector<std::string>{"select"});
        }
    }
}

// The fixture's focus is the one-line File name field and its default button
// Save: a Return there presses Save, however the key is spelled.
TEST_F(ActEffectsTest, AReturnSpelledAsItsCharacterPressesTheDefaultButtonToo) {
    serve([](TreeFixture& f) { f.save->name = "Send"; });
    int n = 0;
    for (const char* key : {"return", "enter", "\r", "\n", "\r\n"}) {
        SCOPED_TRACE(Json(key).dump());
        desktop->performed.clear();
        Json result = act(envelope("key-" + std::to_string(n++)), {{"type", "key"}, {"key", key}});
        EXPECT_EQ(result["kind"], "send_external");
        EXPECT_EQ(result["error"]["code"], "commit_not_cleared");
        EXPECT_TRUE(desktop->performed.empty());
    }
}

struct ChangeCase {
    const char* name;
    std::function<void(TreeFixture&)> change;  // what happens while the step is judged
    bool pressed;
};

// The press must land on what was judged: a change between the judging read
// and the press refuses the step as stale, and nothing is performed. Values
// the agent types are not what a person reads, and leave the step alone.
TEST_F(ActEffectsTest, AWindowThatChangesWhileTheStepIsJudgedIsNotActedOn) {
    const std::vector<ChangeCase> cases = {
        {"the target renamed", [](TreeFixture& f) { f.close->name = "Send"; }, false},
        {"the target disabled", [](TreeFixture& f) { f.close->enabled = false; }, false},
        {"a message's text changed",
         [](TreeFixture& f) { f.status->value = "Delete all 5,214 items in \u201cThesis\u201d?"; },
         false},
        {"a button added",
         [](TreeFixture& f) { f.window->append(makeNode("AXButton", "button", "Pay now")); },
         false},
        {"a field's value typed into", [](TreeFixture& f) { f.fileName->value = "Other"; }, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve([](TreeFixture&) {});
        const std::string close = idAt({"Close"});
        Json env = envelope("change-" + std::to_string(n++), {"unknown"});
        // The step's first read is the one its gates judge; from its next
        // read on, the window has changed.
        int reads = 0;
        desktop->trees["w42"] = [&reads, change = c.change] {
            TreeFixture f = makeTreeFixture();
            addControls(f);
            if (reads++ > 0) change(f);
            return std::move(f.snapshot);
        };
        desktop->performed.clear();
        Json result = act(env, {{"type", "press"}, {"elementId", close}});
        if (c.pressed) {
            EXPECT_EQ(result["status"], "executed") << result.dump();
            EXPECT_EQ(desktop->performed, std::vector<std::string>{"press"});
        } else {
            EXPECT_EQ(result["status"], "refused");
            EXPECT_EQ(result["error"]["code"], "stale_observation");
            EXPECT_TRUE(result["error"]["details"].contains("current"));
            EXPECT_NE(result["error"]["details"]["current"],
                      result["before"]["observationVersion"]);
            EXPECT_TRUE(desktop->performed.empty());
        }
    }
}

TEST_F(ActEffectsTest, ARenamedTargetIsNamedInTheRefusal) {
    const std::string close = idAt({"Close"});
    Json env = envelope("renamed", {"unknown"});
    int reads = 0;
    desktop->trees["w42"] = [&reads] {
        TreeFixture f = makeTreeFixture();
        addControls(f);
        if (reads++ > 0) f.close->name = "Send";
        return std::move(f.snapshot);
    };
    Json result = act(env, {{"type", "press"}, {"elementId", close}});
    EXPECT_EQ(result["error"]["details"]["target"],
              Json({{"role", "button"}, {"name", "Send"}, {"enabled", true}}));
    EXPECT_TRUE(desktop->performed.empty());
}

// A person's input stops the step; the broker's release that follows at once
// must not make it read as the broker's stop, whose remedy takes the desktop
// back from the person.
TEST_F(ActEffectsTest, AStepAPersonStoppedAnswersHumanTakeoverEvenAfterARelease) {
    desktop->onPerform = [this](const Action&, const ActContext& context) {
        desktop->humanInput("keyboard");
        const bool stopped = context.shouldStop();
        dispatcher->preempt(R"({"id":"r","op":"lease","args":{"op":"release","leaseId":"L"}})");
        return PerformOutcome{"input", stopped ? ResultStatus::interrupted : ResultStatus::executed,
                              std::nullopt, Json{{"sent", 1}}};
    };
    Json result = act(envelope("person"), {{"type", "type_text"}, {"text", "abc"}});
    EXPECT_EQ(result["status"], "interrupted");
    EXPECT_EQ(result["error"]["code"], "human_takeover");
}

TEST_F(ActEffectsTest, AnOpenAppAPersonStoppedAnswersHumanTakeover) {
    const struct {
        const char* name;
        ResultStatus status;  // as the driver stops: before the launch, or during it
        const char* message;
    } cases[] = {
        {"before the launch", ResultStatus::refused,
         "the run was stopped before the app was opened"},
        {"while opening", ResultStatus::interrupted,
         "the run was stopped while the app opened; it may still open"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ok("lease", {{"op", "acquire"}, {"leaseId", "L"}});
        desktop->onOpenApp = [&](const std::string&,
                                 const std::function<bool()>& shouldStop) -> OpenedApp {
            desktop->humanInput("mouse");
            if (shouldStop()) throw HelperError(ErrorCode::leaseRequired, c.message, c.status);
            throw HelperError(ErrorCode::internal, "the stop check did not stop",
                              ResultStatus::failed);
        };
        Json result = ok("open_app", {{"bundleId", "com.example.Notes"},
                                      {"envelope",
                                       {{"runId", "r"},
                                        {"stepId", "s"},
                                        {"idempotencyKey", "open-" + std::to_string(n++)},
                                        {"leaseId", "L"},
                                        {"expiresAt", Wire::time(clock + 30s)},
                                        {"clearedKinds", {"run_job"}}}}});
        EXPECT_EQ(result["status"], wireName(c.status));
        EXPECT_EQ(result["error"]["code"], "human_takeover") << result.dump();
    }
}

}  // namespace
}  // namespace quill::testing

namespace quill::testing {
namespace {

// A step cleared by a person names what they were shown; it runs only on that.
TEST_F(ActEffectsTest, AStepThatExpectsItsTargetRunsOnlyOnIt) {
    const struct {
        const char* name;
        Json expect;
        bool pressed;
    } cases[] = {
        {"as shown", {{"role", "button"}, {"name", "Send"}}, true},
        {"renamed since", {{"role", "button"}, {"name", "Send to all customers"}}, false},
        {"another role", {{"role", "link"}, {"name", "Send"}}, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop->performed.clear();
        Json env = envelope("expect-" + std::to_string(n++), {"send_external"});
        env["expect"] = c.expect;
        Json result = act(env, {{"type", "press"}, {"elementId", idAt({"Send"})}});
        EXPECT_EQ(desktop->performed.size(), c.pressed ? 1u : 0u) << result.dump();
        if (!c.pressed) {
            EXPECT_EQ(result["error"]["code"], "target_mismatch");
        }
    }
}

}  // namespace
}  // namespace quill::testing
