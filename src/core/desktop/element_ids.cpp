#include "core/desktop/element_ids.h"

namespace quill::ElementIds {

std::uint64_t fnv1a64(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string hex(std::uint64_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4)
        out[static_cast<std::size_t>(i)] = digits[value & 0xf];
    return out;
}

// g++ 12 at -O3 reports a false -Wrestrict on "literal" + std::string&&,
// a known compiler bug, so these strings are built by appending.
std::string id(std::string_view path) {
    std::string out = "e";
    out += hex(fnv1a64(path));
    return out;
}

std::string segment(const RawNode& node, std::size_t index, std::size_t sameIdentifier) {
    std::string out = node.nativeRole;
    if (node.identifier && !node.identifier->empty()) {
        out += '#';
        out += *node.identifier;
        if (sameIdentifier > 0) {
            out += '[';
            out += std::to_string(sameIdentifier);
            out += ']';
        }
    } else {
        out += '[';
        out += std::to_string(index);
        out += ']';
    }
    return out;
}

void appendDigestLine(std::string& digest, std::string_view id, const RawNode& node) {
    digest += id;
    digest += '|';
    digest += node.role;
    digest += '|';
    digest += node.name;
    digest += node.enabled ? "|1" : "|0";
    // What a static text shows is what a person reads, so a confirmation
    // whose message changes is another window; a field's value is what the
    // agent types and stays out.
    if (node.role == "statictext" && node.value && !node.value->empty() &&
        *node.value != node.name) {
        digest += '|';
        digest += *node.value;
    }
    digest += '\n';
}

std::string version(std::int64_t epoch, std::string_view digest) {
    std::string out = "o";
    out += std::to_string(epoch);
    out += '-';
    out += hex(fnv1a64(digest));
    return out;
}

}  // namespace quill::ElementIds
