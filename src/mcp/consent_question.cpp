#include "mcp/consent_question.h"

#include <algorithm>
#include <memory>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "core/desktop/text.h"
#include "core/desktop/visible_text.h"

namespace quill::mcp {

namespace {

// ICU rather than std::regex: g++ 12 warns inside <regex> in sanitizer builds,
// and ICU is linked already. Compiled once; each use gets its own matcher.
std::unique_ptr<icu::RegexPattern> icuPattern(const char* pattern, uint32_t flags) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), flags, where, status));
    return U_SUCCESS(status) ? std::move(compiled) : nullptr;
}

// A pattern that failed to compile, or a failed replacement, leaves nothing
// of the text: what the person sees must never hold an unfiltered link.
std::string replaceEvery(const icu::RegexPattern* pattern, const std::string& text,
                         const char* replacement) {
    if (pattern == nullptr) return {};
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString subject = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
    if (U_FAILURE(status)) return {};
    icu::UnicodeString replaced =
        matcher->replaceAll(icu::UnicodeString::fromUTF8(replacement), status);
    if (U_FAILURE(status)) return {};
    std::string out;
    replaced.toUTF8String(out);
    return out;
}

std::string kindReason(std::string_view kind) {
    if (kind == "send_external") return "It would send something to other people.";
    if (kind == "money") return "It would pay, buy, order or move money.";
    if (kind == "publish") return "It would publish or post something.";
    if (kind == "delete") return "It would delete, discard or cancel something.";
    if (kind == "approve") return "It would approve, reject or sign off something.";
    if (kind == "configure") return "It would change settings.";
    if (kind == "run_job") return "It would start an app or run a job.";
    if (kind == "notify_internal") return "It would notify or assign colleagues.";
    if (kind == "edit_record") return "It would save, submit or change a record.";
    return "The helper cannot tell what it would do, so it is held like a commit.";
}

std::string quoted(std::string_view text, std::size_t maxChars) {
    return "\"" + forPerson(text, maxChars) + "\"";
}

std::string stringField(const Json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// What the step does, in the words of the question: `press "Send"`.
std::string deed(const Json& action, const Json& target) {
    const std::string type = stringField(action, "type");
    const std::string name = stringField(target, "name");
    const std::string role = stringField(target, "role");
    const std::string element = name.empty()
                                    ? (role.empty() ? "the element" : "a " + forPerson(role, 30))
                                    : quoted(name, 80);
    if (type == "press" || type == "focus" || type == "select" || type == "click") {
        std::string verb = type == "select" ? "choose" : type;
        if (type == "select" && action.contains("value"))
            return "choose " + quoted(stringField(action, "value"), 80) + " in " + element;
        if (type == "click" && !action.contains("elementId")) return "click in the window";
        return verb + " " + element;
    }
    if (type == "menu") {
        std::string path;
        for (const auto& title : action.value("menuPath", Json::array())) {
            if (!path.empty()) path += " › ";
            path += forPerson(title.is_string() ? title.get<std::string>() : "", 40);
        }
        return "choose the menu item \"" + path + "\"";
    }
    if (type == "key") {
        std::string keys;
        for (const auto& modifier : action.value("modifiers", Json::array()))
            if (modifier.is_string()) keys += modifier.get<std::string>() + "+";
        return "press the key " + quoted(keys + stringField(action, "key"), 40);
    }
    if (type == "type_text") {
        const std::string text = stringField(action, "text");
        return "type " + quoted(text, 60) + " (" + std::to_string(graphemeCount(text)) +
               " characters, line breaks as Return)";
    }
    if (type == "set_value")
        return "set " + element + " to " + quoted(stringField(action, "value"), 60);
    return forPerson(type, 20) + " " + element;
}

}  // namespace

std::string forPerson(std::string_view text, std::size_t maxChars) {
    // Bidi controls would reorder what the person reads around the text, the
    // kind included, and a zero-width space would hide a link from the
    // pattern below: invisible characters go first.
    std::string flat = withoutInvisibles(text);
    // The question quotes desktop text; a quotation mark inside it would let
    // the text seem to end and our words seem to follow.
    static const auto quotes =
        icuPattern("[\"\u201C\u201D\u201E\u201F\u00AB\u00BB\u2033\uFF02]", 0);
    flat = replaceEvery(quotes.get(), flat, "'");
    // Names come from the windows, which a web page or a document can fill:
    // nothing shown to the person may be a link to follow.
    static const auto link = icuPattern(R"(([A-Za-z][A-Za-z0-9+.\-]*:/+|www\.|mailto:)[^\s"]*)",
                                        UREGEX_CASE_INSENSITIVE);
    flat = replaceEvery(link.get(), flat, "[link]");
    static const auto spaces = icuPattern(" {2,}", 0);
    flat = replaceEvery(spaces.get(), flat, " ");
    if (graphemeCountAtMost(flat, maxChars)) return flat;
    return firstGraphemes(flat, maxChars > 1 ? maxChars - 1 : 0) + "…";
}

Json ConsentQuestion::elicitParams(std::string_view protocolVersion) const {
    Json decision{{"type", "string"}, {"title", "Your decision"}};
    if (protocolVersion == "2025-06-18") {
        // That revision names enum choices with enumNames.
        decision["enum"] = {allowValue, "deny"};
        decision["enumNames"] = {allowTitle, denyTitle};
    } else {
        decision["oneOf"] = Json::array({Json{{"const", allowValue}, {"title", allowTitle}},
                                         Json{{"const", "deny"}, {"title", denyTitle}}});
    }
    Json params{{"message", message},
                {"requestedSchema",
                 {{"type", "object"},
                  {"properties", {{"decision", std::move(decision)}}},
                  {"required", {"decision"}}}}};
    if (protocolVersion != "2025-06-18") params["mode"] = "form";
    return params;
}

PersonAnswer readAnswer(const Json& result, const ConsentQuestion& question) {
    if (!result.is_object()) return PersonAnswer::unanswered;
    const std::string action = stringField(result, "action");
    if (action == "decline") return PersonAnswer::declined;
    if (action == "cancel") return PersonAnswer::dismissed;
    if (action != "accept") return PersonAnswer::unanswered;
    auto content = result.find("content");
    if (content == result.end() || !content->is_object()) return PersonAnswer::unanswered;
    const std::string decision = stringField(*content, "decision");
    if (decision == question.allowValue) return PersonAnswer::allowed;
    if (decision == "deny") return PersonAnswer::declined;
    return PersonAnswer::unanswered;
}

ConsentQuestion commitQuestion(const Json& action, const Json& target, std::string_view windowTitle,
                               std::string_view kind) {
    const Json app = target.value("app", Json::object());
    std::string appName = stringField(app, "name");
    if (appName.empty()) appName = stringField(app, "bundleId");
    // The app's name and the window's title are the app's words too: quoted,
    // so that neither can pass for ours.
    std::string where = appName.empty() ? "the window" : quoted(appName, 40);
    if (!windowTitle.empty()) where += " – " + quoted(windowTitle, 60);
    // The kind is the helper's wire name; anything else is shown as unknown.
    const bool wireKind = !kind.empty() && std::all_of(kind.begin(), kind.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || c == '_';
    });
    const std::string_view shownKind = wireKind ? kind : std::string_view("unknown");
    ConsentQuestion question;
    question.message = "Let the agent " + deed(action, target) + " in " + where + " (" +
                       std::string(shownKind) + ")?\n" + kindReason(shownKind) +
                       " Only you can allow this step, once; the agent cannot.";
    return question;
}

ConsentQuestion openAppQuestion(std::string_view bundleId) {
    ConsentQuestion question;
    question.message = "Let the agent open the app " + quoted(bundleId, 155) + " (run_job)?\n" +
                       kindReason("run_job") + " Only you can allow this, once; the agent cannot.";
    return question;
}

ConsentQuestion resumeQuestion() {
    ConsentQuestion question;
    question.message =
        "Let the agent take the keyboard and mouse back?\nYou took over while it was working; "
        "it has done nothing since. Only you can give them back.";
    question.allowValue = "allow";
    question.allowTitle = "Give them back";
    question.denyTitle = "Keep them";
    return question;
}

}  // namespace quill::mcp
