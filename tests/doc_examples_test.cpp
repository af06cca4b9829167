// The examples of docs/protocol.md, played against the sim binary, so that the
// reference cannot drift from the helper. Every ```json block of the file is
// an exchange: its requests are sent, and the answers and events it shows
// must come back. The rules, as the document states them for its readers:
//
// - A line is a request unless it is an answer (it has "ok") or an event (it
//   has "event"). Each request's answer is the first answer after it in the
//   block, and must be shown. A value may run over several lines.
// - Events may come in any order among the block's answers, and a block may
//   show only some of the events that come.
// - "…" stands for what was cut: as a member of an object, any further
//   members; as an item of an array, any number of items there; as a value,
//   any value; at the end of a text, the rest of the text.
// - "at" and "startedAt" are compared by form only (a UTC time with
//   milliseconds), and "durationMs" as a whole number.
// - An HTML comment just above a block sets how it runs:
//   <!-- example: scene tests/scenes/x.json --> (a scene file),
//   <!-- example: demo with {...} --> (the demo scene with a JSON merge
//   patch), <!-- example: continued --> (the same helper as the block
//   before), <!-- example: not run: why --> (skipped). Otherwise a block
//   runs on a new helper with the demo scene.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/desktop/json.h"
#include "helper_process.h"
#include "sim/simulated_mac.h"

namespace quill::testing {
namespace {

using namespace std::chrono_literals;

const std::string cutMark = "\u2026";  // …, what was cut

struct DocLine {
    Json value;
    int line;  // in the document, from 1
    bool request;
};

struct DocBlock {
    int line;               // of the opening fence
    std::string directive;  // the example comment's text, or empty
    std::vector<DocLine> lines;
};

// The block's text with every … that stands for something cut made into
// JSON: a member "…":"…" in an object, an item or a value "…" elsewhere.
std::string withCuts(const std::string& text) {
    std::string out;
    std::vector<char> open;
    bool inString = false;
    char last = 0;  // the last character outside strings and blanks
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            out += c;
            if (c == '\\' && i + 1 < text.size())
                out += text[++i];
            else if (c == '"')
                inString = false;
            continue;
        }
        if (text.compare(i, cutMark.size(), cutMark) == 0) {
            const bool member = last != ':' && !open.empty() && open.back() == '{';
            out += member ? "\"" + cutMark + "\":\"" + cutMark + "\"" : "\"" + cutMark + "\"";
            i += cutMark.size() - 1;
            last = '"';
            continue;
        }
        if (c == '"') inString = true;
        if (c == '{' || c == '[') open.push_back(c);
        if ((c == '}' || c == ']') && !open.empty()) open.pop_back();
        if (!std::isspace(static_cast<unsigned char>(c))) last = c;
        out += c;
    }
    return out;
}

// Splits a block's text into its top-level JSON values, each with the line
// it starts on. Throws std::runtime_error naming a line that is not JSON.
std::vector<DocLine> valuesOf(const std::string& text, int firstLine) {
    std::vector<DocLine> out;
    std::size_t start = std::string::npos;
    int depth = 0;
    int line = firstLine;
    int startLine = firstLine;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') ++line;
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (start == std::string::npos) {
            start = i;
            startLine = line;
        }
        if (c == '"') inString = true;
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') --depth;
        const bool atEnd = i + 1 == text.size() || text[i + 1] == '\n';
        if (depth == 0 && (c == '}' || c == ']' || atEnd)) {
            const std::string piece = withCuts(text.substr(start, i + 1 - start));
            Json value = Json::parse(piece, nullptr, false);
            if (value.is_discarded())
                throw std::runtime_error("line " + std::to_string(startLine) + " is not JSON");
            const bool answer =
                value.is_object() && (value.contains("ok") || value.contains("event"));
            out.push_back(DocLine{std::move(value), startLine, !answer});
            start = std::string::npos;
        }
    }
    if (start != std::string::npos)
        throw std::runtime_error("line " + std::to_string(startLine) + " is not JSON");
    return out;
}

std::filesystem::path repositoryRoot() {
    return std::filesystem::path(QH_SOURCE_DIR);
}

// "<!-- example: WORDS -->" gives WORDS. Plain string work: <regex> trips
// g++ 12's warnings in sanitizer builds.
std::optional<std::string> exampleDirective(std::string text) {
    const std::string open = "<!-- example: ", close = " -->";
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    if (!text.starts_with(open) || !text.ends_with(close) ||
        text.size() < open.size() + close.size())
        return std::nullopt;
    return text.substr(open.size(), text.size() - open.size() - close.size());
}

// 2026-12-17T09:10:11.123Z, as the wire writes times.
bool hasTimeForm(const std::string& text) {
    const std::string form = "dddd-dd-ddTdd:dd:dd.dddZ";
    if (text.size() != form.size()) return false;
    for (std::size_t i = 0; i < form.size(); ++i)
        if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i]))
                           : text[i] != form[i])
            return false;
    return true;
}

std::vector<DocBlock> blocksOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<DocBlock> blocks;
    std::string text, directive, body;
    int number = 0, bodyStart = 0, fence = 0;
    bool inJson = false, inOther = false;
    while (std::getline(in, text)) {
        ++number;
        if (inJson) {
            if (text.rfind("```", 0) == 0) {
                blocks.push_back(DocBlock{fence, directive, valuesOf(body, bodyStart)});
                directive.clear();
                inJson = false;
            } else {
                body += text + "\n";
            }
            continue;
        }
        if (inOther) {
            inOther = text.rfind("```", 0) != 0;
            continue;
        }
        if (auto said = exampleDirective(text)) {
            directive = *said;
        } else if (text == "```json") {
            inJson = true;
            fence = number;
            bodyStart = number + 1;
            body.clear();
        } else if (text.rfind("```", 0) == 0) {
            inOther = true;
        } else if (!text.empty()) {
            directive.clear();  // a comment applies to the block right below it
        }
    }
    return blocks;
}

// Where `actual` first differs from `expected`, under the rules above.
std::optional<std::string> docDifference(const Json& expected, const Json& actual,
                                         const std::string& at, const std::string& key = "") {
    if (expected.is_string()) {
        const std::string e = expected.get<std::string>();
        if (e == cutMark) return std::nullopt;
        if ((key == "at" || key == "startedAt") && actual.is_string() &&
            hasTimeForm(actual.get<std::string>()))
            return std::nullopt;
        if (e.size() > cutMark.size() && e.ends_with(cutMark) && actual.is_string() &&
            actual.get<std::string>().starts_with(e.substr(0, e.size() - cutMark.size())))
            return std::nullopt;
    }
    if (key == "durationMs" && expected.is_number_integer() && actual.is_number_unsigned())
        return std::nullopt;
    if (expected.is_object() && actual.is_object()) {
        const bool more = expected.contains(cutMark);
        for (const auto& [k, value] : expected.items()) {
            if (k == cutMark) continue;
            if (!actual.contains(k)) return at + "." + k + " (missing)";
            if (auto diff = docDifference(value, actual[k], at + "." + k, k)) return diff;
        }
        if (!more)
            for (const auto& [k, value] : actual.items())
                if (!expected.contains(k)) return at + "." + k + " (not expected)";
        return std::nullopt;
    }
    if (expected.is_array() && actual.is_array()) {
        // Items in order; a "…" item lets any number of items stand there.
        std::function<bool(std::size_t, std::size_t)> fits = [&](std::size_t e, std::size_t a) {
            if (e == expected.size()) return a == actual.size();
            if (expected[e] == cutMark) {
                for (std::size_t k = a; k <= actual.size(); ++k)
                    if (fits(e + 1, k)) return true;
                return false;
            }
            return a < actual.size() && !docDifference(expected[e], actual[a], at) &&
                   fits(e + 1, a + 1);
        };
        if (fits(0, 0)) return std::nullopt;
        // Name the first item that differs when the lengths allow it.
        for (std::size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
            if (expected[i] == cutMark) break;
            if (auto diff =
                    docDifference(expected[i], actual[i], at + "[" + std::to_string(i) + "]"))
                return diff;
        }
        return at + " (" + std::to_string(actual.size()) + " items do not fit)";
    }
    if (expected.is_number() && actual.is_number() &&
        expected.is_number_float() != actual.is_number_float())
        return at;
    if (expected != actual) return at;
    return std::nullopt;
}

// One helper process, for a block and the blocks that continue it.
struct Session {
    std::string scenePath;
    std::unique_ptr<HelperProcess> process;
};

class Player {
  public:
    explicit Player(std::string docName) : doc(std::move(docName)) {}
    ~Player() {
        for (const auto& file : temporary) std::filesystem::remove(file);
    }

    // Plays one block; answers its failures, one per line.
    std::vector<std::string> play(const DocBlock& block) {
        std::vector<std::string> failures;
        auto fail = [&](int line, const std::string& why) {
            failures.push_back(doc + ":" + std::to_string(line) + ": " + why);
        };
        if (block.directive.rfind("not run:", 0) == 0) return failures;
        if (block.directive != "continued" || !session.process) {
            std::string scene;
            try {
                scene = sceneFor(block.directive);
            } catch (const std::exception& e) {
                fail(block.line, e.what());
                return failures;
            }
            session = Session{scene, nullptr};
            session.process = std::make_unique<HelperProcess>(
                QH_SIM_BINARY,
                scene.empty() ? std::vector<std::string>{} : std::vector<std::string>{scene});
        }
        std::vector<const DocLine*> awaited;  // expected events not seen yet
        for (const auto& l : block.lines)
            if (!l.request && l.value.contains("event")) awaited.push_back(&l);
        // An event seen anywhere in the block takes the first awaited one it fits.
        auto take = [&](const Json& event) {
            for (auto it = awaited.begin(); it != awaited.end(); ++it)
                if (!docDifference((*it)->value, event, "$")) {
                    awaited.erase(it);
                    return;
                }
        };
        // Every answer shown belongs to the request before it.
        bool requested = false;
        for (const auto& l : block.lines) {
            if (l.request) requested = true;
            if (l.value.contains("ok") && !requested) {
                fail(l.line, "an answer without its request in the block");
                return failures;
            }
            if (l.value.contains("ok")) requested = false;
        }
        for (std::size_t i = 0; i < block.lines.size(); ++i) {
            const DocLine& l = block.lines[i];
            if (!l.request) continue;
            const DocLine* shown = nullptr;
            for (std::size_t j = i + 1; j < block.lines.size() && block.lines[j].request == false;
                 ++j)
                if (block.lines[j].value.contains("ok")) {
                    shown = &block.lines[j];
                    break;
                }
            if (!shown) {
                fail(l.line, "a request without its answer in the block");
                return failures;
            }
            session.process->write(l.value.dump() + "\n");
            std::optional<Json> answer;
            while (!answer) {
                auto text = session.process->readLine(30s);
                if (!text) {
                    fail(shown->line, "no answer came");
                    return failures;
                }
                Json got = Json::parse(*text, nullptr, false);
                if (got.is_object() && got.contains("event"))
                    take(got);
                else
                    answer = got;
            }
            if (auto diff = docDifference(shown->value, *answer, "$"))
                fail(shown->line,
                     "the answer differs at " + *diff + "\n  actual: " + answer->dump());
        }
        // Events still awaited may come a little later (a site reading, a lock).
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!awaited.empty() && std::chrono::steady_clock::now() < deadline) {
            auto text =
                session.process->readLine(std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()));
            if (!text) break;
            Json got = Json::parse(*text, nullptr, false);
            if (got.is_object() && got.contains("event")) take(got);
        }
        for (const DocLine* l : awaited) fail(l->line, "this event did not come");
        return failures;
    }

  private:
    // The scene file a directive names: empty for the demo scene.
    std::string sceneFor(const std::string& directive) {
        if (directive.empty() || directive == "continued") return "";
        if (directive.rfind("scene ", 0) == 0)
            return (repositoryRoot() / directive.substr(6)).string();
        if (directive.rfind("demo with ", 0) == 0) {
            Json patch = Json::parse(directive.substr(10), nullptr, false);
            if (patch.is_discarded()) throw std::runtime_error("the demo's patch is not JSON");
            Json scene = Json::parse(sim::SimulatedMac::demoScene());
            scene.merge_patch(patch);
            auto file = std::filesystem::temp_directory_path() /
                        ("quillmere-doc-" + std::to_string(::getpid()) + "-" +
                         std::to_string(temporary.size()) + ".json");
            std::ofstream(file) << scene.dump();
            temporary.push_back(file);
            return file.string();
        }
        throw std::runtime_error("unknown example directive: " + directive);
    }

    std::string doc;
    Session session;
    std::vector<std::filesystem::path> temporary;
};

TEST(DocExamples, TheProtocolReferenceMatchesTheSim) {
    std::vector<DocBlock> blocks;
    try {
        blocks = blocksOf(repositoryRoot() / "docs" / "protocol.md");
    } catch (const std::exception& e) {
        FAIL() << "docs/protocol.md: " << e.what();
    }
    ASSERT_GT(blocks.size(), 20u);
    Player player("docs/protocol.md");
    int played = 0;
    for (const auto& block : blocks) {
        if (block.directive.rfind("not run:", 0) != 0) ++played;
        for (const auto& failure : player.play(block)) ADD_FAILURE() << failure;
    }
    std::printf("[ measured ] %d of %zu examples played\n", played, blocks.size());
}

TEST(DocExamples, TheRulesForCutsAndTimes) {
    auto differs = [](const std::string& expected, const std::string& actual) {
        return docDifference(valuesOf(expected, 1).at(0).value, Json::parse(actual), "$");
    };
    EXPECT_FALSE(
        differs(R"({"ok":true,"result":{"a":1,…}})", R"({"ok":true,"result":{"a":1,"b":2}})"));
    EXPECT_TRUE(
        differs(R"({"ok":true,"result":{"a":1}})", R"({"ok":true,"result":{"a":1,"b":2}})"));
    EXPECT_FALSE(differs(R"({"ok":true,"r":[1,…,4]})", R"({"ok":true,"r":[1,2,3,4]})"));
    EXPECT_TRUE(differs(R"({"ok":true,"r":[1,…,5]})", R"({"ok":true,"r":[1,2,3,4]})"));
    EXPECT_FALSE(differs(R"({"ok":true,"r":[…]})", R"({"ok":true,"r":[]})"));
    EXPECT_FALSE(differs(R"({"ok":true,"r":…})", R"({"ok":true,"r":{"x":[1]}})"));
    EXPECT_FALSE(differs(R"({"ok":true,"png":"iVBOR…"})", R"({"ok":true,"png":"iVBORw0"})"));
    EXPECT_TRUE(differs(R"({"ok":true,"png":"iVBOR…"})", R"({"ok":true,"png":"xVBORw0"})"));
    EXPECT_FALSE(differs(R"({"event":"x","at":"2026-01-01T00:00:00.000Z"})",
                         R"({"event":"x","at":"2027-05-06T07:08:09.123Z"})"));
    EXPECT_TRUE(differs(R"({"event":"x","at":"2026-01-01T00:00:00.000Z"})",
                        R"({"event":"x","at":"yesterday"})"));
    EXPECT_TRUE(differs(R"({"ok":true,"x":600.0})", R"({"ok":true,"x":600})"));
    EXPECT_FALSE(differs(R"({"ok":true,"t":"a … b"})", R"({"ok":true,"t":"a … b"})"));
}

}  // namespace
}  // namespace quill::testing
