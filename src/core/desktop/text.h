// Text lengths as people see them: every length limit of the protocol counts
// extended grapheme clusters, not bytes or code points.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

std::size_t graphemeCount(std::string_view utf8);

// True when the text has at most `limit` grapheme clusters; stops counting early.
bool graphemeCountAtMost(std::string_view utf8, std::size_t limit);

bool isAscii(std::string_view text);

// Equal under Unicode full case folding, as bundle ids and paths are compared.
bool equalIgnoringCase(std::string_view a, std::string_view b);

// Lower-cased by the root locale's full rules, whatever the user's locale.
std::string lowerCase(std::string_view utf8);

// The text's grapheme clusters, in order.
std::vector<std::string> graphemes(std::string_view utf8);

// The first `limit` grapheme clusters of the text, whole.
std::string firstGraphemes(std::string_view utf8, std::size_t limit);

// A number as an element's value shows it, as NSNumber writes a double:
// integral values below 9.2e18 in magnitude as whole digits, the rest with up
// to 16 significant digits ("0.5", "1e+19", "nan").
std::string numberText(double value);

}  // namespace quill
