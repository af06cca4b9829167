// The commit classifier: before the helper acts on another app it decides, from
// a description of the action and the commit lexicon, whether the action would
// commit something (pay, delete, send outside, publish, approve, configure, run
// a job, notify colleagues, edit a record). It is conservative: a press that
// matches no commit word is harmless only on a navigation role or when its
// name begins with a harmless word; anything else it cannot tell is unknown
// and held until a person clears it. In a terminal everything is unknown.
// Names are judged as a person reads them (visible_text.h), and a name that
// starts with "Cancel" or "Close" by what it cancels or closes.
//
// A classifier is immutable once built and may be used from any thread at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/action_kind.h"
#include "core/desktop/label.h"
#include "core/lexicon.h"

namespace quill {

// One action as the dispatcher or the observation builder describes it; the
// classifier looks nothing up in a window.
struct ClassifyInput {
    // "press", "focus", "select", "menu", "key", "click", "scroll", "set_value",
    // "file_dialog", "type_text"; any other text classifies as unknown.
    std::string actionType;
    std::string role;  // protocol role of the target ("button", "link", ...)
    std::string name;  // the target's visible name
    bool terminal = false;
    std::optional<std::string> key;      // key actions: "return", "s", "pagedown"
    std::vector<std::string> modifiers;  // key actions: "cmd", "shift", ...
    std::optional<std::string> text;     // text entry
    std::optional<std::string> focusedRole;
    std::optional<std::string> focusedName;
    std::optional<std::string> defaultButtonName;
    bool systemCalculator = false;
};

class CommitClassifier {
  public:
    explicit CommitClassifier(Lexicon lexicon);

    // The entry point; never fails.
    ActionKind classify(const ClassifyInput& input) const;
    // Pressing (or clicking, or choosing as a menu item) a control.
    ActionKind classifyPress(std::string_view role, std::string_view name) const;
    ActionKind classifyKey(const ClassifyInput& input) const;
    // A Return or Enter, typed or pressed.
    ActionKind classifyReturn(const std::optional<std::string>& focusedRole,
                              const std::optional<std::string>& defaultButtonName) const;
    // The first kind in the lexicon's precedence whose words occur in the label.
    std::optional<ActionKind> commitKind(const Label& label) const;

    const Lexicon& lexicon() const { return lexicon_; }

  private:
    class PhraseIndex;
    class EndingWords;

    // The tokens after an ending word ("cancel", "batal", 取消) at the very
    // start of the label, or nothing when the label does not start with one.
    std::optional<std::vector<std::string>> afterEnding(const Label& label) const;
    static std::string joinedBySpaces(const std::vector<std::string>& tokens);

    // Whether a harmless phrase stands at the very start of the label.
    bool startsHarmless(const Label& label) const;

    Lexicon lexicon_;
    // The lexicon's distinct kinds in precedence order; a kind's rank is its
    // position here.
    std::vector<ActionKind> rankedKinds_;
    // Immutable once built, shared by copies of the classifier.
    std::shared_ptr<const PhraseIndex> commitWords_;
    std::shared_ptr<const PhraseIndex> harmlessWords_;
    std::shared_ptr<const EndingWords> endingWords_;
};

}  // namespace quill
