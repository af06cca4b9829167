// File dialogs of build/quillmere-helper on the private desktop of
// scripts/with-desktop, as a broker fills them: mousepad's text set, then
// its Save As dialog opened through its menu, and zenity's open dialog, whose location field
// shows only on request. The dialog's own Save or Open button is never
// pressed, so nothing is saved and zenity chooses nothing. Every case skips
// when there is no desktop.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "desktop_apps.h"
#include "linux_broker.h"

namespace quill::testing {
namespace {

// A fresh folder under /tmp, removed at the end.
class Folder {
  public:
    Folder() {
        char name[] = "/tmp/quillmere-dialog-XXXXXX";
        if (mkdtemp(name)) path = name;
    }
    ~Folder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string base() const { return std::filesystem::path(path).filename(); }
    std::string path;
};

// Whether the observation has a node of this name: the chooser's path bar
// has a button for each folder of the one it shows.
bool shows(const Json& observation, const std::string& name) {
    return !nodeNamed(observation, name).is_null();
}

TEST(LinuxDesktopDialogs, SaveAsFromTheMenuThenAFolderAndAName) {
    QH_NEED_DESKTOP();
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    DesktopApp mousepad({"mousepad", "--disable-server"});
    ASSERT_TRUE(mousepad.waitReady("Mousepad"));
    Broker broker;
    broker.result("lease", {{"op", "acquire"}, {"leaseId", "L1"}});
    const Json windows = broker.windowsOf(mousepad.processId());
    ASSERT_EQ(windows.size(), 1u);
    Json editor = broker.settled(windows[0]["windowId"]);

    // The document's text, set whole and read back.
    Json page;
    visit(editor["root"], [&](const Json& node) {
        if (page.is_null() && node["role"] == "textarea") page = node;
    });
    ASSERT_FALSE(page.is_null()) << "no text area in mousepad";
    const std::string text = "Shopping\n- apples\n- pears \u00e9\u4e2d";
    const Json set =
        broker.act(editor, {{"type", "set_value"}, {"elementId", page["id"]}, {"value", text}});
    EXPECT_EQ(set["status"], "executed") << set.dump();
    EXPECT_EQ(set["readback"], (Json{{"matches", true}, {"value", text}}));
    editor = broker.settled(windows[0]["windowId"]);

    // Saving is editing a record: a person clears it.
    const Json menu = broker.act(
        editor, {{"type", "menu"}, {"menuPath", {"File", "Save As\u2026"}}}, {"edit_record"});
    ASSERT_EQ(menu["status"], "executed") << menu.dump();

    // The dialog is a window of its own.
    std::string dialogId;
    eventually([&] {
        const Json now = broker.result("list_windows", {{"pid", mousepad.processId()}});
        for (const auto& w : now["windows"])
            if (w["windowId"] != windows[0]["windowId"]) dialogId = w["windowId"];
        return !dialogId.empty();
    });
    ASSERT_FALSE(dialogId.empty());
    const Json dialog = broker.settled(dialogId);
    EXPECT_FALSE(shows(dialog, folder.base()));

    const Json filled = broker.actWhenSettled(
        dialogId, {{"type", "file_dialog"}, {"directory", folder.path}, {"fileName", "note.txt"}});
    EXPECT_EQ(filled["status"], "executed") << filled.dump();
    EXPECT_EQ(filled["readback"], (Json{{"matches", true}, {"value", "note.txt"}}));
    EXPECT_TRUE(eventually([&] {
        return shows(broker.result("observe", {{"windowId", dialogId}}), folder.base());
    })) << "the dialog did not go to "
        << folder.path;
    // Only the Save button would write the file.
    EXPECT_FALSE(std::filesystem::exists(folder.path + "/note.txt"));

    // The editor window names the dialog it shows, as a window with a sheet
    // does on macOS.
    const Json named = broker.actWhenSettled(windows[0]["windowId"],
                                             {{"type", "file_dialog"}, {"fileName", "other.txt"}});
    EXPECT_EQ(named["status"], "executed") << named.dump();
    EXPECT_EQ(named["readback"], (Json{{"matches", true}, {"value", "other.txt"}}));
}

TEST(LinuxDesktopDialogs, AnOpenDialogTakesAFolderButHasNoNameBox) {
    QH_NEED_DESKTOP();
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    {
        std::FILE* file = std::fopen((folder.path + "/plain.txt").c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    DesktopApp zenity({"zenity", "--file-selection", "--title", "Quillmere Open"});
    ASSERT_TRUE(zenity.waitReady("Quillmere Open"));
    Broker broker;
    broker.result("lease", {{"op", "acquire"}, {"leaseId", "L1"}});
    const Json windows = broker.windowsOf(zenity.processId());
    ASSERT_EQ(windows.size(), 1u);
    auto observe = [&] { return broker.result("observe", {{"windowId", windows[0]["windowId"]}}); };

    const Json named = broker.actWhenSettled(
        windows[0]["windowId"], {{"type", "file_dialog"}, {"fileName", "anything.txt"}});
    EXPECT_EQ(named["status"], "failed") << named.dump();
    EXPECT_EQ(named["error"]["message"], "the panel has no file name box");

    const Json went = broker.actWhenSettled(windows[0]["windowId"],
                                            {{"type", "file_dialog"}, {"directory", folder.path}});
    EXPECT_EQ(went["status"], "executed") << went.dump();
    EXPECT_TRUE(eventually([&] { return shows(observe(), folder.base()); }))
        << "the dialog did not go to " << folder.path;

    // A file's path is taken as a folder's, so it cannot choose the file.
    const Json file =
        broker.actWhenSettled(windows[0]["windowId"],
                              {{"type", "file_dialog"}, {"directory", folder.path + "/plain.txt"}});
    EXPECT_NE(file["status"], "refused") << file.dump();
    // zenity prints the chosen file and ends; it has chosen nothing.
    EXPECT_FALSE(zenity.waitForLine(folder.path + "/plain.txt", std::chrono::seconds(1)));
    EXPECT_EQ(::kill(zenity.processId(), 0), 0);
}

// A person has started a search: the chooser's search field shows, holds
// their words and has the focus. The folder never goes into it, and nothing
// is chosen.
TEST(LinuxDesktopDialogs, TheSearchFieldIsNeverTakenForTheLocation) {
    QH_NEED_DESKTOP();
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    DesktopApp zenity({"zenity", "--file-selection", "--title", "Quillmere Search"});
    ASSERT_TRUE(zenity.waitReady("Quillmere Search"));
    // Before the lease: these keys are the person's.
    ASSERT_EQ(std::system("xdotool search --name 'Quillmere Search' windowactivate --sync "
                          "key --delay 50 ctrl+f type --delay 50 quarterly"),
              0);
    Broker broker;
    const Json windows = broker.windowsOf(zenity.processId());
    ASSERT_EQ(windows.size(), 1u);
    auto observe = [&] { return broker.result("observe", {{"windowId", windows[0]["windowId"]}}); };
    ASSERT_TRUE(eventually([&] { return nodeNamed(observe(), "Search")["value"] == "quarterly"; }))
        << "the search did not start";
    broker.result("lease", {{"op", "acquire"}, {"leaseId", "L1"}});

    const Json went = broker.actWhenSettled(windows[0]["windowId"],
                                            {{"type", "file_dialog"}, {"directory", folder.path}});
    EXPECT_NE(went["status"], "refused") << went.dump();
    const Json search = nodeNamed(observe(), "Search");
    if (!search.is_null()) {
        EXPECT_EQ(search["value"], "quarterly");
    }
    if (went["status"] == "executed") {
        EXPECT_TRUE(eventually([&] { return shows(observe(), folder.base()); }))
            << "the dialog did not go to " << folder.path;
    }
    // zenity prints what it chose and ends; it has chosen nothing.
    EXPECT_EQ(::kill(zenity.processId(), 0), 0);
}

}  // namespace
}  // namespace quill::testing
