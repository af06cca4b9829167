#include "core/desktop/label.h"

#include <optional>
#include <string>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace quill {
namespace {

// Character classes of the tokenizer for text that is all ASCII. Such text is
// already in NFKC and lower-casing only touches A-Z, which changes none of the
// classes below, so the scan reads the original bytes and lower-cases as it
// copies token characters out.
struct AsciiText {
    using Char = char;
    static bool letterOrNumber(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }
    static bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    static bool digit(char c) { return c >= '0' && c <= '9'; }
    static bool prepend(char) { return false; }
    static bool control(char) { return true; }
    static void append(std::string& out, char c) {
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c);
    }
};

// The same classes on ICU's character properties: \p{L} and \p{N} are general
// categories, \s is White_Space, \d is Nd.
struct UnicodeText {
    using Char = char32_t;
    static bool letterOrNumber(char32_t c) {
        return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
    }
    static bool space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }
    static bool digit(char32_t c) {
        return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
    }
    // A grapheme cluster never breaks after a Prepend character unless a
    // control follows (a space after one belongs to its cluster).
    static bool prepend(char32_t c) {
        return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK) ==
               U_GCB_PREPEND;
    }
    static bool control(char32_t c) {
        switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK)) {
            case U_GCB_CONTROL:
            case U_GCB_CR:
            case U_GCB_LF:
                return true;
            default:
                return false;
        }
    }
    static void append(std::string& out, char32_t c) {
        char bytes[U8_MAX_LENGTH];
        std::size_t length = 0;
        U8_APPEND_UNSAFE(bytes, length, c);
        out.append(bytes, length);
    }
};

// 5. An ampersand before a letter or number goes (judged on the text as it
//    was, so "&&s" keeps its first ampersand). The result is `text` itself,
//    or a view of `storage` when something went.
template <typename T>
std::basic_string_view<typename T::Char> withoutAccelerators(
    std::basic_string_view<typename T::Char> text, std::basic_string<typename T::Char>& storage) {
    using Char = typename T::Char;
    if (text.find(Char('&')) == std::basic_string_view<Char>::npos) return text;
    storage.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == Char('&') && i + 1 < text.size() && T::letterOrNumber(text[i + 1])) continue;
        storage.push_back(text[i]);
    }
    return storage;
}

template <typename T>
std::size_t skipLabelSpaces(std::basic_string_view<typename T::Char> text, std::size_t i) {
    while (i < text.size() && T::space(text[i])) ++i;
    return i;
}

// 6. "(" \s* letter-or-number \s* ")", else "(" digits ")", starting at the
//    "(" at `open`: the index just past its ")", or nothing when neither is there.
template <typename T>
std::optional<std::size_t> parenthesizedAcceleratorEnd(
    std::basic_string_view<typename T::Char> text, std::size_t open) {
    using Char = typename T::Char;
    const std::size_t n = text.size();
    std::size_t j = skipLabelSpaces<T>(text, open + 1);
    if (j < n && T::letterOrNumber(text[j])) {
        std::size_t k = skipLabelSpaces<T>(text, j + 1);
        if (k < n && text[k] == Char(')')) return k + 1;
    }
    j = open + 1;
    while (j < n && T::digit(text[j])) ++j;
    if (j > open + 1 && j < n && text[j] == Char(')')) return j + 1;
    return std::nullopt;
}

// 8 and 9: a White_Space character separates pieces unless it is glued into
// the grapheme cluster of a Prepend character before it; a piece becomes a
// token without its outer apostrophes, and one of apostrophes only goes.
template <typename T>
class LabelPieces {
  public:
    explicit LabelPieces(std::vector<std::string>& out) : tokens(out) {}

    void put(typename T::Char c) {
        if (T::space(c) && !(afterPrepend && !T::control(c))) {
            flush();
            afterPrepend = false;
            return;
        }
        T::append(piece, c);
        afterPrepend = T::prepend(c);
    }

    void flush() {
        std::size_t begin = piece.find_first_not_of('\'');
        if (begin != std::string::npos) {
            std::size_t end = piece.find_last_not_of('\'') + 1;
            if (begin == 0 && end == piece.size())
                tokens.push_back(std::move(piece));
            else
                tokens.push_back(piece.substr(begin, end - begin));
        }
        piece.clear();
    }

  private:
    std::vector<std::string>& tokens;
    std::string piece;
    bool afterPrepend = false;
};

// Steps 5 to 9 over text that has been through steps 1 to 4.
template <typename T>
void scan(std::basic_string_view<typename T::Char> text, std::vector<std::string>& tokens) {
    using Char = typename T::Char;
    std::basic_string<Char> storage;
    text = withoutAccelerators<T>(text, storage);
    LabelPieces<T> pieces(tokens);
    for (std::size_t i = 0; i < text.size();) {
        const Char c = text[i];
        if (c == Char('(')) {
            if (std::optional<std::size_t> end = parenthesizedAcceleratorEnd<T>(text, i)) {
                pieces.put(Char(' '));
                i = *end;
                continue;
            }
        }
        // 7. Everything but letters, numbers, the apostrophe and white space
        //    becomes a space.
        if (T::letterOrNumber(c) || c == Char('\'') || T::space(c))
            pieces.put(c);
        else
            pieces.put(Char(' '));
        ++i;
    }
    pieces.flush();
}

const icu::Normalizer2* nfkc() {
    static const icu::Normalizer2* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
        return U_SUCCESS(status) ? normalizer : nullptr;
    }();
    return instance;
}

// Steps 2 to 4: NFKC, full lower-casing in the root locale, curly single
// quotes to apostrophes; the result as code points.
std::u32string foldedCodePoints(std::string_view utf8) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    if (const icu::Normalizer2* normalizer = nfkc()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString normal = normalizer->normalize(text, status);
        if (U_SUCCESS(status)) text = std::move(normal);
    }
    text.toLower(icu::Locale::getRoot());
    std::u32string out;
    out.reserve(static_cast<std::size_t>(text.length()));
    for (int32_t i = 0; i < text.length();) {
        UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        if (c == 0x2019 || c == 0x2018) c = '\'';
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

}  // namespace

Label::Label(std::string_view text) : tokens(tokenize(text)) {
    std::size_t length = 0;
    for (const std::string& token : tokens) length += token.size();
    joined.reserve(length);
    for (const std::string& token : tokens) joined += token;
}

std::vector<std::string> Label::tokenize(std::string_view text) {
    // 1. A menu title's shortcut follows a tab.
    if (std::size_t tab = text.find('\t'); tab != std::string_view::npos)
        text = text.substr(0, tab);

    std::vector<std::string> tokens;
    bool ascii = true;
    for (unsigned char c : text) ascii = ascii && c < 0x80;
    if (ascii) {
        scan<AsciiText>(text, tokens);
    } else {
        std::u32string folded = foldedCodePoints(text);
        scan<UnicodeText>(folded, tokens);
    }
    return tokens;
}

}  // namespace quill
