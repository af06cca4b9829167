// PNG encoding of captured windows, for every platform whose capture gives
// raw pixels (X11, the simulated desktop); macOS encodes with ImageIO.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quill {

class PngEncoder {
  public:
    // zlib's `level`, 0 to 9, or -1 for libpng's default. Without `filters`
    // the rows are stored unfiltered, which costs more bytes and less time.
    explicit PngEncoder(int level = -1, bool filters = true) : level_(level), filters_(filters) {}

    // The PNG of `width` by `height` 8-bit RGBA pixels, row after row.
    // Nothing when libpng fails, or when `rgba` holds fewer bytes than the
    // size says: a short buffer is refused rather than read past its end.
    std::optional<std::vector<std::uint8_t>> encode(std::span<const std::uint8_t> rgba,
                                                    std::int64_t width, std::int64_t height) const;

  private:
    int level_;
    bool filters_;
};

}  // namespace quill
