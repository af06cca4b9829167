// Element ids and observation versions. An id names a control by its place in
// the window's structure, so it survives label and value changes; a version
// changes whenever structure, roles, names, enabled states, the text of a
// static text or the lease epoch change. Both are pure functions of the tree, since the dispatcher
// keeps no observation and must recompute them from a fresh reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/desktop/raw_tree.h"

namespace quill::ElementIds {

// 64-bit FNV-1a over the bytes of the text.
std::uint64_t fnv1a64(std::string_view text);
// 16 lower-case hex digits, zero-padded.
std::string hex(std::uint64_t value);
// "e" + hex(fnv1a64(path)).
std::string id(std::string_view path);
// "AXButton#saveButton", "AXButton#saveButton[1]" or "AXButton[2]". `index`
// counts earlier siblings of the same native role; `sameIdentifier` those that
// also share the node's non-empty identifier. Names and values never take part.
std::string segment(const RawNode& node, std::size_t index, std::size_t sameIdentifier);

// Appends "<id>|<role>|<name>|<1 or 0>\n"; names go in unescaped. A static
// text whose value is neither empty nor its name adds "|<value>" before the
// line feed.
void appendDigestLine(std::string& digest, std::string_view id, const RawNode& node);
// "o<epoch>-" + hex(fnv1a64(digest)).
std::string version(std::int64_t epoch, std::string_view digest);

}  // namespace quill::ElementIds
