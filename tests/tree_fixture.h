// A small window tree shared by the observation, dispatcher and act tests.
//
// (AXWindow "Untitled" window
//   (AXButton "Close" button [press])
//   (AXSheet "Save changes?" sheet
//     (AXTextField "File name" textfield focused value="Report" [set_value focus])
//     (AXTextField "Password" textfield secure [focus])
//     (AXButton "Cancel" button [press])
//     (AXButton#saveButton "Save" button default [press]))
//   (AXStaticText "Ready" statictext value="Ready"))
//
// Every node's handle is a shared std::string holding its name, so a test can
// tell which element a desktop was handed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/desktop/raw_tree.h"
#include "core/desktop/records.h"

namespace quill {

// An enabled, unfocused, unselected node with a zero frame and no value.
inline std::unique_ptr<RawNode> makeNode(std::string nativeRole, std::string role,
                                         std::string name = {},
                                         std::vector<std::string> actions = {}) {
    auto handle = std::make_shared<const std::string>(name);
    return std::make_unique<RawNode>(RawNode{.nativeRole = std::move(nativeRole),
                                             .role = std::move(role),
                                             .name = std::move(name),
                                             .actions = std::move(actions),
                                             .handle = std::move(handle)});
}

inline WindowInfo fixtureWindow() {
    return WindowInfo{
        .windowId = "w42",
        .pid = 4242,
        .app = AppIdentity{.platform = "macos", .bundleId = "com.example.Notes", .name = "Notes"},
        .title = "Untitled",
        .frame = Rect{100, 100, 800, 600},
        .displayId = "1",
        .scale = 2,
        .focused = true};
}

// The tree above with pointers to its interesting nodes; the snapshot owns them.
struct TreeFixture {
    RawSnapshot snapshot;
    RawNode* window = nullptr;
    RawNode* close = nullptr;
    RawNode* sheet = nullptr;
    RawNode* fileName = nullptr;
    RawNode* password = nullptr;
    RawNode* cancel = nullptr;
    RawNode* save = nullptr;
    RawNode* status = nullptr;
};

inline TreeFixture makeTreeFixture() {
    TreeFixture f;
    auto root = makeNode("AXWindow", "window", "Untitled");
    root->frame = Rect{100, 100, 800, 600};
    f.window = root.get();
    f.close = &root->append(makeNode("AXButton", "button", "Close", {"press"}));
    f.close->frame = Rect{108, 104, 14, 14};
    f.sheet = &root->append(makeNode("AXSheet", "sheet", "Save changes?"));
    f.sheet->frame = Rect{250, 128, 500, 220};

    f.fileName =
        &f.sheet->append(makeNode("AXTextField", "textfield", "File name", {"set_value", "focus"}));
    f.fileName->value = "Report";
    f.fileName->focused = true;
    f.fileName->frame = Rect{270, 160, 300, 24};
    f.password = &f.sheet->append(makeNode("AXTextField", "textfield", "Password", {"focus"}));
    f.password->secure = true;
    f.password->frame = Rect{270, 200, 300, 24};
    f.cancel = &f.sheet->append(makeNode("AXButton", "button", "Cancel", {"press"}));
    f.cancel->frame = Rect{560, 300, 80, 24};
    f.save = &f.sheet->append(makeNode("AXButton", "button", "Save", {"press"}));
    f.save->identifier = "saveButton";
    f.save->defaultButton = true;
    f.save->frame = Rect{650, 300, 80, 24};

    f.status = &root->append(makeNode("AXStaticText", "statictext", "Ready"));
    f.status->value = "Ready";
    f.status->frame = Rect{110, 670, 200, 20};

    f.snapshot = RawSnapshot{fixtureWindow(), std::move(root), false};
    return f;
}

}  // namespace quill
