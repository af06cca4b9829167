#include "core/classifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

ActionKind plainPress(const Lexicon& lexicon, const std::string& role, const std::string& name) {
    if (lexicon.textRoles.contains(role)) return ActionKind::internalDraft;
    const Label label(name);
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
