// Label tokenization written the plain way: ICU regular expressions for the
// three patterns and a grapheme-cluster break iterator for the split. The
// production scanner (core/label.h) must agree with it on every text; the
// label tests and the label fuzzer both hold it to this form.
//
// Not thread-safe: each instance owns one break iterator.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace quill::testing {

class RegexTokenizer {
  public:
    RegexTokenizer()
        : accelerator_(compile(u"&(?=[\\p{L}\\p{N}])")),
          bracketAccelerator_(compile(u"\\(\\s*[\\p{L}\\p{N}]\\s*\\)|\\(\\d+\\)")),
          punctuation_(compile(u"[^\\p{L}\\p{N}'\\s]")) {
        UErrorCode status = U_ZERO_ERROR;
        characters_.reset(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        check(status, "character break iterator");
    }

    std::vector<std::string> tokenize(std::string_view utf8) {
        icu::UnicodeString text = icu::UnicodeString::fromUTF8(
            icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
        if (int32_t tab = text.indexOf(char16_t(0x09)); tab >= 0) text.truncate(tab);
        UErrorCode status = U_ZERO_ERROR;
        text = icu::Normalizer2::getNFKCInstance(status)->normalize(text, status);
        check(status, "NFKC");
        text.toLower(icu::Locale::getRoot());
        text.findAndReplace(icu::UnicodeString(char16_t(0x2019)), icu::UnicodeString(u"'"));
        text.findAndReplace(icu::UnicodeString(char16_t(0x2018)), icu::UnicodeString(u"'"));
        text = replaceAll(*accelerator_, text, u"");
        text = replaceAll(*bracketAccelerator_, text, u" ");
        text = replaceAll(*punctuation_, text, u" ");

        // A cluster is white space when its first code point is.
        std::vector<std::string> tokens;
        icu::UnicodeString piece;
        auto flush = [&] {
            std::string token;
            piece.toUTF8String(token);
            std::size_t begin = token.find_first_not_of('\'');
            if (begin != std::string::npos)
                tokens.push_back(token.substr(begin, token.find_last_not_of('\'') + 1 - begin));
            piece.remove();
        };
        characters_->setText(text);
        for (int32_t start = characters_->first(), end = characters_->next();
             end != icu::BreakIterator::DONE; start = end, end = characters_->next()) {
            if (u_isUWhiteSpace(text.char32At(start)))
                flush();
            else
                piece.append(text, start, end - start);
        }
        flush();
        return tokens;
    }

  private:
    static void check(UErrorCode status, const char* what) {
        if (U_FAILURE(status))
            throw std::logic_error(std::string(what) + ": " + u_errorName(status));
    }

    static std::unique_ptr<icu::RegexPattern> compile(const char16_t* pattern) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString(pattern), 0, status));
        check(status, "pattern");
        return compiled;
    }

    static icu::UnicodeString replaceAll(const icu::RegexPattern& pattern,
                                         const icu::UnicodeString& text,
                                         const char16_t* replacement) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
        check(status, "matcher");
        icu::UnicodeString out = matcher->replaceAll(icu::UnicodeString(replacement), status);
        check(status, "replaceAll");
        return out;
    }

    std::unique_ptr<icu::RegexPattern> accelerator_;
    std::unique_ptr<icu::RegexPattern> bracketAccelerator_;
    std::unique_ptr<icu::RegexPattern> punctuation_;
    std::unique_ptr<icu::BreakIterator> characters_;
};

}  // namespace quill::testing
