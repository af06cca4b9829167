// The workspace, running applications, file URLs, the process and the main
// bundle (AppKit and Foundation), one call each.
#include <optional>
#include <string>
#include <vector>

#include "mac/system/cf_objects.h"
#include "mac/system/system_mac_services.h"

namespace quill::mac {
namespace {

std::optional<std::string> workspaceText(NSString* text) {
    if (text == nil) return std::nullopt;
    return cfObjects().text((__bridge CFTypeRef)text);
}

// nil for text that is not UTF-8, which the frameworks' calls must not get.
NSString* workspaceString(const std::string& text) {
    return (__bridge_transfer NSString*)cfObjects().makeString(text);
}

RunningApplication recordOf(NSRunningApplication* app) {
    RunningApplication record;
    record.processIdentifier = app.processIdentifier;
    record.bundleIdentifier = workspaceText(app.bundleIdentifier);
    record.localizedName = workspaceText(app.localizedName);
    record.bundleURLPath = workspaceText(app.bundleURL.path);
    record.executableURLPath = workspaceText(app.executableURL.path);
    record.activationPolicy = static_cast<std::int64_t>(app.activationPolicy);
    record.isTerminated = app.terminated;
    return record;
}

std::optional<RunningApplication> recordIfAny(NSRunningApplication* app) {
    if (app == nil) return std::nullopt;
    return recordOf(app);
}

}  // namespace

std::vector<RunningApplication> SystemMacServices::NSWorkspaceRunningApplications() {
    std::vector<RunningApplication> apps;
    for (NSRunningApplication* app in NSWorkspace.sharedWorkspace.runningApplications)
        apps.push_back(recordOf(app));
    return apps;
}

std::optional<RunningApplication> SystemMacServices::NSWorkspaceFrontmostApplication() {
    return recordIfAny(NSWorkspace.sharedWorkspace.frontmostApplication);
}

std::optional<RunningApplication> SystemMacServices::runningApplicationWithProcessIdentifier(
    Pid pid) {
    return recordIfAny([NSRunningApplication runningApplicationWithProcessIdentifier:pid]);
}

bool SystemMacServices::activateWithOptions(Pid pid, std::uint64_t options) {
    NSRunningApplication* app = [NSRunningApplication runningApplicationWithProcessIdentifier:pid];
    return [app activateWithOptions:static_cast<NSApplicationActivationOptions>(options)];
}

std::string SystemMacServices::URLByResolvingSymlinksInPath(const std::string& path) {
    NSString* text = workspaceString(path);
    if (text == nil) return std::string();
    NSURL* url = [NSURL fileURLWithPath:text];
    return workspaceText(url.URLByResolvingSymlinksInPath.path).value_or(std::string());
}

OperatingSystemVersion SystemMacServices::operatingSystemVersion() {
    const NSOperatingSystemVersion version = NSProcessInfo.processInfo.operatingSystemVersion;
    return OperatingSystemVersion{version.majorVersion, version.minorVersion, version.patchVersion};
}

Value SystemMacServices::mainBundleInfoDictionaryValue(const std::string& key) {
    NSString* name = workspaceString(key);
    if (name == nil) return Value::null();
    id value = [NSBundle.mainBundle.infoDictionary objectForKey:name];
    return cfObjects().value((__bridge CFTypeRef)value);
}

std::optional<std::string> SystemMacServices::URLForApplicationWithBundleIdentifier(
    const std::string& bundleId) {
    NSString* identifier = workspaceString(bundleId);
    if (identifier == nil) return std::nullopt;
    NSURL* url = [NSWorkspace.sharedWorkspace URLForApplicationWithBundleIdentifier:identifier];
    return workspaceText(url.path);
}

void SystemMacServices::openApplicationAtURL(
    const std::string& path, const OpenConfiguration& configuration,
    std::function<void(std::optional<RunningApplication>, std::optional<std::string>)>
        completionHandler) {
    NSString* text = workspaceString(path);
    if (text == nil) {
        completionHandler(std::nullopt, "the path is not UTF-8 text");
        return;
    }
    NSWorkspaceOpenConfiguration* options = [NSWorkspaceOpenConfiguration configuration];
    options.activates = configuration.activates;
    options.promptsUserIfNeeded = configuration.promptsUserIfNeeded;
    options.addsToRecentItems = configuration.addsToRecentItems;
    // The block holds its own copy of the handler; the workspace calls it
    // later, on a thread of its choosing.
    [NSWorkspace.sharedWorkspace
        openApplicationAtURL:[NSURL fileURLWithPath:text]
               configuration:options
           completionHandler:^(NSRunningApplication* app, NSError* error) {
             completionHandler(recordIfAny(app),
                               error ? workspaceText(error.localizedDescription) : std::nullopt);
           }];
}

}  // namespace quill::mac
