#include "sim/sim_code_signing.h"

namespace quill::sim {
namespace {

constexpr OSStatus errSecCSStaticCodeNotFound = -67068;
constexpr OSStatus errSecCSReqFailed = -67050;
constexpr OSStatus errSecCSReqInvalid = -67052;
constexpr OSStatus errSecCSNoSuchCode = -67065;

}  // namespace

SimCodeSigning::SimCodeSigning(SimState& state_) : state(state_) {}

Answer<CodeRef> SimCodeSigning::SecStaticCodeCreateWithPath(const std::string& path,
                                                            std::uint32_t flags) {
    if (flags != kSecCSDefaultFlags) strict("SecStaticCodeCreateWithPath with flags");
    std::lock_guard guard(state.lock);
    for (const auto& [pid, app] : state.world.apps)
        if (app.bundlePath == path || app.executablePath == path) {
            if (app.signing.staticCodeFails) return {errSecCSStaticCodeNotFound, nullptr};
            auto code = std::make_shared<SimObject>("static-code");
            code->pid = pid;
            code->text = path;
            return {errSecSuccess, code};
        }
    return {errSecCSStaticCodeNotFound, nullptr};
}

Answer<std::optional<Value>> SimCodeSigning::SecCodeCopySigningInformation(const CodeRef& code,
                                                                           std::uint32_t flags) {
    auto* sim = dynamic_cast<const SimObject*>(code.get());
    if (!sim || (sim->kind != "static-code" && sim->kind != "guest-code"))
        strict("SecCodeCopySigningInformation of something that is not code");
    if (flags & ~kSecCSSigningInformation)
        strict("SecCodeCopySigningInformation with flags it does not model");
    std::lock_guard guard(state.lock);
    const App* app = state.world.app(sim->pid);
    if (!app) return {errSecCSNoSuchCode, std::nullopt};
    Dictionary d;
    if (app->signing.identifier)
        d.emplace_back("identifier", Value::string(*app->signing.identifier));
    if (flags & kSecCSSigningInformation) {
        if (app->signing.teamId) d.emplace_back("teamid", Value::string(*app->signing.teamId));
    }
    if (app->signing.infoPlist) {
        Dictionary plist;
        if (app->bundleId) plist.emplace_back("CFBundleIdentifier", Value::string(*app->bundleId));
        d.emplace_back("info-plist", Value::dictionaryValue(std::move(plist)));
    }
    return {errSecSuccess, Value::dictionaryValue(std::move(d))};
}

Answer<CodeRef> SimCodeSigning::SecCodeCopyGuestWithAttributes(Pid pid, std::uint32_t flags) {
    if (flags != kSecCSDefaultFlags) strict("SecCodeCopyGuestWithAttributes with flags");
    std::lock_guard guard(state.lock);
    const App* app = state.world.app(pid);
    if (!app || app->terminated || app->signing.guestFails) return {errSecCSNoSuchCode, nullptr};
    auto code = std::make_shared<SimObject>("guest-code");
    code->pid = pid;
    return {errSecSuccess, code};
}

Answer<RequirementRef> SimCodeSigning::SecRequirementCreateWithString(const std::string& text,
                                                                      std::uint32_t flags) {
    if (flags != kSecCSDefaultFlags) strict("SecRequirementCreateWithString with flags");
    // The one requirement form the layer writes.
    const std::string prefix = "anchor apple and identifier \"";
    if (!text.starts_with(prefix) || !text.ends_with("\"") || text.size() <= prefix.size() + 1)
        return {errSecCSReqInvalid, nullptr};
    auto requirement = std::make_shared<SimObject>("requirement");
    requirement->text = text.substr(prefix.size(), text.size() - prefix.size() - 1);
    return {errSecSuccess, requirement};
}

OSStatus SimCodeSigning::SecCodeCheckValidity(const CodeRef& code, std::uint32_t flags,
                                              const RequirementRef& requirement) {
    auto* c = dynamic_cast<const SimObject*>(code.get());
    auto* r = dynamic_cast<const SimObject*>(requirement.get());
    if (!c || c->kind != "guest-code" || !r || r->kind != "requirement")
        strict("SecCodeCheckValidity of something that is not a running code and a requirement");
    if (flags != kSecCSDefaultFlags) strict("SecCodeCheckValidity with flags");
    std::lock_guard guard(state.lock);
    const App* app = state.world.app(c->pid);
    if (!app || app->terminated) return errSecCSNoSuchCode;
    if (app->signing.appleAnchored && app->signing.identifier == r->text) return errSecSuccess;
    return errSecCSReqFailed;
}

}  // namespace quill::sim
