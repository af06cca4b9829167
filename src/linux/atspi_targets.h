// The AT-SPI objects behind a snapshot's nodes, and the action that presses
// one: what every action on an element starts from.
#pragma once

#include <cstdint>

#include "core/desktop/raw_tree.h"
#include "linux/atspi_tree.h"

namespace quill::linux_desktop {

// The object of the node an action names; a refused HelperError without one.
ObjectRef refOfTarget(const RawNode* node);

// The index of the node's press action ("click", Qt's "Press", ...), or -1.
int pressIndex(AtspiTree& tree, const ObjectRef& ref, std::uint32_t role);

}  // namespace quill::linux_desktop
