// The Linux desktop in this process, on the private desktop of
// scripts/with-desktop with real apps: the window mapping of an app with two
// windows of one title, who each app is, and a terminal listed, flagged and
// refused. Every case skips when there is no desktop.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

#include "core/classifier.h"
#include "core/dispatcher.h"
#include "core/lexicon.h"
#include "core/wire.h"
#include "desktop_apps.h"
#include "linux/linux_desktop.h"

namespace quill::testing {
namespace {

using linux_desktop::LinuxDesktop;

// The app's windows once there are `count` of them, or what there was at the limit.
std::vector<WindowInfo> windowsOf(LinuxDesktop& desktop, pid_t pid, std::size_t count = 1) {
    std::vector<WindowInfo> found;
    eventually([&] {
        found = desktop.windows(pid);
        return found.size() >= count;
    });
    return found;
}

bool holds(const RawNode& node, const std::string& name) {
    if (node.name == name) return true;
    for (const auto& child : node.children)
        if (holds(*child, name)) return true;
    return false;
}

// Every call made to apps on the accessibility bus while it runs, as
// dbus-monitor sees them: what crossed to the app, not only what came back.
class BusCalls {
  public:
    BusCalls() {
        std::string address = output(
            "gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus "
            "--method org.a11y.Bus.GetAddress");
        // ('unix:path=...,guid=...',)
        auto open = address.find('\''), close = address.rfind('\'');
        if (open == std::string::npos || close <= open) return;
        address = address.substr(open + 1, close - open - 1);
        bus = address;
        file = "/tmp/quillmere-bus-calls-" + std::to_string(::getpid());
        monitor = std::make_unique<DesktopApp>(std::vector<std::string>{
            "sh", "-c",
            "exec dbus-monitor --address '" + address + "' \"type='method_call'\" > " + file});
        // dbus-monitor takes a moment to become a monitor: watching starts
        // once it has seen a call of ours.
        seenMark();
    }
    ~BusCalls() { std::remove(file.c_str()); }
    // The calls' lines, once the monitor has seen a call made after them
    // and is ended.
    std::string end() {
        seenMark();
        if (monitor) monitor->end();
        std::ifstream in(file);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

  private:
    // Makes a call the monitor will log, until it has (or the limit passes).
    bool seenMark() {
        if (bus.empty()) return false;
        const std::string mark = "quillmere.mark" + std::to_string(++marks);
        return eventually([&] {
            output("gdbus call --address '" + bus +
                   "' --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                   "--method org.freedesktop.DBus.NameHasOwner " +
                   mark + " 2>/dev/null");
            std::ifstream in(file);
            std::stringstream all;
            all << in.rdbuf();
            return all.str().find(mark) != std::string::npos;
        });
    }

    static std::string output(const std::string& command) {
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
            ::pclose(pipe);
        }
        return out;
    }
    std::string bus;  // the accessibility bus's address
    std::string file;
    int marks = 0;
    std::unique_ptr<DesktopApp> monitor;
};

// The conformance suite's note window: its password field's text is never
// asked for, by observing, by typing, or by searching it before a capture.
TEST(LinuxDesktop, APasswordFieldsTextIsNeverAskedFor) {
    QH_NEED_DESKTOP();
    const std::string title = "Quillmere Secret Note";
    DesktopApp app({fixtureApp("gtk3_note.py"), "--title", title});
    ASSERT_TRUE(app.waitReady(title));
    LinuxDesktop desktop("test");
    std::vector<WindowInfo> windows = windowsOf(desktop, app.processId());
    ASSERT_EQ(windows.size(), 1u);
    const std::string windowId = windows.front().windowId;

    BusCalls calls;
    RawSnapshot snapshot = desktop.snapshot(windowId, 40, 1500);
    EXPECT_EQ(desktop.holdsSecureField(windowId), std::optional<bool>(true));
    std::function<const RawNode*(const RawNode&)> password =
        [&](const RawNode& n) -> const RawNode* {
        if (n.secure) return &n;
        for (const auto& child : n.children)
            if (auto* found = password(*child)) return found;
        return nullptr;
    };
    const RawNode* field = password(*snapshot.root);
    ASSERT_NE(field, nullptr);
    const std::string path =
        std::static_pointer_cast<const linux_desktop::ObjectRef>(field->handle)->path;
    const std::string seen = calls.end();
    ASSERT_NE(seen.find("GetText"), std::string::npos) << "the monitor saw no text being read";
    // Every method call is one line: "method call ... path=P; interface=I; member=M".
    std::istringstream lines(seen);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("path=" + path + ";") != std::string::npos) {
            EXPECT_EQ(line.find("interface=org.a11y.atspi.Text;"), std::string::npos) << line;
        }
    }
}

// The GTK3 fixture with --two-windows: both windows carry the title T, and
// differ in size, which tells their accessible frames apart.
//   (frame "T" ... (push button "OK"))
//   (frame "T" (label "The second window") (push button "Close"))
TEST(LinuxDesktop, TwoWindowsOfOneTitleAreBothListedAndEachReadsItsOwnTree) {
    QH_NEED_DESKTOP();
    const std::string title = "Quillmere Twins";
    DesktopApp app({fixtureApp("gtk3_fixture.py"), "--two-windows", "--title", title});
    ASSERT_TRUE(app.waitForLine("ready"));
    ASSERT_TRUE(app.waitReady(title));
    LinuxDesktop desktop("test");

    std::vector<WindowInfo> windows = windowsOf(desktop, app.processId(), 2);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_TRUE(desktop.windowListing(app.processId()).unread.empty());
    std::set<std::string> found;
    for (const WindowInfo& window : windows) {
        SCOPED_TRACE(window.windowId);
        EXPECT_EQ(window.title, title);
        RawSnapshot snapshot = desktop.snapshot(window.windowId, 40, 1500);
        ASSERT_NE(snapshot.root, nullptr);
        EXPECT_EQ(snapshot.root->name, title);
        // Each window is read from its own frame: one has OK, the other Close.
        EXPECT_NE(holds(*snapshot.root, "OK"), holds(*snapshot.root, "Close"));
        found.insert(holds(*snapshot.root, "OK") ? "main" : "second");
    }
    EXPECT_EQ(found, (std::set<std::string>{"main", "second"}));
}

struct IdentityCase {
    const char* what;
    std::vector<std::string> command;
    std::string waitFor;  // a11y-ready's TEXT
    // The identity: bundleId from the application id, else the desktop file
    // named after WM_CLASS, else WM_CLASS's class; the executable; the app's
    // accessible name.
    std::string bundleId;
    std::string exePath;  // a prefix: python is python3.11 or so
    std::string name;
};

TEST(LinuxDesktop, EachAppIsNamedByItsIdsItsProgramAndItsName) {
    QH_NEED_DESKTOP();
    const std::vector<IdentityCase> cases = {
        {"GTK3 fixture",
         {fixtureApp("gtk3_fixture.py"), "--title", "Quillmere Identity GTK3"},
         "Quillmere Identity GTK3",
         "Gtk3_fixture.py",
         "/usr/bin/python3",
         "gtk3_fixture.py"},
        {"GTK4 fixture",
         {fixtureApp("gtk4_fixture.py"), "--title", "Quillmere Identity GTK4"},
         "Quillmere Identity GTK4",
         "org.quillmere.FixtureGtk4",
         "/usr/bin/python3",
         "gtk4_fixture.py"},
        {"mousepad (GTK3)",
         {"mousepad", "--disable-server"},
         "Mousepad",
         "org.xfce.mousepad",
         "/usr/bin/mousepad",
         "mousepad"},
        {"zenity (GTK3)",
         {"zenity", "--entry", "--title", "Quillmere Identity Zenity"},
         "Quillmere Identity Zenity",
         "Zenity",
         "/usr/bin/zenity",
         "zenity"},
        {"featherpad (Qt5)",
         {"featherpad"},
         "FeatherPad",
         "featherpad",
         "/usr/bin/featherpad",
         "FeatherPad"},
    };
    // All at once: their start-ups overlap.
    std::vector<std::unique_ptr<DesktopApp>> apps;
    for (const auto& c : cases) apps.push_back(std::make_unique<DesktopApp>(c.command));
    LinuxDesktop desktop("test");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const IdentityCase& c = cases[i];
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(apps[i]->waitReady(c.waitFor));
        std::vector<WindowInfo> windows = windowsOf(desktop, apps[i]->processId());
        ASSERT_EQ(windows.size(), 1u);
        const AppIdentity& app = windows.front().app;
        EXPECT_EQ(app.platform, "linux");
        EXPECT_EQ(app.bundleId, c.bundleId);
        ASSERT_TRUE(app.exePath);
        EXPECT_TRUE(app.exePath->starts_with(c.exePath)) << *app.exePath;
        EXPECT_EQ(app.name, c.name);
        EXPECT_FALSE(app.path) << "a Linux identity has no bundle path";
        // list_apps names the app the same way.
        bool listed = false;
        for (const AppInfo& info : desktop.apps())
            if (info.pid == apps[i]->processId()) {
                listed = true;
                EXPECT_EQ(info.app.bundleId, c.bundleId);
            }
        EXPECT_TRUE(listed);
    }
}

// The GTK3 fixture calling itself XTerm (WM_CLASS "XTerm", "XTerm"), through
// the dispatcher: listed and observed as a terminal, every act in it is
// "unknown" and refused uncleared, and open_app never opens a terminal.
TEST(LinuxDesktop, AnAppWithATerminalsClassIsFlaggedAndRefused) {
    QH_NEED_DESKTOP();
    const std::string title = "Quillmere Terminal";
    DesktopApp app({fixtureApp("gtk3_fixture.py"), "--wmclass", "XTerm", "--title", title});
    ASSERT_TRUE(app.waitReady(title));
    auto desktop = std::make_shared<LinuxDesktop>("test");
    static const CommitClassifier classifier(Lexicon::embedded());
    const TimePoint now = Wire::parseTime("2026-01-01T10:00:00.000Z").value();
    auto dispatcher = Dispatcher::create(
        desktop, classifier, [now] { return now; }, [](const Json&) {});
    auto result = [&](const std::string& op, const Json& args) {
        Json answer = dispatcher->handle(Json{{"id", "t"}, {"op", op}, {"args", args}}.dump());
        EXPECT_EQ(answer["ok"], true) << answer.dump();
        return answer["result"];
    };

    Json windows;
    eventually([&] {
        windows = result("list_windows", {{"pid", app.processId()}})["windows"];
        return !windows.empty();
    });
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]["app"]["bundleId"], "XTerm");
    EXPECT_EQ(windows[0]["terminal"], true);
    const std::string windowId = windows[0]["windowId"];

    // The version carries the lease's epoch: acquired first.
    result("lease", {{"op", "acquire"}, {"leaseId", "L1"}});
    // Once the new window has settled, as the act reads it again.
    Json observation;
    eventually([&] {
        observation = result("observe", {{"windowId", windowId}});
        return result("observe", {{"windowId", windowId}})["observationVersion"] ==
               observation["observationVersion"];
    });
    EXPECT_EQ(observation["terminal"], true);
    std::string fieldId;
    std::function<void(const Json&)> find = [&](const Json& node) {
        // A node without a name has no "name" key, which a const read must not index.
        if (node.value("name", std::string()) == "Name" && node["role"] == "textfield")
            fieldId = node["id"];
        for (const auto& child : node.value("children", Json::array())) find(child);
    };
    find(observation["root"]);
    ASSERT_FALSE(fieldId.empty());

    const Json envelope = {{"runId", "run"},
                           {"stepId", "s1"},
                           {"idempotencyKey", "run/s1"},
                           {"leaseId", "L1"},
                           {"windowId", windowId},
                           {"observationVersion", observation["observationVersion"]},
                           {"expiresAt", "2026-01-01T10:01:00.000Z"},
                           {"clearedKinds", Json::array()}};
    Json focus = result(
        "act", {{"envelope", envelope}, {"action", {{"type", "focus"}, {"elementId", fieldId}}}});
    EXPECT_EQ(focus["status"], "refused") << focus.dump();
    EXPECT_EQ(focus["kind"], "unknown");
    EXPECT_EQ(focus["error"]["code"], "commit_not_cleared");

    Json opened = result("open_app", {{"bundleId", "org.gnome.Terminal"},
                                      {"envelope",
                                       {{"runId", "run"},
                                        {"stepId", "s2"},
                                        {"idempotencyKey", "run/s2"},
                                        {"leaseId", "L1"},
                                        {"expiresAt", "2026-01-01T10:01:00.000Z"},
                                        {"clearedKinds", {"run_job"}}}}});
    EXPECT_EQ(opened["status"], "refused");
    EXPECT_EQ(opened["error"]["code"], "app_blocked");
}

}  // namespace
}  // namespace quill::testing
