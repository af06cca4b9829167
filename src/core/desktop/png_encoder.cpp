#include "core/desktop/png_encoder.h"

#include <csetjmp>

#include <png.h>

namespace quill {
namespace {

void appendPngBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Whether `bytes` holds `width` rows by `height` of four bytes a pixel,
// without overflowing on the way.
bool holdsPixels(std::size_t bytes, std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0) return false;
    const auto rowBytes = static_cast<std::uint64_t>(width) * 4;
    return static_cast<std::uint64_t>(height) <= bytes / rowBytes;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> PngEncoder::encode(std::span<const std::uint8_t> rgba,
                                                            std::int64_t width,
                                                            std::int64_t height) const {
    if (!holdsPixels(rgba.size(), width, height)) return std::nullopt;
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return std::nullopt;
    }
    png_set_write_fn(png, &out, appendPngBytes, nullptr);
    if (level_ >= 0) png_set_compression_level(png, level_);
    if (!filters_) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::int64_t y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgba.data() + y * width * 4));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace quill
