#include "linux/atspi_tree_source.h"

namespace quill::linux_desktop {

std::optional<std::vector<Accessible>> AtspiTreeSource::cacheItems(const std::string& busName) {
    return tree.cacheItems(busName);
}

std::vector<std::optional<std::vector<ObjectRef>>> AtspiTreeSource::children(
    const std::vector<ObjectRef>& refs, Faults& faults) {
    return tree.children(refs, &faults);
}

std::vector<std::optional<ObjectRef>> AtspiTreeSource::childrenAt(
    const std::vector<ObjectRef>& refs, const std::vector<int>& indexes, Faults& faults) {
    return tree.childrenAt(refs, indexes, &faults);
}

std::vector<std::optional<Accessible>> AtspiTreeSource::describe(const std::vector<ObjectRef>& refs,
                                                                 Faults& faults) {
    return tree.describe(refs, &faults);
}

std::vector<std::optional<Rect>> AtspiTreeSource::extents(const std::vector<ObjectRef>& refs,
                                                          std::uint32_t coordType, Faults& faults) {
    return tree.extents(refs, coordType, &faults);
}

std::vector<std::vector<std::string>> AtspiTreeSource::actionNames(
    const std::vector<ObjectRef>& refs, Faults& faults) {
    return tree.actionNames(refs, &faults);
}

std::vector<std::optional<std::string>> AtspiTreeSource::texts(const std::vector<ObjectRef>& refs,
                                                               Faults& faults) {
    return tree.texts(refs, &faults);
}

std::vector<std::optional<double>> AtspiTreeSource::values(const std::vector<ObjectRef>& refs,
                                                           Faults& faults) {
    return tree.values(refs, &faults);
}

std::vector<std::vector<ObjectRef>> AtspiTreeSource::labelledBy(const std::vector<ObjectRef>& refs,
                                                                Faults& faults) {
    return tree.labelledBy(refs, &faults);
}

std::vector<std::map<std::string, std::string>> AtspiTreeSource::attributes(
    const std::vector<ObjectRef>& refs, Faults& faults) {
    return tree.attributes(refs, &faults);
}

}  // namespace quill::linux_desktop
