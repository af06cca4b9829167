// A window's accessibility tree read into a raw snapshot: the limits, names,
// actions, password fields, default buttons and focus.
#include <gtest/gtest.h>

#include <functional>

#include "sim_desktop.h"

namespace quill::testing {
namespace {

// The tree's shape as the snapshot holds it, by names: "(w (a (a1) (a2)) (b))".
std::string shape(const RawNode& node) {
    std::string out = "(" + node.name;
    for (const auto& child : node.children) out += " " + shape(*child);
    return out + ")";
}

const RawNode* find(const RawNode& node, const std::function<bool(const RawNode&)>& match) {
    if (match(node)) return &node;
    for (const auto& child : node.children)
        if (const RawNode* found = find(*child, match)) return found;
    return nullptr;
}

const RawNode& named(const RawSnapshot& snapshot, const std::string& name) {
    const RawNode* node = find(*snapshot.root, [&](const RawNode& n) { return n.name == name; });
    if (node == nullptr) throw std::runtime_error("no node named " + name);
    return *node;
}

int count(const RawNode& node) {
    int n = 1;
    for (const auto& child : node.children) n += count(*child);
    return n;
}

// (w (a (a1) (a2)) (b)) in window 1; a leaf window 2.
constexpr const char* smallTree = R"({"apps": [{"pid": 100, "windows": [
  {"number": 1, "element": {"role": "AXWindow", "title": "w", "frame": [0, 0, 400, 300], "children": [
    {"role": "AXGroup", "title": "a", "children": [
      {"role": "AXButton", "title": "a1"}, {"role": "AXButton", "title": "a2"}]},
    {"role": "AXButton", "title": "b"}]}},
  {"number": 2, "element": {"role": "AXWindow", "title": "leaf", "frame": [0, 0, 400, 300]}}
]}]})";

TEST(MacSnapshotLimits, BudgetAndDepthCutTheWalk) {
    struct Case {
        const char* window;
        int maxDepth;
        int maxNodes;
        const char* shape;
        bool truncated;
        std::size_t omittedNodes;  // the children known and left out
    };
    const Case cases[] = {
        {"w1", 40, 5, "(w (a (a1) (a2)) (b))", false, 0},  // exactly maxNodes: whole
        {"w1", 40, 500, "(w (a (a1) (a2)) (b))", false, 0},
        {"w1", 40, 4, "(w (a (a1) (a2)))", true, 1},  // depth first: b is left out
        {"w1", 40, 3, "(w (a (a1)))", true, 2},       // a2 and b
        {"w1", 40, 1, "(w)", true, 2},
        {"w1", 40, 0, "(w)", true, 2},  // the window is always read
        {"w1", 40, -7, "(w)", true, 2},
        {"w1", 0, 500, "(w)", true, 2},
        {"w1", 1, 500, "(w (a) (b))", true, 2},
        {"w1", 2, 500, "(w (a (a1) (a2)) (b))", false, 0},
        {"w2", 0, 1, "(leaf)", false, 0},
        {"w2", 40, 0, "(leaf)", false, 0},
    };
    auto world = SimDesktop::of(smallTree);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " depth " + std::to_string(c.maxDepth) + " nodes " +
                     std::to_string(c.maxNodes));
        RawSnapshot snapshot = world.desktop->snapshot(c.window, c.maxDepth, c.maxNodes);
        EXPECT_EQ(shape(*snapshot.root), c.shape);
        EXPECT_EQ(snapshot.truncated, c.truncated);
        EXPECT_EQ(snapshot.omitted.nodes, c.omittedNodes);
        EXPECT_EQ(snapshot.omitted.limit > 0, c.truncated);
        EXPECT_EQ(snapshot.omitted.timeout + snapshot.omitted.error, 0u);
    }
}

// (w (a: its children read answers <error>) (b))
TEST(MacSnapshotLimits, AChildrenReadThatFailsTruncates) {
    struct Case {
        const char* what;
        int error;
        bool batched;
        Omitted omitted;
    };
    const std::vector<Case> cases{
        {"an error", -25200, true, {0, 0, 1, 0}},
        {"an error, one read at a time", -25200, false, {0, 0, 1, 0}},
        {"no answer", -25204, true, {0, 1, 0, 0}},
        {"no answer, one read at a time", -25204, false, {0, 1, 0, 0}},
        // An element without children at all is whole.
        {"no value", -25212, true, {}},
        {"unsupported", -25205, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An app that does not answer costs the messaging timeout: keep it short.
        const std::string scene = std::string(R"({"system": {"messagingTimeout": 0.01},
  "apps": [{"pid": 100, "windows": [
  {"number": 1, "element": {"role": "AXWindow", "title": "w", "frame": [0, 0, 400, 300], "children": [
    {"role": "AXGroup", "title": "a", "faults": {"AXChildren": )") +
                                  std::to_string(c.error) + R"(}},
    {"role": "AXButton", "title": "b"}]}}]}]})";
        MacLimits limits = quickLimits();
        limits.batchedReads = c.batched;
        auto world = SimDesktop::of(scene, limits);
        RawSnapshot snapshot = world.desktop->snapshot("w1", 40, 500);
        EXPECT_EQ(shape(*snapshot.root), "(w (a) (b))");
        EXPECT_EQ(snapshot.truncated, c.omitted.any());
        EXPECT_EQ(snapshot.omitted, c.omitted);
    }
}

// An attribute a person reads that the app did not give (an error, or no
// answer in time) cuts the reading as a failed children read does; one the
// element does not have leaves it whole.
TEST(MacSnapshotLimits, AnAttributeReadThatFailsTruncates) {
    struct Case {
        const char* attribute;
        int error;
        Omitted omitted;
    };
    const Omitted timeout{0, 1, 0, 0};
    const Omitted error{0, 0, 1, 0};
    const Case cases[] = {
        {"AXRole", -25200, error},
        {"AXTitle", -25204, timeout},
        {"AXTitle", -25202, error},  // the element went away
        {"AXValue", -25204, timeout},
        {"AXEnabled", -25200, error},
        {"AXPosition", -25200, error},
        {"AXSize", -25204, timeout},
        {"actions", -25200, error},
        // Attributes the element does not have.
        {"AXTitle", -25205, {}},
        {"AXValue", -25212, {}},
        {"AXEnabled", -25205, {}},
        // Not asked for: the title names the element.
        {"AXDescription", -25200, {}},
    };
    for (const bool batched : {true, false})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.attribute) + " " + std::to_string(c.error) +
                         (batched ? ", batched" : ", one read at a time"));
            Json field = {{"role", "AXTextField"},     {"title", "Name"},
                          {"description", "The name"}, {"value", "Ana"},
                          {"enabled", true},           {"frame", {10, 40, 200, 22}},
                          {"actions", {"AXPress"}},    {"faults", {{c.attribute, c.error}}}};
            Json scene = {
                {"system", {{"messagingTimeout", 0.01}}},
                {"apps",
                 {{{"pid", 100},
                   {"windows",
                    {{{"number", 1},
                      {"element",
                       {{"role", "AXWindow"},
                        {"title", "w"},
                        {"frame", {0, 0, 400, 300}},
                        {"children", {field, {{"role", "AXButton"}, {"title", "b"}}}}}}}}}}}}};
            MacLimits limits = quickLimits();
            limits.batchedReads = batched;
            auto world = SimDesktop::of(scene.dump(), limits);
            RawSnapshot snapshot = world.desktop->snapshot("w1", 40, 500);
            EXPECT_EQ(snapshot.root->children.size(), 2u);
            EXPECT_EQ(snapshot.truncated, c.omitted.any());
            EXPECT_EQ(snapshot.omitted, c.omitted);
        }
}

TEST(MacSnapshotLimits, FailsAsFindingTheWindowFails) {
    auto world = SimDesktop::of(smallTree);
    try {
        world.desktop->snapshot("w3", 40, 100);
        FAIL() << "w3 does not exist";
    } catch (const HelperError& e) {
        EXPECT_EQ(e.code(), ErrorCode::windowNotFound);
        EXPECT_EQ(e.message(), "no window w3");
    }
}

// w10 "Form", the window of a frontmost app whose focus is in its other window:
//   (AXStaticText "Full name:" ref label)
//   (AXTextField titled by label, value "Ana", settable value and focus)
//   (AXStaticText 300 × "L" ref long-label)  (AXTextField titled by long-label)
//   (AXButton titled 600 × "T")
//   (AXTextField AXSecureTextField placeholder "Password", value, settable value and focus)
//   (AXTextField AXSecureTextField title "PIN")
//   (AXSheet, default button save  (AXButton "Save" ref save)  (AXButton "Cancel"))
//   (AXButton "OK" ref ok, the window's default button)
//   (AXPopUpButton "Where")  (AXButton "Go" [AXConfirm])  (AXButton "More" [AXShowMenu])
//   (AXCheckBox "Wrap" selected, settable)  (AXButton "Off" disabled, identifier)
//   (AXButton "ZeroEnabled", "AXEnabled" the number 0)  (AXButton "TextEnabled", a string)
//   (no role, every attribute failing)
//   (name order: title "" then description; description "" then placeholder;
//    an empty label then placeholder; title before everything)
// w20 "Other": (AXTextField "Search" ref search, the app's focused element)
constexpr const char* formScene = R"({
  "apps": [{"pid": 300, "bundleId": "com.example.Form", "focusedElement": "search", "windows": [
    {"number": 10, "element": {
      "role": "AXWindow", "title": "Form", "frame": [10, 20, 600, 500], "defaultButton": "ok",
      "children": [
        {"ref": "label", "role": "AXStaticText", "value": "Full name:"},
        {"role": "AXTextField", "titleElement": "label", "value": "Ana", "identifier": "fullName",
         "frame": [100, 40, 200, 22], "settable": ["AXValue", "AXFocused"]},
        {"ref": "long-label", "role": "AXStaticText", "value": "LONGLABEL"},
        {"ref": "long-field", "role": "AXTextField", "titleElement": "long-label"},
        {"ref": "long-title", "role": "AXButton", "title": "LONGTITLE"},
        {"role": "AXTextField", "subrole": "AXSecureTextField", "placeholder": "Password",
         "value": "hunter2", "settable": ["AXValue", "AXFocused"]},
        {"role": "AXTextField", "subrole": "AXSecureTextField", "title": "PIN", "value": "1234"},
        {"role": "AXSheet", "title": "Save sheet", "defaultButton": "save", "children": [
          {"ref": "save", "role": "AXButton", "title": "Save", "actions": ["AXPress"]},
          {"role": "AXButton", "title": "Cancel", "actions": ["AXPress"]}]},
        {"ref": "ok", "role": "AXButton", "title": "OK", "actions": ["AXPress"]},
        {"role": "AXPopUpButton", "description": "Where", "value": "Documents"},
        {"role": "AXButton", "title": "Go", "actions": ["AXConfirm"]},
        {"role": "AXButton", "title": "More", "actions": ["AXShowMenu", "AXPress"]},
        {"role": "AXCheckBox", "title": "Wrap", "selected": true, "value": 1,
         "settable": ["AXSelected"]},
        {"role": "AXButton", "title": "Off", "enabled": false, "identifier": "off"},
        {"role": "AXButton", "title": "ZeroEnabled", "attributes": {"AXEnabled": 0}},
        {"role": "AXButton", "title": "TextEnabled", "attributes": {"AXEnabled": "no"}},
        {"ref": "broken", "faults": {"*": -25200}},
        {"role": "AXButton", "title": "", "description": "ByDescription"},
        {"role": "AXTextField", "description": "", "placeholder": "ByPlaceholder"},
        {"ref": "empty-label", "role": "AXStaticText", "value": ""},
        {"role": "AXTextField", "titleElement": "empty-label", "placeholder": "AfterEmptyLabel"},
        {"role": "AXTextField", "title": "ByTitle", "description": "d", "titleElement": "label",
         "placeholder": "p"}
      ]}},
    {"number": 20, "element": {"role": "AXWindow", "title": "Other", "frame": [700, 20, 300, 200],
      "children": [{"ref": "search", "role": "AXTextField", "title": "Search",
                    "settable": ["AXFocused"]}]}}
  ]}]
})";

class MacSnapshot : public ::testing::Test {
  protected:
    static std::string scene() {
        // The long names are written here rather than in the scene text.
        std::string text = formScene;
        text.replace(text.find("LONGLABEL"), 9, std::string(300, 'L'));
        text.replace(text.find("LONGTITLE"), 9, std::string(600, 'T'));
        return text;
    }
    SimDesktop world = SimDesktop::of(scene());
    RawSnapshot form = world.desktop->snapshot("w10", 40, 1000);
};

TEST_F(MacSnapshot, ReadsTheWholeFormWithItsWindowRecord) {
    // The element whose every read fails may have children: the form is not
    // whole. Each of its reads a person would miss counts: its role, subrole,
    // four name sources, actions, enabled, selected, position, size, children.
    EXPECT_TRUE(form.truncated);
    EXPECT_EQ(form.omitted, (Omitted{0, 0, 12, 0}));
    EXPECT_EQ(count(*form.root), 25);
    EXPECT_EQ(form.window.windowId, "w10");
    EXPECT_EQ(form.window.title, "Form");
    EXPECT_EQ(form.window.pid, 300);
    EXPECT_EQ(form.root->nativeRole, "AXWindow");
    EXPECT_EQ(form.root->role, "window");
    EXPECT_EQ(form.root->frame, (Rect{10, 20, 600, 500}));
}

TEST_F(MacSnapshot, NamesFromTheTitleElementAreCutTo200AndAllNamesTo500) {
    const RawNode& field = named(form, "Full name:");
    EXPECT_EQ(field.role, "textfield");
    EXPECT_EQ(field.value, "Ana");
    EXPECT_EQ(field.identifier, "fullName");
    EXPECT_EQ(field.frame, (Rect{100, 40, 200, 22}));
    EXPECT_EQ(field.actions, (std::vector<std::string>{"set_value", "focus"}));

    // The label itself keeps its whole value; the field it names gets 200.
    const RawNode* labelled = find(*form.root, [](const RawNode& n) {
        return n.nativeRole == "AXTextField" && !n.name.empty() && n.name[0] == 'L';
    });
    ASSERT_NE(labelled, nullptr);
    EXPECT_EQ(labelled->name, std::string(200, 'L'));
    EXPECT_EQ(named(form, std::string(500, 'T')).wholeName, std::string(600, 'T'));
    EXPECT_EQ(named(form, "Full name:").wholeName, std::nullopt);  // shown whole
}

TEST_F(MacSnapshot, NamesComeFromTheFirstNonEmptySource) {
    EXPECT_EQ(named(form, "ByDescription").nativeRole, "AXButton");
    EXPECT_EQ(named(form, "ByPlaceholder").nativeRole, "AXTextField");
    EXPECT_EQ(named(form, "AfterEmptyLabel").nativeRole, "AXTextField");
    EXPECT_EQ(named(form, "ByTitle").nativeRole, "AXTextField");
}

TEST_F(MacSnapshot, PasswordFieldsAreSecureValuelessAndNeverSettable) {
    for (const char* name : {"Password", "PIN"}) {
        const RawNode& field = named(form, name);
        SCOPED_TRACE(name);
        EXPECT_TRUE(field.secure);
        EXPECT_EQ(field.value, std::nullopt);
        EXPECT_EQ(field.role, "textfield");
    }
    EXPECT_EQ(named(form, "Password").actions, (std::vector<std::string>{"focus"}));
    EXPECT_TRUE(named(form, "PIN").actions.empty());
    EXPECT_FALSE(named(form, "Full name:").secure);
}

TEST_F(MacSnapshot, DefaultButtonsOfTheSheetAndOfTheWindow) {
    EXPECT_TRUE(named(form, "Save").defaultButton);
    EXPECT_TRUE(named(form, "OK").defaultButton);
    EXPECT_FALSE(named(form, "Cancel").defaultButton);
    EXPECT_EQ(named(form, "Save sheet").role, "sheet");
    EXPECT_FALSE(named(form, "Save sheet").defaultButton);
}

TEST_F(MacSnapshot, ActionsInTheirFixedOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> actions;
    };
    const Case cases[] = {
        {"OK", {"press"}},
        {"Go", {"press"}},                 // AXConfirm alone still presses
        {"More", {"press", "show_menu"}},  // whatever order the app lists them in
        {"Where", {"select"}},             // a pop-up button, nothing settable
        {"Wrap", {"select"}},
        {"Off", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(named(form, c.name).actions, c.actions) << c.name;
}

TEST_F(MacSnapshot, EnabledSelectedAndValues) {
    const RawNode& off = named(form, "Off");
    EXPECT_FALSE(off.enabled);
    EXPECT_EQ(off.identifier, "off");
    EXPECT_EQ(off.selected, std::nullopt);
    EXPECT_FALSE(named(form, "ZeroEnabled").enabled);
    EXPECT_TRUE(named(form, "TextEnabled").enabled);  // not a number: as if absent
    const RawNode& wrap = named(form, "Wrap");
    EXPECT_TRUE(wrap.enabled);
    EXPECT_EQ(wrap.selected, true);
    EXPECT_EQ(wrap.value, "1");
    EXPECT_EQ(wrap.role, "checkbox");
    EXPECT_EQ(named(form, "Where").role, "popupbutton");
    EXPECT_EQ(named(form, "Where").value, "Documents");
}

TEST_F(MacSnapshot, AnElementWhoseEveryReadFailsStillGetsANode) {
    const RawNode* broken =
        find(*form.root, [](const RawNode& n) { return n.nativeRole == "AXUnknown"; });
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->role, "other");
    EXPECT_EQ(broken->name, "");
    EXPECT_TRUE(broken->actions.empty());
    EXPECT_EQ(broken->value, std::nullopt);
    EXPECT_EQ(broken->identifier, std::nullopt);
    EXPECT_TRUE(broken->enabled);
    EXPECT_EQ(broken->selected, std::nullopt);
    EXPECT_EQ(broken->frame, Rect{});
    EXPECT_TRUE(broken->children.empty());
}

TEST_F(MacSnapshot, FocusInAnotherWindowOfTheAppMarksNoNode) {
    EXPECT_EQ(find(*form.root, [](const RawNode& n) { return n.focused; }), nullptr);
    RawSnapshot other = world.desktop->snapshot("w20", 40, 100);
    EXPECT_TRUE(named(other, "Search").focused);
    EXPECT_FALSE(other.root->focused);
}

TEST_F(MacSnapshot, NodesHoldTheirElementsAsHandles) {
    auto windows = world.windows(300);
    ASSERT_FALSE(windows.empty());
    auto element = [](const RawNode& node) {
        return Element(std::static_pointer_cast<const mac::ElementObject>(node.handle));
    };
    EXPECT_EQ(element(*form.root), windows.front());
    EXPECT_EQ(element(named(form, "OK")),
              mac::AX::element(*world.sim, windows.front(), "AXDefaultButton"));
}

}  // namespace
}  // namespace quill::testing
