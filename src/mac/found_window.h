// A window as its app's accessibility service shows it, with its record: what
// the inventory finds and every step in the window acts on.
#pragma once

#include "core/desktop/records.h"
#include "mac/ax.h"

namespace quill::mac {

struct FoundWindow {
    Element element;
    WindowInfo info;
};

}  // namespace quill::mac
