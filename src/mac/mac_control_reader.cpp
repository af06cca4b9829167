#include "mac/mac_control_reader.h"

#include <algorithm>

#include "mac/ax.h"
#include "mac/roles.h"

namespace quill::mac {

bool MacControlReader::presses(const Element& element) {
    auto names = services.AXUIElementCopyActionNames(element);
    // An element that will not say what it does may press something.
    if (names.error != kAXErrorSuccess) return !AX::isAbsent(names.error);
    return std::find(names.value.begin(), names.value.end(), "AXPress") != names.value.end();
}

LiveControl MacControlReader::read(const Element& element) {
    MacServices& ax = services;
    LiveControl control;
    const std::string native = AX::string(ax, element, "AXRole").value_or("AXUnknown");
    control.role = std::string(Roles::common(native, AX::string(ax, element, "AXSubrole")));
    control.takesText = native == "AXTextField" || native == "AXTextArea" || native == "AXComboBox";
    std::optional<std::string> name = AX::string(ax, element, "AXTitle");
    if (!name || name->empty()) name = AX::string(ax, element, "AXDescription");
    if (!name || name->empty()) {
        // valueText passes over a label that is a password field.
        auto label = AX::element(ax, element, "AXTitleUIElement");
        name = label ? AX::valueText(ax, *label, std::string::npos) : std::nullopt;
    }
    control.name = name.value_or("");
    control.pressable = !control.takesText && presses(element);
    return control;
}

std::optional<Element> MacControlReader::pressedBy(const Element& element, const Element& stop,
                                                   std::size_t limit) {
    std::optional<Element> at = element;
    for (std::size_t level = 0; at && level < limit && !(*at == stop); ++level) {
        if (presses(*at)) return at;
        at = AX::element(services, *at, "AXParent");
    }
    return std::nullopt;
}

bool MacControlReader::isWithin(const Element& element, const Element& ancestor,
                                std::size_t limit) {
    std::optional<Element> at = element;
    for (std::size_t level = 0; at && level <= limit; ++level) {
        if (*at == ancestor) return true;
        at = AX::element(services, *at, "AXParent");
    }
    return false;
}

}  // namespace quill::mac
