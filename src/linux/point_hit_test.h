// What a click at a screen point would reach, asked of the app right before
// the click is sent: the element under the point (Component's
// GetAccessibleAtPoint, level by level from the window's accessible), and
// the pressable element it sits in. The toolkit's own answer is not always
// what is on top: ATK answers with the first child whose extents hold the
// point, while a GtkOverlay draws its overlays after its main child. So a
// later showing sibling that holds the point is taken as the one on top, as
// the toolkit draws (and picks) its children in order.
//
// Threads: the request queue only; it lives for one step.
#pragma once

#include <optional>
#include <vector>

#include "core/desktop/records.h"
#include "linux/atspi_bus.h"
#include "linux/atspi_tree.h"

namespace quill::linux_desktop {

class PointHitTest {
  public:
    PointHitTest(AtspiBus& onBus, AtspiTree& inTree, double timeoutSeconds)
        : bus(onBus), tree(inTree), timeout(timeoutSeconds) {}

    // The elements under the point, outermost first, from `root` (the
    // window's accessible) down to the deepest one the app names.
    std::vector<ObjectRef> pathAt(const ObjectRef& root, Point screenPoint);
    // The nearest element on that path that a click presses (a button, a
    // toggle, a link, a menu item, a check box, ...), innermost first.
    std::optional<Accessible> pressableOn(const std::vector<ObjectRef>& path);

  private:
    std::optional<ObjectRef> atPoint(const ObjectRef& ref, Point screenPoint);

    AtspiBus& bus;
    AtspiTree& tree;
    double timeout;
};

}  // namespace quill::linux_desktop
