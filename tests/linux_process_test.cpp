// build/quillmere-helper on the private desktop of scripts/with-desktop, as a
// broker drives it: real apps (mousepad, zenity, the GTK3 and GTK4 fixtures)
// listed, observed, their password fields kept secret, a large window cut at
// the node budget, what the desktop reports of itself, and what GLib prints
// kept off the protocol stream. Every case skips when there is no desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/desktop/json.h"
#include "desktop_apps.h"
#include "helper_process.h"
#include "linux_broker.h"

namespace quill::testing {
namespace {

struct AppCase {
    const char* what;
    std::vector<std::string> command;
    std::string waitFor;  // a11y-ready's TEXT
    std::string title;    // as listed
    std::string kind;     // window or dialog
};

TEST(LinuxDesktopProcess, EveryAppIsListedAndReadsTheSameTwice) {
    QH_NEED_DESKTOP();
    const std::vector<AppCase> cases = {
        {"mousepad",
         {"mousepad", "--disable-server"},
         "Mousepad",
         "Untitled 1 - Mousepad",
         "window"},
        {"zenity --entry",
         {"zenity", "--entry", "--title", "Quillmere Listed Zenity", "--text", "Your name"},
         "Quillmere Listed Zenity",
         "Quillmere Listed Zenity",
         "dialog"},
        {"GTK3 fixture",
         {fixtureApp("gtk3_fixture.py"), "--title", "Quillmere Listed GTK3"},
         "Quillmere Listed GTK3",
         "Quillmere Listed GTK3",
         "window"},
        {"GTK4 fixture",
         {fixtureApp("gtk4_fixture.py"), "--title", "Quillmere Listed GTK4"},
         "Quillmere Listed GTK4",
         "Quillmere Listed GTK4",
         "window"},
    };
    std::vector<std::unique_ptr<DesktopApp>> apps;
    for (const auto& c : cases) apps.push_back(std::make_unique<DesktopApp>(c.command));
    Broker broker;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const AppCase& c = cases[i];
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(apps[i]->waitReady(c.waitFor));
        const Json windows = broker.windowsOf(apps[i]->processId());
        ASSERT_EQ(windows.size(), 1u);
        const Json& window = windows[0];
        EXPECT_EQ(window["pid"], apps[i]->processId());
        EXPECT_EQ(window["title"], c.title);
        EXPECT_EQ(window["kind"], c.kind);
        EXPECT_EQ(window["app"]["platform"], "linux");
        EXPECT_TRUE(window["app"].contains("bundleId")) << window.dump();
        EXPECT_EQ(window["terminal"], false);
        EXPECT_EQ(window["blocked"], false);

        // A real app settles for a moment after it shows (GTK 4 fills its
        // tree in lazily, an editor updates its status, mousepad's frame
        // may not answer yet just after it is listed); once it has, two
        // reads of the unchanged window agree.
        Json first, second;
        eventually([&] {
            const Json one = broker.send("observe", {{"windowId", window["windowId"]}});
            const Json two = broker.send("observe", {{"windowId", window["windowId"]}});
            if (one["ok"] != true || two["ok"] != true) return false;
            first = one["result"];
            second = two["result"];
            return idsOf(first) == idsOf(second) &&
                   first["observationVersion"] == second["observationVersion"];
        });
        ASSERT_TRUE(first.is_object()) << "the window was never read";
        EXPECT_EQ(first["windowId"], window["windowId"]);
        EXPECT_GT(countNodes(first["root"]), 5u);
        EXPECT_EQ(idsOf(first), idsOf(second));
        EXPECT_EQ(first["observationVersion"], second["observationVersion"]);
    }
}

// A value changing keeps the version; a name changing moves it. The fixture
// changes itself on a signal, so no input is needed:
//   SIGUSR1: the Name field's text becomes "alice"
//   SIGUSR2: the label "Notes" becomes "Notes (renamed)"
TEST(LinuxDesktopProcess, AValueKeepsTheVersionANameChangesIt) {
    QH_NEED_DESKTOP();
    const std::string title = "Quillmere Versions";
    DesktopApp app({fixtureApp("gtk3_fixture.py"), "--title", title});
    ASSERT_TRUE(app.waitReady(title));
    Broker broker;
    const Json windows = broker.windowsOf(app.processId());
    ASSERT_EQ(windows.size(), 1u);
    const Json observe = {{"windowId", windows[0]["windowId"]}};

    // Read once the fixture has settled, so that only the signals change it.
    const Json before = broker.settled(windows[0]["windowId"]);
    app.signal(SIGUSR1);
    ASSERT_TRUE(app.waitForLine("typed Name alice"));
    const Json typed = broker.result("observe", observe);
    EXPECT_EQ(nodeNamed(before, "Name")["value"], "");
    EXPECT_EQ(nodeNamed(typed, "Name")["value"], "alice");
    EXPECT_EQ(typed["observationVersion"], before["observationVersion"]);

    app.signal(SIGUSR2);
    ASSERT_TRUE(app.waitForLine("renamed Notes"));
    const Json renamed = broker.result("observe", observe);
    EXPECT_FALSE(nodeNamed(renamed, "Notes (renamed)").is_null());
    EXPECT_NE(renamed["observationVersion"], before["observationVersion"]);
    // Ids name places, not names: the renamed label keeps its id.
    EXPECT_EQ(idsOf(renamed), idsOf(before));
    EXPECT_EQ(nodeNamed(renamed, "Notes (renamed)")["id"], nodeNamed(before, "Notes")["id"]);
}

struct SecretCase {
    const char* what;
    std::vector<std::string> command;
    std::string waitFor;
    std::vector<std::string> fields;  // names of the secret fields; "" for an unnamed one
};

TEST(LinuxDesktopProcess, PasswordFieldsAreSecureAndCarryNoValue) {
    QH_NEED_DESKTOP();
    const std::vector<SecretCase> cases = {
        {"GTK3 entry with visibility off",
         {fixtureApp("gtk3_fixture.py"), "--title", "Quillmere Secrets GTK3"},
         "Quillmere Secrets GTK3",
         {"Password"}},
        {"GTK4 PasswordEntry, and an entry with visibility off",
         {fixtureApp("gtk4_fixture.py"), "--title", "Quillmere Secrets GTK4"},
         "Quillmere Secrets GTK4",
         {"Password", "PIN"}},
        // Its dialog has no accessible name, and its field no name or label.
        {"zenity --password", {"zenity", "--password"}, "zenity", {""}},
    };
    std::vector<std::unique_ptr<DesktopApp>> apps;
    for (const auto& c : cases) apps.push_back(std::make_unique<DesktopApp>(c.command));
    Broker broker;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const SecretCase& c = cases[i];
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(apps[i]->waitReady(c.waitFor));
        const Json windows = broker.windowsOf(apps[i]->processId());
        ASSERT_EQ(windows.size(), 1u);
        const Json observation = broker.result("observe", {{"windowId", windows[0]["windowId"]}});
        EXPECT_EQ(observation["containsSecureField"], true);
        std::vector<std::string> secret;
        visit(observation["root"], [&](const Json& node) {
            if (node["secure"] != true) return;
            secret.push_back(node.value("name", std::string()));
            EXPECT_EQ(node["role"], "textfield");
            EXPECT_FALSE(node.contains("value")) << node.dump();
            EXPECT_EQ(std::count(node["actions"].begin(), node["actions"].end(), "set_value"), 0);
        });
        EXPECT_EQ(secret, c.fields);
    }
}

TEST(LinuxDesktopProcess, ALargeWindowIsCutAtTheNodeBudget) {
    QH_NEED_DESKTOP();
    const std::string title = "Quillmere Large";
    DesktopApp app({fixtureApp("gtk3_fixture.py"), "--size", "1000", "--title", title});
    ASSERT_TRUE(app.waitReady(title));
    Broker broker;
    const Json windows = broker.windowsOf(app.processId());
    ASSERT_EQ(windows.size(), 1u);
    const Json cut =
        broker.result("observe", {{"windowId", windows[0]["windowId"]}, {"maxNodes", 100}});
    EXPECT_EQ(cut["truncated"], true);
    EXPECT_EQ(countNodes(cut["root"]), 100u);
    const Json whole = broker.result("observe", {{"windowId", windows[0]["windowId"]}});
    EXPECT_EQ(whole["truncated"], false);
    EXPECT_GT(countNodes(whole["root"]), 1000u);
}

TEST(LinuxDesktopProcess, EveryPermissionIsGrantedInsideTheDesktop) {
    QH_NEED_DESKTOP();
    Broker broker;
    const Json report = broker.result("permissions");
    EXPECT_EQ(report["ready"], true);
    ASSERT_FALSE(report["items"].empty());
    for (const auto& item : report["items"]) EXPECT_EQ(item["state"], "granted") << item.dump();
}

// with-desktop's Xvfb has one screen, QH_DESKTOP_SCREEN (1600x1000x24 by default).
TEST(LinuxDesktopProcess, TheOneDisplayIsXvfbsScreen) {
    QH_NEED_DESKTOP();
    const char* screen = std::getenv("QH_DESKTOP_SCREEN");
    double width = 1600, height = 1000;
    if (screen && std::sscanf(screen, "%lfx%lf", &width, &height) != 2) width = height = 0;
    Broker broker;
    const Json displays = broker.result("displays")["displays"];
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0]["frame"],
              (Json{{"x", 0.0}, {"y", 0.0}, {"width", width}, {"height", height}}));
    EXPECT_EQ(displays[0]["primary"], true);
    EXPECT_EQ(displays[0]["scale"], 1.0);
}

// Told to, GLib prints its debug messages on standard output, GDBus one for
// every bus connection, some while the helper starts: none may reach the
// protocol stream, whose first line is the ready event.
TEST(LinuxDesktopProcess, WhatGLibPrintsNeverReachesTheProtocolStream) {
    QH_NEED_DESKTOP();
    const char* before = std::getenv("G_MESSAGES_DEBUG");
    const std::optional<std::string> saved =
        before ? std::optional<std::string>(before) : std::nullopt;
    setenv("G_MESSAGES_DEBUG", "all", 1);
    HelperProcess helper;
    if (saved)
        setenv("G_MESSAGES_DEBUG", saved->c_str(), 1);
    else
        unsetenv("G_MESSAGES_DEBUG");

    const std::vector<std::string> ops = {"permissions", "list_windows", "list_apps", "status"};
    for (std::size_t i = 0; i < ops.size(); ++i)
        ASSERT_TRUE(helper.write(Json{{"id", std::to_string(i)}, {"op", ops[i]}}.dump() + "\n"));
    helper.closeInput();
    std::vector<std::string> answered;
    bool first = true;
    while (auto line = helper.readLine(30s)) {
        const Json got = Json::parse(*line, nullptr, /*allow_exceptions=*/false);
        const bool answer = got.is_object() && got.contains("id");
        const bool event = got.is_object() && got.contains("event");
        EXPECT_TRUE(answer || event) << "not a protocol line: " << *line;
        if (first) {
            EXPECT_TRUE(event && got["event"] == "ready") << *line;
        }
        first = false;
        if (answer) answered.push_back(got["id"].dump());
    }
    EXPECT_EQ(answered, (std::vector<std::string>{R"("0")", R"("1")", R"("2")", R"("3")"}));
    EXPECT_EQ(helper.waitExit(), 0);
    // GLib did print: into the log.
    EXPECT_NE(helper.readErrors().find("GLib-GIO-DEBUG"), std::string::npos);
}

}  // namespace
}  // namespace quill::testing
