// build/quillmere-helper on the Debian apps people use every day, in the
// private desktop of scripts/with-desktop: geany (GTK 3) opening a file
// dialog from its menu, gnome-calculator (GTK 4), featherpad (Qt 5),
// galculator (GTK 3), zenity, xterm and evince. Each case is one short
// story a person would recognise; every case skips without a desktop.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/desktop/records.h"
#include "desktop_apps.h"
#include "linux_broker.h"
#include "png_image.h"

namespace quill::testing {
namespace {

// A fresh folder under /tmp, removed at the end.
class ScratchFolder {
  public:
    ScratchFolder() {
        char name[] = "/tmp/quillmere-everyday-XXXXXX";
        if (mkdtemp(name)) path = name;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string base() const { return std::filesystem::path(path).filename(); }
    std::string path;
};

// Runs fake-person once with these arguments: a person's key or click.
int personDoes(const std::string& arguments) {
    return std::system((std::string(QH_FAKE_PERSON) + " " + arguments + " >/dev/null").c_str());
}

Json observeWindow(Broker& broker, const std::string& windowId) {
    return broker.result("observe", {{"windowId", windowId}});
}

// What a step is planned on: the window once its tree has settled.
Json planOn(Broker& broker, const std::string& windowId) {
    return broker.settled(windowId);
}

// The app still reads: its window is observed whole.
bool stillAnswers(Broker& broker, const std::string& windowId) {
    const Json answer = broker.send("observe", {{"windowId", windowId}});
    return answer["ok"] == true && countNodes(answer["result"]["root"]) > 10;
}

Json firstNode(const Json& observation, const std::function<bool(const Json&)>& wanted) {
    Json found;
    visit(observation["root"], [&](const Json& node) {
        if (found.is_null() && wanted(node)) found = node;
    });
    return found;
}

Json nodeOfRole(const Json& observation, const std::string& name, const std::string& role) {
    return firstNode(observation, [&](const Json& node) {
        return node.value("name", "") == name && node["role"] == role;
    });
}

std::string newWindowOf(Broker& broker, pid_t pid, const std::string& than) {
    std::string found;
    eventually([&] {
        const Json listed = broker.result("list_windows", {{"pid", pid}});
        for (const auto& w : listed["windows"])
            if (w["windowId"] != than) found = w["windowId"];
        return !found.empty();
    });
    return found;
}

// geany's File › Open… runs gtk_dialog_run inside the menu item's action.
// The app must keep answering: through the helper's own file_dialog (whose
// ctrl+L is a key press in the dialog), a person's keys, and after the
// helper has gone.
TEST(LinuxDesktopEveryday, AMenuThatRunsAModalDialogLeavesGeanyAnswering) {
    QH_NEED_DESKTOP();
    ScratchFolder config, folder;
    ASSERT_FALSE(folder.path.empty());
    DesktopApp geany({"geany", "--new-instance", "--no-msgwin", "--config", config.path});
    ASSERT_TRUE(geany.waitReady("Geany"));
    std::string main, dialog;
    {
        Broker broker;
        broker.result("lease", {{"op", "acquire"}, {"leaseId", "L1"}});
        const Json windows = broker.windowsOf(geany.processId());
        ASSERT_EQ(windows.size(), 1u);
        main = windows[0]["windowId"];
        const Json menu =
            broker.actWhenSettled(main, {{"type", "menu"}, {"menuPath", {"File", "Open\u2026"}}});
        ASSERT_EQ(menu["status"], "executed") << menu.dump();
        dialog = newWindowOf(broker, geany.processId(), main);
        ASSERT_FALSE(dialog.empty())
            << broker.result("list_windows", {{"pid", geany.processId()}}).dump();

        const Json went =
            broker.actWhenSettled(dialog, {{"type", "file_dialog"}, {"directory", folder.path}});
        EXPECT_EQ(went["status"], "executed") << went.dump();
        EXPECT_TRUE(eventually([&] {
            return !nodeNamed(observeWindow(broker, dialog), folder.base()).is_null();
        })) << "the dialog did not go to "
            << folder.path;
        EXPECT_TRUE(stillAnswers(broker, main));

        // A person types into the dialog.
        EXPECT_EQ(personDoes("key a"), 0);
        EXPECT_TRUE(stillAnswers(broker, main));
        EXPECT_TRUE(stillAnswers(broker, dialog));
    }
    // The helper has gone, the dialog is still up, the person types on.
    EXPECT_EQ(personDoes("key b"), 0);
    Broker later;
    EXPECT_TRUE(stillAnswers(later, main));
    EXPECT_TRUE(stillAnswers(later, dialog));
}

// GTK 4: the first reading of a window is the one that follows (the text
// editor's stack pages once showed up only in the second), every element
// has a place on screen, and a click on an element lands on it.
TEST(LinuxDesktopEveryday, Gtk4ReadsTheSameTwiceAndTakesAClick) {
    QH_NEED_DESKTOP();
    DesktopApp editor({"gnome-text-editor", "--standalone"});
    DesktopApp calculator({"gnome-calculator"});
    ASSERT_TRUE(editor.waitReady("Text Editor"));
    ASSERT_TRUE(calculator.waitReady("Calculator"));
    Broker broker;
    broker.result("lease", {{"op", "acquire"}, {"leaseId", "L1"}});
    for (const DesktopApp* app : {&editor, &calculator}) {
        const Json windows = broker.windowsOf(app->processId());
        ASSERT_EQ(windows.size(), 1u);
        // Two readings, nothing done between them, once the app has stopped
        // changing its window: the editor drops its loading bar a second or
        // more after it shows, later still on a loaded machine, so no quiet
        // interval tells when it is done; the readings must come to agree.
        Json once, twice;
        EXPECT_TRUE(eventually([&] {
            once = observeWindow(broker, windows[0]["windowId"]);
            twice = observeWindow(broker, windows[0]["windowId"]);
            return once["observationVersion"] == twice["observationVersion"] &&
                   nodeNamed(once, "GtkProgressBar").is_null();
        })) << windows[0]["title"];
        EXPECT_EQ(idsOf(once), idsOf(twice)) << windows[0]["title"];
        EXPECT_EQ(once["observationVersion"], twice["observationVersion"]);
    }

    const Json windows = broker.windowsOf(calculator.processId());
    const std::string id = windows[0]["windowId"];
    const Json twice = planOn(broker, id);

    const Rect window{windows[0]["frame"]["x"], windows[0]["frame"]["y"],
                      windows[0]["frame"]["width"], windows[0]["frame"]["height"]};
    std::size_t buttons = 0, placed = 0;
    visit(twice["root"], [&](const Json& node) {
        if (node["role"] != "button") return;
        ++buttons;
        const Json& f = node["frame"];
        const Point centre{f["x"].get<double>() + f["width"].get<double>() / 2,
                           f["y"].get<double>() + f["height"].get<double>() / 2};
        if (f["width"] > 0 && f["height"] > 0 && window.contains(centre)) ++placed;
    });
    // The keypad's and the header's buttons, each within the window.
    EXPECT_GT(placed, 20u) << placed << " of " << buttons << " buttons have a place";
    // Named by what it does, not by its type.
    EXPECT_FALSE(nodeNamed(twice, "Primary menu").is_null());
    EXPECT_TRUE(nodeNamed(twice, "GtkMenuButton").is_null());

    const Json seven = nodeOfRole(twice, "7 7", "button");
    ASSERT_FALSE(seven.is_null());
    const Json clicked =
        broker.act(twice, {{"type", "click"}, {"elementId", seven["id"]}}, {"unknown"});
    EXPECT_EQ(clicked["status"], "executed") << clicked.dump();
    EXPECT_TRUE(eventually([&] {
        const Json display = firstNode(observeWindow(broker, id), [](const Json& n) {
            return n["role"] == "textarea" || n["role"] == "textfield";
        });
        return display.value("value", "") == "7";
    })) << "the calculator's entry did not show 7";
}

// Qt 5 names its actions "Press" and "ShowMenu": a toolbar button is pressed
// and a menu item chosen; each opens a tab.
TEST(LinuxDesktopEveryday, Qt5PressesAButtonAndChoosesFromAMenu) {
    QH_NEED_DESKTOP();
    DesktopApp featherpad({"featherpad", "--standalone"});
    ASSERT_TRUE(featherpad.waitReady("FeatherPad"));
    Broker broker;
    broker.result("lease", {{"op", "acquire"}, {"leaseId", "L1"}});
    const Json windows = broker.windowsOf(featherpad.processId());
    ASSERT_EQ(windows.size(), 1u);
    const std::string id = windows[0]["windowId"];
    auto tabs = [&] {
        std::size_t count = 0;
        visit(observeWindow(broker, id)["root"], [&](const Json& node) {
            if (node["role"] == "tab") ++count;
        });
        return count;
    };
    const std::size_t before = tabs();

    const Json window = planOn(broker, id);
    const Json newTab = nodeOfRole(window, "New", "button");
    ASSERT_FALSE(newTab.is_null());
    EXPECT_NE(std::find(newTab["actions"].begin(), newTab["actions"].end(), "press"),
              newTab["actions"].end())
        << newTab.dump();
    const Json pressed =
        broker.act(window, {{"type", "press"}, {"elementId", newTab["id"]}}, {"unknown"});
    EXPECT_EQ(pressed["status"], "executed") << pressed.dump();
    EXPECT_TRUE(eventually([&] { return tabs() == before + 1; }));

    const Json chosen =
        broker.actWhenSettled(id, {{"type", "menu"}, {"menuPath", {"File", "New"}}}, {"unknown"});
    EXPECT_EQ(chosen["status"], "executed") << chosen.dump();
    EXPECT_TRUE(eventually([&] { return tabs() == before + 2; }));
}

// galculator: a point read off a screenshot is clicked where it was seen;
// the read-only display gives the sum; the app has one name; and opening it
// again brings the running one forward.
TEST(LinuxDesktopEveryday, GalculatorFromScreenshotToSum) {
    QH_NEED_DESKTOP();
    Broker broker;
    broker.result("lease", {{"op", "acquire"}, {"leaseId", "L1"}});
    auto open = [&](const std::string& step) {
        return broker.result("open_app", {{"bundleId", "galculator"},
                                          {"envelope",
                                           {{"runId", "run"},
                                            {"stepId", step},
                                            {"idempotencyKey", "run/" + step},
                                            {"leaseId", "L1"},
                                            {"expiresAt", Wire::time(Clock::now() + 60s)},
                                            {"clearedKinds", {"run_job"}}}}});
    };
    const Json opened = open("o1");
    ASSERT_EQ(opened["status"], "executed") << opened.dump();
    EXPECT_EQ(opened["launched"], true);
    EXPECT_EQ(opened["app"]["bundleId"], "galculator");
    const pid_t pid = opened["pid"];
    struct Ender {
        pid_t pid;
        ~Ender() { ::kill(pid, SIGTERM); }
    } ender{pid};
    const Json windows = broker.windowsOf(pid);
    ASSERT_EQ(windows.size(), 1u);
    const std::string id = windows[0]["windowId"];

    // Open again: the same process, brought forward.
    const Json again = open("o2");
    EXPECT_EQ(again["status"], "executed") << again.dump();
    EXPECT_EQ(again["launched"], false);
    EXPECT_EQ(again["pid"], pid);

    // One name in both lists.
    std::string listedName;
    const Json apps = broker.result("list_apps");
    for (const auto& app : apps["apps"])
        if (app["pid"] == pid) listedName = app["app"].value("name", "");
    EXPECT_EQ(listedName, windows[0]["app"]["name"]) << apps.dump();
    EXPECT_FALSE(listedName.empty());

    // The picture is the window's frame: its origin, and its size.
    const Json shot = broker.result("screenshot", {{"windowId", id}});
    const Json& frame = windows[0]["frame"];
    EXPECT_EQ(shot["origin"], (Json{{"x", frame["x"]}, {"y", frame["y"]}}));
    const double scale = shot["scale"];
    EXPECT_NEAR(shot["width"].get<double>(), frame["width"].get<double>() * scale, 1);
    EXPECT_NEAR(shot["height"].get<double>(), frame["height"].get<double>() * scale, 1);

    // "7" where the picture shows it, as a point in the window.
    Json window = planOn(broker, id);
    const Json seven = nodeOfRole(window, "7", "toggle");
    ASSERT_FALSE(seven.is_null());
    const Json& f = seven["frame"];
    const double pixelX =
        (f["x"].get<double>() + f["width"].get<double>() / 2 - shot["origin"]["x"].get<double>()) *
        scale;
    const double pixelY =
        (f["y"].get<double>() + f["height"].get<double>() / 2 - shot["origin"]["y"].get<double>()) *
        scale;
    const Json clicked = broker.act(
        window, {{"type", "click"}, {"point", {{"x", pixelX / scale}, {"y", pixelY / scale}}}},
        {"unknown"});
    EXPECT_EQ(clicked["status"], "executed") << clicked.dump();
    for (const char* key : {"+", "8", "="}) {
        window = planOn(broker, id);
        const Json button = nodeOfRole(window, key, "toggle");
        ASSERT_FALSE(button.is_null()) << key;
        const Json pressed =
            broker.act(window, {{"type", "press"}, {"elementId", button["id"]}}, {"unknown"});
        EXPECT_EQ(pressed["status"], "executed") << pressed.dump();
    }
    EXPECT_TRUE(eventually([&] {
        const Json display = firstNode(observeWindow(broker, id), [](const Json& n) {
            return n["role"] == "textarea" || n["role"] == "textfield";
        });
        return display.value("value", "") == "15";
    })) << "the display did not read 15";
}

// Three type_text steps into a GTK 3 entry read back in the order sent.
TEST(LinuxDesktopEveryday, TypedStepsReadBackInOrder) {
    QH_NEED_DESKTOP();
    DesktopApp zenity(
        {"zenity", "--entry", "--title", "Quillmere Everyday Typing", "--text", "Your name"});
    ASSERT_TRUE(zenity.waitReady("Quillmere Everyday Typing"));
    Broker broker;
    broker.result("lease", {{"op", "acquire"}, {"leaseId", "L1"}});
    const Json windows = broker.windowsOf(zenity.processId());
    ASSERT_EQ(windows.size(), 1u);
    const std::string id = windows[0]["windowId"];
    auto entry = [&] {
        return firstNode(observeWindow(broker, id),
                         [](const Json& n) { return n["role"] == "textfield"; });
    };
    ASSERT_FALSE(entry().is_null());
    const Json focused =
        broker.act(planOn(broker, id), {{"type", "focus"}, {"elementId", entry()["id"]}});
    ASSERT_EQ(focused["status"], "executed") << focused.dump();
    for (const char* text : {"first ", "second ", "third"}) {
        const Json typed = broker.act(planOn(broker, id), {{"type", "type_text"}, {"text", text}});
        EXPECT_EQ(typed["status"], "executed") << typed.dump();
    }
    EXPECT_EQ(entry().value("value", ""), "first second third");
}

// Two lines typed into geany's editor (Scintilla), as into a new document:
// the Return is a line break in the same element, which keeps the focus,
// and the whole text arrives.
TEST(LinuxDesktopEveryday, TwoLinesTypedIntoGeanyArriveWhole) {
    QH_NEED_DESKTOP();
    ScratchFolder config;
    DesktopApp geany({"geany", "--new-instance", "--no-msgwin", "--config", config.path});
    ASSERT_TRUE(geany.waitReady("Geany"));
    Broker broker;
    broker.result("lease", {{"op", "acquire"}, {"leaseId", "L1"}});
    const Json windows = broker.windowsOf(geany.processId());
    ASSERT_EQ(windows.size(), 1u);
    const std::string id = windows[0]["windowId"];
    auto editor = [&] {
        return firstNode(observeWindow(broker, id), [](const Json& n) {
            return n["role"] == "textarea" && n.value("name", "") != "Status";
        });
    };
    const std::string text = "first line\nsecond";
    const Json typed = broker.actWhenSettled(id, {{"type", "type_text"}, {"text", text}});
    EXPECT_EQ(typed["status"], "executed") << typed.dump();
    EXPECT_TRUE(eventually([&] { return editor().value("value", "") == text; })) << editor().dump();
}

// gnome-text-editor (GTK 4): typing into the text view named by its id.
TEST(LinuxDesktopEveryday, TypingIntoGnomeTextEditorByItsElement) {
    QH_NEED_DESKTOP();
    DesktopApp editor({"gnome-text-editor", "--standalone", "--new-window"});
    ASSERT_TRUE(editor.waitReady("Text Editor"));
    Broker broker;
    broker.result("lease", {{"op", "acquire"}, {"leaseId", "L1"}});
    const Json windows = broker.windowsOf(editor.processId());
    ASSERT_FALSE(windows.empty());
    const std::string id = windows[0]["windowId"];
    Json view;
    ASSERT_TRUE(eventually([&] {
        view = firstNode(planOn(broker, id), [](const Json& n) { return n["role"] == "textarea"; });
        return !view.is_null();
    }));
    const Json typed = broker.actWhenSettled(
        id, {{"type", "type_text"}, {"elementId", view["id"]}, {"text", "hello editor"}});
    EXPECT_EQ(typed["status"], "executed") << typed.dump();
    EXPECT_TRUE(eventually([&] {
        const Json now = firstNode(observeWindow(broker, id),
                                   [](const Json& n) { return n["role"] == "textarea"; });
        return now.value("value", "").find("hello editor") != std::string::npos;
    })) << "the editor does not hold the text";
}

// Windows the layer cannot read, or whose titles differ from their
// accessible names, are listed all the same: xterm, which has no
// accessibility at all, and a PDF viewer's untitled password prompt.
TEST(LinuxDesktopEveryday, EveryWindowOnScreenIsListed) {
    QH_NEED_DESKTOP();
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    // A one-page PDF, then the same locked with a password.
    const std::string plain = folder.path + "/plain.pdf", locked = folder.path + "/locked.pdf";
    {
        std::ofstream pdf(plain);
        pdf << "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
               "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
               "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\n"
               "trailer<</Root 1 0 R>>\n%%EOF\n";
    }
    // The page has no cross-reference table: qpdf rebuilds one and warns.
    ASSERT_EQ(runToEnd({"qpdf", "--warning-exit-0", "--encrypt", "secret", "owner", "256", "--",
                        plain, locked}),
              0);

    DesktopApp xterm({"xterm", "-title", "Quillmere Everyday Xterm"});
    DesktopApp evince({"evince", locked});
    ASSERT_TRUE(evince.waitReady("evince", 90));
    Broker broker;
    Json xtermWindows = broker.windowsOf(xterm.processId());
    ASSERT_EQ(xtermWindows.size(), 1u);
    EXPECT_EQ(xtermWindows[0]["title"], "Quillmere Everyday Xterm");
    EXPECT_EQ(xtermWindows[0]["terminal"], true);
    const Json refused = broker.send("observe", {{"windowId", xtermWindows[0]["windowId"]}});
    EXPECT_EQ(refused["error"]["message"], "the window has no accessibility tree")
        << refused.dump();

    // The prompt is listed and read, and its field kept secret.
    Json prompt;
    EXPECT_TRUE(eventually(
        [&] {
            const Json listed = broker.result("list_windows", {{"pid", evince.processId()}});
            for (const auto& w : listed["windows"])
                if (w["kind"] == "dialog") prompt = w;
            return !prompt.is_null();
        },
        60s));
    ASSERT_FALSE(prompt.is_null());
    const Json read = observeWindow(broker, prompt["windowId"]);
    EXPECT_EQ(read["containsSecureField"], true) << read.dump();
}

}  // namespace
}  // namespace quill::testing
