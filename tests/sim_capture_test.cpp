// The simulated capture's pictures: each element's name or value drawn in its
// box with a real font, never a password field's, and the same pixels on
// every machine when a scene asks for no font or the font cannot be loaded.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/text_painter.h"
#include "sim_desktop.h"

namespace quill::testing {
namespace {

// A 200x100-point window at 1 pixel per point: a button "Send" at
// (20, 20, 80, 24) and a password field at (20, 60, 160, 24).
std::string textScene(const std::string& capture) {
    return R"({"system": {"capture": )" + capture + R"(},
      "apps": [{"pid": 1, "windows": [{"number": 10, "element": {
        "role": "AXWindow", "frame": [0, 0, 200, 100], "children": [
          {"role": "AXButton", "title": "Send", "frame": [20, 20, 80, 24]},
          {"role": "AXTextField", "subrole": "AXSecureTextField", "value": "hunter2",
           "frame": [20, 60, 160, 24]}]}}]}]})";
}

struct Picture {
    std::vector<std::uint8_t> rgba;
    int width = 200;
    // Pixels strictly inside a box that are not its fill colour.
    int inked(int x0, int y0, int x1, int y1, std::uint8_t fill) const {
        int n = 0;
        for (int y = y0 + 1; y < y1; ++y)
            for (int x = x0 + 1; x < x1; ++x) {
                const std::uint8_t* p = &rgba[static_cast<std::size_t>((y * width + x) * 4)];
                if (p[0] != fill || p[1] != fill || p[2] != fill) ++n;
            }
        return n;
    }
};

Picture renderText(const std::string& capture) {
    auto world = SimDesktop::of(textScene(capture));
    return Picture{world.sim->renderWindow(10, 200, 100)};
}

TEST(SimCapture, AButtonShowsItsTitleAndAPasswordFieldNothing) {
    if (!sim::TextPainter(std::string()).hasFont()) GTEST_SKIP() << "no font on this machine";
    const Picture picture = renderText("{}");
    EXPECT_GT(picture.inked(20, 20, 99, 43, 246), 20) << "no text in the button";
    EXPECT_EQ(picture.inked(20, 60, 179, 83, 255), 0) << "the password field shows something";
}

TEST(SimCapture, WithoutAFontTheBoxesAloneTheSameEveryTime) {
    const Picture none = renderText(R"({"font": null})");
    const Picture missing = renderText(R"({"font": "/nonexistent/font.ttf"})");
    EXPECT_EQ(none.inked(20, 20, 99, 43, 246), 0);
    EXPECT_EQ(none.rgba, missing.rgba);
    EXPECT_EQ(none.rgba, renderText(R"({"font": null})").rgba);
}

// Text never leaves its box, however long.
TEST(SimCapture, TextStaysInsideItsBox) {
    if (!sim::TextPainter(std::string()).hasFont()) GTEST_SKIP() << "no font on this machine";
    std::vector<std::uint8_t> rgba(40 * 20 * 4, 0);
    sim::Canvas canvas{rgba.data(), 40, 20};
    sim::TextPainter painter{std::string()};
    painter.draw(canvas, "A title far longer than its box", {5, 5, 24, 14}, {255, 255, 255}, 13,
                 sim::TextPainter::Align::left, false);
    int inside = 0, outside = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool in = x >= 5 && x <= 24 && y >= 5 && y <= 14;
            if (rgba[static_cast<std::size_t>((y * 40 + x) * 4)] != 0) ++(in ? inside : outside);
        }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace quill::testing
