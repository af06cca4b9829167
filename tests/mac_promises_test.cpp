// The macOS layer's promises on simulated desktops, where the simulation can
// show what crossed into the helper and not only what came out of it: a
// password field's value is never asked for, keys never go into an element
// other than the one named, and no wait on an app outlasts its limit.
#include <gtest/gtest.h>

#include "mac_step.h"

namespace quill::testing {
namespace {

// The conformance scene's note window: a button, "Title", a password field
// (ref "password"), "Hint" labelled by the password field, and "Notes".
TEST(MacPasswordField, ItsValueIsNeverAskedFor) {
    struct Case {
        const char* name;
        bool batched;
        Json passwordFaults;
    };
    const Case cases[] = {
        {"batched reads", true, Json::object()},
        {"single reads", false, Json::object()},
        // A subrole that cannot be read may hide a password field: nothing
        // of it is read, nor used as another element's name.
        {"batched, its subrole unreadable", true, {{"AXSubrole", -25200}}},
        {"single, its subrole unreadable", false, {{"AXSubrole", -25200}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json scene = Json::parse(readScene("conformance.json"));
        Json& password = scene["apps"][0]["windows"][0]["element"]["children"][2];
        ASSERT_EQ(password["ref"], "password");
        password["faults"] = c.passwordFaults;
        if (!c.passwordFaults.empty()) password.erase("subrole");
        MacLimits limits = quickLimits();
        limits.batchedReads = c.batched;
        auto world = SimDesktop::of(scene.dump(), limits);
        RawSnapshot snapshot = world.desktop->snapshot("w900", 40, 1500);

        const RawNode* field = named(*snapshot.root, "Password");
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(field->secure);
        EXPECT_EQ(field->value, std::nullopt);
        EXPECT_NE(named(*snapshot.root, "Hint"), nullptr);
        for (const auto& read : world.sim->attributeReads())
            EXPECT_FALSE(read.ref == "password" && read.attribute == "AXValue")
                << "the password field's value was asked for";
    }
}

// A step that names an element types into that element or nowhere.
TEST(MacTyping, AnElementThatDoesNotTakeTheFocusGetsNothing) {
    auto world = SimDesktop::of(readScene("conformance.json"), shortLimits());
    EXPECT_EQ(performIn(*world.desktop, "w900",
                        {{"type", "type_text"}, {"text", "xyz"}, {"elementId", "Share"}}),
              Json({{"code", "action_failed"},
                    {"message", "the element did not take the focus; nothing was typed"},
                    {"status", "refused"}}));
    EXPECT_EQ(describe(world.sim->eventLog()), std::vector<std::string>{});
}

// What cannot be told is not typed into: a focused element the app will not
// describe may be a password field.
TEST(MacTyping, AFocusThatCannotBeCheckedIsNotTypedInto) {
    Json scene = Json::parse(readScene("conformance.json"));
    scene["apps"][0]["focusedElement"] = "password";
    Json& password = scene["apps"][0]["windows"][0]["element"]["children"][2];
    password.erase("subrole");
    password["faults"] = {{"AXSubrole", -25204}};
    auto world = SimDesktop::of(scene.dump(), shortLimits());
    Json refused = performIn(*world.desktop, "w900", {{"type", "type_text"}, {"text", "xyz"}});
    EXPECT_EQ(refused["code"], "secure_field");
    EXPECT_EQ(refused["status"], "refused");
    EXPECT_EQ(describe(world.sim->eventLog()), std::vector<std::string>{});
}

// Bringing a window forward waits a second at most in all, whatever the
// app's own messaging limit, even when the app answers nothing.
TEST(MacFrontmost, AHungAppCostsTheLimitAndNoMore) {
    Json scene = Json::parse(readScene("conformance.json"));
    scene["system"] = {{"messagingTimeout", 6}};
    scene["apps"].push_back({{"pid", 200},
                             {"bundleId", "com.example.Front"},
                             {"windows",
                              {{{"number", 901},
                                {"element",
                                 {{"role", "AXWindow"},
                                  {"title", "Front"},
                                  {"frame", {0, 0, 300, 200}},
                                  {"settable", {"AXMain"}},
                                  {"actions", {"AXRaise"}}}}}}}});
    scene["frontmost"] = 200;
    MacLimits limits = shortLimits();
    limits.frontmostWait = 0.3;
    auto world = SimDesktop::of(scene.dump(), limits);
    mac::FoundWindow window = world.desktop->inventory().findWindow("w900");
    world.sim->apply({{"do", "hang"}, {"pid", 100}});
    EXPECT_EQ(errorOf([&] { world.desktop->focus().bringToFront(window); })["code"],
              "target_not_frontmost");
    // Every message may use only what was left of the limit.
    EXPECT_LE(world.sim->hangWaits(), limits.frontmostWait + 0.05);
}

}  // namespace
}  // namespace quill::testing
