#include "core/desktop/text.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace quill {
namespace {

// In ASCII every byte is one cluster except CR LF, which is one together.
std::size_t asciiClusters(std::string_view text) {
    std::size_t count = text.size();
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\r' && text[i + 1] == '\n') --count;
    return count;
}

// Break iterators are not thread-safe; each thread keeps its own.
icu::BreakIterator* characterBreaks() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    return iterator.get();
}

// Counts clusters up to `stopAfter` (counting stops once it is exceeded).
std::size_t countClusters(std::string_view text, std::size_t stopAfter) {
    if (isAscii(text)) return asciiClusters(text);
    icu::BreakIterator* breaks = characterBreaks();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (breaks == nullptr || U_FAILURE(status)) {
        utext_close(utext);
        return text.size();  // never undercount when ICU cannot help
    }
    breaks->setText(utext, status);
    std::size_t count = 0;
    if (U_SUCCESS(status)) {
        breaks->first();
        while (breaks->next() != icu::BreakIterator::DONE) {
            if (++count > stopAfter) break;
        }
    } else {
        count = text.size();
    }
    // Detach the iterator from the UText before closing it.
    breaks->setText(icu::UnicodeString());
    utext_close(utext);
    return count;
}

}  // namespace

bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    auto unicode = [](std::string_view s) {
        return icu::UnicodeString::fromUTF8(
            icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    };
    return unicode(a).caseCompare(unicode(b), U_FOLD_CASE_DEFAULT) == 0;
}

std::size_t graphemeCount(std::string_view utf8) {
    return countClusters(utf8, SIZE_MAX);
}

bool graphemeCountAtMost(std::string_view utf8, std::size_t limit) {
    if (utf8.size() <= limit) return true;  // a cluster is at least one byte
    return countClusters(utf8, limit) <= limit;
}

}  // namespace quill

namespace quill {

std::string lowerCase(std::string_view utf8) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string firstGraphemes(std::string_view utf8, std::size_t limit) {
    if (utf8.size() <= limit) return std::string(utf8);  // a cluster is at least one byte
    if (isAscii(utf8)) {
        std::size_t clusters = 0;
        std::size_t i = 0;
        while (i < utf8.size() && clusters < limit) {
            i += (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ? 2 : 1;
            ++clusters;
        }
        return std::string(utf8.substr(0, i));
    }
    icu::BreakIterator* breaks = characterBreaks();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    if (breaks == nullptr || U_FAILURE(status)) {
        utext_close(utext);
        return std::string(utf8.substr(0, limit));
    }
    breaks->setText(utext, status);
    std::size_t end = utf8.size();
    if (U_SUCCESS(status)) {
        breaks->first();
        std::size_t clusters = 0;
        int32_t at = 0;
        while (clusters < limit && (at = breaks->next()) != icu::BreakIterator::DONE) ++clusters;
        // UTF-8 text is indexed by byte.
        if (clusters == limit && at != icu::BreakIterator::DONE) end = static_cast<std::size_t>(at);
    }
    breaks->setText(icu::UnicodeString());
    utext_close(utext);
    return std::string(utf8.substr(0, end));
}

std::vector<std::string> graphemes(std::string_view utf8) {
    std::vector<std::string> out;
    if (isAscii(utf8)) {
        for (std::size_t i = 0; i < utf8.size();) {
            std::size_t n = (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ? 2 : 1;
            out.emplace_back(utf8.substr(i, n));
            i += n;
        }
        return out;
    }
    icu::BreakIterator* breaks = characterBreaks();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    if (breaks == nullptr || U_FAILURE(status)) {
        utext_close(utext);
        out.emplace_back(utf8);
        return out;
    }
    breaks->setText(utext, status);
    if (U_SUCCESS(status)) {
        int32_t start = breaks->first();
        for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE;
             start = end, end = breaks->next())
            out.emplace_back(utf8.substr(static_cast<std::size_t>(start),
                                         static_cast<std::size_t>(end - start)));
    } else {
        out.emplace_back(utf8);
    }
    breaks->setText(icu::UnicodeString());
    utext_close(utext);
    return out;
}

std::string numberText(double value) {
    // 9.2e18 stays below 2^63, so the conversion to long long cannot overflow.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.2e18)
        return std::to_string(static_cast<long long>(value));
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.16g", value);
    return buffer;
}

}  // namespace quill
