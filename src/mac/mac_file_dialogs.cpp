// Filling the standard open and save panels: the folder is reached the way a
// person reaches it (the Go to Folder chord, the path, Return), the file name
// is set on the panel's name field directly. The panel's Open or Save button
// is never pressed.
#include "mac/mac_file_dialogs.h"

#include <algorithm>

#include "mac/action_results.h"

namespace quill::mac {
namespace {

constexpr std::size_t maxTextFieldElements = 3000;
constexpr std::size_t maxNameFieldElements = 2000;
constexpr const char* saveNameIdentifier = "saveAsNameTextField";

bool isTextField(const std::optional<std::string>& role) {
    return role == "AXTextField" || role == "AXComboBox";
}

}  // namespace

MacFileDialogs::MacFileDialogs(MacServices& services_, const MacLimits& limits_,
                               Injector& injector_, MacFocus& focus_)
    : services(services_), limits(limits_), injector(injector_), focus(focus_) {}

PerformOutcome MacFileDialogs::fill(const Action& action, const FoundWindow& window,
                                    const ActContext& context) {
    Element panel = panelOf(window);
    focus.bringToFront(window);

    Json readback = {{"matches", true}};
    // Once the chord went out the panel may have changed: a later failure is
    // uncertain, never failed.
    bool sent = false;
    try {
        if (action.directory)
            if (auto stopped = goToFolder(*action.directory, window, panel, context, sent))
                return std::move(*stopped);
        if (action.fileName) {
            if (context.shouldStop())
                return outcome(action.directory ? "input" : "ax", ResultStatus::interrupted,
                               std::nullopt, Json{{"sent", action.directory ? 2 : 0}});
            readback = setFileName(panel, *action.fileName);
        }
    } catch (const HelperError& error) {
        if (!sent || error.status() != ResultStatus::failed) throw;
        throw HelperError(error.code(), error.message(), ResultStatus::uncertain, error.details());
    }
    return outcome(action.directory ? "input" : "ax", ResultStatus::executed, std::move(readback));
}

Element MacFileDialogs::panelOf(const FoundWindow& window) {
    MacServices& ax = services;
    for (const Element& child : AX::elements(ax, window.element, "AXChildren"))
        if (AX::string(ax, child, "AXRole") == "AXSheet") return child;
    if (window.info.kind == "dialog") return window.element;
    throw HelperError(ErrorCode::elementNotFound, "the window shows no open or save panel",
                      ResultStatus::failed);
}

std::optional<PerformOutcome> MacFileDialogs::goToFolder(const std::string& directory,
                                                         const FoundWindow& window,
                                                         const Element& panel,
                                                         const ActContext& context, bool& sent) {
    MacServices& ax = services;
    auto stopped = [&](int steps) {
        return outcome("input", ResultStatus::interrupted, std::nullopt, Json{{"sent", steps}});
    };
    if (context.shouldStop()) return stopped(0);
    // The path box is a field that was not there before the chord.
    const std::vector<Element> before = textFields(panel);
    sent = true;
    injector.key("g", {"cmd", "shift"});
    auto box = waitForGoToField(window.element, panel, before);
    if (!box)
        throw HelperError(ErrorCode::actionFailed, "the Go to Folder box did not open",
                          ResultStatus::uncertain);
    check(ax.AXUIElementSetAttributeValue(*box, "AXValue", Value::string(directory)),
          "type the folder");
    ax.sleep(limits.pathSettle);
    if (context.shouldStop()) return stopped(1);
    // A Return goes to whatever has the focus: sent only while the box still
    // has it inside the panel, never to a default button the panel's closing
    // left the keys to.
    if (!boxHasTheFocus(*box, panel))
        throw HelperError(ErrorCode::focusMoved,
                          "the Go to Folder box lost the focus; the folder was not confirmed",
                          ResultStatus::interrupted, Json{{"sent", 1}});
    injector.key("return", {});
    ax.sleep(limits.confirmSettle);
    return std::nullopt;
}

bool MacFileDialogs::boxHasTheFocus(const Element& box, const Element& panel) {
    MacServices& ax = services;
    auto pid = ax.AXUIElementGetPid(box);
    if (pid.error != kAXErrorSuccess) return false;
    Element application = ax.AXUIElementCreateApplication(pid.value);
    ax.AXUIElementSetMessagingTimeout(application,
                                      static_cast<float>(limits.windowMessagingTimeout));
    auto focused = AX::element(ax, application, "AXFocusedUIElement");
    if (!focused || !(*focused == box)) return false;
    // Still inside the panel: a box the panel let go of is no longer its own.
    std::optional<Element> at = box;
    for (std::size_t level = 0; at && level < limits.focusAncestorLimit; ++level) {
        if (*at == panel) return true;
        at = AX::element(ax, *at, "AXParent");
    }
    return false;
}

Json MacFileDialogs::setFileName(const Element& panel, const std::string& name) {
    MacServices& ax = services;
    auto field = saveNameField(panel);
    if (!field)
        throw HelperError(ErrorCode::elementNotFound, "the panel has no file name box",
                          ResultStatus::failed);
    check(ax.AXUIElementSetAttributeValue(*field, "AXValue", Value::string(name)),
          "type the file name");
    std::string text = AX::valueText(ax, *field, AX::readbackLimit).value_or("");
    return {{"matches", text == name}, {"value", text}};
}

std::vector<Element> MacFileDialogs::textFields(const Element& root) {
    MacServices& ax = services;
    std::vector<Element> out;
    AX::findBreadthFirst(ax, {root}, maxTextFieldElements, [&](const Element& element) {
        if (isTextField(AX::stringOf(ax.AXUIElementCopyAttributeValue(element, "AXRole"))))
            out.push_back(element);
        return false;
    });
    return out;
}

bool MacFileDialogs::couldBePathBox(const Element& field) {
    MacServices& ax = services;
    if (AX::string(ax, field, "AXIdentifier") == saveNameIdentifier) return false;
    if (AX::string(ax, field, "AXSubrole") == "AXSearchField") return false;
    return !AX::mayBeSecure(ax, field);
}

std::optional<Element> MacFileDialogs::waitForGoToField(const Element& window, const Element& panel,
                                                        const std::vector<Element>& before) {
    MacServices& ax = services;
    const TimePoint until = ax.now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(limits.goToFolderWait));
    while (ax.now() < until) {
        ax.sleep(limits.goToFolderPoll);
        // Only a field of the panel that appeared after the chord: whatever
        // had the focus before (the name field, the search field, a field
        // outside the panel) is never typed into and confirmed.
        std::vector<Element> appeared;
        for (const Element& field : textFields(panel))
            if (std::find(before.begin(), before.end(), field) == before.end() &&
                couldBePathBox(field))
                appeared.push_back(field);
        if (appeared.empty()) continue;
        // Of several, the one with the focus.
        auto pid = ax.AXUIElementGetPid(window);
        if (pid.error == kAXErrorSuccess) {
            Element application = ax.AXUIElementCreateApplication(pid.value);
            if (auto focused = AX::element(ax, application, "AXFocusedUIElement"))
                if (std::find(appeared.begin(), appeared.end(), *focused) != appeared.end())
                    return focused;
        }
        return appeared.front();
    }
    return std::nullopt;
}

std::optional<Element> MacFileDialogs::saveNameField(const Element& panel) {
    MacServices& ax = services;
    std::optional<Element> remembered;
    auto named =
        AX::findBreadthFirst(ax, {panel}, maxNameFieldElements, [&](const Element& element) {
            if (AX::stringOf(ax.AXUIElementCopyAttributeValue(element, "AXRole")) != "AXTextField")
                return false;
            auto subrole = AX::string(ax, element, "AXSubrole");
            // Never a password field, whatever it is named or wherever it stands.
            if (subrole == "AXSearchField" || AX::mayBeSecure(ax, element)) return false;
            if (AX::string(ax, element, "AXIdentifier") == saveNameIdentifier) return true;
            if (!remembered) remembered = element;
            return false;
        });
    return named ? named : remembered;
}

}  // namespace quill::mac
