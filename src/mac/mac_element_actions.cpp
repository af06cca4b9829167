// The accessibility actions on one element, each with its readback.
#include "mac/mac_element_actions.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "core/desktop/text.h"
#include "mac/action_results.h"

namespace quill::mac {

MacElementActions::MacElementActions(MacServices& services_, const MacLimits& limits_,
                                     MacMenus& menus_)
    : services(services_), limits(limits_), menus(menus_) {}

PerformOutcome MacElementActions::press(const Element& element) {
    MacServices& ax = services;
    auto names = AX::actions(ax, element);
    const bool hasPress = std::find(names.begin(), names.end(), "AXPress") != names.end();
    check(ax.AXUIElementPerformAction(element, hasPress ? "AXPress" : "AXConfirm"), "press");
    return outcome("ax");
}

PerformOutcome MacElementActions::setValue(const Element& element, const std::string& value) {
    MacServices& ax = services;
    auto settable = ax.AXUIElementIsAttributeSettable(element, "AXValue");
    if (settable.error != kAXErrorSuccess || !settable.value)
        throw HelperError(ErrorCode::actionUnsupported, "this element's value cannot be set",
                          ResultStatus::refused);
    check(ax.AXUIElementSetAttributeValue(element, "AXValue", Value::string(value)), "set value");
    std::string read =
        AX::valueText(ax, element, std::numeric_limits<std::size_t>::max()).value_or("");
    return outcome(
        "ax", ResultStatus::executed,
        Json{{"matches", read == value}, {"value", firstGraphemes(read, AX::readbackLimit)}});
}

PerformOutcome MacElementActions::select(const Element& element,
                                         const std::optional<std::string>& value) {
    if (!value) return selectItself(element);
    return chooseItem(element, *value);
}

PerformOutcome MacElementActions::selectItself(const Element& element) {
    MacServices& ax = services;
    auto settable = ax.AXUIElementIsAttributeSettable(element, "AXSelected");
    if (settable.error == kAXErrorSuccess && settable.value)
        check(ax.AXUIElementSetAttributeValue(element, "AXSelected", Value::boolean(true)),
              "select");
    else
        check(ax.AXUIElementPerformAction(element, "AXPress"), "select");
    bool selected = AX::boolean(ax, element, "AXSelected").value_or(true);
    return outcome("ax", ResultStatus::executed, Json{{"matches", selected}});
}

PerformOutcome MacElementActions::chooseItem(const Element& element, const std::string& value) {
    MacServices& ax = services;
    check(ax.AXUIElementPerformAction(element, "AXPress"), "open the list");
    const TimePoint until = ax.now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(limits.listWait));
    for (;;) {
        if (auto item = menus.findMenuItem(value, element)) {
            check(ax.AXUIElementPerformAction(*item, "AXPress"), "choose " + value);
            std::optional<std::string> shown = AX::valueText(ax, element, AX::readbackLimit);
            if (!shown) shown = AX::string(ax, element, "AXTitle");
            std::string text = shown.value_or("");
            return outcome("ax", ResultStatus::executed,
                           Json{{"matches", text == value}, {"value", text}});
        }
        if (!(ax.now() < until)) break;
        ax.sleep(limits.listPoll);
    }
    // Close the list again; whether it closes changes nothing of the answer.
    ax.AXUIElementPerformAction(element, "AXCancel");
    throw HelperError(ErrorCode::elementNotFound, "no item named " + value + " in the list",
                      ResultStatus::failed);
}

}  // namespace quill::mac
