// Screenshots, opening apps and the site watch through the sim binary, as a
// broker sees them: request lines in, answer and event lines out.
#include <gtest/gtest.h>

#include <chrono>

#include "core/desktop/json.h"
#include "helper_process.h"
#include "png_image.h"
#include "sim_desktop.h"

namespace quill::testing {
namespace {

using namespace std::chrono_literals;

// The sim binary on a scene (the demo scene without one).
class CaptureBroker {
  public:
    explicit CaptureBroker(const char* scene = nullptr)
        : path(scene ? sceneFile(scene) : std::string()),
          process(QH_SIM_BINARY, scene ? path.c_str() : nullptr) {
        EXPECT_EQ(next()["event"], "ready");
    }

    // One request's answer; events that come meanwhile are kept.
    Json send(const std::string& op, const Json& args = Json::object()) {
        const std::string id = "b" + std::to_string(++lastId);
        EXPECT_TRUE(process.write(Json{{"id", id}, {"op", op}, {"args", args}}.dump() + "\n"));
        for (;;) {
            Json line = next();
            if (line.is_null()) return line;
            if (line.contains("event")) {
                events.push_back(line);
                continue;
            }
            EXPECT_EQ(line["id"], id);
            return line;
        }
    }
    Json result(const std::string& op, const Json& args = Json::object()) {
        Json answer = send(op, args);
        EXPECT_EQ(answer["ok"], true) << answer.dump();
        return answer["result"];
    }
    // The data of the events of that name, reading until there are `n`.
    std::vector<Json> eventData(const std::string& name, std::size_t n) {
        std::vector<Json> out;
        for (;;) {
            out.clear();
            for (const auto& e : events)
                if (e["event"] == name) out.push_back(e["data"]);
            if (out.size() >= n) return out;
            Json line = next();
            if (line.is_null()) return out;
            EXPECT_TRUE(line.contains("event")) << line.dump();
            events.push_back(line);
        }
    }
    Json next() {
        auto line = process.readLine(15s);
        EXPECT_TRUE(line) << "no line from the helper";
        return line ? Json::parse(*line) : Json();
    }

    std::string path;
    HelperProcess process;
    std::vector<Json> events;
    int lastId = 0;
};

// The width and height libpng reads from the bytes, or nothing.
std::optional<std::pair<std::uint32_t, std::uint32_t>> pngSize(
    const std::vector<std::uint8_t>& bytes) {
    auto image = decodePng(bytes);
    if (!image) return std::nullopt;
    return std::pair{image->width, image->height};
}

TEST(SimScreenshotProcess, TheMailWindowAsAPngOfTheObservedVersion) {
    CaptureBroker broker;
    Json observed = broker.result("observe", {{"windowId", "w4711"}});
    Json shot = broker.result("screenshot", {{"windowId", "w4711"}});
    EXPECT_EQ(shot["windowId"], "w4711");
    EXPECT_EQ(shot["observationVersion"], observed["observationVersion"]);
    // 800 points on the display of 2 pixels per point.
    EXPECT_EQ(shot["width"], 1600);
    EXPECT_EQ(shot["height"], 1200);
    EXPECT_EQ(shot["scale"], 2.0);
    auto size = pngSize(base64Decode(shot["png"]));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->first, shot["width"].get<std::uint32_t>());
    EXPECT_EQ(size->second, shot["height"].get<std::uint32_t>());
}

TEST(SimScreenshotProcess, AWindowWithAPasswordFieldIsNeverCaptured) {
    CaptureBroker broker;
    Json answer = broker.send("screenshot", {{"windowId", "w5201"}});
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"]["code"], "secure_field");
}

Json openApp(CaptureBroker& broker, const std::string& bundleId, const std::string& step) {
    Json envelope{{"runId", "run-1"},
                  {"stepId", step},
                  {"idempotencyKey", "run-1/" + step},
                  {"leaseId", "L1"},
                  {"expiresAt", "2099-01-01T00:00:00.000Z"},
                  {"clearedKinds", {"run_job"}}};
    return broker.result("open_app", {{"envelope", envelope}, {"bundleId", bundleId}});
}

TEST(SimOpenAppProcess, NotesOpensWithItsWindowAndTerminalNever) {
    CaptureBroker broker;
    EXPECT_EQ(broker.result("lease", {{"op", "acquire"}, {"leaseId", "L1"}})["held"], true);

    Json notes = openApp(broker, "com.apple.Notes", "s1");
    EXPECT_EQ(notes["status"], "executed") << notes.dump();
    EXPECT_EQ(notes["kind"], "run_job");
    EXPECT_EQ(notes["launched"], true);
    EXPECT_EQ(notes["pid"], 520);
    EXPECT_EQ(notes["app"]["bundleId"], "com.apple.Notes");
    EXPECT_EQ(notes["readback"], (Json{{"running", true}, {"windowFound", true}}));
    ASSERT_EQ(notes["windows"].size(), 1u);
    EXPECT_EQ(notes["windows"][0]["windowId"], "w9301");

    Json terminal = openApp(broker, "com.apple.Terminal", "s2");
    EXPECT_EQ(terminal["status"], "refused");
    EXPECT_EQ(terminal["error"],
              (Json{{"code", "app_blocked"}, {"message", "Quillmere never opens a terminal"}}));
}

// The scene's browser shows example.com, moves to docs.example.net, loses the
// front to Mail, comes back in a private window (news.example.org) and, once
// that closes, shows shop.example.org.
TEST(SimSiteWatchProcess, ChangesOfSiteAsTheBrowserMoves) {
    CaptureBroker broker("site-switch.json");
    EXPECT_EQ(broker.result("site_watch", {{"on", true}}), (Json{{"on", true}}));
    std::vector<Json> sites = broker.eventData("site_changed", 4);
    EXPECT_EQ(sites,
              (std::vector<Json>{Json{{"host", "example.com"}}, Json{{"host", "docs.example.net"}},
                                 Json{{"host", nullptr}}, Json{{"host", "shop.example.org"}}}));
    EXPECT_EQ(broker.result("site_watch", {{"on", false}}), (Json{{"on", false}}));
}

}  // namespace
}  // namespace quill::testing
