#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/classifier.h"
#include "core/desktop/observation.h"
#include "core/lexicon.h"
#include "core/observation_json.h"
#include "tree_fixture.h"

namespace quill {
namespace {

const CommitClassifier& classifier() {
    static const CommitClassifier instance{Lexicon::embedded()};
    return instance;
}

Observation observe(RawSnapshot snapshot, std::int64_t epoch = 3, bool terminal = false,
                    bool systemCalculator = false) {
    return Observation(std::move(snapshot), epoch, terminal, systemCalculator);
}

RawSnapshot snapshotOf(std::unique_ptr<RawNode> root, bool truncated = false) {
    return RawSnapshot{fixtureWindow(), std::move(root), truncated};
}

std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

using Keys = std::vector<std::string>;

TEST(Observation, FixtureFlagsAndLookups) {
    TreeFixture f = makeTreeFixture();
    Observation o = observe(std::move(f.snapshot));

    EXPECT_EQ(o.window().windowId, "w42");
    EXPECT_EQ(o.epoch(), 3);
    EXPECT_EQ(&o.root(), f.window);
    EXPECT_EQ(o.focused(), f.fileName);
    EXPECT_EQ(o.defaultButton(), f.save);
    EXPECT_FALSE(o.secureFocus());
    EXPECT_TRUE(o.containsSecureField());
    EXPECT_EQ(o.ids().size(), 8u);

    EXPECT_EQ(o.id(*f.window), "ec2c141146e3428fb");
    EXPECT_EQ(o.id(*f.save), "e90622d2fc8256bd2");    // /AXWindow[0]/AXSheet[0]/AXButton#saveButton
    EXPECT_EQ(o.id(*f.cancel), "ef5e5e0cb0b50ef78");  // /AXWindow[0]/AXSheet[0]/AXButton[0]
    EXPECT_EQ(o.id(*f.password), "eedd3279923a64356");  // /AXWindow[0]/AXSheet[0]/AXTextField[1]
    for (const auto& [node, id] : o.ids()) EXPECT_EQ(o.byId(id), node) << id;
    EXPECT_EQ(o.byId("e0000000000000000"), nullptr);
}

TEST(Observation, RootOnly) {
    Observation o = observe(snapshotOf(makeNode("AXWindow", "window", "Untitled")), 7);
    EXPECT_EQ(o.ids().size(), 1u);
    EXPECT_EQ(o.byId("ec2c141146e3428fb"), &o.root());
    EXPECT_EQ(o.focused(), nullptr);
    EXPECT_EQ(o.defaultButton(), nullptr);
    EXPECT_FALSE(o.secureFocus());
    EXPECT_FALSE(o.containsSecureField());
    // The version digests "ec2c141146e3428fb|window|Untitled|1\n".
    EXPECT_EQ(o.version(), "o7-3e10b749db891125");
}

// (AXWindow "Untitled" (AXButton "Save" disabled))
TEST(Observation, KnownVersionOfATwoNodeTree) {
    auto root = makeNode("AXWindow", "window", "Untitled");
    root->append(makeNode("AXButton", "button", "Save", {"press"})).enabled = false;
    Observation o = observe(snapshotOf(std::move(root)), 7);
    EXPECT_EQ(o.version(), "o7-92349fe327586444");
    EXPECT_EQ(o.id(*o.root().children[0]), "ea54aa9528c0dc4ed");
}

TEST(Observation, FirstFocusedAndDefaultButtonWin) {
    // (AXWindow (AXTextField focused) (AXTextField focused secure) (AXButton default)
    //  (AXButton default))
    auto root = makeNode("AXWindow", "window");
    RawNode& stale = root->append(makeNode("AXTextField", "textfield", "Old"));
    stale.focused = true;
    RawNode& real = root->append(makeNode("AXTextField", "textfield", "Password"));
    real.focused = true;
    real.secure = true;
    RawNode& first = root->append(makeNode("AXButton", "button", "OK", {"press"}));
    first.defaultButton = true;
    root->append(makeNode("AXButton", "button", "Also", {"press"})).defaultButton = true;
    Observation o = observe(snapshotOf(std::move(root)));
    EXPECT_EQ(o.focused(), &stale);
    EXPECT_EQ(o.defaultButton(), &first);
    // The first focused node is not secure, so the focus is not secure.
    EXPECT_FALSE(o.secureFocus());
    EXPECT_TRUE(o.containsSecureField());
}

TEST(Observation, FocusedPasswordField) {
    TreeFixture f = makeTreeFixture();
    f.fileName->focused = false;
    f.password->focused = true;
    Observation o = observe(std::move(f.snapshot));
    EXPECT_TRUE(o.secureFocus());
    EXPECT_TRUE(o.containsSecureField());
}

TEST(Observation, SiblingIndexesCountSameNativeRoleOnly) {
    // (AXWindow (AXButton) (AXTextField) (AXButton) (AXButton#ok) (AXButton#ok)
    //  (AXButton#"") (AXGroup (AXButton)))
    auto root = makeNode("AXWindow", "window");
    RawNode& b0 = root->append(makeNode("AXButton", "button", "A"));
    RawNode& field = root->append(makeNode("AXTextField", "textfield"));
    RawNode& b1 = root->append(makeNode("AXButton", "button", "B"));
    RawNode& ok0 = root->append(makeNode("AXButton", "button", "OK"));
    ok0.identifier = "ok";
    RawNode& ok1 = root->append(makeNode("AXButton", "button", "OK"));
    ok1.identifier = "ok";
    RawNode& empty = root->append(makeNode("AXButton", "button", "C"));
    empty.identifier = "";
    RawNode& group = root->append(makeNode("AXGroup", "group"));
    RawNode& nested = group.append(makeNode("AXButton", "button", "D"));
    Observation o = observe(snapshotOf(std::move(root)));

    struct Expected {
        const RawNode* node;
        const char* path;  // what the id is made from
        const char* id;
    };
    const Expected expected[] = {
        {&b0, "/AXWindow[0]/AXButton[0]", "ea54aa9528c0dc4ed"},
        {&field, "/AXWindow[0]/AXTextField[0]", "eb5d946c6e6aea274"},
        {&b1, "/AXWindow[0]/AXButton[1]", "ea54de5528c1060b8"},
        {&ok0, "/AXWindow[0]/AXButton#ok", "e8847cb539d07cb08"},
        {&ok1, "/AXWindow[0]/AXButton#ok[1]", "e9bb47fdd645e61cf"},
        // Buttons with identifiers still count towards the index.
        {&empty, "/AXWindow[0]/AXButton[4]", "ea53ce9528c01f451"},
        {&nested, "/AXWindow[0]/AXGroup[0]/AXButton[0]", "e62f05188c0fd7304"},
    };
    for (const auto& [node, path, id] : expected) EXPECT_EQ(o.id(*node), id) << path;
}

TEST(Observation, SharedIdsResolveToFirstNode) {
    // Two "saveButton" siblings make the second "AXButton#saveButton[1]", which a
    // third button's identifier spells literally.
    auto root = makeNode("AXWindow", "window");
    root->append(makeNode("AXButton", "button")).identifier = "saveButton";
    RawNode& second = root->append(makeNode("AXButton", "button"));
    second.identifier = "saveButton";
    RawNode& third = root->append(makeNode("AXButton", "button"));
    third.identifier = "saveButton[1]";
    Observation o = observe(snapshotOf(std::move(root)));
    ASSERT_EQ(o.id(second), o.id(third));
    EXPECT_EQ(o.byId(*o.id(third)), &second);
    EXPECT_EQ(o.ids().size(), 4u);
}

TEST(Observation, NodeOfAnotherTreeHasNoId) {
    TreeFixture a = makeTreeFixture();
    TreeFixture b = makeTreeFixture();
    Observation o = observe(std::move(a.snapshot));
    EXPECT_EQ(o.id(*b.save), std::nullopt);
    EXPECT_EQ(elementJSON(o, *b.save, classifier())["id"], "");
}

TEST(Observation, KeepsTreeAndHandlesAlive) {
    TreeFixture f = makeTreeFixture();
    std::weak_ptr<const void> handle = f.save->handle;
    auto o = std::make_unique<Observation>(std::move(f.snapshot), 1, false, false);
    EXPECT_FALSE(handle.expired());
    EXPECT_EQ(o->byId(*o->id(*f.save))->name, "Save");
    o.reset();
    EXPECT_TRUE(handle.expired());
}

TEST(ObservationVersion, WhatChangesIt) {
    struct Case {
        const char* what;
        std::function<void(TreeFixture&)> change;
        bool changesVersion;
    };
    const Case cases[] = {
        {"nothing", [](TreeFixture&) {}, false},
        {"rename", [](TreeFixture& f) { f.save->name = "Save As"; }, true},
        {"disable", [](TreeFixture& f) { f.cancel->enabled = false; }, true},
        {"protocol role", [](TreeFixture& f) { f.status->role = "other"; }, true},
        {"native role", [](TreeFixture& f) { f.status->nativeRole = "AXHeading"; }, true},
        {"identifier", [](TreeFixture& f) { f.cancel->identifier = "cancel"; }, true},
        {"add node",
         [](TreeFixture& f) { f.sheet->append(makeNode("AXStaticText", "statictext")); }, true},
        {"remove node", [](TreeFixture& f) { f.window->children.pop_back(); }, true},
        {"value", [](TreeFixture& f) { f.fileName->value = "Report final"; }, false},
        {"focus",
         [](TreeFixture& f) {
             f.fileName->focused = false;
             f.cancel->focused = true;
         },
         false},
        {"selection", [](TreeFixture& f) { f.cancel->selected = true; }, false},
        {"frame",
         [](TreeFixture& f) {
             f.save->frame = Rect{1, 2, 3, 4};
         },
         false},
        {"actions", [](TreeFixture& f) { f.status->actions = {"press"}; }, false},
        {"truncation", [](TreeFixture& f) { f.snapshot.truncated = true; }, false},
        {"window title", [](TreeFixture& f) { f.snapshot.window.title = "Other"; }, false},
    };
    const std::string base = observe(makeTreeFixture().snapshot).version();
    for (const auto& c : cases) {
        TreeFixture f = makeTreeFixture();
        c.change(f);
        EXPECT_EQ(observe(std::move(f.snapshot)).version() != base, c.changesVersion) << c.what;
    }
    EXPECT_NE(observe(makeTreeFixture().snapshot, 4).version(), base);
    EXPECT_EQ(base.rfind("o3-", 0), 0u);
}

TEST(ObservationIds, StableUnderContentChangesNotUnderEarlierSiblings) {
    TreeFixture renamed = makeTreeFixture();
    renamed.cancel->name = "Discard";
    renamed.fileName->value = "Typed";
    Observation afterRename = observe(std::move(renamed.snapshot));
    TreeFixture reference = makeTreeFixture();
    Observation original = observe(std::move(reference.snapshot));
    EXPECT_EQ(afterRename.id(*renamed.cancel), original.id(*reference.cancel));
    EXPECT_EQ(afterRename.id(*renamed.fileName), original.id(*reference.fileName));

    // A button inserted before Cancel shifts it; Save keeps its id by identifier.
    TreeFixture inserted = makeTreeFixture();
    auto& children = inserted.sheet->children;
    children.insert(children.begin(), makeNode("AXButton", "button", "Help", {"press"}));
    Observation afterInsert = observe(std::move(inserted.snapshot));
    EXPECT_NE(afterInsert.id(*inserted.cancel), original.id(*reference.cancel));
    EXPECT_EQ(afterInsert.id(*inserted.save), original.id(*reference.save));
}

TEST(ObservationJson, ObservationObject) {
    TreeFixture f = makeTreeFixture();
    f.snapshot.truncated = true;
    Observation o = observe(std::move(f.snapshot));
    const Json json = observationJSON(o, classifier());
    EXPECT_EQ(keysOf(json), (Keys{"app", "containsSecureField", "focusedElementId", "frame",
                                  "observationVersion", "omitted", "root", "scale", "secureFocus",
                                  "terminal", "truncated", "windowId"}));
    EXPECT_EQ(json["windowId"], "w42");
    EXPECT_EQ(json["observationVersion"], "o3-ac0aa649d364e3ab");
    EXPECT_EQ(json["app"], fixtureWindow().app.json());
    EXPECT_EQ(json["frame"], (Rect{100, 100, 800, 600}.json()));
    EXPECT_EQ(json["scale"], 2.0);
    EXPECT_EQ(json["focusedElementId"], "eedcf239923a253b3");
    EXPECT_EQ(json["containsSecureField"], true);
    EXPECT_EQ(json["secureFocus"], false);
    EXPECT_EQ(json["truncated"], true);
    EXPECT_EQ(json["terminal"], false);
    EXPECT_EQ(json["root"], elementJSON(o, o.root(), classifier()));
    EXPECT_EQ(json["root"]["children"][1]["children"][3]["name"], "Save");
}

TEST(ObservationJson, OmittedGoesWithTruncated) {
    struct Case {
        const char* what;
        bool cutByLimits;
        Omitted omitted;
        bool truncated;
    };
    const std::vector<Case> cases{
        {"read whole", false, {}, false},
        {"cut by the limits", true, {12, 0, 0, 1}, true},
        // A read that failed makes the reading truncated whatever the limits said.
        {"a children read timed out", false, {40, 1, 0, 0}, true},
        {"an attribute read failed", false, {0, 0, 1, 0}, true},
    };
    for (const auto& c : cases) {
        TreeFixture f = makeTreeFixture();
        f.snapshot.truncated = c.cutByLimits;
        f.snapshot.omitted = c.omitted;
        Observation o = observe(std::move(f.snapshot));
        const Json json = observationJSON(o, classifier());
        EXPECT_EQ(json["truncated"], c.truncated) << c.what;
        if (!c.truncated) {
            EXPECT_FALSE(json.contains("omitted")) << c.what;
            continue;
        }
        EXPECT_EQ(json["omitted"], (Json{{"nodes", c.omitted.nodes},
                                         {"reasons",
                                          {{"error", c.omitted.error},
                                           {"limit", c.omitted.limit},
                                           {"timeout", c.omitted.timeout}}}}))
            << c.what;
    }
}

TEST(ObservationJson, WithoutFocus) {
    TreeFixture f = makeTreeFixture();
    f.fileName->focused = false;
    const Json json = observationJSON(observe(std::move(f.snapshot)), classifier());
    EXPECT_FALSE(json.contains("focusedElementId"));
    EXPECT_EQ(json["secureFocus"], false);
}

TEST(ObservationJson, ElementKeyPresence) {
    TreeFixture f = makeTreeFixture();
    f.cancel->selected = false;
    f.password->value = "leaked";  // must never reach the broker
    Observation o = observe(std::move(f.snapshot));
    const Keys always{"actions", "enabled",    "focused", "frame",
                      "id",      "nativeRole", "role",    "secure"};
    auto with = [&](Keys extra) {
        Keys keys = always;
        keys.insert(keys.end(), extra.begin(), extra.end());
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    struct Case {
        const RawNode* node;
        Keys keys;
        const char* id;
    };
    const Case cases[] = {
        {f.window, with({"children", "name"}), "ec2c141146e3428fb"},
        {f.close, with({"commitKind", "name"}), "ea54aa9528c0dc4ed"},
        {f.fileName, with({"name", "value"}), "eedcf239923a253b3"},
        {f.password, with({"name"}), "eedd3279923a64356"},
        {f.cancel, with({"commitKind", "name", "selected"}), "ef5e5e0cb0b50ef78"},
        {f.save, with({"commitKind", "defaultButton", "name"}), "e90622d2fc8256bd2"},
        {f.status, with({"name", "value"}), "eb7d43dc342d204fe"},
    };
    for (const auto& c : cases) {
        const Json element = elementJSON(o, *c.node, classifier());
        EXPECT_EQ(keysOf(element), c.keys) << c.node->name;
        EXPECT_EQ(element["id"], c.id) << c.node->name;
    }

    const Json password = elementJSON(o, *f.password, classifier());
    EXPECT_EQ(password["secure"], true);
    // The platform offered focus, but no step is carried out on a password field.
    EXPECT_EQ(password["actions"], Json::array());
    const Json status = elementJSON(o, *f.status, classifier());
    EXPECT_EQ(status["actions"], Json::array());
    EXPECT_EQ(status["value"], "Ready");
    EXPECT_EQ(elementJSON(o, *f.cancel, classifier())["selected"], false);
    EXPECT_EQ(elementJSON(o, *f.save, classifier())["defaultButton"], true);
    EXPECT_EQ(elementJSON(o, *f.save, classifier())["frame"], (Rect{650, 300, 80, 24}.json()));
    EXPECT_EQ(elementJSON(o, *f.fileName, classifier())["focused"], true);
    EXPECT_EQ(elementJSON(o, *f.save, classifier())["commitKind"], "edit_record");

    const Json sheet = elementJSON(o, *f.sheet, classifier());
    ASSERT_EQ(sheet["children"].size(), 4u);
    EXPECT_EQ(sheet["children"][0]["name"], "File name");
}

TEST(ObservationJson, EmptyNameHasNoNameKey) {
    auto root = makeNode("AXWindow", "window", "");
    Observation o = observe(snapshotOf(std::move(root), true));
    const Json json = observationJSON(o, classifier());
    EXPECT_FALSE(json["root"].contains("name"));
    // Children cut by a limit leave no "children" key; truncation tells the broker.
    EXPECT_FALSE(json["root"].contains("children"));
    EXPECT_EQ(json["truncated"], true);
}

TEST(ObservationJson, TerminalWindowMarksEveryPressUnknown) {
    TreeFixture f = makeTreeFixture();
    Observation o = observe(std::move(f.snapshot), 1, /*terminal=*/true);
    const Json json = observationJSON(o, classifier());
    std::vector<const Json*> stack{&json["root"]};
    int pressable = 0;
    while (!stack.empty()) {
        const Json& element = *stack.back();
        stack.pop_back();
        if (element.contains("commitKind")) {
            ++pressable;
            EXPECT_EQ(element["commitKind"], "unknown") << element["name"];
        }
        if (element.contains("children"))
            for (const auto& child : element["children"]) stack.push_back(&child);
    }
    EXPECT_EQ(pressable, 3);
}

TEST(ObservationJson, CalculatorKeysAreDrafts) {
    auto root = makeNode("AXWindow", "window", "Calculator");
    root->append(makeNode("AXButton", "button", "7", {"press"}));
    Observation calculator = observe(snapshotOf(std::move(root)), 1, false, true);
    EXPECT_EQ(observationJSON(calculator, classifier())["root"]["children"][0]["commitKind"],
              "internal_draft");
}

}  // namespace
}  // namespace quill
