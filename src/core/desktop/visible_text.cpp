#include "core/desktop/visible_text.h"

#include <map>
#include <memory>
#include <optional>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/uspoof.h>

namespace quill {
namespace {

bool isSpace(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool isLetterOrNumber(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool isLatin(char32_t c) {
    UErrorCode status = U_ZERO_ERROR;
    return uscript_getScript(static_cast<UChar32>(c), &status) == USCRIPT_LATIN;
}

std::u32string codePoints(const icu::UnicodeString& text) {
    std::u32string out;
    out.reserve(static_cast<std::size_t>(text.length()));
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

icu::UnicodeString unicodeOf(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

// Invisible characters dropped; white space and line breaks one space each,
// none at either end.
std::u32string visibleWords(const std::u32string& text) {
    std::u32string out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (char32_t c : text) {
        if (isInvisible(c)) continue;
        if (isSpace(c)) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out.push_back(U' ');
        pendingSpace = false;
        out.push_back(c);
    }
    return out;
}

// Latin lower-case letters by their confusable skeleton ("m" is "rn"): a
// letter of another script with the same skeleton passes for that letter.
class LatinLookalikes {
  public:
    LatinLookalikes() {
        UErrorCode status = U_ZERO_ERROR;
        checker_.reset(uspoof_open(&status));
        if (U_FAILURE(status)) {
            checker_.reset();
            return;
        }
        for (char32_t letter = U'a'; letter <= U'z'; ++letter)
            if (std::optional<std::u16string> key = skeleton(letter)) byKey_.emplace(*key, letter);
    }

    // The Latin letter `c` passes for, if any.
    std::optional<char32_t> latinFor(char32_t c) const {
        std::optional<std::u16string> key = skeleton(c);
        if (!key) return std::nullopt;
        auto found = byKey_.find(*key);
        if (found == byKey_.end()) return std::nullopt;
        return found->second;
    }

  private:
    struct Closer {
        void operator()(USpoofChecker* checker) const { uspoof_close(checker); }
    };

    // uspoof_getSkeleton only reads the checker, so one serves every thread.
    std::optional<std::u16string> skeleton(char32_t c) const {
        if (!checker_) return std::nullopt;
        const icu::UnicodeString one(static_cast<UChar32>(c));
        UChar buffer[32];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = uspoof_getSkeleton(checker_.get(), 0, one.getBuffer(), one.length(),
                                                  buffer, 32, &status);
        if (U_FAILURE(status)) return std::nullopt;
        return std::u16string(reinterpret_cast<const char16_t*>(buffer),
                              static_cast<std::size_t>(length));
    }

    std::unique_ptr<USpoofChecker, Closer> checker_;
    std::map<std::u16string, char32_t> byKey_;
};

const LatinLookalikes& latinLookalikes() {
    static const LatinLookalikes instance;
    return instance;
}

// A word (a run of letters, numbers and apostrophes, as the tokenizer cuts
// them) whose letters are all Latin or pass for Latin ones is read as Latin.
void readLookalikeWord(std::u32string& text, std::size_t begin, std::size_t end) {
    bool foreign = false;
    for (std::size_t i = begin; i < end && !foreign; ++i)
        foreign = U_GET_GC_MASK(static_cast<UChar32>(text[i])) & U_GC_L_MASK && !isLatin(text[i]);
    if (!foreign) return;
    std::u32string word = text.substr(begin, end - begin);
    for (char32_t& c : word) {
        if (!(U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) || isLatin(c)) continue;
        std::optional<char32_t> latin = latinLookalikes().latinFor(c);
        if (!latin) return;  // a letter of its own script: the word is not Latin
        c = *latin;
    }
    text.replace(begin, end - begin, word);
}

void readLookalikes(std::u32string& text) {
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool inWord = i < text.size() && (isLetterOrNumber(text[i]) || text[i] == U'\'');
        if (inWord) continue;
        if (i > begin) readLookalikeWord(text, begin, i);
        begin = i + 1;
    }
}

std::string utf8Of(const std::u32string& text) {
    icu::UnicodeString unicode;
    for (char32_t c : text) unicode.append(static_cast<UChar32>(c));
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

}  // namespace

bool isInvisible(char32_t c) {
    const auto code = static_cast<UChar32>(c);
    if (u_charType(code) == U_FORMAT_CHAR) return true;
    if (u_hasBinaryProperty(code, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return true;
    return u_charType(code) == U_CONTROL_CHAR && !isSpace(c);
}

std::string nameAsRead(std::string_view utf8) {
    // Invisible characters go before NFKC too, so that none keeps two
    // characters from composing.
    icu::UnicodeString text = unicodeOf(utf8Of(visibleWords(codePoints(unicodeOf(utf8)))));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString normal = nfkc->normalize(text, status);
        if (U_SUCCESS(status)) text = std::move(normal);
    }
    text.toLower(icu::Locale::getRoot());
    // NFKC makes spaces of others (no-break, ideographic).
    std::u32string read = visibleWords(codePoints(text));
    readLookalikes(read);
    return utf8Of(read);
}

std::string withoutInvisibles(std::string_view utf8) {
    std::u32string out;
    for (char32_t c : codePoints(unicodeOf(utf8))) {
        if (isInvisible(c)) continue;
        out.push_back(isSpace(c) ? U' ' : c);
    }
    return utf8Of(out);
}

}  // namespace quill
