// Label::tokenize is a hand-written scanner standing in for three regular
// expressions and a grapheme-cluster split; every input must give exactly the
// tokens of the regular-expression form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/desktop/label.h"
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
    return 0;
}
