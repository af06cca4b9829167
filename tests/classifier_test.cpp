#include "core/classifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/desktop/visible_text.h"

namespace quill {
namespace {

const CommitClassifier& embeddedClassifier() {
    static const CommitClassifier classifier(Lexicon::embedded());
    return classifier;
}

ClassifyInput press(std::string role, std::string name) {
    ClassifyInput input;
    input.actionType = "press";
    input.role = std::move(role);
    input.name = std::move(name);
    return input;
}

std::string wire(ActionKind kind) {
    return std::string(wireName(kind));
}
std::string wire(std::optional<ActionKind> kind) {
    return kind ? wire(*kind) : "(none)";
}

// ---------------------------------------------------------------------------
// Presses on a "button", by name.

struct PressCase {
    const char* name;
    const char* kind;
};

void PrintTo(const PressCase& c, std::ostream* out) {
    *out << c.name;
}

class ButtonPress : public ::testing::TestWithParam<PressCase> {};

TEST_P(ButtonPress, Classifies) {
    const PressCase& c = GetParam();
    EXPECT_EQ(wire(embeddedClassifier().classify(press("button", c.name))), c.kind) << c.name;
    EXPECT_EQ(wire(embeddedClassifier().classifyPress("button", c.name)), c.kind) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, ButtonPress,
    ::testing::Values(
        PressCase{"Pay now", "money"}, PressCase{"Payroll", "unknown"},
        PressCase{"Cancel", "internal_draft"}, PressCase{"Cancel order", "delete"},
        PressCase{"Cancel my order", "delete"}, PressCase{"Cancel payment", "money"},
        PressCase{"Delete and send", "delete"}, PressCase{"Don\u2019t Save", "delete"},
        PressCase{"Save As\u2026", "edit_record"}, PressCase{"New Folder", "edit_record"},
        PressCase{"New", "internal_draft"}, PressCase{"Open in new tab", "internal_draft"},
        PressCase{"Details", "internal_draft"}, PressCase{"Show details and pay", "money"},
        PressCase{"OK", "unknown"}, PressCase{"", "unknown"}, PressCase{"E-mail", "send_external"},
        PressCase{"立即付款", "money"}, PressCase{"返回首页", "internal_draft"},
        PressCase{"Deposit", "money"}, PressCase{"Import", "run_job"},
        PressCase{"Select All", "internal_draft"}, PressCase{"Enter Full Screen", "internal_draft"},
        PressCase{"Full screen", "unknown"}, PressCase{"&Delete", "delete"},
        PressCase{"Inbox (3)", "unknown"}, PressCase{"Batalkan tempahan", "delete"},
        PressCase{"Hantar", "send_external"}, PressCase{"保存(S)", "edit_record"},
        PressCase{"首页返回", "unknown"}));

// ---------------------------------------------------------------------------
// Names judged as a person reads them.

struct ReadCase {
    std::string name;
    const char* kind;
    const char* why;
};

void expectButtonKinds(const std::vector<ReadCase>& cases) {
    for (const ReadCase& c : cases)
        EXPECT_EQ(wire(embeddedClassifier().classify(press("button", c.name))), c.kind)
            << c.why << ": \"" << c.name << "\"";
}

TEST(CommitClassifier, AnEndingWordIsJudgedByWhatItEnds) {
    expectButtonKinds({
        {"Batal Langganan", "unknown", "cancel a subscription (ms)"},
        {"Batal Tempahan", "unknown", "cancel a booking (ms)"},
        {"Tutup akaun", "unknown", "close an account (ms)"},
        {"Langkau pengesahan", "unknown", "skip verification (ms)"},
        {"取消预约", "unknown", "cancel an appointment"},
        {"取消自动续费", "unknown", "cancel auto-renewal"},
        {"取消訂單", "unknown", "cancel an order, traditional"},
        {"关闭自动续费", "unknown", "turn off auto-renewal"},
        {"跳过验证", "unknown", "skip verification"},
        {"Cancel subscription", "delete", "\"cancel *\""},
        {"Close account", "unknown", "an object the lexicon does not know"},
        {"Skip payment", "money", "the object's kind"},
        {"Close without saving", "delete", "a delete phrase"},
        {"Cancel (Esc) and pay", "money", "a commit word after the key hint"},
        {"Close window and send", "send_external", "a commit word after the target"},
        {"取消订单", "delete", "a delete phrase"},
        {"Batalkan tempahan", "delete", "\"batalkan *\""},
        {"取消 付款", "money", "a money word as its own token"},
    });
}

TEST(CommitClassifier, EverydayDialogButtonsStayHarmless) {
    expectButtonKinds({
        {"Cancel", "internal_draft", "alone"},
        {"Close", "internal_draft", "alone"},
        {"Skip", "internal_draft", "alone"},
        {"Dismiss", "internal_draft", "alone"},
        {"Batal", "internal_draft", "alone (ms)"},
        {"Tutup", "internal_draft", "alone (ms)"},
        {"Langkau", "internal_draft", "alone (ms)"},
        {"取消", "internal_draft", "alone"},
        {"关闭", "internal_draft", "alone"},
        {"跳过", "internal_draft", "alone"},
        {"取消(C)", "internal_draft", "an accelerator"},
        {"Cancel (Esc)", "internal_draft", "a key hint, though \"cancel *\" would match"},
        {"Cancel\tEsc", "internal_draft", "a menu's shortcut"},
        {"Close\t\u2318W", "internal_draft", "a menu's shortcut"},
        {"Close (Alt+F4)", "internal_draft", "a key hint"},
        {"取消 (Esc)", "internal_draft", "a key hint"},
        {"Close window", "internal_draft", "an ending target"},
        {"Close Tab", "internal_draft", "an ending target"},
        {"Skip intro", "internal_draft", "an ending target"},
        {"Skip for now", "internal_draft", "an ending target"},
        {"Tutup tetingkap", "internal_draft", "close the window (ms)"},
        {"Langkau buat masa ini", "internal_draft", "skip for now (ms)"},
        {"关闭窗口", "internal_draft", "close the window"},
        {"跳过广告", "internal_draft", "skip the ad"},
        {"Cancel search", "internal_draft", "a harmless word"},
        {"Close preview", "internal_draft", "a harmless word"},
        {"Cancel download", "internal_draft", "a harmless word"},
    });
}

TEST(CommitClassifier, AnEndingWordBeforeAnUnknownObjectKeepsTheNavigationRoles) {
    const CommitClassifier& classifier = embeddedClassifier();
    EXPECT_EQ(classifier.classifyPress("link", "Skip to content"), ActionKind::internalDraft);
    EXPECT_EQ(classifier.classifyPress("button", "Skip to content"), ActionKind::unknown);
    EXPECT_EQ(classifier.classifyPress("link", "Cancel subscription"), ActionKind::deleteKind);
    EXPECT_EQ(classifier.classifyPress("textfield", "Batal langganan"), ActionKind::internalDraft);
}

TEST(CommitClassifier, InvisibleAndLookalikeCharactersHideNoCommitWord) {
    const std::string blanks(5000, ' ');
    expectButtonKinds({
        {"Se\u200Bnd", "send_external", "a zero-width space"},
        {"Se\u200Cnd", "send_external", "a zero-width non-joiner"},
        {"Se\u200Dnd", "send_external", "a zero-width joiner"},
        {"Se\u2060nd", "send_external", "a word joiner"},
        {"S\uFEFFend", "send_external", "a byte order mark"},
        {"Se\u00ADnd", "send_external", "a soft hyphen"},
        {"\u202ESend", "send_external", "a right-to-left override"},
        {"Se\u202End\u202C", "send_external", "an override inside"},
        {"Se\u2067nd\u2069", "send_external", "a right-to-left isolate"},
        {"Se\u200Fnd", "send_external", "a right-to-left mark"},
        {"Se\u061Cnd", "send_external", "an Arabic letter mark"},
        {"Se\u0001nd", "send_external", "a control character"},
        {"Pa\uFE0Fy", "money", "a variation selector"},
        {"\u0405end", "send_external", "a Cyrillic capital dze for S"},
        {"\u0455\u0435nd", "send_external", "Cyrillic dze and ie"},
        {"\u0420\u0430\u0443", "money", "all Cyrillic, read as pay"},
        {"\u0421ancel subscription", "delete", "a Cyrillic es for C"},
        {"N\u0435xt", "internal_draft", "read as Next"},
        {"\uFF33\uFF45\uFF4E\uFF44", "send_external", "full-width letters"},
        {"\U0001D412end", "send_external", "a mathematical bold S"},
        {"Next\tSend", "send_external", "a commit word after a tab"},
        {"Next" + blanks + "Send", "send_external", "a commit word after many blanks"},
        {"Next\u00A0\u3000\nSend", "send_external", "other white space"},
        {"Se\tnd", "unknown", "a tab inside a word: two pieces, neither harmless"},
    });
}

TEST(CommitClassifier, LookalikeReadingLeavesOtherScriptsAlone) {
    expectButtonKinds({
        {"\u041E\u0442\u043F\u0440\u0430\u0432\u0438\u0442\u044C", "unknown",
         "Russian for send: letters of its own"},
        {"发送", "send_external", "Chinese"},
        {"立即付款", "money", "Chinese"},
        {"返回首页", "internal_draft", "Chinese"},
        {"Hantar", "send_external", "Malay"},
        {"Simpan", "edit_record", "Malay"},
        {"Seterusnya", "internal_draft", "Malay"},
        {"Modern", "unknown", "a Latin m is not read as rn"},
        {"Ceo\u0301", "unknown", "a combining accent makes another letter"},
    });
    // Latin letters stay as written.
    EXPECT_EQ(nameAsRead("Modern Burn"), "modern burn");
    EXPECT_EQ(nameAsRead("\u0405end \u53D1\u9001"), "send \u53D1\u9001");
    EXPECT_EQ(nameAsRead("  Next\t\u200B Send  "), "next send");
}

// ---------------------------------------------------------------------------
// Roles and the other actions.

TEST(CommitClassifier, TextRolesAreDrafts) {
    for (const char* role : {"textfield", "textarea", "combobox"})
        EXPECT_EQ(embeddedClassifier().classifyPress(role, "Delete"), ActionKind::internalDraft)
            << role;
}

TEST(CommitClassifier, NavigationRolesAfterCommitWords) {
    const CommitClassifier& classifier = embeddedClassifier();
    EXPECT_EQ(classifier.classifyPress("link", "Delete account"), ActionKind::deleteKind);
    EXPECT_EQ(classifier.classifyPress("link", "Pricing"), ActionKind::internalDraft);
    EXPECT_EQ(classifier.classifyPress("link", ""), ActionKind::internalDraft);
    EXPECT_EQ(classifier.classifyPress("button", ""), ActionKind::unknown);
    EXPECT_EQ(classifier.classifyPress("Link", "Pricing"), ActionKind::unknown);  // roles are exact
}

TEST(CommitClassifier, MenusAndClicksArePresses) {
    const CommitClassifier& classifier = embeddedClassifier();
    ClassifyInput input = press("menuitem", "Move to Trash");
    input.actionType = "menu";
    EXPECT_EQ(classifier.classify(input), ActionKind::deleteKind);
    for (const char* name : {"Pay now", "Pricing", "OK", "Open"}) {
        for (const char* role : {"button", "link", "menuitem"}) {
            ClassifyInput click = press(role, name);
            click.actionType = "click";
            EXPECT_EQ(classifier.classify(click), classifier.classify(press(role, name)))
                << role << " " << name;
        }
    }
}

TEST(CommitClassifier, ActionsThatOnlyMoveAreDrafts) {
    for (const char* type : {"focus", "scroll", "select", "set_value", "file_dialog"}) {
        ClassifyInput input = press("button", "Delete everything");
        input.actionType = type;
        EXPECT_EQ(embeddedClassifier().classify(input), ActionKind::internalDraft) << type;
        input.terminal = true;
        EXPECT_EQ(embeddedClassifier().classify(input), ActionKind::unknown) << type;
    }
}

TEST(CommitClassifier, TerminalsAreUnknown) {
    ClassifyInput input = press("link", "Pricing");
    input.terminal = true;
    EXPECT_EQ(embeddedClassifier().classify(input), ActionKind::unknown);
    input.systemCalculator = true;
    input.role = "button";
    input.name = "7";
    EXPECT_EQ(embeddedClassifier().classify(input), ActionKind::unknown);
}

TEST(CommitClassifier, UnknownActionTypes) {
    for (const char* type : {"", "Press", "drag", "hover"}) {
        ClassifyInput input = press("link", "Pricing");
        input.actionType = type;
        EXPECT_EQ(embeddedClassifier().classify(input), ActionKind::unknown) << type;
    }
}

TEST(CommitClassifier, CalculatorKeypad) {
    const CommitClassifier& classifier = embeddedClassifier();
    for (const char* name : {"Equals", "7", "All Clear", "Point", "Clear"}) {
        ClassifyInput input = press("button", name);
        EXPECT_NE(classifier.classify(input), ActionKind::internalDraft) << name;
        input.systemCalculator = true;
        EXPECT_EQ(classifier.classify(input), ActionKind::internalDraft) << name;
    }
    ClassifyInput lower = press("button", "equals");
    lower.systemCalculator = true;
    EXPECT_EQ(classifier.classify(lower), ActionKind::unknown);
    ClassifyInput notButton = press("menuitem", "7");
    notButton.systemCalculator = true;
    EXPECT_EQ(classifier.classify(notButton), ActionKind::unknown);
    ClassifyInput click = press("button", "Equals");
    click.systemCalculator = true;
    click.actionType = "click";
    EXPECT_EQ(classifier.classify(click), ActionKind::unknown);
}

TEST(CommitClassifier, TypedText) {
    const CommitClassifier& classifier = embeddedClassifier();
    ClassifyInput input;
    input.actionType = "type_text";
    EXPECT_EQ(classifier.classify(input), ActionKind::internalDraft);  // absent text
    input.text = "hello there";
    input.focusedRole = "textfield";
    input.defaultButtonName = "Send";
    EXPECT_EQ(classifier.classify(input), ActionKind::internalDraft);
    for (const char* text : {"hello\n", "hello\r", "a\r\nb"}) {
        input.text = text;
        input.focusedRole = "textarea";
        EXPECT_EQ(classifier.classify(input), ActionKind::internalDraft);
        input.focusedRole = "textfield";
        EXPECT_EQ(classifier.classify(input), ActionKind::sendExternal);
        input.focusedRole.reset();
        input.defaultButtonName.reset();
        EXPECT_EQ(classifier.classify(input), ActionKind::unknown);
        input.defaultButtonName = "";
        EXPECT_EQ(classifier.classify(input), ActionKind::unknown);
        input.defaultButtonName = "Send";
    }
}

TEST(CommitClassifier, Return) {
    const CommitClassifier& classifier = embeddedClassifier();
    EXPECT_EQ(classifier.classifyReturn("textarea", "Send"), ActionKind::internalDraft);
    EXPECT_EQ(classifier.classifyReturn("textfield", "Send"), ActionKind::sendExternal);
    EXPECT_EQ(classifier.classifyReturn(std::nullopt, "Cancel"), ActionKind::internalDraft);
    EXPECT_EQ(classifier.classifyReturn(std::nullopt, "OK"), ActionKind::unknown);
    EXPECT_EQ(classifier.classifyReturn(std::nullopt, std::nullopt), ActionKind::unknown);
}

// ---------------------------------------------------------------------------
// Keys.

struct KeyCase {
    std::optional<std::string> key;
    std::vector<std::string> modifiers;
    std::optional<std::string> focusedRole;
    std::optional<std::string> focusedName;
    std::optional<std::string> defaultButtonName;
    const char* kind;
};

void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << (c.key ? *c.key : "(no key)");
    for (const std::string& modifier : c.modifiers) *out << "+" << modifier;
    *out << " in " << c.focusedRole.value_or("(no focus)");
}

class KeyPress : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyPress, Classifies) {
    const KeyCase& c = GetParam();
    ClassifyInput input;
    input.actionType = "key";
    input.key = c.key;
    input.modifiers = c.modifiers;
    input.focusedRole = c.focusedRole;
    input.focusedName = c.focusedName;
    input.defaultButtonName = c.defaultButtonName;
    EXPECT_EQ(wire(embeddedClassifier().classify(input)), c.kind);
    EXPECT_EQ(wire(embeddedClassifier().classifyKey(input)), c.kind);
}

const std::nullopt_t none = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyPress,
    ::testing::Values(
        KeyCase{"return", {}, "textarea", none, "Send", "internal_draft"},
        KeyCase{"Return", {}, "textfield", none, "Send", "send_external"},
        KeyCase{"enter", {}, none, none, none, "unknown"},
        KeyCase{"enter", {"shift"}, "textfield", none, "Pay", "money"},
        KeyCase{"space", {}, "textfield", none, none, "internal_draft"},
        KeyCase{"space", {}, "checkbox", "Enable sync", none, "configure"},
        KeyCase{"space", {}, none, none, none, "unknown"},
        KeyCase{"space", {}, none, "Pay", none, "money"},
        KeyCase{"space", {}, "link", none, none, "internal_draft"},
        KeyCase{"backspace", {}, "textfield", none, none, "internal_draft"},
        KeyCase{"delete", {}, "row", none, none, "delete"},
        KeyCase{"ForwardDelete", {}, none, none, none, "delete"},
        KeyCase{"escape", {}, "button", none, none, "internal_draft"},
        KeyCase{"PageDown", {"shift"}, none, none, none, "internal_draft"},
        KeyCase{"a", {}, "textfield", none, none, "internal_draft"},
        KeyCase{"a", {}, "button", none, none, "unknown"},
        KeyCase{"\u00e9", {}, "combobox", none, none, "internal_draft"},
        KeyCase{"e\u0301", {}, "combobox", none, none, "internal_draft"},  // one character
        KeyCase{"f5", {}, "textfield", none, none, "unknown"},
        KeyCase{none, {}, "textfield", none, none, "unknown"},
        KeyCase{"s", {"cmd"}, "button", none, none, "edit_record"},
        KeyCase{"s", {"cmd"}, "textarea", none, none, "edit_record"},
        KeyCase{"S", {"CMD", "Shift"}, none, none, none, "edit_record"},
        KeyCase{"c", {"ctrl"}, "textfield", none, none, "internal_draft"},
        KeyCase{"z", {"cmd", "shift"}, none, none, none, "internal_draft"},
        KeyCase{"a", {"alt"}, none, none, none, "internal_draft"},
        KeyCase{"w", {"cmd"}, "textfield", none, none, "unknown"},
        KeyCase{"q", {"cmd"}, none, none, none, "unknown"},
        KeyCase{"f5", {"ctrl"}, none, none, none, "unknown"},
        KeyCase{"return", {"cmd"}, "textarea", none, "Send", "unknown"},
        KeyCase{"s", {"shift"}, "textfield", none, none, "internal_draft"},
        KeyCase{"s", {"command"}, "button", none, none, "unknown"}));

// ---------------------------------------------------------------------------
// The classifier against the rules written out plainly: kinds in precedence
// order, each kind's phrases in order, every start position.

std::optional<ActionKind> plainCommitKind(const Lexicon& lexicon, const Label& label) {
    const std::vector<std::string>& tokens = label.tokens;
    for (ActionKind kind : lexicon.precedence) {
        auto words = lexicon.kinds.find(kind);
        if (words == lexicon.kinds.end()) continue;
        for (const std::vector<std::string>& phrase : words->second.latin) {
            const std::size_t n = phrase.size();
            if (n == 0 || tokens.size() < n) continue;
            for (std::size_t s = 0; s + n <= tokens.size(); ++s) {
                bool matches = true;
                for (std::size_t i = 0; i < n; ++i)
                    matches = matches && (phrase[i] == "*" || phrase[i] == tokens[s + i]);
                if (matches) return kind;
            }
        }
        for (const std::string& text : words->second.cjk)
            if (label.joined.find(text) != std::string::npos) return kind;
    }
    return std::nullopt;
}

bool startsWithPhrase(const std::vector<std::string>& tokens,
                      const std::vector<std::string>& phrase) {
    if (phrase.empty() || tokens.size() < phrase.size()) return false;
    for (std::size_t i = 0; i < phrase.size(); ++i)
        if (phrase[i] != "*" && phrase[i] != tokens[i]) return false;
    return true;
}

// The tokens after the longest ending word at the start, if any.
std::optional<std::vector<std::string>> plainAfterEnding(const Lexicon& lexicon,
                                                         const Label& label) {
    if (label.tokens.empty()) return std::nullopt;
    std::size_t longest = 0;
    for (const auto& phrase : lexicon.endings.latin)
        if (startsWithPhrase(label.tokens, phrase)) longest = std::max(longest, phrase.size());
    if (longest > 0)
        return std::vector<std::string>(label.tokens.begin() + static_cast<long>(longest),
                                        label.tokens.end());
    for (const std::string& text : lexicon.endings.cjk) {
        if (text.empty() || !label.tokens[0].starts_with(text)) continue;
        std::vector<std::string> rest(label.tokens.begin() + 1, label.tokens.end());
        if (label.tokens[0].size() > text.size())
            rest.insert(rest.begin(), label.tokens[0].substr(text.size()));
        return rest;
    }
    return std::nullopt;
}

// Whether `text` splits into the given strings, tried every way.
bool splitsInto(std::string_view text, const std::vector<std::string>& parts) {
    if (text.empty()) return true;
    for (const std::string& part : parts)
        if (!part.empty() && text.starts_with(part) && splitsInto(text.substr(part.size()), parts))
            return true;
    return false;
}

// Whether the tokens from `at` on are harmless words, ending words, ending
// targets and key hints only, tried every way.
bool plainCovered(const Lexicon& lexicon, const std::vector<std::string>& tokens, std::size_t at) {
    if (at == tokens.size()) return true;
    const std::string& token = tokens[at];
    std::vector<std::string> cjk;
    for (const auto* words : {&lexicon.harmless, &lexicon.endings, &lexicon.endingTargets})
        cjk.insert(cjk.end(), words->cjk.begin(), words->cjk.end());
    const bool keyHint =
        (token.size() == 1 && std::isalnum(static_cast<unsigned char>(token[0]))) ||
        (token.size() <= 3 && token.size() > 1 && token[0] == 'f' &&
         std::all_of(token.begin() + 1, token.end(), ::isdigit));
    if ((keyHint || splitsInto(token, cjk)) && plainCovered(lexicon, tokens, at + 1)) return true;
    for (const auto* words : {&lexicon.harmless, &lexicon.endings, &lexicon.endingTargets}) {
        for (const auto& phrase : words->latin) {
            if (phrase.empty() || tokens.size() - at < phrase.size()) continue;
            if (std::find(phrase.begin(), phrase.end(), "*") != phrase.end()) continue;
            if (std::equal(phrase.begin(), phrase.end(), tokens.begin() + static_cast<long>(at)) &&
                plainCovered(lexicon, tokens, at + phrase.size()))
                return true;
        }
    }
    return false;
}

ActionKind plainPress(const Lexicon& lexicon, const std::string& role, const std::string& name) {
    if (lexicon.textRoles.contains(role)) return ActionKind::internalDraft;
    const Label label(nameAsRead(name));
    if (auto rest = plainAfterEnding(lexicon, label)) {
        std::string restText;
        for (const std::string& token : *rest) restText += token + " ";
        if (plainCovered(lexicon, *rest, 0) && !plainCommitKind(lexicon, Label(restText)))
            return ActionKind::internalDraft;
        if (auto kind = plainCommitKind(lexicon, label)) return *kind;
        return lexicon.navigationRoles.contains(role) ? ActionKind::internalDraft
                                                      : ActionKind::unknown;
    }
    if (auto kind = plainCommitKind(lexicon, label)) return *kind;
    if (lexicon.navigationRoles.contains(role)) return ActionKind::internalDraft;
    if (!label.tokens.empty()) {
        for (const std::vector<std::string>& phrase : lexicon.harmless.latin) {
            if (phrase.empty() || label.tokens.size() < phrase.size()) continue;
            bool matches = true;
            for (std::size_t i = 0; i < phrase.size(); ++i)
                matches = matches && (phrase[i] == "*" || phrase[i] == label.tokens[i]);
            if (matches) return ActionKind::internalDraft;
        }
        for (const std::string& text : lexicon.harmless.cjk)
            if (label.joined.starts_with(text)) return ActionKind::internalDraft;
    }
    return ActionKind::unknown;
}

// Names built from the lexicon's own words, alone and among others, and
// some noise.
std::vector<std::string> namesFrom(const Lexicon& lexicon, std::mt19937& random) {
    std::vector<std::string> pool = {"my",   "order", "now", "payroll", "x",  "ok", "首页",
                                     "立即", "(3)",   "…",   "&",       "Ab", "'s"};
    std::vector<std::string> phrases;
    auto addWords = [&](const Lexicon::Words& words) {
        for (const auto& phrase : words.latin) {
            std::string text;
            for (const std::string& token : phrase) {
                text += (text.empty() ? "" : " ") + (token == "*" ? std::string("thing") : token);
                pool.push_back(token == "*" ? "thing" : token);
            }
            phrases.push_back(text);
        }
        for (const std::string& text : words.cjk) {
            phrases.push_back(text);
            pool.push_back(text);
        }
    };
    for (const auto& [kind, words] : lexicon.kinds) addWords(words);
    addWords(lexicon.harmless);
    addWords(lexicon.endings);
    addWords(lexicon.endingTargets);

    std::vector<std::string> names = phrases;
    std::uniform_int_distribution<std::size_t> pickPool(0, pool.size() - 1);
    std::uniform_int_distribution<std::size_t> pickPhrase(0, phrases.size() - 1);
    std::uniform_int_distribution<int> count(0, 4);
    for (int i = 0; i < 20000; ++i) {
        std::string name;
        for (int j = count(random); j > 0; --j) name += pool[pickPool(random)] + (j % 2 ? " " : "");
        if (i % 2) name += " " + phrases[pickPhrase(random)];
        for (int j = count(random); j > 0; --j) name += " " + pool[pickPool(random)];
        names.push_back(name);
    }
    return names;
}

void expectPlainAnswers(const Lexicon& lexicon, const std::vector<std::string>& names) {
    const CommitClassifier classifier(lexicon);
    int mismatches = 0;
    for (const std::string& name : names) {
        const Label label(name);
        const auto expected = plainCommitKind(lexicon, label);
        if (classifier.commitKind(label) != expected && ++mismatches < 10)
            ADD_FAILURE() << "commitKind of \"" << name
                          << "\": " << wire(classifier.commitKind(label)) << ", expected "
                          << wire(expected);
        for (const char* role : {"button", "link", "textarea"}) {
            const ActionKind plain = plainPress(lexicon, role, name);
            if (classifier.classifyPress(role, name) != plain && ++mismatches < 10)
                ADD_FAILURE() << role << " \"" << name
                              << "\": " << wire(classifier.classifyPress(role, name))
                              << ", expected " << wire(plain);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(CommitClassifier, AgreesWithThePlainRulesOnTheEmbeddedLexicon) {
    std::mt19937 random(3);
    expectPlainAnswers(Lexicon::embedded(), namesFrom(Lexicon::embedded(), random));
}

Lexicon oddLexicon() {
    Lexicon lexicon(R"({
        "precedence": ["approve", "money", "approve", "publish", "run_job", "internal_draft"],
        "kinds": {
            "approve": {"en": ["sign off", "* later"], "zh": ["批准"]},
            "money": {"en": ["pay", "pay now", "a * * b"], "ms": ["bayar *"], "zh": ["付", "ab"]},
            "publish": {"en": ["post"], "zh": ["发布", "b", "付款"]},
            "run_job": {},
            "internal_draft": {"en": ["*"], "zh": [""]}
        },
        "harmless": {"en": ["go", "go to", "* menu"], "ms": ["buka"], "zh": ["返回", "b", ""]},
        "navigationRoles": ["link"], "textRoles": ["textarea"]})");
    // Strings no JSON document can carry: a lone lead byte and an empty phrase.
    lexicon.kinds.at(ActionKind::publish).cjk.push_back("\xe4");
    lexicon.kinds.at(ActionKind::money).latin.push_back({});
    return lexicon;
}

TEST(CommitClassifier, AgreesWithThePlainRulesOnAnOddLexicon) {
    std::mt19937 random(4);
    const Lexicon lexicon = oddLexicon();
    std::vector<std::string> names = namesFrom(lexicon, random);
    names.insert(names.end(), {"", "...", "a x y b", "a b", "Later", "x later", "下", "abc", "cab",
                               "Menu", "x menu", "go", "Go To", "Buka", "bayar", "Bayar dulu"});
    expectPlainAnswers(lexicon, names);

    // Without the catch-all kind, unmatched names fall through to the roles
    // and the harmless words.
    Lexicon narrower = lexicon;
    narrower.precedence.pop_back();
    narrower.kinds.erase(ActionKind::internalDraft);
    expectPlainAnswers(narrower, names);
    narrower.harmless.cjk.pop_back();
    expectPlainAnswers(narrower, names);
}

TEST(CommitClassifier, RepeatedKindsKeepTheirFirstPlace) {
    const CommitClassifier classifier(oddLexicon());
    EXPECT_EQ(classifier.commitKind(Label("pay later")), ActionKind::approve);
    EXPECT_EQ(classifier.commitKind(Label("post and pay")), ActionKind::money);
    EXPECT_EQ(classifier.commitKind(Label("立即付款")), ActionKind::money);
    EXPECT_EQ(classifier.commitKind(Label("post")), ActionKind::publish);
    EXPECT_EQ(classifier.commitKind(Label("")), ActionKind::internalDraft);  // "" occurs in ""
}

TEST(CommitClassifier, CommitKindWithTheEmbeddedLexicon) {
    const CommitClassifier& classifier = embeddedClassifier();
    EXPECT_EQ(classifier.commitKind(Label("Cancel payment")), ActionKind::money);
    EXPECT_EQ(classifier.commitKind(Label("Delete and send")), ActionKind::deleteKind);
    EXPECT_EQ(classifier.commitKind(Label("Payroll")), std::nullopt);
    EXPECT_EQ(classifier.commitKind(Label("Cancel")), std::nullopt);
    EXPECT_EQ(classifier.commitKind(Label("")), std::nullopt);
}

TEST(CommitClassifier, CopiesClassifyAlike) {
    const CommitClassifier copy = embeddedClassifier();
    EXPECT_EQ(copy.classifyPress("button", "Pay now"), ActionKind::money);
    EXPECT_EQ(&embeddedClassifier().lexicon(), &embeddedClassifier().lexicon());
    EXPECT_EQ(copy.lexicon().precedence, Lexicon::embedded().precedence);
}

TEST(CommitClassifier, IsSafeOnManyThreads) {
    std::mt19937 random(5);
    const std::vector<std::string> names = namesFrom(Lexicon::embedded(), random);
    const CommitClassifier& classifier = embeddedClassifier();
    std::vector<ActionKind> expected;
    for (const std::string& name : names)
        expected.push_back(classifier.classifyPress("button", name));
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = t; i < names.size(); i += 1 + t % 3)
                if (classifier.classify(press("button", names[i])) != expected[i]) ++mismatches;
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace quill
