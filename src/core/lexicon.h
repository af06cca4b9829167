// The commit lexicon: for each commit kind, the English, Malay and Chinese
// words that mark a press as that commit, the words that mark a control as
// harmless, the roles and key chords the classifier treats specially, and the
// terminal apps. The words are data (data/commit-lexicon.json), compiled into
// the executable and loaded once; nothing here repeats them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/action_kind.h"

namespace quill {

class Lexicon {
  public:
    using StringSet = std::set<std::string, std::less<>>;

    // One kind's words, or the harmless words.
    struct Words {
        // The "en" phrases, then the "ms" phrases, each as Label tokens (never
        // empty); the token "*" stands for exactly one label token.
        std::vector<std::vector<std::string>> latin;
        // The "zh" phrases exactly as written, matched as substrings.
        std::vector<std::string> cjk;

        bool operator==(const Words&) const = default;
    };

    // Throws HelperError internal ("lexicon is not an object", "unknown kind
    // <name> in lexicon") or, when the bytes are not JSON, the JSON reader's
    // error: nlohmann::json::parse_error, or out_of_range (id 406) for a number
    // too large for a double. Missing or mistyped members load as empty
    // without error.
    explicit Lexicon(std::string_view json);

    // The process-wide lexicon from the embedded document, built on first
    // access (thread-safe) and shared read-only afterwards.
    static const Lexicon& embedded();

    // Loads `json` or stops the process: writes "[quillmere-helper] embedded
    // commit lexicon is invalid: <error>" to standard error and aborts. This is
    // how embedded() treats its document.
    static Lexicon loadOrStop(std::string_view json);

    // False for an absent id; otherwise whether a terminalBundleIds or a
    // terminalLinuxIds entry equals it ignoring letter case.
    bool isTerminal(const std::optional<std::string>& bundleId) const;

    std::vector<ActionKind> precedence;  // first matching kind wins; repeats kept
    std::map<ActionKind, Words> kinds;   // exactly the kinds in precedence
    Words harmless;                      // counts only at the start of a name
    // Harmless words that cancel, close or skip: at the start of a name they
    // are harmless only alone or before nothing but harmless words and
    // endingTargets ("Close window"); before anything else the press is judged
    // by what follows, a cancelled subscription being no dialog button.
    Words endings;
    Words endingTargets;          // what an ending word may name and stay harmless
    StringSet navigationRoles;    // presses that only navigate
    StringSet textRoles;          // roles that take typed text
    StringSet multilineRoles;     // where Return inserts a line break
    StringSet safeChords;         // command chords that commit nothing
    StringSet saveChords;         // command chords that save
    StringSet terminalBundleIds;  // as written, no case folding
    StringSet terminalLinuxIds;   // app ids, desktop ids, WM_CLASS classes; as written
};

}  // namespace quill
