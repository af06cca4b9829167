#include "core/lexicon.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/desktop/helper_error.h"
#include "core/desktop/json.h"

namespace quill {

extern const unsigned char embeddedLexiconBytes[];
extern const std::size_t embeddedLexiconSize;

namespace {

using Phrase = std::vector<std::string>;

std::string dataFile() {
    std::ifstream in(std::string(QH_SOURCE_DIR) + "/data/commit-lexicon.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool hasPhrase(const Lexicon::Words& words, const Phrase& phrase) {
    return std::find(words.latin.begin(), words.latin.end(), phrase) != words.latin.end();
}

TEST(EmbeddedLexicon, IsTheDataFile) {
    const std::string file = dataFile();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(embeddedLexiconBytes), embeddedLexiconSize),
              file);
}

TEST(EmbeddedLexicon, DocumentMembersStandInOrder) {
    const auto document = nlohmann::ordered_json::parse(dataFile());
    std::vector<std::string> members;
    for (const auto& [key, value] : document.items()) members.push_back(key);
    EXPECT_EQ(members, (std::vector<std::string>{"$comment", "version", "precedence", "kinds",
                                                 "harmless", "endings", "endingTargets",
                                                 "navigationRoles", "textRoles", "multilineRoles",
                                                 "safeChords", "saveChords", "terminals"}));
    EXPECT_TRUE(document["$comment"].is_string());

    std::vector<std::string> kindNames;
    for (const auto& [key, words] : document["kinds"].items()) {
        kindNames.push_back(key);
        std::vector<std::string> languages;
        for (const auto& [language, list] : words.items()) languages.push_back(language);
        EXPECT_EQ(languages, (std::vector<std::string>{"en", "ms", "zh"})) << key;
    }
    EXPECT_EQ(kindNames, document["precedence"].get<std::vector<std::string>>());

    std::vector<std::string> terminalMembers;
    for (const auto& [key, value] : document["terminals"].items()) terminalMembers.push_back(key);
    EXPECT_EQ(terminalMembers, (std::vector<std::string>{"macosBundleIds", "windowsExe",
                                                         "windowsClasses", "linuxIds"}));
    EXPECT_EQ(document["terminals"]["windowsExe"].size(), 25u);
    EXPECT_EQ(document["terminals"]["windowsClasses"].size(), 5u);
    EXPECT_EQ(document["terminals"]["linuxIds"].size(), 35u);
}

TEST(EmbeddedLexicon, Loads) {
    const Lexicon& lexicon = Lexicon::embedded();
    EXPECT_EQ(lexicon.precedence,
              (std::vector<ActionKind>{
                  ActionKind::money, ActionKind::deleteKind, ActionKind::sendExternal,
                  ActionKind::publish, ActionKind::approve, ActionKind::configure,
                  ActionKind::runJob, ActionKind::notifyInternal, ActionKind::editRecord}));
    EXPECT_EQ(lexicon.kinds.size(), 9u);
    EXPECT_EQ(lexicon.harmless.latin.size(), 99u);
    EXPECT_EQ(lexicon.harmless.cjk.size(), 35u);
    EXPECT_EQ(lexicon.navigationRoles.size(), 16u);
    EXPECT_EQ(lexicon.textRoles, (Lexicon::StringSet{"textfield", "textarea", "combobox"}));
    EXPECT_EQ(lexicon.multilineRoles, (Lexicon::StringSet{"textarea"}));
    EXPECT_EQ(lexicon.safeChords,
              (Lexicon::StringSet{"a", "c", "v", "x", "z", "f", "g", "shift+z", "shift+g"}));
    EXPECT_EQ(lexicon.saveChords, (Lexicon::StringSet{"s", "shift+s"}));
    EXPECT_EQ(lexicon.terminalBundleIds.size(), 14u);
    EXPECT_EQ(lexicon.terminalLinuxIds.size(), 35u);
}

TEST(EmbeddedLexicon, WordCountsPerKind) {
    // Latin-script phrases ("en" then "ms") and "zh" strings of each kind.
    struct Count {
        ActionKind kind;
        std::size_t latin, cjk;
    };
    const Count counts[] = {
        {ActionKind::money, 25 + 12, 12},      {ActionKind::deleteKind, 23 + 12, 12},
        {ActionKind::sendExternal, 12 + 7, 7}, {ActionKind::publish, 11 + 5, 5},
        {ActionKind::approve, 10 + 6, 8},      {ActionKind::configure, 18 + 11, 10},
        {ActionKind::runJob, 15 + 9, 8},       {ActionKind::notifyInternal, 6 + 5, 4},
        {ActionKind::editRecord, 14 + 13, 11},
    };
    const Lexicon& lexicon = Lexicon::embedded();
    for (const Count& count : counts) {
        const Lexicon::Words& words = lexicon.kinds.at(count.kind);
        EXPECT_EQ(words.latin.size(), count.latin) << wireName(count.kind);
        EXPECT_EQ(words.cjk.size(), count.cjk) << wireName(count.kind);
    }
    const Lexicon::Words& money = lexicon.kinds.at(ActionKind::money);
    EXPECT_EQ(money.latin.front(), Phrase{"pay"});
    EXPECT_EQ(money.latin[24], Phrase{"wire"});   // last "en"
    EXPECT_EQ(money.latin[25], Phrase{"bayar"});  // first "ms"
    EXPECT_EQ(money.latin.back(), Phrase{"deposit"});
    EXPECT_EQ(money.cjk.front(), "付款");
}

TEST(EmbeddedLexicon, PhrasesAreStoredAsTokens) {
    const Lexicon& lexicon = Lexicon::embedded();
    const Lexicon::Words& remove = lexicon.kinds.at(ActionKind::deleteKind);
    EXPECT_TRUE(hasPhrase(remove, {"cancel", "*"}));
    EXPECT_TRUE(hasPhrase(remove, {"batalkan", "*"}));
    EXPECT_TRUE(hasPhrase(remove, {"don't", "save"}));
    const Lexicon::Words& send = lexicon.kinds.at(ActionKind::sendExternal);
    EXPECT_TRUE(hasPhrase(send, {"e", "mail"}));
    EXPECT_TRUE(hasPhrase(send, {"e", "mel"}));
    EXPECT_TRUE(hasPhrase(lexicon.harmless, {"cancel"}));
    EXPECT_TRUE(hasPhrase(lexicon.harmless, {"enter", "full", "screen"}));
}

TEST(EmbeddedLexicon, IsBuiltOnce) {
    std::vector<const Lexicon*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &Lexicon::embedded(); });
    for (std::thread& thread : threads) thread.join();
    for (const Lexicon* lexicon : seen) EXPECT_EQ(lexicon, &Lexicon::embedded());
}

TEST(LexiconTerminals, ComparesIgnoringCase) {
    const Lexicon& lexicon = Lexicon::embedded();
    EXPECT_TRUE(lexicon.isTerminal("com.googlecode.iterm2"));
    EXPECT_TRUE(lexicon.isTerminal("COM.GoogleCode.ITERM2"));
    EXPECT_FALSE(lexicon.isTerminal("com.googlecode.iterm"));
    EXPECT_FALSE(lexicon.isTerminal(std::nullopt));
    EXPECT_FALSE(lexicon.isTerminal(""));
    EXPECT_FALSE(lexicon.isTerminal("cmd.exe"));
    EXPECT_FALSE(lexicon.isTerminal("wt.exe"));
    EXPECT_FALSE(lexicon.isTerminal("ConsoleWindowClass"));
}

TEST(LexiconTerminals, KnowsLinuxIds) {
    const Lexicon& lexicon = Lexicon::embedded();
    // An app id, a desktop id and WM_CLASS classes, in other letter cases.
    for (const char* id : {"org.gnome.Terminal", "ORG.GNOME.TERMINAL", "konsole", "xterm", "XTerm",
                           "alacritty", "org.gnome.Console", "kgx"})
        EXPECT_TRUE(lexicon.isTerminal(id)) << id;
    for (const char* id : {"org.gnome.Terminal.desktop", "org.gnome.TextEditor", "terminal"})
        EXPECT_FALSE(lexicon.isTerminal(id)) << id;
}

TEST(LexiconTerminals, FoldsBeyondAscii) {
    const Lexicon lexicon(R"({"terminals": {"macosBundleIds": ["org.straße", "k.app"]}})");
    EXPECT_TRUE(lexicon.isTerminal("ORG.STRASSE"));
    EXPECT_TRUE(lexicon.isTerminal("\u212A.app"));  // KELVIN SIGN
    EXPECT_FALSE(lexicon.isTerminal("org.strase"));
}

HelperError loadError(std::string_view json) {
    try {
        Lexicon lexicon(json);
    } catch (const HelperError& error) {
        return error;
    }
    ADD_FAILURE() << "loaded " << json;
    return HelperError(ErrorCode::internal, "", ResultStatus::refused);
}

TEST(LexiconLoad, FailsOnAnUnknownKind) {
    const HelperError error = loadError(R"({"precedence": ["money", "tip"]})");
    EXPECT_EQ(error.code(), ErrorCode::internal);
    EXPECT_EQ(error.message(), "unknown kind tip in lexicon");
    EXPECT_TRUE(error.details().empty());
    // Kind names are exact.
    EXPECT_EQ(loadError(R"({"precedence": ["Money"]})").message(), "unknown kind Money in lexicon");
}

TEST(LexiconLoad, FailsUnlessAnObject) {
    for (const char* json : {"[]", "\"lexicon\"", "1", "null"}) {
        const HelperError error = loadError(json);
        EXPECT_EQ(error.code(), ErrorCode::internal) << json;
        EXPECT_EQ(error.message(), "lexicon is not an object") << json;
        EXPECT_EQ(error.description(), "internal: lexicon is not an object");
    }
}

TEST(LexiconLoad, FailsOnTextThatIsNotStrictJson) {
    for (const char* json : {"", "{", "{\"version\": 1,}", "// note\n{}", "{'version': 1}"})
        EXPECT_THROW(Lexicon lexicon(json), nlohmann::json::parse_error) << json;
    // The reader reports a number beyond a double as out of range, not as a
    // parse error; the embedded loader must stop on it all the same.
    EXPECT_THROW(Lexicon lexicon(R"({"version": 1e999})"), nlohmann::json::out_of_range);
}

TEST(LexiconLoad, MistypedMembersLoadEmpty) {
    const Lexicon lexicon(R"({"version": "1", "precedence": ["money", 3],
        "kinds": {"money": {"en": ["pay"]}}, "harmless": ["next"], "navigationRoles": "link",
        "textRoles": ["textfield", null], "terminals": ["com.apple.Terminal"]})");
    EXPECT_TRUE(lexicon.precedence.empty());
    EXPECT_TRUE(lexicon.kinds.empty());
    EXPECT_EQ(lexicon.harmless, Lexicon::Words{});
    EXPECT_TRUE(lexicon.navigationRoles.empty());
    EXPECT_TRUE(lexicon.textRoles.empty());
    EXPECT_TRUE(lexicon.terminalBundleIds.empty());
    EXPECT_TRUE(lexicon.terminalLinuxIds.empty());

    const Lexicon empty("{}");
    EXPECT_TRUE(empty.precedence.empty());
    EXPECT_FALSE(empty.isTerminal("com.apple.Terminal"));
}

TEST(LexiconLoad, LoadsOnlyTheKindsInPrecedence) {
    const Lexicon lexicon(R"({"precedence": ["delete", "money", "delete"],
        "kinds": {"money": {"en": ["pay"]}, "publish": {"en": ["post"]}, "delete": "remove"}})");
    EXPECT_EQ(lexicon.precedence,
              (std::vector<ActionKind>{ActionKind::deleteKind, ActionKind::money,
                                       ActionKind::deleteKind}));
    ASSERT_EQ(lexicon.kinds.size(), 2u);
    EXPECT_EQ(lexicon.kinds.at(ActionKind::money).latin, std::vector<Phrase>{{"pay"}});
    EXPECT_EQ(lexicon.kinds.at(ActionKind::deleteKind), Lexicon::Words{});  // malformed entry
    EXPECT_FALSE(lexicon.kinds.contains(ActionKind::publish));
}

TEST(LexiconLoad, ReadsWordObjects) {
    const Lexicon lexicon(R"({"precedence": ["money"], "kinds": {"money": {
        "ms": ["Bayar  Balik", "bayar"], "en": ["  Pay   NOW ", "...", "*", "x * y", "E-Mail", "don’t"],
        "zh": ["付款", "ABC", ""]}}, "harmless": {"en": ["next"], "ms": 7, "zh": ["返回"]}})");
    const Lexicon::Words& money = lexicon.kinds.at(ActionKind::money);
    // "en" first, then "ms"; phrases without tokens are left out.
    EXPECT_EQ(money.latin, (std::vector<Phrase>{{"pay", "now"},
                                                {"*"},
                                                {"x", "*", "y"},
                                                {"e", "mail"},
                                                {"don't"},
                                                {"bayar", "balik"},
                                                {"bayar"}}));
    // "zh" strings are kept exactly as written.
    EXPECT_EQ(money.cjk, (std::vector<std::string>{"付款", "ABC", ""}));
    EXPECT_EQ(lexicon.harmless.latin, std::vector<Phrase>{{"next"}});
    EXPECT_EQ(lexicon.harmless.cjk, std::vector<std::string>{"返回"});
}

TEST(LexiconLoad, KeepsSetsAsWritten) {
    const Lexicon lexicon(
        R"({"safeChords": ["Shift+Z", "a"], "terminals": {"macosBundleIds": ["X.Y"]}})");
    EXPECT_EQ(lexicon.safeChords, (Lexicon::StringSet{"Shift+Z", "a"}));
    EXPECT_EQ(lexicon.terminalBundleIds, (Lexicon::StringSet{"X.Y"}));
}

TEST(LexiconLoadDeathTest, AnInvalidEmbeddedDocumentStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(Lexicon::loadOrStop("[]"),
                 "\\[quillmere-helper\\] embedded commit lexicon is invalid: internal: lexicon is "
                 "not an object");
    EXPECT_DEATH(Lexicon::loadOrStop("{\"precedence\": [\"tip\"]}"),
                 "embedded commit lexicon is invalid: internal: unknown kind tip in lexicon");
    EXPECT_DEATH(Lexicon::loadOrStop("{"), "embedded commit lexicon is invalid: .*parse error");
}

}  // namespace
}  // namespace quill
