#include "core/classifier.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/desktop/text.h"
#include "core/desktop/visible_text.h"

namespace quill {
namespace {

constexpr std::uint32_t noRank = std::numeric_limits<std::uint32_t>::max();

// Names on the system calculator's keypad, compared exactly.
constexpr std::array<std::string_view, 19> calculatorKeypad{
    "All Clear", "Clear",  "0",      "1",       "2",     "3",   "4",
    "5",         "6",      "7",      "8",       "9",     "Add", "Subtract",
    "Multiply",  "Divide", "Equals", "Decimal", "Point",
};

constexpr std::array<std::string_view, 11> navigationKeys{
    "tab", "escape", "esc", "up", "down", "left", "right", "home", "end", "pageup", "pagedown",
};

// The modifiers that make a key a chord; shift alone does not.
constexpr std::array<std::string_view, 3> commandModifiers{"cmd", "ctrl", "alt"};

template <std::size_t N>
bool isOneOf(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool isWildcard(const std::string& token) {
    return token.size() == 1 && token[0] == '*';
}

// Locale-independent full lower-casing.
std::string lowerCased(std::string_view text) {
    std::string out(text);
    bool ascii = true;
    for (char& c : out) {
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    if (ascii) return out;
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    out.clear();
    unicode.toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

bool startsWith(const std::vector<std::string>& tokens, const std::vector<std::string>& phrase) {
    if (phrase.empty() || tokens.size() < phrase.size()) return false;
    for (std::size_t i = 0; i < phrase.size(); ++i)
        if (!isWildcard(phrase[i]) && phrase[i] != tokens[i]) return false;
    return true;
}

// A shortcut's key as a name shows it: "Close (⌘W)", "Close (Alt+F4)".
bool isKeyHint(const std::string& token) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (token.size() == 1) return digit(token[0]) || (token[0] >= 'a' && token[0] <= 'z');
    return token[0] == 'f' && token.size() <= 3 &&
           std::all_of(token.begin() + 1, token.end(), digit);
}

}  // namespace

// The words that may follow an ending word and keep it harmless: the harmless
// words, the ending words and the ending targets, without wildcards (a "*"
// would let any word through).
class CommitClassifier::EndingWords {
  public:
    explicit EndingWords(const Lexicon& lexicon) {
        for (const Lexicon::Words* words :
             {&lexicon.harmless, &lexicon.endings, &lexicon.endingTargets}) {
            for (const std::vector<std::string>& phrase : words->latin)
                if (!phrase.empty() && std::none_of(phrase.begin(), phrase.end(), isWildcard))
                    latin_.push_back(phrase);
            for (const std::string& text : words->cjk)
                if (!text.empty()) cjk_.push_back(text);
        }
    }

    // Whether the tokens are a run of these words and key hints.
    bool cover(const std::vector<std::string>& tokens) const {
        // covered[i]: tokens from i on are such a run; filled from the end.
        std::vector<char> covered(tokens.size() + 1, 0);
        covered[tokens.size()] = 1;
        for (std::size_t i = tokens.size(); i-- > 0;) {
            if (isKeyHint(tokens[i]) || cjkCover(tokens[i])) {
                covered[i] = covered[i + 1];
                if (covered[i]) continue;
            }
            for (const std::vector<std::string>& phrase : latin_) {
                const std::size_t n = phrase.size();
                if (tokens.size() - i < n || !covered[i + n]) continue;
                if (std::equal(phrase.begin(), phrase.end(), tokens.begin() + i)) {
                    covered[i] = 1;
                    break;
                }
            }
        }
        return covered[0] != 0;
    }

  private:
    // Whether one token is a run of the Chinese words.
    bool cjkCover(std::string_view token) const {
        std::vector<char> covered(token.size() + 1, 0);
        covered[token.size()] = 1;
        for (std::size_t p = token.size(); p-- > 0;) {
            for (const std::string& text : cjk_) {
                if (token.size() - p < text.size() || !covered[p + text.size()]) continue;
                if (token.substr(p).starts_with(text)) {
                    covered[p] = 1;
                    break;
                }
            }
        }
        return covered[0] != 0;
    }

    std::vector<std::vector<std::string>> latin_;
    std::vector<std::string> cjk_;
};

// Lexicon phrases arranged for matching against one label: Latin-script
// phrases by their first token, Chinese strings by the UTF-8 sequence they
// begin with. Each phrase carries the rank of its kind, and every bucket is
// sorted by rank, so a search for the lowest matching rank stops at the first
// hit or at the best rank found so far. The answers are exactly those of trying
// the kinds in precedence order and each kind's phrases in order.
class CommitClassifier::PhraseIndex {
  public:
    void add(std::uint32_t rank, const Lexicon::Words& words) {
        for (const std::vector<std::string>& tokens : words.latin) {
            if (tokens.empty()) continue;  // never matches
            auto& bucket = isWildcard(tokens[0]) ? wildcardFirst_ : byFirstToken_[tokens[0]];
            bucket.push_back({rank, tokens});
        }
        for (const std::string& text : words.cjk) {
            if (text.empty()) {
                emptyNeedleRank_ = std::min(emptyNeedleRank_, rank);
                continue;
            }
            std::optional<std::uint64_t> key = sequenceKey(text, 0);
            if (!key) {
                unkeyedNeedles_.push_back({rank, text});
                continue;
            }
            byFirstSequence_[*key].push_back({rank, text});
            leads_.set(static_cast<unsigned char>(text[0]));
        }
    }

    // Sorts every bucket by rank (stable, so a kind keeps its phrase order).
    void seal() {
        auto byRank = [](const auto& a, const auto& b) { return a.rank < b.rank; };
        for (auto& [token, bucket] : byFirstToken_)
            std::stable_sort(bucket.begin(), bucket.end(), byRank);
        std::stable_sort(wildcardFirst_.begin(), wildcardFirst_.end(), byRank);
        for (auto& [key, bucket] : byFirstSequence_)
            std::stable_sort(bucket.begin(), bucket.end(), byRank);
        std::stable_sort(unkeyedNeedles_.begin(), unkeyedNeedles_.end(), byRank);
    }

    // The lowest rank below `limit` of a Latin-script phrase that matches the
    // tokens at some start (only at the first token when `atStartOnly`), else
    // `limit`.
    std::uint32_t latinRank(const std::vector<std::string>& tokens, bool atStartOnly,
                            std::uint32_t limit) const {
        const std::size_t starts =
            atStartOnly ? std::min<std::size_t>(tokens.size(), 1) : tokens.size();
        for (std::size_t s = 0; s < starts && limit > 0; ++s) {
            if (auto it = byFirstToken_.find(tokens[s]); it != byFirstToken_.end())
                limit = firstMatch(it->second, tokens, s, limit);
            limit = firstMatch(wildcardFirst_, tokens, s, limit);
        }
        return limit;
    }

    // The lowest rank below `limit` of a string that occurs in `joined` (only
    // at its start when `atStartOnly`), else `limit`.
    std::uint32_t cjkRank(std::string_view joined, bool atStartOnly, std::uint32_t limit) const {
        limit = std::min(limit, emptyNeedleRank_);
        const std::size_t starts =
            atStartOnly ? std::min<std::size_t>(joined.size(), 1) : joined.size();
        for (std::size_t p = 0; p < starts && limit > 0; ++p) {
            limit = firstOccurrence(unkeyedNeedles_, joined, p, limit);
            if (!leads_.test(static_cast<unsigned char>(joined[p]))) continue;
            if (std::optional<std::uint64_t> key = sequenceKey(joined, p)) {
                if (auto it = byFirstSequence_.find(*key); it != byFirstSequence_.end())
                    limit = firstOccurrence(it->second, joined, p, limit);
            }
        }
        return limit;
    }

  private:
    struct Phrase {
        std::uint32_t rank;
        std::vector<std::string> tokens;
    };
    struct Needle {
        std::uint32_t rank;
        std::string text;
    };

    static std::uint32_t firstMatch(const std::vector<Phrase>& bucket,
                                    const std::vector<std::string>& tokens, std::size_t start,
                                    std::uint32_t limit) {
        for (const Phrase& phrase : bucket) {
            if (phrase.rank >= limit) break;
            const std::size_t n = phrase.tokens.size();
            if (tokens.size() - start < n) continue;
            bool matches = true;
            for (std::size_t i = 0; i < n && matches; ++i)
                matches = isWildcard(phrase.tokens[i]) || phrase.tokens[i] == tokens[start + i];
            if (matches) return phrase.rank;
        }
        return limit;
    }

    static std::uint32_t firstOccurrence(const std::vector<Needle>& bucket, std::string_view joined,
                                         std::size_t at, std::uint32_t limit) {
        for (const Needle& needle : bucket) {
            if (needle.rank >= limit) break;
            if (joined.substr(at).starts_with(needle.text)) return needle.rank;
        }
        return limit;
    }

    // The bytes of the UTF-8 sequence that the byte at `at` announces (one
    // byte for ASCII and for bytes that lead nothing), packed with their
    // count; nothing when the text ends first. Two strings can agree from `at`
    // on only if they have the same key there.
    static std::optional<std::uint64_t> sequenceKey(std::string_view text, std::size_t at) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0xC0   ? 1
                                   : lead < 0xE0 ? 2
                                   : lead < 0xF0 ? 3
                                   : lead < 0xF8 ? 4
                                                 : 1;
        if (text.size() - at < length) return std::nullopt;
        std::uint64_t key = length;
        for (std::size_t i = 0; i < length; ++i)
            key = (key << 8) | static_cast<unsigned char>(text[at + i]);
        return key;
    }

    std::unordered_map<std::string, std::vector<Phrase>> byFirstToken_;
    std::vector<Phrase> wildcardFirst_;
    std::unordered_map<std::uint64_t, std::vector<Needle>> byFirstSequence_;
    std::bitset<256> leads_;  // first bytes of the keyed needles
    // Needles shorter than the sequence their first byte announces: tried at
    // every position.
    std::vector<Needle> unkeyedNeedles_;
    std::uint32_t emptyNeedleRank_ = noRank;  // "" occurs everywhere
};

CommitClassifier::CommitClassifier(Lexicon lexicon) : lexicon_(std::move(lexicon)) {
    auto commit = std::make_shared<PhraseIndex>();
    for (ActionKind kind : lexicon_.precedence) {
        if (std::find(rankedKinds_.begin(), rankedKinds_.end(), kind) != rankedKinds_.end())
            continue;  // a repeat changes nothing: the first place decides
        const auto rank = static_cast<std::uint32_t>(rankedKinds_.size());
        rankedKinds_.push_back(kind);
        if (auto words = lexicon_.kinds.find(kind); words != lexicon_.kinds.end())
            commit->add(rank, words->second);
    }
    commit->seal();
    auto harmless = std::make_shared<PhraseIndex>();
    harmless->add(0, lexicon_.harmless);
    harmless->seal();
    commitWords_ = std::move(commit);
    harmlessWords_ = std::move(harmless);
    endingWords_ = std::make_shared<const EndingWords>(lexicon_);
}

ActionKind CommitClassifier::classify(const ClassifyInput& input) const {
    if (input.terminal) return ActionKind::unknown;
    const std::string_view type = input.actionType;
    if (input.systemCalculator && type == "press" && input.role == "button" &&
        isOneOf(calculatorKeypad, input.name))
        return ActionKind::internalDraft;
    if (type == "focus" || type == "scroll" || type == "set_value" || type == "select" ||
        type == "file_dialog")
        return ActionKind::internalDraft;
    if (type == "press" || type == "menu" || type == "click")
        return classifyPress(input.role, input.name);
    if (type == "type_text") {
        const std::string_view text =
            input.text ? std::string_view(*input.text) : std::string_view();
        if (text.find_first_of("\n\r") != std::string_view::npos)
            return classifyReturn(input.focusedRole, input.defaultButtonName);
        return ActionKind::internalDraft;
    }
    if (type == "key") return classifyKey(input);
    return ActionKind::unknown;
}

ActionKind CommitClassifier::classifyPress(std::string_view role, std::string_view name) const {
    if (lexicon_.textRoles.contains(role)) return ActionKind::internalDraft;
    const Label label(nameAsRead(name));
    if (std::optional<std::vector<std::string>> rest = afterEnding(label)) {
        // "Cancel (Esc)", "Close window": the dialog's own buttons, even where
        // a phrase like "cancel *" would take the second word for an object.
        // Words of a kind among them still count.
        if (endingWords_->cover(*rest) && !commitKind(Label(joinedBySpaces(*rest))))
            return ActionKind::internalDraft;
        // "Batal langganan", "取消预约": what is cancelled decides, not the
        // harmless word before it; an object the lexicon does not know is held
        // unless the role only navigates ("Skip to content" as a link).
        if (std::optional<ActionKind> kind = commitKind(label)) return *kind;
        return lexicon_.navigationRoles.contains(role) ? ActionKind::internalDraft
                                                       : ActionKind::unknown;
    }
    if (std::optional<ActionKind> kind = commitKind(label)) return *kind;
    if (lexicon_.navigationRoles.contains(role)) return ActionKind::internalDraft;
    if (!label.tokens.empty() && startsHarmless(label)) return ActionKind::internalDraft;
    return ActionKind::unknown;
}

ActionKind CommitClassifier::classifyKey(const ClassifyInput& input) const {
    const std::string key = lowerCased(input.key.value_or(std::string()));
    bool command = false;
    bool shift = false;
    for (const std::string& modifier : input.modifiers) {
        const std::string lower = lowerCased(modifier);
        command = command || isOneOf(commandModifiers, lower);
        shift = shift || lower == "shift";
    }
    const bool textualFocus = input.focusedRole && lexicon_.textRoles.contains(*input.focusedRole);

    if (!command) {
        if (key == "return" || key == "enter")
            return classifyReturn(input.focusedRole, input.defaultButtonName);
        if (key == "space") {
            if (textualFocus) return ActionKind::internalDraft;
            return classifyPress(input.focusedRole.value_or("button"),
                                 input.focusedName.value_or(std::string()));
        }
        if (key == "delete" || key == "backspace" || key == "forwarddelete")
            return textualFocus ? ActionKind::internalDraft : ActionKind::deleteKind;
        if (isOneOf(navigationKeys, key)) return ActionKind::internalDraft;
        if (!key.empty() && graphemeCount(key) == 1)
            return textualFocus ? ActionKind::internalDraft : ActionKind::unknown;
        return ActionKind::unknown;
    }

    const std::string chord = shift ? "shift+" + key : key;
    if (lexicon_.saveChords.contains(chord)) return ActionKind::editRecord;
    if (lexicon_.safeChords.contains(chord)) return ActionKind::internalDraft;
    return ActionKind::unknown;
}

ActionKind CommitClassifier::classifyReturn(
    const std::optional<std::string>& focusedRole,
    const std::optional<std::string>& defaultButtonName) const {
    if (focusedRole && lexicon_.multilineRoles.contains(*focusedRole))
        return ActionKind::internalDraft;
    if (defaultButtonName && !defaultButtonName->empty())
        return classifyPress("button", *defaultButtonName);
    return ActionKind::unknown;
}

std::optional<ActionKind> CommitClassifier::commitKind(const Label& label) const {
    std::uint32_t best = commitWords_->latinRank(label.tokens, false, noRank);
    best = commitWords_->cjkRank(label.joined, false, best);
    if (best == noRank) return std::nullopt;
    return rankedKinds_[best];
}

bool CommitClassifier::startsHarmless(const Label& label) const {
    return harmlessWords_->latinRank(label.tokens, true, noRank) != noRank ||
           harmlessWords_->cjkRank(label.joined, true, noRank) != noRank;
}

std::optional<std::vector<std::string>> CommitClassifier::afterEnding(const Label& label) const {
    if (label.tokens.empty()) return std::nullopt;
    std::optional<std::size_t> longest;
    for (const std::vector<std::string>& phrase : lexicon_.endings.latin)
        if (startsWith(label.tokens, phrase) && (!longest || phrase.size() > *longest))
            longest = phrase.size();
    if (longest)
        return std::vector<std::string>(
            label.tokens.begin() + static_cast<std::ptrdiff_t>(*longest), label.tokens.end());
    const std::string& first = label.tokens.front();
    for (const std::string& text : lexicon_.endings.cjk) {
        if (text.empty() || !first.starts_with(text)) continue;
        std::vector<std::string> rest;
        if (first.size() > text.size()) rest.push_back(first.substr(text.size()));
        rest.insert(rest.end(), label.tokens.begin() + 1, label.tokens.end());
        return rest;
    }
    return std::nullopt;
}

std::string CommitClassifier::joinedBySpaces(const std::vector<std::string>& tokens) {
    std::string text;
    for (const std::string& token : tokens) text += (text.empty() ? "" : " ") + token;
    return text;
}

}  // namespace quill
