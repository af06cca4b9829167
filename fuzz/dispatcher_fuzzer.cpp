// Dispatcher::handle on a fake desktop: parsing, validation and every
// operation. The input is a short session of request lines (split at '\n')
// run by a fresh dispatcher, so that a lease acquired on one line guards an
// act on a later one and every finding replays from its input alone.
//
// Every line must be answered with one object that encodes to one line: the
// request's id (or null), "ok", and a result or an error. An "internal" error
// means an exception escaped an operation's own checks, which is a finding
// too.
//
// Two lines are not requests: "#human" is a person's input seen by the watch,
// "#site <url>" a reading of the browser site watch.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/classifier.h"
#include "core/desktop/site_watch.h"
#include "core/dispatcher.h"
#include "core/lexicon.h"
#include "core/wire.h"
#include "fake_desktop.h"
#include "fuzz_check.h"
#include "tree_fixture.h"

using namespace quill;

namespace {

constexpr std::size_t maxLines = 32;

const CommitClassifier& classifier() {
    static const CommitClassifier instance(Lexicon::embedded());
    return instance;
}

std::shared_ptr<testing::FakeDesktop> makeDesktop() {
    auto desktop = std::make_shared<testing::FakeDesktop>();
    desktop->windowList = {fixtureWindow()};
    desktop->trees["w42"] = [] {
        TreeFixture f = makeTreeFixture();
        return std::move(f.snapshot);
    };
    desktop->onOpenApp = [](const std::string& bundleId, const std::function<bool()>&) {
        OpenedApp opened;
        opened.pid = 4242;
        opened.launched = true;
        WindowInfo window = fixtureWindow();
        window.app.bundleId = bundleId;
        opened.app = window.app;
        opened.windows = {window};
        return opened;
    };
    return desktop;
}

// The line as the broker would read it; the checks every line must pass.
void checkLine(const Json& value, std::string_view what) {
    const std::string line = Wire::encode(value);
    for (unsigned char c : line)
        FUZZ_CHECK(c >= 0x20, std::string(what) + " is not one line: " + fuzzing::escaped(line));
    FUZZ_CHECK(!Json::parse(line, nullptr, false).is_discarded(),
               std::string(what) + " is not JSON: " + fuzzing::escaped(line));
}

void checkAnswer(std::string_view request, const Json& answer) {
    auto where = [&] { return " answering \"" + fuzzing::escaped(request) + "\": "; };
    checkLine(answer, "the answer");
    FUZZ_CHECK(answer.is_object() && answer.size() == 3 && answer.contains("id") &&
                   answer.contains("ok") && answer["ok"].is_boolean(),
               "malformed answer" + where() + answer.dump());
    FUZZ_CHECK(answer["id"].is_null() || answer["id"].is_string(), "bad id" + where());
    if (answer["ok"] == true) {
        FUZZ_CHECK(answer["id"].is_string(), "a success without an id" + where());
        FUZZ_CHECK(answer.contains("result") && answer["result"].is_object(),
                   "a success without a result object" + where() + answer.dump());
        const Json& result = answer["result"];
        if (result.contains("error"))
            FUZZ_CHECK(result["error"].value("code", "") != "internal",
                       "an internal error" + where() + answer.dump());
    } else {
        FUZZ_CHECK(answer.contains("error") && answer["error"].is_object() &&
                       answer["error"].contains("code") && answer["error"].contains("message"),
                   "a failure without an error object" + where() + answer.dump());
        FUZZ_CHECK(answer["error"]["code"] != "internal",
                   "an internal error" + where() + answer.dump());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool echo = std::getenv("QH_FUZZ_ECHO") != nullptr;
    const TimePoint clock = *Wire::parseTime("2026-01-01T10:00:00.000Z");

    auto desktop = makeDesktop();
    auto dispatcher = Dispatcher::create(
        desktop, classifier(), [clock] { return clock; },
        [](const Json& event) {
            checkLine(event, "an event");
            if (echo) std::printf("event %s\n", Wire::encode(event).c_str());
        });

    std::string_view input(reinterpret_cast<const char*>(data), size);
    for (std::size_t n = 0; n < maxLines && !input.empty(); ++n) {
        const std::size_t end = input.find('\n');
        const std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);

        if (line == "#human") {
            desktop->humanInput("mouse");
            continue;
        }
        if (line.substr(0, 6) == "#site ") {
            desktop->siteReading(SiteWatch::host(line.substr(6)));
            continue;
        }
        // As the process shell does: preempt on the reader thread, then handle.
        dispatcher->preempt(line);
        const Json answer = dispatcher->handle(line);
        if (echo) std::printf("%s\n", Wire::encode(answer).c_str());
        checkAnswer(line, answer);
    }
    return 0;
}
