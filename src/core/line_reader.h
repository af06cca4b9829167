// Reads request lines from the broker: strips LF and CR LF, replaces invalid
// UTF-8 with U+FFFD, and skips blank lines. Knows nothing of the protocol.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

class LineReader {
  public:
    // Lines longer than `keepBytes` are cut there: the rest is read and
    // dropped, so a hostile line cannot grow memory without bound. The cut
    // line is still over any limit below keepBytes and so is still answered.
    LineReader(int fd, std::size_t keepBytes);

    // The next non-blank line, or nothing at end of input.
    std::optional<std::string> next();

  private:
    bool fill();  // refills the whole buffer; false at end of input

    int fd;
    std::size_t keepBytes;
    std::vector<char> buffer;
    std::size_t start = 0;
    std::size_t end = 0;
    bool eof = false;
};

// Decides, a piece at a time, whether bytes are all Unicode White_Space. Used
// for lines too long to keep whole: they are blank only if every byte, kept or
// dropped, is.
class BlankTracker {
  public:
    void feed(std::string_view bytes);
    // True when everything fed so far was white space, ending on a whole character.
    bool blank() const { return allBlank && pending.empty(); }

  private:
    bool allBlank = true;
    std::string pending;  // the start of a character split between pieces
};

// Replaces every ill-formed UTF-8 sequence by U+FFFD.
std::string replaceInvalidUtf8(std::string_view bytes);
// Empty, or every character is Unicode White_Space.
bool isBlankLine(std::string_view utf8);

}  // namespace quill
