#include "core/envelope.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "core/desktop/args.h"
#include "core/desktop/helper_error.h"
#include "core/desktop/text.h"

namespace quill {
namespace {

// Compiled once; each use gets a matcher of its own, since matchers keep state.
std::unique_ptr<icu::RegexPattern> compile(const char* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString(pattern), where, status));
    return U_SUCCESS(status) ? std::move(compiled) : nullptr;
}

// Both patterns are ASCII-only, so non-ASCII text fails before the regex runs.
bool matchesPattern(const icu::RegexPattern* pattern, std::string_view text) {
    if (pattern == nullptr || !isAscii(text)) return false;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString subject = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
    return U_SUCCESS(status) && matcher->matches(status) && U_SUCCESS(status);
}

TimePoint requireTime(const Json& envelope) {
    if (auto text = Args::asString(Args::member(envelope, "expiresAt")))
        if (auto t = Wire::parseTime(*text)) return *t;
    throw HelperError::badRequest("expiresAt must be an ISO-8601 time");
}

std::optional<std::vector<std::string>> parseMenuPath(const Json* value) {
    if (Args::isAbsent(value)) return std::nullopt;
    if (auto names = Args::asStringList(value))
        if (!names->empty() && names->size() <= 8 &&
            std::none_of(names->begin(), names->end(), [](auto& n) { return n.empty(); }))
            return names;
    throw HelperError::badRequest("menuPath must hold 1-8 names");
}

std::vector<std::string> parseModifiers(const Json* value) {
    if (Args::isAbsent(value)) return {};
    if (auto names = Args::asStringList(value))
        if (std::all_of(names->begin(), names->end(), [](const std::string& n) {
                return n == "cmd" || n == "ctrl" || n == "alt" || n == "shift";
            }))
            return std::move(*names);
    throw HelperError::badRequest("modifiers are cmd, ctrl, alt and shift");
}

std::optional<Point> parsePoint(const Json* value) {
    if (Args::isAbsent(value)) return std::nullopt;
    if (value->is_object()) {
        auto x = Args::asDouble(Args::member(*value, "x"));
        auto y = Args::asDouble(Args::member(*value, "y"));
        if (x && y) return Point{*x, *y};
    }
    throw HelperError::badRequest("point needs x and y");
}

std::string parseButton(const Json* value) {
    if (Args::isAbsent(value)) return "left";
    if (auto text = Args::asString(value))
        if (*text == "left" || *text == "right") return std::move(*text);
    throw HelperError::badRequest("button is left or right");
}

void checkRequirement(const Action& action) {
    auto fail = [](const std::string& message) { throw HelperError::badRequest(message); };
    switch (action.type) {
        case ActionType::press:
        case ActionType::select:
            if (!action.elementId) fail(std::string(wireName(action.type)) + " needs elementId");
            break;
        case ActionType::menu:
            if (!action.menuPath) fail("menu needs menuPath");
            break;
        case ActionType::key:
            if (!action.key) fail("key needs key");
            break;
        case ActionType::click:
            if (!action.elementId && !action.point) fail("click needs elementId or point");
            break;
        case ActionType::setValue:
            if (!action.elementId || !action.value) fail("set_value needs elementId and value");
            break;
        case ActionType::fileDialog:
            if (!action.directory && !action.fileName)
                fail("file_dialog needs directory or fileName");
            break;
        case ActionType::typeText:
            if (!action.text) fail("type_text needs text");
            break;
        case ActionType::focus:
        case ActionType::scroll:
            break;
    }
}

}  // namespace

bool matchesVersionPattern(std::string_view text) {
    static const auto pattern = compile("^o[0-9]+-[0-9a-f]{16}$");
    return matchesPattern(pattern.get(), text);
}

bool matchesBundleIdPattern(std::string_view text) {
    static const auto pattern = compile(R"(^[A-Za-z0-9][A-Za-z0-9-]*(\.[A-Za-z0-9-]+)+$)");
    return matchesPattern(pattern.get(), text);
}

bool matchesDesktopFileIdPattern(std::string_view text) {
    static const auto pattern = compile(R"(^[A-Za-z0-9][A-Za-z0-9_+-]*(\.[A-Za-z0-9_+-]+)*$)");
    return matchesPattern(pattern.get(), text);
}

std::int64_t observationEpoch(std::string_view version) {
    if (version.empty()) return -1;
    std::string_view rest = version.substr(1);
    std::string_view digits = rest.substr(0, rest.find('-'));
    if (digits.empty()) return -1;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value < 0) return -1;
    return value;
}

std::int64_t WorkEnvelope::observationEpoch() const {
    return quill::observationEpoch(observationVersion);
}

std::set<ActionKind> parseKinds(const Json* value) {
    if (Args::isAbsent(value)) return {};
    if (!value->is_array()) throw HelperError::badRequest("clearedKinds must be an array");
    std::set<ActionKind> kinds;
    for (const auto& name : *value) {
        std::optional<ActionKind> kind;
        if (auto text = Args::asString(&name)) kind = actionKindFromWire(*text);
        if (!kind) throw HelperError::badRequest("clearedKinds holds an unknown kind");
        kinds.insert(*kind);
    }
    return kinds;
}

ActRequest parseAct(const Json& args) {
    const Json* envelopeValue = Args::member(args, "envelope");
    if (envelopeValue == nullptr || !envelopeValue->is_object())
        throw HelperError::badRequest("act needs an envelope");
    const Json* actionValue = Args::member(args, "action");
    if (actionValue == nullptr || !actionValue->is_object())
        throw HelperError::badRequest("act needs an action");
    const Json& env = *envelopeValue;
    const Json& act = *actionValue;

    WorkEnvelope envelope;
    envelope.observationVersion = Args::requireString(env, "observationVersion", 128);
    if (!matchesVersionPattern(envelope.observationVersion))
        throw HelperError::badRequest("observationVersion must look like o<epoch>-<16 hex>");
    envelope.expiresAt = requireTime(env);
    envelope.clearedKinds = parseKinds(Args::member(env, "clearedKinds"));
    const Json* app = Args::member(env, "app");
    if (!Args::isAbsent(app)) {
        envelope.app = AppIdentity::fromJson(app);
        if (!envelope.app) throw HelperError::badRequest("envelope.app is not an app identity");
    }
    envelope.runId = Args::requireString(env, "runId", 128);
    envelope.stepId = Args::requireString(env, "stepId", 128);
    envelope.idempotencyKey = Args::requireString(env, "idempotencyKey", 128);
    envelope.leaseId = Args::requireString(env, "leaseId", 128);
    envelope.windowId = Args::requireString(env, "windowId", 64);
    envelope.policyVersion = Args::optionalString(env, "policyVersion", 128);
    const Json* expect = Args::member(env, "expect");
    if (!Args::isAbsent(expect)) {
        if (!expect->is_object())
            throw HelperError::badRequest("envelope.expect must be an object");
        envelope.expect = ExpectedTarget{Args::requireString(*expect, "role", 64),
                                         Args::requireString(*expect, "name", 100000)};
    }

    std::optional<ActionType> type;
    if (auto name = Args::asString(Args::member(act, "type"))) type = actionTypeFromWire(*name);
    if (!type) throw HelperError::badRequest("unknown action type");

    Action action(*type);
    action.elementId = Args::optionalString(act, "elementId", 64);
    action.value = Args::optionalString(act, "value", 10000);
    action.text = Args::optionalString(act, "text", 10000);
    action.directory = Args::optionalString(act, "directory", 4096);
    action.fileName = Args::optionalString(act, "fileName", 1024);
    action.key = Args::optionalString(act, "key", 32);
    action.menuPath = parseMenuPath(Args::member(act, "menuPath"));
    action.modifiers = parseModifiers(Args::member(act, "modifiers"));
    action.point = parsePoint(Args::member(act, "point"));
    action.button = parseButton(Args::member(act, "button"));
    action.count = Args::optionalInt(act, "count", 1, 3).value_or(1);
    action.dx = Args::asDouble(Args::member(act, "dx")).value_or(0);
    action.dy = Args::asDouble(Args::member(act, "dy")).value_or(0);
    checkRequirement(action);
    const double settle = Args::optionalNumber(args, "settle", 0, maxActSettle).value_or(0);
    return ActRequest{std::move(envelope), std::move(action), settle};
}

OpenAppRequest parseOpenApp(const Json& args, AppIdForm form) {
    const Json* envelopeValue = Args::member(args, "envelope");
    if (envelopeValue == nullptr || !envelopeValue->is_object())
        throw HelperError::badRequest("open_app needs an envelope");
    const Json& env = *envelopeValue;
    OpenAppRequest request;
    request.bundleId = Args::requireString(args, "bundleId", 155);
    if (form == AppIdForm::bundleId && !matchesBundleIdPattern(request.bundleId))
        throw HelperError::badRequest("bundleId must look like com.example.App");
    if (form == AppIdForm::desktopFileId && !matchesDesktopFileIdPattern(request.bundleId))
        throw HelperError::badRequest(
            "bundleId must be a desktop-file id such as org.gnome.Calculator or geany");
    request.expiresAt = requireTime(env);
    request.runId = Args::requireString(env, "runId", 128);
    request.stepId = Args::requireString(env, "stepId", 128);
    request.idempotencyKey = Args::requireString(env, "idempotencyKey", 128);
    request.leaseId = Args::requireString(env, "leaseId", 128);
    request.clearedKinds = parseKinds(Args::member(env, "clearedKinds"));
    return request;
}

}  // namespace quill
