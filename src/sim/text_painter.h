// Text in the simulated capture: element names and values drawn with a real
// font through FreeType, so that a screenshot reads like the window it stands
// for. The font is the scene's, else the one fontconfig finds for
// "DejaVu Sans" (or any sans-serif), else one of a few well-known files.
// Without a font the capture draws its boxes alone, the same on every
// machine; that is also what a scene asks for with "font": null.
//
// Threads: any capture thread may draw; the face and the glyph cache have
// one lock, which is held only while drawing and calls nothing outside.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quill::sim {

struct Rgb {
    std::uint8_t r, g, b;
};

// An RGBA image to draw into, `width` by `height` pixels.
struct Canvas {
    std::uint8_t* rgba;
    std::int64_t width;
    std::int64_t height;
};

// A rectangle of whole pixels; text never leaves it.
struct PixelBox {
    std::int64_t x0, y0, x1, y1;  // inclusive
};

class TextPainter {
  public:
    enum class Align { left, center };

    // `fontFile`: the font to use; empty: look one up; nothing: draw no text.
    explicit TextPainter(std::optional<std::string> fontFile);
    ~TextPainter();
    TextPainter(const TextPainter&) = delete;
    TextPainter& operator=(const TextPainter&) = delete;

    // Whether text is drawn; looks the font up the first time.
    bool hasFont();

    // Draws UTF-8 `text` at `pixelSize` inside `box`: one line centred
    // vertically, or with `wrap`, lines from the top broken at spaces and
    // line breaks. What does not fit is cut off.
    void draw(Canvas& canvas, const std::string& text, PixelBox box, Rgb color, int pixelSize,
              Align align, bool wrap);

  private:
    struct Glyph {
        int width = 0, rows = 0, left = 0, top = 0, advance = 0;
        std::vector<std::uint8_t> alpha;
    };
    struct Metrics {
        int ascender = 0, descender = 0, lineHeight = 0;
    };
    bool load();  // under lock
    const Glyph& glyph(char32_t codepoint, int pixelSize);
    Metrics metrics(int pixelSize);
    int measure(const std::u32string& text, int pixelSize);
    void drawLine(Canvas& canvas, const std::u32string& text, std::int64_t x, std::int64_t baseline,
                  const PixelBox& clip, Rgb color, int pixelSize);

    std::mutex lock;  // guards everything below: capture threads
    std::optional<std::string> fontFile_;
    bool tried = false;
    struct Face;
    std::unique_ptr<Face> face;
    std::map<std::pair<int, char32_t>, Glyph> glyphs;
};

}  // namespace quill::sim
