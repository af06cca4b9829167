// Reading back what a screenshot answers: its Base64 text and the PNG in it.
#pragma once

#include <png.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quill::testing {

inline std::vector<std::uint8_t> base64Decode(const std::string& text) {
    auto sextet = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::vector<std::uint8_t> out;
    std::uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        int v = sextet(c);
        if (v < 0) break;  // the padding
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> held));
        }
    }
    return out;
}

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // RGBA, row by row

    // The mean of R, G and B over a rectangle of pixels.
    double brightness(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) const {
        double sum = 0;
        for (std::uint32_t row = y; row < y + h; ++row)
            for (std::uint32_t col = x; col < x + w; ++col) {
                const std::uint8_t* p = &pixels[(std::size_t(row) * width + col) * 4];
                sum += (p[0] + p[1] + p[2]) / 3.0;
            }
        return sum / (double(w) * h);
    }
};

// The image libpng reads from the bytes, or nothing.
inline std::optional<RgbaImage> decodePng(const std::vector<std::uint8_t>& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
}

}  // namespace quill::testing
