// Filling the GTK file chooser, the open and save dialog of GTK apps. The
// folder goes into the chooser's location field, which an open dialog shows
// only on request (its "show_location" action, or ctrl+L as a person would);
// the text needs a moment before activating it changes the folder. The file
// name is set on the save dialog's name field directly. The dialog's Open or
// Save button is never pressed.
#include <thread>

#include "linux/action_errors.h"
#include "linux/atspi_roles.h"
#include "linux/linux_desktop.h"

namespace quill::linux_desktop {
namespace {

constexpr std::size_t maxPanelElements = 3000;
constexpr std::uint32_t fileChooserRole = 19;

bool isTextField(const Accessible& a) {
    return (a.role == Role::text || a.role == Role::entry) && a.has(State::editable) &&
           a.implements("org.a11y.atspi.EditableText");
}

void pause(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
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

// The chooser's text fields on screen: the name field, which a label names
// ("Name:"), and the location field, which none does. A save dialog's name
// field doubles as its location field.
struct ChooserFields {
    std::optional<ObjectRef> name;
    std::optional<ObjectRef> location;
};

ChooserFields fieldsOf(AtspiTree& tree, const ObjectRef& chooser) {
    std::vector<ObjectRef> texts;
    for (const Accessible& a : objectsUnder(tree, chooser))
        if (isTextField(a) && a.has(State::showing)) texts.push_back(a.ref);
    ChooserFields fields;
    auto labels = tree.labelledBy(texts);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!labels[i].empty() && !fields.name) fields.name = texts[i];
        if (labels[i].empty() && !fields.location) fields.location = texts[i];
    }
    if (!fields.location) fields.location = fields.name;
    return fields;
}

}  // namespace

std::optional<LinuxDesktop::FileChooser> LinuxDesktop::fileChooserOf(AtspiTree& tree,
                                                                     const FoundWindow& window) {
    for (const Accessible& a : objectsUnder(tree, window.frame))
        if (a.role == fileChooserRole) return FileChooser{a.ref, true};
    // The dialog is a window of its own; a broker may name the document
    // window it belongs to, as it names the window that carries a sheet on
    // macOS.
    auto windows = tree.children({ObjectRef{window.frame.bus, "/org/a11y/atspi/accessible/root"}});
    if (!windows.front()) return std::nullopt;
    auto described = tree.describe(*windows.front());
    for (const auto& a : described)
        if (a && a->role == fileChooserRole && a->has(State::showing))
            return FileChooser{a->ref, false};
    return std::nullopt;
}

PerformOutcome LinuxDesktop::fileDialog(const Action& action, const ActContext& context,
                                        const FoundWindow& window) {
    AtspiTree tree(*bus, limits.busTimeout);
    auto chooser = fileChooserOf(tree, window);
    if (!chooser)
        throw HelperError(ErrorCode::elementNotFound, "the window shows no open or save panel",
                          ResultStatus::failed);
    ChooserFields fields = fieldsOf(tree, chooser->ref);
    // An open dialog has no name field: say so before anything changes.
    if (action.fileName && !fields.name)
        throw HelperError(ErrorCode::elementNotFound, "the panel has no file name box",
                          ResultStatus::failed);
    // Nothing below needs the window in front but the ctrl+L fallback.

    std::string method = "ax";
    if (action.directory) {
        auto stopped = [&](int sent) {
            return PerformOutcome{method, ResultStatus::interrupted, std::nullopt,
                                  Json{{"sent", sent}}};
        };
        if (context.shouldStop()) return stopped(0);
        // Activating the field with the name of a file would choose that
        // file, as the Open or Save button does; with the slash it can only
        // name a folder.
        std::string folder = *action.directory;
        if (folder.empty() || folder.back() != '/') folder += '/';
        // A save dialog's name field is its location field: keep the name.
        std::optional<std::string> keptName;
        if (fields.name) keptName = tree.texts({*fields.name}).front();

        std::optional<ObjectRef> location = fields.location;
        if (!location) {
            auto actions = tree.actionNames({chooser->ref}).front();
            auto show = std::find(actions.begin(), actions.end(), "show_location");
            if (show != actions.end()) {
                tree.doAction(chooser->ref, static_cast<int>(show - actions.begin()));
            } else {
                // Keys reach the front window only: the dialog must be the target.
                if (!chooser->inWindow)
                    throw HelperError(ErrorCode::actionUnsupported,
                                      "the location box opens only from the dialog's own window",
                                      ResultStatus::refused);
                method = "input";
                X11Injector& to = input();
                keyboardFree(to);
                bringToFront(window);
                to.key("l", {"ctrl"});
            }
            const auto until = std::chrono::steady_clock::now() +
                               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(limits.locationWait));
            while (!location && std::chrono::steady_clock::now() < until) {
                pause(limits.locationPoll);
                location = fieldsOf(tree, chooser->ref).location;
            }
            if (!location)
                throw HelperError(ErrorCode::actionFailed, "the location box did not open",
                                  ResultStatus::uncertain);
        }
        checkReply(tree.setTextContents(*location, folder), "type the folder");
        pause(limits.pathSettle);
        if (context.shouldStop()) return stopped(1);
        const int activate = pressIndex(tree, *location, Role::text);
        if (activate < 0)
            throw HelperError(ErrorCode::actionFailed, "the location box cannot be confirmed",
                              ResultStatus::uncertain);
        checkReply(tree.doAction(*location, activate), "open the folder");
        pause(limits.confirmSettle);
        if (keptName && !action.fileName)
            checkReply(tree.setTextContents(*fields.name, *keptName), "restore the file name");
    }

    Json readback = {{"matches", true}};
    if (action.fileName) {
        checkReply(tree.setTextContents(*fields.name, *action.fileName), "type the file name");
        std::string text = tree.texts({*fields.name}).front().value_or("");
        readback = {{"matches", text == *action.fileName}, {"value", text}};
    }
    return PerformOutcome{method, ResultStatus::executed, std::move(readback), Json::object()};
}

}  // namespace quill::linux_desktop
