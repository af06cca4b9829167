// The PNG encoder the raw-pixel captures share: what libpng decodes is what
// went in, at every level and with or without row filters, and a buffer
// shorter than its size says is refused, never read past.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/desktop/png_encoder.h"
#include "png_image.h"

namespace quill::testing {
namespace {

// Every pixel different: red counts the columns, green the rows, blue both,
// and the alpha steps down the rows.
std::vector<std::uint8_t> gradient(int width, int height) {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            rgba.push_back(static_cast<std::uint8_t>(x * 7));
            rgba.push_back(static_cast<std::uint8_t>(y * 11));
            rgba.push_back(static_cast<std::uint8_t>(x * y));
            rgba.push_back(static_cast<std::uint8_t>(255 - y));
        }
    return rgba;
}

TEST(PngEncoder, WhatLibpngDecodesIsWhatWentIn) {
    struct Case {
        const char* name;
        PngEncoder encoder;
    };
    const Case cases[] = {
        {"libpng's defaults", PngEncoder()},
        {"level 1 without filters, as X11 captures", PngEncoder(1, false)},
        {"level 9 with filters", PngEncoder(9, true)},
        {"level 0, stored", PngEncoder(0, true)},
    };
    const std::vector<std::uint8_t> pixels = gradient(37, 23);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = c.encoder.encode(pixels, 37, 23);
        ASSERT_TRUE(bytes);
        auto decoded = decodePng(*bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, 37u);
        EXPECT_EQ(decoded->height, 23u);
        EXPECT_EQ(decoded->pixels, pixels);
    }
}

TEST(PngEncoder, RefusesABufferShorterThanItsSizeAndNoPixels) {
    const std::vector<std::uint8_t> pixels = gradient(10, 10);
    struct Case {
        const char* name;
        std::size_t bytes;
        std::int64_t width, height;
    };
    const Case cases[] = {
        {"one byte short", pixels.size() - 1, 10, 10},
        {"a row short", pixels.size(), 10, 11},
        {"empty", 0, 10, 10},
        {"a size that overflows", pixels.size(), std::int64_t{1} << 40, std::int64_t{1} << 40},
        {"no width", pixels.size(), 0, 10},
        {"a negative height", pixels.size(), 10, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(PngEncoder().encode(std::span(pixels.data(), c.bytes), c.width, c.height));
    }
    // A buffer longer than needed is fine: only the first rows are read.
    auto bytes = PngEncoder().encode(pixels, 10, 9);
    ASSERT_TRUE(bytes);
    auto decoded = decodePng(*bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels, std::vector<std::uint8_t>(pixels.begin(), pixels.end() - 40));
}

}  // namespace
}  // namespace quill::testing
