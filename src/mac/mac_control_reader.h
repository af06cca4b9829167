// What a live control is, read from the app right before an input reaches
// it: its protocol role, its whole name as a person reads it, and whether
// the input would press it. A Return, a space or a click is judged by this,
// not by an observation taken earlier.
#pragma once

#include <optional>
#include <string>

#include "mac/mac_services.h"

namespace quill::mac {

struct LiveControl {
    std::string role;  // the protocol role
    std::string name;  // uncut: a press is judged on the whole name
    bool takesText = false;
    // A press would act on it: it lists "AXPress", or its actions cannot be read.
    bool pressable = false;
};

class MacControlReader {
  public:
    explicit MacControlReader(MacServices& services_) : services(services_) {}

    LiveControl read(const Element& element);
    // The nearest of the element and its ancestors, up to `limit` of them,
    // that a click on the element presses, stopping at `stop` (the window).
    std::optional<Element> pressedBy(const Element& element, const Element& stop,
                                     std::size_t limit);
    // Whether the element is `ancestor` or lies inside it, within `limit` levels.
    bool isWithin(const Element& element, const Element& ancestor, std::size_t limit);

  private:
    bool presses(const Element& element);

    MacServices& services;
};

}  // namespace quill::mac
