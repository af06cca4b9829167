// The questions put to the person, and reading their answers. A question is
// a form with one property, "decision": a string enum of an allow value and
// "deny", with titles and no default, so that only an explicit choice of the
// person allows anything. Texts shown to the person come from the desktop, so
// they are cut short and carry no links, and no form ever asks for a secret.
#pragma once

#include <string>
#include <string_view>

#include "core/desktop/json.h"

namespace quill::mcp {

struct ConsentQuestion {
    std::string message;
    std::string allowValue = "allow_once";
    std::string allowTitle = "Allow once";
    std::string denyTitle = "Deny";

    // The params of elicitation/create in form mode, as the protocol revision
    // in use spells a titled enum.
    Json elicitParams(std::string_view protocolVersion) const;
};

enum class PersonAnswer {
    allowed,     // accept, with the allow value chosen
    declined,    // decline, or accept with "deny"
    dismissed,   // cancel
    unanswered,  // no usable answer: malformed, abandoned or too late
};

PersonAnswer readAnswer(const Json& elicitResult, const ConsentQuestion& question);

// Desktop text made fit to show: invisible characters (bidi controls,
// zero-width characters, soft hyphens, other format characters) are removed,
// control characters and line breaks become spaces, quotation marks become
// apostrophes, links are removed, and it is cut to `maxChars` characters.
std::string forPerson(std::string_view text, std::size_t maxChars);

// "Let the agent press "Send" in "Mail" – "New Message" (send_external)?", with
// a short line saying what such a step does.
ConsentQuestion commitQuestion(const Json& action, const Json& target, std::string_view windowTitle,
                               std::string_view kind);
ConsentQuestion openAppQuestion(std::string_view bundleId);
ConsentQuestion resumeQuestion();

}  // namespace quill::mcp
