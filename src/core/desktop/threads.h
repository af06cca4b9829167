// Thread names, so that a debugger, a crash report or `top -H` shows which of
// the helper's threads is which ("quillmere.requests", ...).
#pragma once

#include <string_view>

namespace quill {

// Names the calling thread. Linux keeps at most 15 bytes of a name, so longer
// names are cut there; failures are ignored.
void nameThisThread(std::string_view name);

}  // namespace quill
