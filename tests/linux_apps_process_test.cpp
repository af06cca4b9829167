// Capture and opening apps of build/quillmere-helper on the private desktop
// of scripts/with-desktop, as a broker asks for them: a window captured whole
// while another covers it, open_app of mousepad and of an id nothing
// provides, and of a program that prints and reads its standard input.
// Every case skips when there is no desktop.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop_apps.h"
#include "linux_broker.h"
#include "png_image.h"

namespace quill::testing {
namespace {

// A black window that the window manager leaves alone, over a rectangle.
class Cover {
  public:
    Cover(int x, int y, unsigned width, unsigned height) : d(XOpenDisplay(nullptr)) {
        if (!d) return;
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(d, DefaultScreen(d));
        window = XCreateWindow(d, DefaultRootWindow(d), x, y, width, height, 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                               &attributes);
        XMapRaised(d, window);
        XSync(d, False);
    }
    ~Cover() {
        if (d) XCloseDisplay(d);
    }
    Cover(const Cover&) = delete;
    Cover& operator=(const Cover&) = delete;

    ::Display* d;
    Window window = None;
};

TEST(LinuxDesktopApps, AScreenshotShowsTheWindowNotWhatCoversIt) {
    QH_NEED_DESKTOP();
    DesktopApp mousepad({"mousepad", "--disable-server"});
    ASSERT_TRUE(mousepad.waitReady("Mousepad"));
    Broker broker;
    const Json windows = broker.windowsOf(mousepad.processId());
    ASSERT_EQ(windows.size(), 1u);
    const Json frame = windows[0]["frame"];
    const int x = frame["x"], y = frame["y"], width = frame["width"], height = frame["height"];
    Cover cover(x, y, unsigned(width), unsigned(height));
    ASSERT_NE(cover.d, nullptr);

    const Json shot = broker.result("screenshot", {{"windowId", windows[0]["windowId"]}});
    auto image = decodePng(base64Decode(shot["png"]));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, shot["width"]);
    EXPECT_EQ(image->height, shot["height"]);
    EXPECT_GT(image->width, 100u);
    // The middle of the window is mousepad's empty, white page, not the black cover.
    const std::uint32_t w = image->width / 4, h = image->height / 4;
    EXPECT_GT(image->brightness(image->width / 2 - w / 2, image->height / 2 - h / 2, w, h), 200);
}

Json openApp(Broker& broker, const std::string& id, const std::string& step) {
    return broker.result("open_app", {{"bundleId", id},
                                      {"envelope",
                                       {{"runId", "run"},
                                        {"stepId", step},
                                        {"idempotencyKey", "run/" + step},
                                        {"leaseId", "L1"},
                                        {"expiresAt", Wire::time(Clock::now() + 60s)},
                                        {"clearedKinds", {"run_job"}}}}});
}

TEST(LinuxDesktopApps, OpensMousepadAndNotAnIdNothingProvides) {
    QH_NEED_DESKTOP();
    Broker broker;
    broker.result("lease", {{"op", "acquire"}, {"leaseId", "L1"}});
    const Json opened = openApp(broker, "org.xfce.mousepad", "o1");
    EXPECT_EQ(opened["status"], "executed") << opened.dump();
    EXPECT_EQ(opened["launched"], true);
    EXPECT_EQ(opened["readback"], (Json{{"running", true}, {"windowFound", true}}));
    EXPECT_EQ(opened["app"]["bundleId"], "org.xfce.mousepad");
    ASSERT_FALSE(opened.value("windows", Json::array()).empty());
    EXPECT_EQ(opened["windows"][0]["pid"], opened["pid"]);
    if (opened.contains("pid")) kill(opened["pid"].get<pid_t>(), SIGTERM);

    const Json missing = openApp(broker, "org.example.NothingProvidesThis", "o2");
    EXPECT_NE(missing["status"], "executed") << missing.dump();
    EXPECT_FALSE(missing.contains("pid")) << missing.dump();
    std::printf("[ note ] open_app of an id nothing provides: %s\n",
                missing.value("error", Json()).dump().c_str());
}

// An app of our own for open_app: a desktop file in a data folder that only
// the helpers started meanwhile look in, for a program that prints a line on
// each of its standard outputs, notes what its standard input gives, and then
// shows the GTK3 fixture's window under the app's id. Ended by its pid, which
// it notes too, whatever the step answered.
class PrintingApp {
  public:
    PrintingApp() {
        char name[] = "/tmp/quillmere-printing-app-XXXXXX";
        if (!mkdtemp(name)) return;
        folder = name;
        std::filesystem::create_directory(folder + "/applications");
        std::ofstream(folder + "/applications/" + id + ".desktop")
            << "[Desktop Entry]\nType=Application\nName=Quillmere Printing App\nExec=" << folder
            << "/app " << folder << "\n";
        std::ofstream(folder + "/app")
            << "#!/bin/sh\n"
               "echo $$ > \"$1/pid\"\n"
               "echo 'printing app: standard output'\n"
               "echo 'printing app: standard error' >&2\n"
               "if read -r line; then echo \"read $line\"; else echo 'end of input'; fi "
               ">\"$1/input\"\n"
               "exec /usr/bin/python3 "
            << fixtureApp("gtk3_fixture.py") << " --title 'Quillmere Printing App' --wmclass " << id
            << "\n";
        chmod((folder + "/app").c_str(), 0755);
        const char* before = std::getenv("XDG_DATA_HOME");
        if (before) dataHome = before;
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    ~PrintingApp() {
        if (folder.empty()) return;
        if (const pid_t pid = std::atoi(firstLine("pid").c_str()); pid > 0) kill(pid, SIGTERM);
        if (dataHome)
            setenv("XDG_DATA_HOME", dataHome->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    PrintingApp(const PrintingApp&) = delete;
    PrintingApp& operator=(const PrintingApp&) = delete;

    // What the app wrote of its standard input, once it has read it.
    std::string input() const { return firstLine("input"); }

    const std::string id = "org.quillmere.PrintingApp";
    std::string folder;

  private:
    std::string firstLine(const std::string& file) const {
        std::ifstream in(folder + "/" + file);
        std::string line;
        std::getline(in, line);
        return line;
    }
    std::optional<std::string> dataHome;
};

// Every line the helper writes to standard output until the answer to `id`,
// which is answered; every one of them must be a protocol line.
Json answerTo(HelperProcess& helper, const std::string& id) {
    for (;;) {
        auto line = helper.readLine(30s);
        if (!line) {
            ADD_FAILURE() << "no answer to " << id;
            return Json();
        }
        Json got = Json::parse(*line, nullptr, /*allow_exceptions=*/false);
        if (!got.is_object() || !(got.contains("id") || got.contains("event"))) {
            ADD_FAILURE() << "not a protocol line on standard output: " << *line;
            continue;
        }
        if (got.value("id", Json()) == id) return got;
    }
}

TEST(LinuxDesktopApps, AnOpenedAppGetsNoneOfTheHelpersStandardStreams) {
    QH_NEED_DESKTOP();
    PrintingApp app;
    ASSERT_FALSE(app.folder.empty());
    HelperProcess helper;
    auto send = [&](const std::string& id, const std::string& op, const Json& args) {
        EXPECT_TRUE(helper.write(Json{{"id", id}, {"op", op}, {"args", args}}.dump() + "\n"));
        return answerTo(helper, id);
    };
    send("1", "lease", {{"op", "acquire"}, {"leaseId", "L1"}});
    const Json opened = send("2", "open_app",
                             {{"bundleId", app.id},
                              {"envelope",
                               {{"runId", "run"},
                                {"stepId", "o1"},
                                {"idempotencyKey", "run/o1"},
                                {"leaseId", "L1"},
                                {"expiresAt", Wire::time(Clock::now() + 60s)},
                                {"clearedKinds", {"run_job"}}}}})["result"];
    EXPECT_EQ(opened["launched"], true) << opened.dump();
    // Its input is not the broker's pipe: the app reads the end of its input
    // at once, and every request written after it started reaches the helper.
    EXPECT_TRUE(eventually([&] { return !app.input().empty(); }));
    for (int i = 3; i < 6; ++i)
        EXPECT_EQ(send(std::to_string(i), "status", Json::object())["ok"], true);
    EXPECT_EQ(app.input(), "end of input");

    helper.closeInput();
    EXPECT_EQ(helper.readLine(), std::nullopt) << "a line after the last answer";
    EXPECT_EQ(helper.waitExit(), 0);
    // Nor did anything it printed go into the log unprefixed.
    std::istringstream log(helper.readErrors());
    for (std::string line; std::getline(log, line);)
        EXPECT_FALSE(line.starts_with("printing app:")) << line;
}

}  // namespace
}  // namespace quill::testing
