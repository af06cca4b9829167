// Protocol transcripts: each file under tests/transcripts/ is a broker's
// exchange with the sim binary on one scene, request lines and the answer and
// event lines expected back (the format is in tests/transcripts/README.md).
// Every file found there when the tests start is one case, named after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/desktop/json.h"
#include "helper_process.h"

namespace quill::testing {
namespace {

using namespace std::chrono_literals;

const std::string anyValue = "<any>";

struct TranscriptLine {
    enum Kind { send, expect, expectSomewhere } kind;
    std::string text;
    int number;  // in the file, from 1
};

struct Transcript {
    std::string scene;  // "demo", or a path under the source directory
    std::vector<TranscriptLine> lines;
};

std::filesystem::path transcriptDirectory() {
    return std::filesystem::path(QH_SOURCE_DIR) / "tests" / "transcripts";
}

// Throws std::runtime_error naming the line at fault.
Transcript readTranscript(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    Transcript out;
    std::string text;
    for (int number = 1; std::getline(file, text); ++number) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        auto fail = [&](const std::string& why) {
            throw std::runtime_error(path.filename().string() + ":" + std::to_string(number) +
                                     ": " + why);
        };
        if (text.empty() || text[0] == '#') continue;
        if (out.scene.empty()) {
            if (text.rfind("scene: ", 0) != 0) fail("the first line must be \"scene: ...\"");
            out.scene = text.substr(7);
            continue;
        }
        TranscriptLine line{TranscriptLine::send, "", number};
        if (text == ">") {
            line.text = "";  // sends a blank line
        } else if (text.rfind("> ", 0) == 0) {
            line.text = text.substr(2);
        } else if (text.rfind("<? ", 0) == 0) {
            line = {TranscriptLine::expectSomewhere, text.substr(3), number};
        } else if (text.rfind("< ", 0) == 0) {
            line = {TranscriptLine::expect, text.substr(2), number};
        } else {
            fail("a line starts with \"> \", \"< \", \"<? \" or \"#\"");
        }
        if (line.kind != TranscriptLine::send && !Json::accept(line.text))
            fail("the expected line is not JSON");
        out.lines.push_back(std::move(line));
    }
    if (out.scene.empty()) throw std::runtime_error(path.string() + ": no scene line");
    return out;
}

// Where `actual` first differs from `expected`, as a path like
// $.result.windows[0].title; nothing when they match. The string "<any>" in
// `expected` matches any value; an integer never matches a floating-point
// number, so "600.0" on the wire stays exact.
std::optional<std::string> firstDifference(const Json& expected, const Json& actual,
                                           const std::string& at = "$") {
    if (expected.is_string() && expected.get<std::string>() == anyValue) return std::nullopt;
    if (expected.is_object() && actual.is_object()) {
        for (const auto& [key, value] : expected.items()) {
            if (!actual.contains(key)) return at + "." + key + " (missing)";
            if (auto diff = firstDifference(value, actual[key], at + "." + key)) return diff;
        }
        for (const auto& [key, value] : actual.items())
            if (!expected.contains(key)) return at + "." + key + " (not expected)";
        return std::nullopt;
    }
    if (expected.is_array() && actual.is_array()) {
        for (std::size_t i = 0; i < std::min(expected.size(), actual.size()); ++i)
            if (auto diff =
                    firstDifference(expected[i], actual[i], at + "[" + std::to_string(i) + "]"))
                return diff;
        if (expected.size() != actual.size())
            return at + " (" + std::to_string(actual.size()) + " items, expected " +
                   std::to_string(expected.size()) + ")";
        return std::nullopt;
    }
    if (expected.is_number() && actual.is_number() &&
        expected.is_number_float() != actual.is_number_float())
        return at;
    if (expected != actual) return at;
    return std::nullopt;
}

std::optional<std::string> difference(const std::string& expected, const std::string& actual) {
    Json got = Json::parse(actual, nullptr, false);
    if (got.is_discarded()) return std::string("the line is not JSON");
    return firstDifference(Json::parse(expected), got);
}

// Runs the transcript; answers the first mismatch, or nothing when it all matched.
std::optional<std::string> play(const Transcript& transcript, const std::string& name) {
    const std::string scenePath = transcript.scene == "demo"
                                      ? std::string()
                                      : std::string(QH_SOURCE_DIR) + "/" + transcript.scene;
    HelperProcess helper(QH_SIM_BINARY, scenePath.empty() ? nullptr : scenePath.c_str());
    // A generous bound that only stops a hung helper; no case waits near it.
    auto next = [&] { return helper.readLine(30s); };
    auto mismatch = [&](const TranscriptLine& expected, const std::optional<std::string>& actual) {
        const std::string at = name + ":" + std::to_string(expected.number) + ": ";
        if (!actual) return at + "no further line came\n  expected: " + expected.text;
        return at + "the line differs at " + *difference(expected.text, *actual) +
               "\n  expected: " + expected.text + "\n  actual:   " + *actual;
    };

    const auto& lines = transcript.lines;
    std::size_t i = 0;
    while (i < lines.size()) {
        if (lines[i].kind == TranscriptLine::send) {
            // A helper that already exited is caught by the next expected line.
            helper.write(lines[i].text + "\n");
            ++i;
            continue;
        }
        // One block: the expected lines up to the next sent line.
        std::vector<const TranscriptLine*> inOrder;
        std::vector<const TranscriptLine*> somewhere;
        for (; i < lines.size() && lines[i].kind != TranscriptLine::send; ++i)
            (lines[i].kind == TranscriptLine::expect ? inOrder : somewhere).push_back(&lines[i]);
        // Consumes `actual` when it is one of the events still awaited anywhere in the block.
        auto takeSomewhere = [&](const std::string& actual) {
            for (auto it = somewhere.begin(); it != somewhere.end(); ++it)
                if (!difference((*it)->text, actual)) {
                    somewhere.erase(it);
                    return true;
                }
            return false;
        };
        for (const TranscriptLine* expected : inOrder) {
            for (;;) {
                auto actual = next();
                if (actual && !difference(expected->text, *actual)) break;
                if (actual && takeSomewhere(*actual)) continue;
                return mismatch(*expected, actual);
            }
        }
        while (!somewhere.empty()) {
            auto actual = next();
            if (actual && takeSomewhere(*actual)) continue;
            return mismatch(*somewhere.front(), actual);
        }
    }
    // The end of input shuts the helper down (if shutdown did not already):
    // nothing more may come, and the exit is clean.
    helper.closeInput();
    if (auto extra = next())
        return name + ": a line beyond those the transcript expects\n  actual:   " + *extra;
    if (helper.waitExit() != 0) return name + ": the helper did not exit with status 0";
    return std::nullopt;
}

std::vector<std::string> transcriptFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(transcriptDirectory()))
        if (entry.path().extension() == ".txt") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// act-refusals.txt runs as SimTranscript.Plays/act_refusals.
std::string caseName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param.substr(0, info.param.rfind('.'));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class SimTranscript : public ::testing::TestWithParam<std::string> {};

TEST_P(SimTranscript, Plays) {
    Transcript transcript = readTranscript(transcriptDirectory() / GetParam());
    if (auto mismatch = play(transcript, GetParam())) ADD_FAILURE() << *mismatch;
}

INSTANTIATE_TEST_SUITE_P(, SimTranscript, ::testing::ValuesIn(transcriptFiles()), caseName);

TEST(SimTranscriptFormat, AnyMatchesAnyValueAndNothingElseIsLoose) {
    EXPECT_FALSE(difference(R"({"a":"<any>","b":[1,2.0]})", R"({"a":{"x":1},"b":[1,2.0]})"));
    EXPECT_EQ(difference(R"({"a":"<any>"})", R"({})"), "$.a (missing)");
    EXPECT_EQ(difference(R"({})", R"({"a":1})"), "$.a (not expected)");
    EXPECT_EQ(difference(R"({"b":[1,2.0]})", R"({"b":[1,2]})"), "$.b[1]");
    EXPECT_EQ(difference(R"({"b":[1]})", R"({"b":[1,1]})"), "$.b (2 items, expected 1)");
    EXPECT_EQ(difference(R"({"a":"<any>"})", "not json"), "the line is not JSON");
}

}  // namespace
}  // namespace quill::testing
