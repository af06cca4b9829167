#include "core/desktop/raw_tree.h"

namespace quill {

RawNode& RawNode::append(std::unique_ptr<RawNode> child) {
    children.push_back(std::move(child));
    return *children.back();
}

}  // namespace quill
