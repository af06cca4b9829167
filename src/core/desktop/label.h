// Control names as the commit classifier compares them. Names come dressed in
// shortcuts after a tab, accelerator marks ("&Save", "保存(S)"), counters
// ("Inbox (3)"), ellipses, full-width forms, curly apostrophes and mixed case;
// a Label strips all of that down to lower-case word tokens. The lexicon
// tokenises its Latin-script phrases with the same operation, so label tokens
// and lexicon tokens compare as plain strings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quill {

struct Label {
    // Non-empty, lower case, in order.
    std::vector<std::string> tokens;
    // The tokens run together ("pay now" gives "paynow"); Chinese phrases are
    // matched as substrings of it.
    std::string joined;

    explicit Label(std::string_view text);

    // Any UTF-8 text (invalid sequences read as U+FFFD); never fails. In order:
    //  1. keep what stands before the first tab;
    //  2. NFKC; 3. locale-independent full lower-casing;
    //  4. U+2019 and U+2018 become the apostrophe U+0027;
    //  5. delete each match of  &(?=[\p{L}\p{N}])
    //  6. replace each match of \(\s*[\p{L}\p{N}]\s*\)|\(\d+\)  by a space;
    //  7. replace each match of [^\p{L}\p{N}'\s]  by a space;
    //  8. split at White_Space, judged per grapheme cluster by its first code
    //     point (so CR LF is one separator);
    //  9. trim apostrophes from both ends of each piece and drop empty pieces.
    // Steps 5-7 are ICU regular expressions applied to the whole text; a
    // hand-written scanner on ICU character properties does the same work
    // (tests/label_test.cpp holds it to the regular-expression form).
    static std::vector<std::string> tokenize(std::string_view text);
};

}  // namespace quill
