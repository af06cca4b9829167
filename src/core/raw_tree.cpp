#include "core/raw_tree.h"

namespace quill {

RawNode::RawNode(std::string nativeRole_, std::string role_, std::optional<std::string> identifier_,
                 std::string name_, std::optional<std::string> value_, bool enabled_, bool focused_,
                 std::optional<bool> selected_, bool secure_, bool defaultButton_, Rect frame_,
                 std::vector<std::string> actions_, PlatformHandle handle_,
                 std::vector<std::unique_ptr<RawNode>> children_)
    : nativeRole(std::move(nativeRole_)),
      role(std::move(role_)),
      identifier(std::move(identifier_)),
      name(std::move(name_)),
      value(std::move(value_)),
      enabled(enabled_),
      focused(focused_),
      selected(selected_),
      secure(secure_),
      defaultButton(defaultButton_),
      frame(frame_),
      actions(std::move(actions_)),
      handle(std::move(handle_)),
      children(std::move(children_)) {}

RawNode& RawNode::append(std::unique_ptr<RawNode> child) {
    children.push_back(std::move(child));
    return *children.back();
}

}  // namespace quill
