// The reader's AT-SPI reads on the accessibility bus: one call of AtspiTree
// per method.
#pragma once

#include "linux/atspi_source.h"

namespace quill::linux_desktop {

class AtspiTreeSource : public AtspiSource {
  public:
    explicit AtspiTreeSource(AtspiTree& onTree) : tree(onTree) {}

    std::optional<std::vector<Accessible>> cacheItems(const std::string& busName) override;
    std::vector<std::optional<std::vector<ObjectRef>>> children(const std::vector<ObjectRef>& refs,
                                                                Faults& faults) override;
    std::vector<std::optional<ObjectRef>> childrenAt(const std::vector<ObjectRef>& refs,
                                                     const std::vector<int>& indexes,
                                                     Faults& faults) override;
    std::vector<std::optional<Accessible>> describe(const std::vector<ObjectRef>& refs,
                                                    Faults& faults) override;
    std::vector<std::optional<Rect>> extents(const std::vector<ObjectRef>& refs,
                                             std::uint32_t coordType, Faults& faults) override;
    std::vector<std::vector<std::string>> actionNames(const std::vector<ObjectRef>& refs,
                                                      Faults& faults) override;
    std::vector<std::optional<std::string>> texts(const std::vector<ObjectRef>& refs,
                                                  Faults& faults) override;
    std::vector<std::optional<double>> values(const std::vector<ObjectRef>& refs,
                                              Faults& faults) override;
    std::vector<std::vector<ObjectRef>> labelledBy(const std::vector<ObjectRef>& refs,
                                                   Faults& faults) override;
    std::vector<std::map<std::string, std::string>> attributes(const std::vector<ObjectRef>& refs,
                                                               Faults& faults) override;

  private:
    AtspiTree& tree;
};

}  // namespace quill::linux_desktop
