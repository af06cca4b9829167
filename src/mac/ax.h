// Typed reads of accessibility attributes. The platform answers untyped
// values and error codes; these turn them into optional values of the
// expected type, so no caller fails on a mistyped or missing attribute.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "mac/mac_services.h"

namespace quill::mac {

// A failed read of an attribute that the window listing reports.
struct AXReadError {
    AXError code = 0;
    bool operator==(const AXReadError&) const = default;
};

namespace AX {

// The same judgements on a value already read, for reads made in batches.
std::optional<std::string> stringOf(const Answer<Value>& read);
std::optional<bool> boolOf(const Answer<Value>& read);
std::optional<Element> elementOf(const Answer<Value>& read);
std::vector<Element> elementsOf(const Answer<Value>& read);
std::optional<CGPoint> pointOf(const Answer<Value>& read);
std::optional<CGSize> sizeOf(const Answer<Value>& read);
std::optional<std::string> valueTextOf(const Answer<Value>& read, std::size_t limit);

std::optional<std::string> string(MacServices& ax, const Element& element,
                                  const std::string& attribute);
// Any number, booleans included.
std::optional<bool> boolean(MacServices& ax, const Element& element, const std::string& attribute);
std::optional<Element> element(MacServices& ax, const Element& element,
                               const std::string& attribute);
// The members that are elements, in order; empty on any failure.
std::vector<Element> elements(MacServices& ax, const Element& element,
                              const std::string& attribute);
// As elements, but a failed read keeps its error code.
// Visits `roots` and the elements under them level by level, at most `limit`
// in all, reading an element's children only after `visit` saw it; answers
// the first element that `visit` accepts, or nothing.
std::optional<Element> findBreadthFirst(MacServices& ax, std::vector<Element> roots,
                                        std::size_t limit,
                                        const std::function<bool(const Element&)>& visit);
std::variant<std::vector<Element>, AXReadError> elementsOrError(MacServices& ax,
                                                                const Element& element,
                                                                const std::string& attribute);
std::optional<CGPoint> point(MacServices& ax, const Element& element, const std::string& attribute);
std::optional<CGSize> size(MacServices& ax, const Element& element, const std::string& attribute);
// An attribute the element simply lacks, as against a read that failed.
inline bool isAbsent(AXError error) {
    return error == kAXErrorAttributeUnsupported || error == kAXErrorNoValue;
}
// A password field: macOS marks one with the subrole "AXSecureTextField"; a
// role of that name counts the same.
bool isSecure(const std::optional<std::string>& role, const std::optional<std::string>& subrole);
// Reads the element's role and subrole: true for a password field, and true
// when a read failed other than for a missing attribute, as it cannot be told.
bool mayBeSecure(MacServices& ax, const Element& element);
// "AXValue" as text: a string as it is, a boolean as "true"/"false", another
// number in its shortest decimal form; cut to `limit` perceived characters.
// Nothing, without asking for the value, when the element may be a password
// field: every read of a value outside the snapshot goes through here.
std::optional<std::string> valueText(MacServices& ax, const Element& element, std::size_t limit);
// How much of a value written by an action is read back into its result.
inline constexpr std::size_t readbackLimit = 4000;
std::vector<std::string> actions(MacServices& ax, const Element& element);
// The window server's number for a window element: the private lookup when
// the platform has it, else the on-screen window of the same process whose
// bounds match the element's within a point.
std::optional<CGWindowID> windowNumber(MacServices& ax, const Element& window);

// Several attributes of one element: in one batched message when `batched`
// and the app takes it, else one read each, in order. Either way each answer
// is what the single read gives; an app that does not answer the batch at
// all answers every attribute with -25204.
std::vector<Answer<Value>> readMany(MacServices& ax, const Element& element,
                                    const std::vector<std::string>& attributes, bool batched);

// A window-list entry's bounds, when "kCGWindowBounds" is a dictionary.
struct Bounds {
    std::optional<double> x, y, width, height;
};
std::optional<Bounds> windowBounds(const Value& entry);

}  // namespace AX
}  // namespace quill::mac
