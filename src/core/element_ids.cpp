#include "core/element_ids.h"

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

std::string id(std::string_view path) {
    return "e" + hex(fnv1a64(path));
}

std::string segment(const RawNode& node, std::size_t index, std::size_t sameIdentifier) {
    std::string out = node.nativeRole;
    if (node.identifier && !node.identifier->empty()) {
        out += '#';
        out += *node.identifier;
        if (sameIdentifier > 0) out += "[" + std::to_string(sameIdentifier) + "]";
    } else {
        out += "[" + std::to_string(index) + "]";
    }
    return out;
}

void appendDigestLine(std::string& digest, std::string_view id, const RawNode& node) {
    digest += id;
    digest += '|';
    digest += node.role;
    digest += '|';
    digest += node.name;
    digest += node.enabled ? "|1\n" : "|0\n";
}

std::string version(std::int64_t epoch, std::string_view digest) {
    return "o" + std::to_string(epoch) + "-" + hex(fnv1a64(digest));
}

}  // namespace quill::ElementIds
