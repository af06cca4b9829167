#include <gtest/gtest.h>

#include <cstdint>

#include "core/desktop/element_ids.h"
#include "tree_fixture.h"

namespace quill {
namespace {

TEST(ElementIds, KnownVectorsOfFnv1a64) {
    struct Case {
        const char* input;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {"", 0xcbf29ce484222325ULL},
        {"a", 0xaf63dc4c8601ec8cULL},
        {"foobar", 0x85944171f73967e8ULL},
    };
    for (const auto& c : cases) EXPECT_EQ(ElementIds::fnv1a64(c.input), c.hash) << c.input;
    EXPECT_EQ(ElementIds::hex(ElementIds::fnv1a64("a")), "af63dc4c8601ec8c");
}

TEST(ElementIds, KnownIdsOfPaths) {
    EXPECT_EQ(ElementIds::id("/AXWindow[0]"), "ec2c141146e3428fb");
    EXPECT_EQ(ElementIds::id("/AXWindow[0]/AXButton#saveButton"), "ef39844246a1c3133");
    EXPECT_EQ(ElementIds::id("/AXWindow[0]/AXButton[0]"), "ea54aa9528c0dc4ed");
}

TEST(ElementIds, HexIsZeroPaddedLowerCase) {
    EXPECT_EQ(ElementIds::hex(0), "0000000000000000");
    EXPECT_EQ(ElementIds::hex(0xABCULL), "0000000000000abc");
    EXPECT_EQ(ElementIds::hex(~0ULL), "ffffffffffffffff");
    // Ids are always 17 characters, whatever the path.
    EXPECT_EQ(ElementIds::id("").size(), 17u);
}

TEST(ElementIds, HashesBytesAbove0x7fUnsigned) {
    // "é" is C3 A9; a char sign-extended before the xor gives another value.
    EXPECT_EQ(ElementIds::fnv1a64("\xC3\xA9"), 0x0ac21707b7181e01ULL);
}

TEST(ElementIds, Segments) {
    struct Case {
        std::optional<std::string> identifier;
        std::size_t index, sameIdentifier;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, 0, 0, "AXButton[0]"},
        {std::nullopt, 2, 0, "AXButton[2]"},
        {"saveButton", 3, 0, "AXButton#saveButton"},  // index ignored with an identifier
        {"saveButton", 3, 1, "AXButton#saveButton[1]"},
        {"", 2, 0, "AXButton[2]"},  // an empty identifier counts as none
    };
    for (const auto& c : cases) {
        auto node = makeNode("AXButton", "button", "Save");
        node->identifier = c.identifier;
        EXPECT_EQ(ElementIds::segment(*node, c.index, c.sameIdentifier), c.expected)
            << c.identifier.value_or("(none)");
    }
}

TEST(ElementIds, SegmentIgnoresNameAndValue) {
    auto a = makeNode("AXTextField", "textfield", "Subject");
    auto b = makeNode("AXTextField", "textfield", "Betreff");
    b->value = "typed";
    EXPECT_EQ(ElementIds::segment(*a, 1, 0), ElementIds::segment(*b, 1, 0));
}

TEST(ElementIds, DigestLineAndVersion) {
    auto root = makeNode("AXWindow", "window", "Untitled");
    auto button = makeNode("AXButton", "button", "Save");
    button->enabled = false;
    std::string digest;
    ElementIds::appendDigestLine(digest, "ec2c141146e3428fb", *root);
    ElementIds::appendDigestLine(digest, "ea54aa9528c0dc4ed", *button);
    EXPECT_EQ(digest, "ec2c141146e3428fb|window|Untitled|1\nea54aa9528c0dc4ed|button|Save|0\n");
    EXPECT_EQ(ElementIds::version(7, digest), "o7-92349fe327586444");
    EXPECT_EQ(ElementIds::version(0, ""), "o0-cbf29ce484222325");
}

TEST(ElementIds, DigestKeepsSeparatorsInNamesUnchanged) {
    auto node = makeNode("AXStaticText", "statictext", "a|b\nc");
    std::string digest;
    ElementIds::appendDigestLine(digest, "e0", *node);
    EXPECT_EQ(digest, "e0|statictext|a|b\nc|1\n");
}

}  // namespace
}  // namespace quill
