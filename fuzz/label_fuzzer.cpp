// Label::tokenize is a hand-written scanner standing in for three regular
// expressions and a grapheme-cluster split; every input must give exactly the
// tokens of the regular-expression form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/desktop/label.h"
#include "core/desktop/visible_text.h"
#include "fuzz_check.h"
#include "regex_tokenizer.h"

using namespace quill;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static testing::RegexTokenizer reference;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const Label label(text);
    const std::vector<std::string> expected = reference.tokenize(text);
    if (label.tokens != expected) {
        std::string message = "tokens differ for \"" + fuzzing::escaped(text) + "\"\n  scanner:";
        for (const auto& token : label.tokens) message += " [" + fuzzing::escaped(token) + "]";
        message += "\n  regex:  ";
        for (const auto& token : expected) message += " [" + fuzzing::escaped(token) + "]";
        fuzzing::fail(message);
    }
    std::string joined;
    for (const auto& token : label.tokens) {
        FUZZ_CHECK(!token.empty(), "empty token");
        joined += token;
    }
    FUZZ_CHECK(label.joined == joined, "joined is not the tokens run together");

    // The form the classifier judges shows everything it holds, and its
    // words stand one space apart.
    const std::string read = nameAsRead(text);
    FUZZ_CHECK(read.find("  ") == std::string::npos, "a run of spaces in the name as read");
    FUZZ_CHECK(read.empty() || (read.front() != ' ' && read.back() != ' '),
               "a space at an end of the name as read");
    for (const auto& token : Label(read).tokens) FUZZ_CHECK(!token.empty(), "empty token");
    for (std::size_t i = 0; i < read.size();) {
        UChar32 c;
        U8_NEXT(read.data(), i, read.size(), c);
        FUZZ_CHECK(
            c >= 0 && !isInvisible(static_cast<char32_t>(c)) && (c == ' ' || !u_isUWhiteSpace(c)),
            "an invisible character or other white space in the name as read");
    }
    return 0;
}
