// The AT-SPI reads a window's reader makes, and nothing more: below it the
// accessibility bus (AtspiTreeSource), or a scene in the tests. Each batch
// answers in the objects' order, with why each read that gave nothing gave
// nothing; deciding what that means for the reading is the reader's.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/desktop/records.h"
#include "linux/atspi_tree.h"

namespace quill::linux_desktop {

class AtspiSource {
  public:
    virtual ~AtspiSource() = default;

    // Every object the app's cache holds; nothing when it has none.
    virtual std::optional<std::vector<Accessible>> cacheItems(const std::string& busName) = 0;
    // Each object's children, in order (GetChildren).
    virtual std::vector<std::optional<std::vector<ObjectRef>>> children(
        const std::vector<ObjectRef>& refs, Faults& faults) = 0;
    // The child at `indexes[i]` of `refs[i]` (GetChildAtIndex); nothing past the last.
    virtual std::vector<std::optional<ObjectRef>> childrenAt(const std::vector<ObjectRef>& refs,
                                                             const std::vector<int>& indexes,
                                                             Faults& faults) = 0;
    // Role, name, description, states, interfaces and child count; nothing
    // for an object that is gone or did not answer.
    virtual std::vector<std::optional<Accessible>> describe(const std::vector<ObjectRef>& refs,
                                                            Faults& faults) = 0;
    virtual std::vector<std::optional<Rect>> extents(const std::vector<ObjectRef>& refs,
                                                     std::uint32_t coordType, Faults& faults) = 0;
    virtual std::vector<std::vector<std::string>> actionNames(const std::vector<ObjectRef>& refs,
                                                              Faults& faults) = 0;
    virtual std::vector<std::optional<std::string>> texts(const std::vector<ObjectRef>& refs,
                                                          Faults& faults) = 0;
    virtual std::vector<std::optional<double>> values(const std::vector<ObjectRef>& refs,
                                                      Faults& faults) = 0;
    virtual std::vector<std::vector<ObjectRef>> labelledBy(const std::vector<ObjectRef>& refs,
                                                           Faults& faults) = 0;
    virtual std::vector<std::map<std::string, std::string>> attributes(
        const std::vector<ObjectRef>& refs, Faults& faults) = 0;
};

}  // namespace quill::linux_desktop
