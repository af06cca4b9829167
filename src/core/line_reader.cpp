#include "core/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace quill {
namespace {

constexpr std::size_t chunkBytes = 64 * 1024;

bool isAsciiSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

std::string replaceInvalidUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    // Fast path: most lines are valid and need no copy of their content.
    int32_t i = 0;
    while (i < length) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        int32_t before = i;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            i = before;
            break;
        }
    }
    if (i == length) return std::string(bytes);

    std::string out(bytes.substr(0, static_cast<std::size_t>(i)));
    out.reserve(bytes.size() + 16);
    while (i < length) {
        int32_t before = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0)
            out.append("\xEF\xBF\xBD");
        else
            out.append(bytes.substr(static_cast<std::size_t>(before),
                                    static_cast<std::size_t>(i - before)));
    }
    return out;
}

bool isBlankLine(std::string_view utf8) {
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    int32_t i = 0;
    while (i < length) {
        if (s[i] < 0x80) {
            if (!isAsciiSpace(s[i])) return false;
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return false;
    }
    return true;
}

void BlankTracker::feed(std::string_view bytes) {
    for (unsigned char b : bytes) {
        if (!allBlank) return;
        if (pending.empty() && b < 0x80) {
            allBlank = isAsciiSpace(b);
            continue;
        }
        pending.push_back(static_cast<char>(b));
        auto lead = static_cast<uint8_t>(pending[0]);
        std::size_t expected = U8_COUNT_TRAIL_BYTES(lead) + 1u;
        if (pending.size() < expected) continue;
        allBlank = isBlankLine(pending);
        pending.clear();
    }
}

LineReader::LineReader(int fd_, std::size_t keepBytes_)
    : fd(fd_), keepBytes(keepBytes_), buffer(chunkBytes) {}

bool LineReader::fill() {
    if (eof) return false;
    // Callers consume the buffer whole before asking for more.
    start = end = 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            eof = true;
            return false;
        }
        end = static_cast<std::size_t>(n);
        return true;
    }
}

std::optional<std::string> LineReader::next() {
    for (;;) {
        std::string line;
        bool cut = false;
        bool terminated = false;
        BlankTracker wholeLine;  // fed only once the line is cut
        // Keeps at most keepBytes + 1 bytes: enough to tell an overlong line.
        auto keep = [&](const char* from, std::size_t n) {
            std::size_t room = line.size() < keepBytes + 1 ? keepBytes + 1 - line.size() : 0;
            if (n > room && !cut) {
                cut = true;
                wholeLine.feed(line);
            }
            if (cut) wholeLine.feed(std::string_view(from, n));
            line.append(from, std::min(n, room));
        };
        for (;;) {
            const void* nl = std::memchr(buffer.data() + start, '\n', end - start);
            std::size_t stop =
                nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - buffer.data()) : end;
            keep(buffer.data() + start, stop - start);
            if (nl) {
                start = stop + 1;
                terminated = true;
                break;
            }
            start = end;
            if (!fill()) break;
        }
        if (!terminated && line.empty() && !cut) return std::nullopt;
        if (cut) {
            // A white-space line gets no answer however long it is.
            if (wholeLine.blank()) continue;
        } else if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        line = replaceInvalidUtf8(line);
        if (!cut && isBlankLine(line)) continue;
        return line;
    }
}

}  // namespace quill
