#include "sim/text_painter.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <filesystem>

#include <unicode/unistr.h>

#include "core/desktop/log.h"

namespace quill::sim {

struct TextPainter::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int size = 0;  // the pixel size last set
    ~Face() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

namespace {

// What fontconfig chooses for a family, or nothing.
std::optional<std::string> fontconfigFile(const char* family) {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return std::nullopt;
    std::optional<std::string> found;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    if (pattern) {
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
                found = reinterpret_cast<const char*>(file);
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return found;
}

std::u32string codepoints(const std::string& utf8) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    std::u32string out;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
        out.push_back(static_cast<char32_t>(text.char32At(i)));
    return out;
}

}  // namespace

TextPainter::TextPainter(std::optional<std::string> fontFile) : fontFile_(std::move(fontFile)) {}

TextPainter::~TextPainter() = default;

bool TextPainter::hasFont() {
    std::lock_guard guard(lock);
    return load();
}

bool TextPainter::load() {
    if (tried) return face != nullptr;
    tried = true;
    if (!fontFile_) return false;
    std::vector<std::string> candidates;
    if (!fontFile_->empty()) {
        candidates.push_back(*fontFile_);
    } else {
        for (const char* family : {"DejaVu Sans", "sans-serif"})
            if (auto file = fontconfigFile(family)) candidates.push_back(*file);
        // Where fontconfig is not set up: the usual homes of a sans font.
        for (const char* file :
             {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
              "/usr/share/fonts/dejavu/DejaVuSans.ttf", "/System/Library/Fonts/Helvetica.ttc",
              "/System/Library/Fonts/Supplemental/Arial.ttf"})
            candidates.push_back(file);
    }
    auto loaded = std::make_unique<Face>();
    if (FT_Init_FreeType(&loaded->library) != 0) {
        loaded->library = nullptr;
        log("sim: FreeType did not start; the capture draws no text");
        return false;
    }
    for (const auto& file : candidates) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error)) continue;
        if (FT_New_Face(loaded->library, file.c_str(), 0, &loaded->face) == 0) {
            face = std::move(loaded);
            return true;
        }
        loaded->face = nullptr;
    }
    log(fontFile_->empty()
            ? std::string("sim: no font found; the capture draws no text")
            : "sim: cannot load the font " + *fontFile_ + "; the capture draws no text");
    return false;
}

TextPainter::Metrics TextPainter::metrics(int pixelSize) {
    if (face->size != pixelSize) {
        FT_Set_Pixel_Sizes(face->face, 0, static_cast<FT_UInt>(pixelSize));
        face->size = pixelSize;
    }
    const FT_Size_Metrics& m = face->face->size->metrics;
    return Metrics{static_cast<int>(m.ascender >> 6), static_cast<int>(m.descender >> 6),
                   static_cast<int>(m.height >> 6)};
}

const TextPainter::Glyph& TextPainter::glyph(char32_t codepoint, int pixelSize) {
    auto key = std::pair{pixelSize, codepoint};
    if (auto found = glyphs.find(key); found != glyphs.end()) return found->second;
    metrics(pixelSize);
    Glyph g;
    if (FT_Load_Char(face->face, codepoint, FT_LOAD_RENDER) == 0) {
        const FT_GlyphSlot slot = face->face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        g.advance = static_cast<int>(slot->advance.x >> 6);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            g.width = static_cast<int>(bitmap.width);
            g.rows = static_cast<int>(bitmap.rows);
            g.alpha.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.rows));
            for (int y = 0; y < g.rows; ++y)
                std::copy_n(bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch, g.width,
                            g.alpha.begin() + static_cast<std::ptrdiff_t>(y) * g.width);
        }
    }
    return glyphs.emplace(key, std::move(g)).first->second;
}

int TextPainter::measure(const std::u32string& text, int pixelSize) {
    int width = 0;
    for (char32_t c : text) width += glyph(c, pixelSize).advance;
    return width;
}

void TextPainter::drawLine(Canvas& canvas, const std::u32string& text, std::int64_t x,
                           std::int64_t baseline, const PixelBox& clip, Rgb color, int pixelSize) {
    const std::int64_t x0 = std::max<std::int64_t>(clip.x0, 0);
    const std::int64_t y0 = std::max<std::int64_t>(clip.y0, 0);
    const std::int64_t x1 = std::min(clip.x1, canvas.width - 1);
    const std::int64_t y1 = std::min(clip.y1, canvas.height - 1);
    for (char32_t c : text) {
        if (x > x1) break;
        const Glyph& g = glyph(c, pixelSize);
        for (int row = 0; row < g.rows; ++row) {
            const std::int64_t py = baseline - g.top + row;
            if (py < y0 || py > y1) continue;
            for (int column = 0; column < g.width; ++column) {
                const std::int64_t px = x + g.left + column;
                if (px < x0 || px > x1) continue;
                const unsigned a = g.alpha[static_cast<std::size_t>(row * g.width + column)];
                if (a == 0) continue;
                std::uint8_t* p = canvas.rgba + (py * canvas.width + px) * 4;
                auto blend = [a](std::uint8_t under, std::uint8_t over) {
                    return static_cast<std::uint8_t>((under * (255 - a) + over * a + 127) / 255);
                };
                p[0] = blend(p[0], color.r);
                p[1] = blend(p[1], color.g);
                p[2] = blend(p[2], color.b);
                p[3] = 255;
            }
        }
        x += g.advance;
    }
}

void TextPainter::draw(Canvas& canvas, const std::string& text, PixelBox box, Rgb color,
                       int pixelSize, Align align, bool wrap) {
    if (text.empty() || pixelSize < 6 || box.x1 < box.x0 || box.y1 < box.y0) return;
    std::lock_guard guard(lock);
    if (!load()) return;
    const Metrics m = metrics(pixelSize);
    const std::int64_t pad = std::max(2, pixelSize / 3);
    const std::int64_t room = box.x1 - box.x0 + 1 - 2 * pad;
    if (room <= 0) return;
    std::u32string all = codepoints(text);
    if (!wrap) {
        // One line: the first line of the text, centred on the box's height.
        all = all.substr(0, all.find(U'\n'));
        const int width = measure(all, pixelSize);
        std::int64_t x = box.x0 + pad;
        if (align == Align::center && width < room) x = box.x0 + (box.x1 - box.x0 + 1 - width) / 2;
        const std::int64_t height = box.y1 - box.y0 + 1;
        const std::int64_t baseline =
            box.y0 + (height - (m.ascender - m.descender)) / 2 + m.ascender;
        drawLine(canvas, all, x, baseline, box, color, pixelSize);
        return;
    }
    // Wrapped: words fill each line; a word longer than a line is cut.
    std::vector<std::u32string> lines;
    std::u32string line;
    for (std::size_t at = 0;;) {
        std::size_t end = all.find_first_of(U" \n", at);
        if (end == std::u32string::npos) end = all.size();
        const std::u32string word = all.substr(at, end - at);
        std::u32string longer = line.empty() ? word : line + U" " + word;
        if (!line.empty() && measure(longer, pixelSize) > room) {
            lines.push_back(line);
            line = word;
        } else {
            line = std::move(longer);
        }
        if (end == all.size()) break;
        if (all[end] == U'\n') {
            lines.push_back(line);
            line.clear();
        }
        at = end + 1;
    }
    if (!line.empty()) lines.push_back(line);
    std::int64_t baseline = box.y0 + pad + m.ascender;
    for (const auto& l : lines) {
        if (baseline + m.descender > box.y1) break;
        drawLine(canvas, l, box.x0 + pad, baseline, box, color, pixelSize);
        baseline += std::max(m.lineHeight, 1);
    }
}

}  // namespace quill::sim
