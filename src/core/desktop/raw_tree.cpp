#include "core/desktop/raw_tree.h"

#include "core/desktop/text.h"

namespace quill {

RawNode& RawNode::append(std::unique_ptr<RawNode> child) {
    children.push_back(std::move(child));
    return *children.back();
}

ShownName cutName(std::string read, std::size_t limit) {
    if (graphemeCountAtMost(read, limit)) return {std::move(read), std::nullopt};
    std::string shown = firstGraphemes(read, limit);
    return {std::move(shown), std::move(read)};
}

void Omitted::add(OmitReason reason, std::size_t missingNodes) {
    nodes += missingNodes;
    switch (reason) {
        case OmitReason::timeout:
            ++timeout;
            break;
        case OmitReason::error:
            ++error;
            break;
        case OmitReason::limit:
            ++limit;
            break;
    }
}

Omitted& Omitted::operator+=(const Omitted& other) {
    nodes += other.nodes;
    timeout += other.timeout;
    error += other.error;
    limit += other.limit;
    return *this;
}

}  // namespace quill
