// The typed attribute reads and the role mapping of the macOS layer, on a
// simulated app whose attributes hold mixed and mistyped values.
#include <gtest/gtest.h>

#include <set>

#include "mac/roles.h"
#include "sim_desktop.h"

namespace quill::testing {
namespace {

namespace AX = mac::AX;
using mac::AXReadError;
using mac::CGSize;

// (AXWindow w11 [100 80 800 600], odd values under made-up attribute names
//   (AXButton a)
//   (AXButton b)
//   (AXStaticText with one "AXValue" each ...))
constexpr const char* probeScene = R"({
  "apps": [{"pid": 100, "bundleId": "com.example.Probe", "windows": [{
    "number": 11,
    "element": {
      "role": "AXWindow", "frame": [100, 80, 800, 600],
      "attributes": {
        "NumberZero": 0, "NumberTwo": 2, "True": true, "Text": "true", "Empty": "",
        "Null": null, "Point": {"point": [3, 4]}, "Size": {"size": [5, 6]},
        "Rect": {"rect": [1, 2, 3, 4]}, "Element": {"element": "a"},
        "Mixed": [{"element": "a"}, "text", 7, {"point": [1, 1]}, {"element": "b"}, null],
        "Url": {"url": "https://example.com/"}, "Other": {"other": "AXTextMarker"},
        "Dictionary": {"dictionary": {"AXEnabled": true}}
      },
      "faults": {"Broken": -25200, "Gone": -25202},
      "children": [
        {"ref": "a", "role": "AXButton", "actions": ["AXPress", "AXShowMenu"], "frame": [100, 80, 800, 600]},
        {"ref": "b", "role": "AXButton", "faults": {"actions": -25202}},
        {"role": "AXStaticText", "value": 0.5},
        {"role": "AXStaticText", "value": true},
        {"role": "AXStaticText", "value": false},
        {"role": "AXStaticText", "value": 7},
        {"role": "AXStaticText", "value": -2.25},
        {"role": "AXStaticText", "value": "plain"},
        {"role": "AXStaticText", "value": {"point": [1, 2]}},
        {"role": "AXStaticText", "value": ["a", "b"]},
        {"role": "AXStaticText"},
        {"role": "AXStaticText", "faults": {"AXValue": -25212}}
      ]
    }
  }]}]
})";

class MacAx : public ::testing::Test {
  protected:
    SimDesktop world = SimDesktop::of(probeScene);
    SimulatedMac& ax = *world.sim;
    Element window = world.windows(100).at(0);
    std::vector<Element> children = world.children(window);
};

TEST_F(MacAx, ReadsOnlyTheTypeAsked) {
    struct Case {
        const char* attribute;
        std::optional<std::string> text;
        std::optional<bool> flag;
        bool element;
    };
    const Case cases[] = {
        // A number is a boolean, whatever its value; text never is.
        {"NumberZero", std::nullopt, false, false},
        {"NumberTwo", std::nullopt, true, false},
        {"True", std::nullopt, true, false},
        {"Text", "true", std::nullopt, false},
        {"Empty", "", std::nullopt, false},
        {"Null", std::nullopt, std::nullopt, false},
        {"Point", std::nullopt, std::nullopt, false},
        {"Element", std::nullopt, std::nullopt, true},
        {"Mixed", std::nullopt, std::nullopt, false},
        {"Url", std::nullopt, std::nullopt, false},
        {"Other", std::nullopt, std::nullopt, false},
        {"Dictionary", std::nullopt, std::nullopt, false},
        {"Broken", std::nullopt, std::nullopt, false},
        {"Missing", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute);
        EXPECT_EQ(AX::string(ax, window, c.attribute), c.text);
        EXPECT_EQ(AX::boolean(ax, window, c.attribute), c.flag);
        EXPECT_EQ(AX::element(ax, window, c.attribute).has_value(), c.element);
    }
    EXPECT_EQ(AX::element(ax, window, "Element"), children.at(0));
}

TEST_F(MacAx, PointsAndSizesComeOnlyFromTheirOwnValueType) {
    EXPECT_EQ(AX::point(ax, window, "Point"), (mac::CGPoint{3, 4}));
    EXPECT_EQ(AX::size(ax, window, "Size"), (CGSize{5, 6}));
    for (const char* attribute : {"Size", "Rect", "NumberTwo", "Broken", "Missing"})
        EXPECT_EQ(AX::point(ax, window, attribute), std::nullopt) << attribute;
    for (const char* attribute : {"Point", "Rect", "NumberTwo", "Broken", "Missing"})
        EXPECT_EQ(AX::size(ax, window, attribute), std::nullopt) << attribute;
    EXPECT_EQ(AX::point(ax, window, "AXPosition"), (mac::CGPoint{100, 80}));
    EXPECT_EQ(AX::size(ax, window, "AXSize"), (CGSize{800, 600}));
}

TEST_F(MacAx, ElementListsKeepOnlyElementsInOrder) {
    EXPECT_EQ(AX::elements(ax, window, "Mixed"),
              (std::vector<Element>{children.at(0), children.at(1)}));
    EXPECT_EQ(AX::elements(ax, window, "AXChildren").size(), 12u);
    for (const char* attribute : {"Text", "Null", "Element", "Broken", "Missing"})
        EXPECT_TRUE(AX::elements(ax, window, attribute).empty()) << attribute;
}

TEST_F(MacAx, ElementsOrErrorKeepsTheServicesCode) {
    using Read = std::variant<std::vector<Element>, AXReadError>;
    EXPECT_EQ(AX::elementsOrError(ax, window, "Broken"), Read(AXReadError{-25200}));
    EXPECT_EQ(AX::elementsOrError(ax, window, "Gone"), Read(AXReadError{-25202}));
    EXPECT_EQ(AX::elementsOrError(ax, window, "Missing"), Read(AXReadError{-25205}));
    EXPECT_EQ(AX::elementsOrError(ax, window, "Mixed"),
              Read(std::vector<Element>{children.at(0), children.at(1)}));
    EXPECT_EQ(AX::elementsOrError(ax, window, "Text"), Read(std::vector<Element>{}));
    EXPECT_EQ(AX::elementsOrError(ax, window, "Null"), Read(std::vector<Element>{}));
}

TEST_F(MacAx, ValueTextOfEveryKindOfValue) {
    const std::optional<std::string> expected[] = {
        std::nullopt, std::nullopt,  // the two buttons have no value
        "0.5",        "true",       "false",      "7",          "-2.25",
        "plain",      std::nullopt, std::nullopt, std::nullopt, std::nullopt,
    };
    ASSERT_EQ(children.size(), std::size(expected));
    for (std::size_t i = 0; i < children.size(); ++i)
        EXPECT_EQ(AX::valueText(ax, children[i], 4000), expected[i]) << "child " << i;
}

TEST_F(MacAx, ActionNamesAndTheirFailure) {
    EXPECT_EQ(AX::actions(ax, children.at(0)), (std::vector<std::string>{"AXPress", "AXShowMenu"}));
    EXPECT_TRUE(AX::actions(ax, children.at(1)).empty());
    EXPECT_TRUE(AX::actions(ax, window).empty());
}

// The value-text limit counts perceived characters: "é" written as e and a
// combining acute is one, and is never split.
TEST(MacAxValueText, CutsLongTextAtPerceivedCharacters) {
    std::string ascii(5000, 'x');
    std::string accented;
    for (int i = 0; i < 5000; ++i) accented += "e\xcc\x81";
    Json scene = Json::parse(R"({"apps": [{"pid": 1, "windows": [{"number": 1, "element":
        {"role": "AXWindow", "frame": [0, 0, 100, 100], "children": []}}]}]})");
    auto& children = scene["apps"][0]["windows"][0]["element"]["children"];
    children.push_back({{"role", "AXTextArea"}, {"value", ascii}});
    children.push_back({{"role", "AXTextArea"}, {"value", accented}});
    auto world = SimDesktop::of(scene.dump());
    auto areas = world.children(world.windows(1).at(0));
    ASSERT_EQ(areas.size(), 2u);

    EXPECT_EQ(AX::valueText(*world.sim, areas[0], 4000), std::string(4000, 'x'));
    auto cut = AX::valueText(*world.sim, areas[1], 4000);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), 4000u * 3);
    EXPECT_EQ(*cut, accented.substr(0, 4000 * 3));
    EXPECT_EQ(AX::valueText(*world.sim, areas[1], 5000), accented);
}

// The private lookup answers for window elements only; everything else falls
// back to the geometry of the on-screen windows of the same process.
TEST(MacAxWindowNumber, PrivateLookupThenGeometry) {
    auto world = SimDesktop::of(probeScene);
    Element window = world.windows(100).at(0);
    auto children = world.children(window);
    EXPECT_EQ(AX::windowNumber(*world.sim, window), 11u);
    // Button a has the window's frame; button b has none, so it is 0 by 0 at 0, 0.
    EXPECT_EQ(AX::windowNumber(*world.sim, children.at(0)), 11u);
    EXPECT_EQ(AX::windowNumber(*world.sim, children.at(1)), std::nullopt);
}

TEST(MacAxWindowNumber, GeometryMatchesWithinLessThanOnePoint) {
    struct Case {
        double offset;
        bool matches;
    };
    const Case cases[] = {{0, true},  {0.5, true}, {-0.5, true}, {0.999, true},
                          {1, false}, {-1, false}, {1.5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        // Every part of the window server's bounds is off by the same amount.
        Json scene = Json::parse(R"({"system": {"privateWindowLookup": false},
          "apps": [{"pid": 100, "windows": [{"number": 11,
            "element": {"role": "AXWindow", "frame": [100, 80, 800, 600]}}]}]})");
        scene["apps"][0]["windows"][0]["bounds"] = {100 + c.offset, 80 + c.offset, 800 + c.offset,
                                                    600 + c.offset};
        auto world = SimDesktop::of(scene.dump());
        auto number = AX::windowNumber(*world.sim, world.windows(100).at(0));
        EXPECT_EQ(number, c.matches ? std::optional<mac::CGWindowID>(11) : std::nullopt);
    }
}

TEST(MacAxWindowNumber, GeometryLooksOnlyAtTheSameProcessesOnScreenWindows) {
    // (pid 100: w11 element at [100 80 800 600], listed 5 points off)
    // (pid 200: w21 listed exactly there; w22 off screen at [300 300 800 600], listed there too)
    auto world = SimDesktop::of(R"({"system": {"privateWindowLookup": false},
      "apps": [
        {"pid": 100, "windows": [{"number": 11, "bounds": [105, 85, 800, 600],
          "element": {"role": "AXWindow", "frame": [100, 80, 800, 600]}}]},
        {"pid": 200, "windows": [
          {"number": 21, "bounds": [100, 80, 800, 600], "element": {"role": "AXWindow", "frame": [0, 0, 10, 10]}},
          {"number": 22, "onScreen": false, "element": {"role": "AXWindow", "frame": [300, 300, 800, 600]}}]}
      ]})");
    EXPECT_EQ(AX::windowNumber(*world.sim, world.windows(100).at(0)), std::nullopt);
    EXPECT_EQ(AX::windowNumber(*world.sim, world.windows(200).at(1)), std::nullopt);
}

// The whole mapping, row by row, with the subroles that matter and some that
// must not.
TEST(MacRoles, EveryRowOfTheMapping) {
    struct Case {
        const char* native;
        std::optional<std::string> subrole;
        const char* role;
    };
    const Case cases[] = {
        {"AXButton", std::nullopt, "button"},
        {"AXButton", "AXTabButton", "button"},
        {"AXMenuButton", std::nullopt, "button"},
        {"AXDisclosureTriangle", std::nullopt, "button"},
        {"AXMenuItem", std::nullopt, "menuitem"},
        {"AXMenuBarItem", std::nullopt, "menubaritem"},
        {"AXMenu", std::nullopt, "menu"},
        {"AXMenuBar", std::nullopt, "menu"},
        {"AXLink", std::nullopt, "link"},
        {"AXRadioButton", "AXTabButton", "tab"},
        {"AXRadioButton", std::nullopt, "radio"},
        {"AXRadioButton", "AXToggle", "radio"},
        {"AXCheckBox", "AXToggle", "toggle"},
        {"AXCheckBox", "AXSwitch", "toggle"},
        {"AXCheckBox", std::nullopt, "checkbox"},
        {"AXCheckBox", "AXTabButton", "checkbox"},
        {"AXCheckBox", "axswitch", "checkbox"},
        {"AXTextField", std::nullopt, "textfield"},
        {"AXTextField", "AXSecureTextField", "textfield"},
        {"AXTextField", "AXSearchField", "textfield"},
        {"AXTextArea", std::nullopt, "textarea"},
        {"AXComboBox", std::nullopt, "combobox"},
        {"AXPopUpButton", std::nullopt, "popupbutton"},
        {"AXList", std::nullopt, "list"},
        {"AXTable", std::nullopt, "table"},
        {"AXOutline", std::nullopt, "tree"},
        {"AXRow", std::nullopt, "row"},
        {"AXRow", "AXOutlineRow", "row"},
        {"AXCell", std::nullopt, "cell"},
        {"AXSlider", std::nullopt, "slider"},
        {"AXScrollBar", std::nullopt, "scrollbar"},
        {"AXToolbar", std::nullopt, "toolbar"},
        {"AXGroup", std::nullopt, "group"},
        {"AXScrollArea", std::nullopt, "group"},
        {"AXSplitGroup", std::nullopt, "group"},
        {"AXLayoutArea", std::nullopt, "group"},
        {"AXBrowser", std::nullopt, "group"},
        {"AXTabGroup", std::nullopt, "group"},
        {"AXWebArea", std::nullopt, "group"},
        {"AXRadioGroup", std::nullopt, "group"},
        {"AXSplitter", std::nullopt, "splitter"},
        {"AXStaticText", std::nullopt, "statictext"},
        {"AXHeading", std::nullopt, "statictext"},
        {"AXImage", std::nullopt, "image"},
        {"AXWindow", "AXDialog", "dialog"},
        {"AXWindow", "AXSystemDialog", "dialog"},
        {"AXWindow", std::nullopt, "window"},
        {"AXWindow", "AXStandardWindow", "window"},
        {"AXWindow", "AXFloatingWindow", "window"},
        {"AXSheet", std::nullopt, "sheet"},
        {"AXProgressIndicator", std::nullopt, "progress"},
        {"AXBusyIndicator", std::nullopt, "progress"},
        {"AXUnknown", std::nullopt, "other"},
        {"AXApplication", std::nullopt, "other"},
        {"AXValueIndicator", std::nullopt, "other"},
        {"axbutton", std::nullopt, "other"},
        {"AXButton ", std::nullopt, "other"},
        {"", std::nullopt, "other"},
        {"AXSecureTextField", std::nullopt, "other"},
    };
    std::set<std::string> produced;
    for (const auto& c : cases) {
        EXPECT_EQ(mac::Roles::common(c.native, c.subrole), c.role)
            << c.native << " / " << c.subrole.value_or("(none)");
        produced.insert(c.role);
    }
    // The rows above produce every protocol role, and these are all of them:
    // the lexicon's "treeitem" and "listitem" never come out.
    const std::set<std::string> all{
        "button",      "menuitem",  "menubaritem", "menu",      "link",     "tab",
        "radio",       "toggle",    "checkbox",    "textfield", "textarea", "combobox",
        "popupbutton", "list",      "table",       "tree",      "row",      "cell",
        "slider",      "scrollbar", "toolbar",     "group",     "splitter", "statictext",
        "image",       "dialog",    "window",      "sheet",     "progress", "other"};
    EXPECT_EQ(produced, all);
}

}  // namespace
}  // namespace quill::testing
