#include "core/lexicon.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/desktop/args.h"
#include "core/desktop/helper_error.h"
#include "core/desktop/json.h"
#include "core/desktop/label.h"
#include "core/desktop/text.h"

namespace quill {

// Generated from data/commit-lexicon.json by cmake/embed_file.cmake.
extern const unsigned char embeddedLexiconBytes[];
extern const std::size_t embeddedLexiconSize;

namespace {

HelperError loadError(std::string message) {
    return HelperError(ErrorCode::internal, std::move(message), ResultStatus::refused);
}

// The strings of an array whose elements are all strings; nothing otherwise.
std::optional<std::vector<std::string>> stringArray(const Json* value) {
    if (value == nullptr || !value->is_array()) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(value->size());
    for (const Json& element : *value) {
        if (!element.is_string()) return std::nullopt;
        out.push_back(element.get<std::string>());
    }
    return out;
}

std::vector<std::string> stringsOrEmpty(const Json* value) {
    return stringArray(value).value_or(std::vector<std::string>{});
}

Lexicon::StringSet stringSet(const Json* value) {
    std::vector<std::string> strings = stringsOrEmpty(value);
    return Lexicon::StringSet(std::make_move_iterator(strings.begin()),
                              std::make_move_iterator(strings.end()));
}

// A phrase's words split at spaces; "*" is the wildcard, any other word gives
// the tokens a label would (none, one or several: "e-mail" gives e, mail).
std::vector<std::string> phraseTokens(std::string_view phrase) {
    std::vector<std::string> tokens;
    while (!phrase.empty()) {
        std::size_t space = phrase.find(' ');
        std::string_view word = phrase.substr(0, space);
        phrase = space == std::string_view::npos ? std::string_view() : phrase.substr(space + 1);
        if (word.empty()) continue;
        if (word == "*") {
            tokens.emplace_back("*");
            continue;
        }
        for (std::string& token : Label::tokenize(word)) tokens.push_back(std::move(token));
    }
    return tokens;
}

Lexicon::Words words(const Json* value) {
    Lexicon::Words out;
    if (value == nullptr || !value->is_object()) return out;
    for (const char* language : {"en", "ms"}) {
        for (const std::string& phrase : stringsOrEmpty(Args::member(*value, language))) {
            std::vector<std::string> tokens = phraseTokens(phrase);
            if (!tokens.empty()) out.latin.push_back(std::move(tokens));
        }
    }
    out.cjk = stringsOrEmpty(Args::member(*value, "zh"));
    return out;
}

}  // namespace

Lexicon::Lexicon(std::string_view json) {
    const Json document = Json::parse(json.begin(), json.end());
    if (!document.is_object()) throw loadError("lexicon is not an object");

    for (const std::string& name : stringsOrEmpty(Args::member(document, "precedence"))) {
        std::optional<ActionKind> kind = actionKindFromWire(name);
        if (!kind) throw loadError("unknown kind " + name + " in lexicon");
        precedence.push_back(*kind);
    }

    const Json* kindWords = Args::member(document, "kinds");
    for (ActionKind kind : precedence)
        kinds[kind] =
            words(kindWords == nullptr ? nullptr : Args::member(*kindWords, wireName(kind)));

    harmless = words(Args::member(document, "harmless"));
    endings = words(Args::member(document, "endings"));
    endingTargets = words(Args::member(document, "endingTargets"));
    navigationRoles = stringSet(Args::member(document, "navigationRoles"));
    textRoles = stringSet(Args::member(document, "textRoles"));
    multilineRoles = stringSet(Args::member(document, "multilineRoles"));
    safeChords = stringSet(Args::member(document, "safeChords"));
    saveChords = stringSet(Args::member(document, "saveChords"));
    const Json* terminals = Args::member(document, "terminals");
    if (terminals != nullptr) {
        terminalBundleIds = stringSet(Args::member(*terminals, "macosBundleIds"));
        terminalLinuxIds = stringSet(Args::member(*terminals, "linuxIds"));
    }
}

Lexicon Lexicon::loadOrStop(std::string_view json) {
    std::string reason;
    try {
        return Lexicon(json);
    } catch (const HelperError& error) {
        reason = error.description();
    } catch (const std::exception& error) {
        reason = error.what();
    }
    std::fprintf(stderr, "[quillmere-helper] embedded commit lexicon is invalid: %s\n",
                 reason.c_str());
    std::fflush(stderr);
    std::abort();
}

const Lexicon& Lexicon::embedded() {
    static const Lexicon lexicon = loadOrStop(
        std::string_view(reinterpret_cast<const char*>(embeddedLexiconBytes), embeddedLexiconSize));
    return lexicon;
}

bool Lexicon::isTerminal(const std::optional<std::string>& bundleId) const {
    if (!bundleId) return false;
    for (const StringSet* ids : {&terminalBundleIds, &terminalLinuxIds})
        for (const std::string& terminal : *ids)
            if (equalIgnoringCase(terminal, *bundleId)) return true;
    return false;
}

}  // namespace quill
