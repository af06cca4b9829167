#include "core/desktop/label.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "printable.h"
#include "regex_tokenizer.h"

namespace quill {
namespace {

using testing::RegexTokenizer;
using Tokens = std::vector<std::string>;

// UTF-8 bytes of a code point; surrogates come out as the (ill-formed)
// three-byte pattern a careless encoder would write.
void appendCodePoint(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Characters that the rules treat specially, or that change under NFKC,
// lower-casing or grapheme clustering.
constexpr std::uint32_t
    interesting[] =
        {
            '(',    ')',     '&',     '\'',   ' ',     '\t',    '\n',
            '\r',   '\v',    '\f',    'A',    'a',     'Z',     's',
            'S',    '0',     '1',     '9',    '-',     '.',     '*',
            '_',    '"',     0x00,    0x0085, 0x00A0,  0x1680,  0x2000,
            0x2028, 0x2029,  0x202F,  0x3000, 0x180E,  0x200B,  // spaces
            0xFF08, 0xFF09,  0xFF06,  0xFF10, 0xFF21,  0x2026,  0x2019,
            0x2018, 0x02BC,  0xFF07,  // folding
            0x0663, 0x216B,  0x00B2,  0x00BD, 0x2460,  0xFB01,  0x0130,
            0x03A3, 0x00DF,  0x1E9E,                                      // N, L oddities
            0x0301, 0x200D,  0x200C,  0xFE0F, 0x1F600, 0x1F1FA, 0x1F3FB,  // extenders
            0x0D4E, 0x111C2, 0x11A84, 0x0600, 0x0E33,  0x0EB3,  0xFF9E,
            0x0915, 0x094D,                    // clusters
            0x1100, 0x1161,  0x11A8,  0xAC00,  // Hangul
            0x4ED8, 0x6B3E,  0x4FDD,  0x5B58, 0x8FD4,  0x56DE,  0xFFFD,
            0xE000, 0xD800,  0xDC00,
};

std::string randomText(std::mt19937& random) {
    std::uniform_int_distribution<int> length(0, 20);
    std::uniform_int_distribution<int> source(0, 9);
    std::uniform_int_distribution<std::uint32_t> anyCodePoint(0, 0x10FFFF);
    std::uniform_int_distribution<std::uint32_t> ascii(0, 0x7F);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(interesting) - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string out;
    for (int i = length(random); i > 0; --i) {
        switch (source(random)) {
            case 0:
            case 1:
            case 2:
            case 3:
                appendCodePoint(out, interesting[pick(random)]);
                break;
            case 4:
            case 5:
                appendCodePoint(out, ascii(random));
                break;
            case 6:
            case 7:
            case 8:
                appendCodePoint(out, anyCodePoint(random));
                break;
            default:
                out.push_back(static_cast<char>(byte(random)));
                break;  // maybe ill-formed
        }
    }
    return out;
}

// Texts of ASCII only, so that the scanner's ASCII path is held to the
// reference too.
std::string randomAsciiText(std::mt19937& random) {
    static constexpr std::string_view alphabet = "aZs9(()) &&'' \t\r\n\v\f-.*_\x01\x7f";
    std::uniform_int_distribution<int> length(0, 16);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string out;
    for (int i = length(random); i > 0; --i) out.push_back(alphabet[pick(random)]);
    return out;
}

const char* const namedTexts[] = {
    "&Save",
    "Fish & Chips",
    "AT&T",
    "保存(S)",
    "保存（S）",
    "Inbox (3)",
    "Inbox (12)",
    "Photos (ab)",
    "Save As\u2026\t\u2318\u21e7S",
    "Don\u2019t Save",
    "Don't Save",
    "'Quoted'",
    "'''",
    "...",
    "",
    "E-mail",
    "Send Now",
    "立即 付款",
    "( s )",
    "(&s)",
    "(s&)",
    "&&s",
    "((1))",
    "(12a)",
    "( 12 )",
    "line\r\nbreak",
    "ൎ a",
    "ൎ\ta",
    "ൎ.",
    "a ൎ  b",
    "'ൎ' 'x'",
    "\u0130stanbul",
    "ΟΔΟΣ",
    "ﬁle",
    "Ⅻ (Ⅻ)",
    "x\u0301 y",
    "(\u0663)",
    "\xff\xfeok",
    "a\xe4\tb",
    "tab\tafter",
    "\tleading",
};

TEST(LabelTokenize, MatchesTheRegularExpressionForm) {
    RegexTokenizer reference;
    for (const char* text : namedTexts)
        EXPECT_EQ(Label::tokenize(text), reference.tokenize(text)) << escaped(text);

    std::mt19937 random(20240611);
    int mismatches = 0;
    for (int i = 0; i < 60000 && mismatches < 10; ++i) {
        const std::string text = i % 3 == 0 ? randomAsciiText(random) : randomText(random);
        Tokens expected = reference.tokenize(text);
        Tokens actual = Label::tokenize(text);
        if (actual != expected) {
            ++mismatches;
            ADD_FAILURE() << "text " << escaped(text);
        }
    }
}

TEST(LabelTokenize, EveryCodePointAlone) {
    // Each scalar value on its own, between letters and inside parentheses.
    RegexTokenizer reference;
    std::string text;
    for (std::uint32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        text = "a";
        appendCodePoint(text, c);
        text += " (";
        appendCodePoint(text, c);
        text += ")b";
        if (Label::tokenize(text) != reference.tokenize(text)) {
            ADD_FAILURE() << "U+" << std::hex << c;
            break;
        }
    }
}

struct TokenCase {
    const char* text;
    Tokens tokens;
    const char* joined;
};

void PrintTo(const TokenCase& c, std::ostream* out) {
    *out << escaped(c.text);
}

class LabelCases : public ::testing::TestWithParam<TokenCase> {};

TEST_P(LabelCases, Tokens) {
    const TokenCase& c = GetParam();
    const Label label(c.text);
    EXPECT_EQ(label.tokens, c.tokens);
    EXPECT_EQ(label.joined, c.joined);
    EXPECT_EQ(Label::tokenize(c.text), c.tokens);
}

INSTANTIATE_TEST_SUITE_P(
    Names, LabelCases,
    ::testing::Values(TokenCase{"&Save", {"save"}, "save"},
                      TokenCase{"Fish & Chips", {"fish", "chips"}, "fishchips"},
                      TokenCase{"AT&T", {"att"}, "att"}, TokenCase{"保存(S)", {"保存"}, "保存"},
                      TokenCase{"保存（Ｓ）", {"保存"}, "保存"},
                      TokenCase{"Inbox (3)", {"inbox"}, "inbox"},
                      TokenCase{"Inbox (12)", {"inbox"}, "inbox"},
                      TokenCase{"Photos (ab)", {"photos", "ab"}, "photosab"},
                      TokenCase{"Save As\u2026\t\u2318\u21e7S", {"save", "as"}, "saveas"},
                      TokenCase{"Don\u2019t Save", {"don't", "save"}, "don'tsave"},
                      TokenCase{"Don't Save", {"don't", "save"}, "don'tsave"},
                      TokenCase{"'Quoted'", {"quoted"}, "quoted"}, TokenCase{"''' ' ''", {}, ""},
                      TokenCase{"...!?", {}, ""}, TokenCase{" \t\r\n ", {}, ""},
                      TokenCase{"E-mail", {"e", "mail"}, "email"},
                      TokenCase{"Send Now", {"send", "now"}, "sendnow"},
                      TokenCase{"立即 付款", {"立即", "付款"}, "立即付款"}, TokenCase{"", {}, ""},
                      TokenCase{"( s ) Open", {"open"}, "open"}, TokenCase{"(&x)it", {"it"}, "it"},
                      TokenCase{"line\r\nbreak", {"line", "break"}, "linebreak"},
                      // The dot that lower-casing leaves on a dotted capital I is a mark,
                      // and marks become spaces.
                      TokenCase{"\u0130stanbul", {"i", "stanbul"}, "istanbul"},
                      TokenCase{"ΟΔΟΣ", {"οδος"}, "οδος"}, TokenCase{"ﬁle", {"file"}, "file"},
                      TokenCase{"\xff ok", {"ok"}, "ok"},
                      // A space right after a Prepend letter belongs to that letter's
                      // grapheme cluster, so it does not separate.
                      TokenCase{"ൎ a", {"ൎ a"}, "ൎ a"}));

TEST(LabelTokenize, IsSafeOnManyThreads) {
    std::vector<std::string> texts;
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) texts.push_back(randomText(random));
    std::vector<Tokens> expected;
    for (const std::string& text : texts) expected.push_back(Label::tokenize(text));
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (std::size_t i = 0; i < texts.size(); ++i)
                if (Label::tokenize(texts[i]) != expected[i]) ++mismatches;
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace quill
