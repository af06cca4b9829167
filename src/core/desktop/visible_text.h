// Text as a person sees it. Apps can fill their texts with characters that
// show nothing (zero-width spaces, soft hyphens, bidi controls, tags) or that
// pass for others (a Cyrillic "Ѕ" for a Latin "S"); what the helper judges and
// what the person is asked about must be the text they read, not the bytes.
#pragma once

#include <string>
#include <string_view>

namespace quill {

// A character that shows nothing and separates nothing: format characters
// (bidi controls, zero-width characters, the soft hyphen, tags), the other
// default-ignorable code points (variation selectors, fillers) and the control
// characters that are not white space.
bool isInvisible(char32_t c);

// A control's name in the form the commit classifier judges: invisible
// characters gone, NFKC, lower case, every run of white space (tabs and line
// breaks too) one space, and, in a word that only looks Latin, each letter of
// another script that passes for a Latin one replaced by it. Letters that are
// Latin to begin with, and words with letters of their own script (Chinese,
// Russian), stay as they are, so the lexicon's words need no such treatment.
std::string nameAsRead(std::string_view utf8);

// Text fit to show a person: invisible characters removed, control
// characters (line breaks and tabs among them) one space each.
std::string withoutInvisibles(std::string_view utf8);

}  // namespace quill
