// Filling the GTK file chooser, the open and save dialog of GTK apps. The
// folder goes into the chooser's location field, which an open dialog shows
// only on request (its "show_location" action, or ctrl+L as a person would);
// the text needs a moment before activating it changes the folder. The file
// name is set on the save dialog's name field directly. The dialog's Open or
// Save button is never pressed.
#include "linux/linux_file_dialogs.h"

#include <algorithm>

#include "core/desktop/helper_error.h"
#include "linux/action_errors.h"
#include "linux/atspi_roles.h"
#include "linux/atspi_targets.h"
#include "linux/secure_fields.h"
#include "linux/wait_deadline.h"

namespace quill::linux_desktop {
namespace {

constexpr std::size_t maxPanelElements = 3000;

bool isTextField(const Accessible& a) {
    return (a.role == Role::text || a.role == Role::entry) && a.has(State::editable) &&
           a.implements("org.a11y.atspi.EditableText");
}

// Every object under `root`, `root` first, level by level: one batch of
// calls per level.
std::vector<Accessible> objectsUnder(AtspiTree& tree, const ObjectRef& root) {
    std::vector<Accessible> out;
    std::vector<ObjectRef> level{root};
    while (!level.empty() && out.size() < maxPanelElements) {
        auto described = tree.describe(level);
        auto kids = tree.children(level);
        std::vector<ObjectRef> next;
        for (std::size_t i = 0; i < level.size(); ++i) {
            if (!described[i]) continue;
            out.push_back(*described[i]);
            out.back().ref = level[i];
            if (kids[i]) next.insert(next.end(), kids[i]->begin(), kids[i]->end());
        }
        level = std::move(next);
    }
    return out;
}

ChooserFields fieldsOf(AtspiTree& tree, const ObjectRef& chooser, const std::string& title) {
    std::vector<Accessible> texts;
    for (const Accessible& a : objectsUnder(tree, chooser))
        if (isTextField(a) && a.has(State::showing)) texts.push_back(a);
    std::vector<ObjectRef> refs;
    for (const Accessible& a : texts) refs.push_back(a.ref);
    auto labels = tree.labelledBy(refs);
    ChooserFields fields;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string label;
        if (!labels[i].empty())
            if (auto by = tree.describe({labels[i].front()}).front()) label = by->name;
        if (isSecureField(texts[i].role, texts[i].name, label, title)) continue;
        if (!labels[i].empty()) {
            if (!fields.name) fields.name = texts[i].ref;
        } else if (texts[i].name.empty()) {
            fields.unlabelled.push_back({texts[i].ref, texts[i].has(State::focused)});
        }
    }
    return fields;
}

// The location field once it was asked for: one that was not on screen
// before, or that has the focus the request gives it.
std::optional<ObjectRef> locationAfterRequest(const ChooserFields& before,
                                              const ChooserFields& now) {
    for (const ChooserField& field : now.unlabelled) {
        auto earlier = std::find_if(before.unlabelled.begin(), before.unlabelled.end(),
                                    [&](const ChooserField& f) { return f.ref == field.ref; });
        if (earlier == before.unlabelled.end() || field.focused) return field.ref;
    }
    return std::nullopt;
}

// Sets the save dialog's name field and reads it back.
Json typedFileName(AtspiTree& tree, const ObjectRef& field, const std::string& name) {
    checkReply(tree.setTextContents(field, name), "type the file name");
    std::string text = tree.texts({field}).front().value_or("");
    return {{"matches", text == name}, {"value", text}};
}

}  // namespace

LinuxFileDialogs::LinuxFileDialogs(AtspiBus& bus_, LinuxInputDevices& devices_, LinuxFocus& focus_,
                                   const LinuxLimits& limits_, WaitClock& clock_)
    : bus(bus_), devices(devices_), focus(focus_), limits(limits_), clock(clock_) {}

std::optional<LinuxFileDialogs::FileChooser> LinuxFileDialogs::fileChooserOf(
    AtspiTree& tree, const FoundWindow& window) {
    for (const Accessible& a : objectsUnder(tree, window.frame))
        if (a.role == Role::fileChooser) return FileChooser{a.ref, true};
    // The dialog is a window of its own; a broker may name the document
    // window it belongs to, as it names the window that carries a sheet on
    // macOS.
    auto windows = tree.children({ObjectRef{window.frame.bus, "/org/a11y/atspi/accessible/root"}});
    if (!windows.front()) return std::nullopt;
    auto described = tree.describe(*windows.front());
    for (const auto& a : described)
        if (a && a->role == Role::fileChooser && a->has(State::showing))
            return FileChooser{a->ref, false};
    return std::nullopt;
}

PerformOutcome LinuxFileDialogs::fill(const Action& action, const ActContext& context,
                                      const FoundWindow& window) {
    AtspiTree tree(bus, limits.busTimeout);
    auto chooser = fileChooserOf(tree, window);
    if (!chooser)
        throw HelperError(ErrorCode::elementNotFound, "the window shows no open or save panel",
                          ResultStatus::failed);
    const ChooserFields fields = fieldsOf(tree, chooser->ref, window.x.title);
    // An open dialog has no name field: say so before anything changes.
    if (action.fileName && !fields.name)
        throw HelperError(ErrorCode::elementNotFound, "the panel has no file name box",
                          ResultStatus::failed);
    // Nothing below needs the window in front but the ctrl+L fallback.

    std::string method = "ax";
    // Once the location was asked for, or a folder typed, the dialog may have
    // changed: a later failure is uncertain, never failed.
    bool sent = false;
    Json readback = {{"matches", true}};
    try {
        if (action.directory)
            if (auto stopped =
                    enterFolder(tree, action, context, window, *chooser, fields, method, sent))
                return *stopped;
        if (action.fileName) {
            // The folder's dialog may have taken a moment: a person may have come in.
            if (context.shouldStop())
                return PerformOutcome{method, ResultStatus::interrupted, std::nullopt,
                                      Json{{"sent", sent ? 2 : 0}}};
            readback = typedFileName(tree, *fields.name, *action.fileName);
        }
    } catch (const HelperError& error) {
        if (!sent || error.status() != ResultStatus::failed) throw;
        throw HelperError(error.code(), error.message(), ResultStatus::uncertain, error.details());
    }
    return PerformOutcome{method, ResultStatus::executed, std::move(readback), Json::object()};
}

std::optional<PerformOutcome> LinuxFileDialogs::enterFolder(
    AtspiTree& tree, const Action& action, const ActContext& context, const FoundWindow& window,
    const FileChooser& chooser, const ChooserFields& fields, std::string& method, bool& sent) {
    auto stopped = [&](int steps) {
        return PerformOutcome{method, ResultStatus::interrupted, std::nullopt,
                              Json{{"sent", steps}}};
    };
    if (context.shouldStop()) return stopped(0);
    // Activating the field with the name of a file would choose that file, as
    // the Open or Save button does; with the slash it can only name a folder.
    std::string folder = *action.directory;
    if (folder.empty() || folder.back() != '/') folder += '/';
    // A save dialog's name field is its location field: keep the name.
    std::optional<std::string> keptName;
    if (fields.name) keptName = tree.texts({*fields.name}).front();

    std::optional<ObjectRef> location = fields.name;
    if (!location) {
        sent = true;
        location = requestLocation(tree, window, chooser, fields, method, context.shouldStop);
        if (context.shouldStop()) return stopped(1);
    }
    sent = true;
    checkReply(tree.setTextContents(*location, folder), "type the folder");
    clock.sleep(limits.pathSettle);
    if (context.shouldStop()) return stopped(1);
    const int activate = pressIndex(tree, *location, Role::text);
    if (activate < 0)
        throw HelperError(ErrorCode::actionFailed, "the location box cannot be confirmed",
                          ResultStatus::uncertain);
    // Confirmed only while the box keeps the focus in the panel: once the
    // panel is gone, or the focus elsewhere, the Return would press what has it.
    if (tree.focusedUnder(chooser.ref) != location) {
        tree.grabFocus(*location);
        if (tree.focusedUnder(chooser.ref) != location)
            throw HelperError(ErrorCode::focusMoved,
                              "the location box lost the focus before it was confirmed",
                              ResultStatus::uncertain);
    }
    if (context.shouldStop()) return stopped(1);
    checkReply(tree.doAction(*location, activate), "open the folder");
    clock.sleep(limits.confirmSettle);
    if (keptName && !action.fileName)
        checkReply(tree.setTextContents(*fields.name, *keptName), "restore the file name");
    return std::nullopt;
}

ObjectRef LinuxFileDialogs::requestLocation(AtspiTree& tree, const FoundWindow& window,
                                            const FileChooser& chooser, const ChooserFields& fields,
                                            std::string& method,
                                            const std::function<bool()>& shouldStop) {
    auto actions = tree.actionNames({chooser.ref}).front();
    auto show = std::find(actions.begin(), actions.end(), "show_location");
    if (show != actions.end()) {
        if (shouldStop())
            throw HelperError(ErrorCode::humanTakeover, "a person's input stopped the step",
                              ResultStatus::interrupted);
        tree.doAction(chooser.ref, static_cast<int>(show - actions.begin()));
    } else {
        // Keys reach the front window only: the dialog must be the target.
        if (!chooser.inWindow)
            throw HelperError(ErrorCode::actionUnsupported,
                              "the location box opens only from the dialog's own window",
                              ResultStatus::refused);
        method = "input";
        X11Injector& to = devices.injector();
        LinuxFocus::keyboardFree(to);
        focus.bringToFront(window);
        if (shouldStop())
            throw HelperError(ErrorCode::humanTakeover, "a person's input stopped the step",
                              ResultStatus::interrupted);
        to.key("l", {"ctrl"});
    }
    std::optional<ObjectRef> location;
    WaitDeadline until(clock, limits.locationWait);
    while (!location && !until.passed()) {
        clock.sleep(limits.locationPoll);
        location = locationAfterRequest(fields, fieldsOf(tree, chooser.ref, window.x.title));
    }
    if (!location)
        throw HelperError(ErrorCode::actionFailed, "the location box did not open",
                          ResultStatus::uncertain);
    return *location;
}

}  // namespace quill::linux_desktop
