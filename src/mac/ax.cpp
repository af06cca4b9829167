#include "mac/ax.h"

#include <deque>
#include <iterator>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "core/desktop/text.h"

namespace quill::mac::AX {
namespace {

bool within(double a, double b) {
    return std::fabs(a - b) < 1;
}

}  // namespace

std::optional<std::string> stringOf(const Answer<Value>& read) {
    if (read.error != kAXErrorSuccess || !read.value.isString()) return std::nullopt;
    return read.value.text;
}

std::optional<bool> boolOf(const Answer<Value>& read) {
    if (read.error != kAXErrorSuccess || !read.value.isNumber()) return std::nullopt;
    return read.value.number != 0;
}

std::optional<Element> elementOf(const Answer<Value>& read) {
    if (read.error != kAXErrorSuccess || !read.value.isElement() || !read.value.element)
        return std::nullopt;
    return read.value.element;
}

std::vector<Element> elementsOf(const Answer<Value>& read) {
    std::vector<Element> out;
    if (read.error != kAXErrorSuccess || !read.value.isArray()) return out;
    out.reserve(read.value.array.size());
    for (const auto& member : read.value.array)
        if (member.isElement() && member.element) out.push_back(member.element);
    return out;
}

std::optional<CGPoint> pointOf(const Answer<Value>& read) {
    if (read.error != kAXErrorSuccess || read.value.kind != Value::Kind::axValue ||
        read.value.axValue.type != AXValue::Type::point)
        return std::nullopt;
    return CGPoint{read.value.axValue.x, read.value.axValue.y};
}

std::optional<CGSize> sizeOf(const Answer<Value>& read) {
    if (read.error != kAXErrorSuccess || read.value.kind != Value::Kind::axValue ||
        read.value.axValue.type != AXValue::Type::size)
        return std::nullopt;
    return CGSize{read.value.axValue.width, read.value.axValue.height};
}

std::optional<std::string> valueTextOf(const Answer<Value>& read, std::size_t limit) {
    if (read.error != kAXErrorSuccess) return std::nullopt;
    const Value& v = read.value;
    std::string text;
    if (v.isString())
        text = v.text;
    else if (v.isNumber() && v.isBoolean)
        text = v.number != 0 ? "true" : "false";
    else if (v.isNumber())
        text = numberText(v.number);
    else
        return std::nullopt;
    return firstGraphemes(text, limit);
}

std::optional<std::string> string(MacServices& ax, const Element& element,
                                  const std::string& attribute) {
    return stringOf(ax.AXUIElementCopyAttributeValue(element, attribute));
}

std::optional<bool> boolean(MacServices& ax, const Element& element, const std::string& attribute) {
    return boolOf(ax.AXUIElementCopyAttributeValue(element, attribute));
}

std::optional<Element> element(MacServices& ax, const Element& element,
                               const std::string& attribute) {
    return elementOf(ax.AXUIElementCopyAttributeValue(element, attribute));
}

std::vector<Element> elements(MacServices& ax, const Element& element,
                              const std::string& attribute) {
    return elementsOf(ax.AXUIElementCopyAttributeValue(element, attribute));
}

std::optional<Element> findBreadthFirst(MacServices& ax, std::vector<Element> roots,
                                        std::size_t limit,
                                        const std::function<bool(const Element&)>& visit) {
    std::deque<Element> queue(std::make_move_iterator(roots.begin()),
                              std::make_move_iterator(roots.end()));
    std::size_t taken = 0;
    while (!queue.empty() && taken < limit) {
        Element element = std::move(queue.front());
        queue.pop_front();
        ++taken;
        if (visit(element)) return element;
        for (const Element& child : elements(ax, element, "AXChildren")) queue.push_back(child);
    }
    return std::nullopt;
}

std::variant<std::vector<Element>, AXReadError> elementsOrError(MacServices& ax,
                                                                const Element& element,
                                                                const std::string& attribute) {
    auto read = ax.AXUIElementCopyAttributeValue(element, attribute);
    if (read.error != kAXErrorSuccess) return AXReadError{read.error};
    return elementsOf(read);
}

std::optional<CGPoint> point(MacServices& ax, const Element& element,
                             const std::string& attribute) {
    return pointOf(ax.AXUIElementCopyAttributeValue(element, attribute));
}

std::optional<CGSize> size(MacServices& ax, const Element& element, const std::string& attribute) {
    return sizeOf(ax.AXUIElementCopyAttributeValue(element, attribute));
}

bool isSecure(const std::optional<std::string>& role, const std::optional<std::string>& subrole) {
    constexpr std::string_view secure = "AXSecureTextField";
    return role == secure || subrole == secure;
}

bool mayBeSecure(MacServices& ax, const Element& element) {
    auto readable = [](const Answer<Value>& read) {
        return read.error == kAXErrorSuccess || isAbsent(read.error);
    };
    auto role = ax.AXUIElementCopyAttributeValue(element, "AXRole");
    if (!readable(role)) return true;
    auto subrole = ax.AXUIElementCopyAttributeValue(element, "AXSubrole");
    if (!readable(subrole)) return true;
    return isSecure(stringOf(role), stringOf(subrole));
}

std::optional<std::string> valueText(MacServices& ax, const Element& element, std::size_t limit) {
    if (mayBeSecure(ax, element)) return std::nullopt;
    return valueTextOf(ax.AXUIElementCopyAttributeValue(element, "AXValue"), limit);
}

std::vector<std::string> actions(MacServices& ax, const Element& element) {
    auto read = ax.AXUIElementCopyActionNames(element);
    if (read.error != kAXErrorSuccess) return {};
    return read.value;
}

std::vector<Answer<Value>> readMany(MacServices& ax, const Element& element,
                                    const std::vector<std::string>& attributes, bool batched) {
    std::vector<Answer<Value>> out;
    if (batched) {
        auto batch = ax.AXUIElementCopyMultipleAttributeValues(element, attributes, 0);
        if (batch.error == kAXErrorCannotComplete) {
            out.assign(attributes.size(), Answer<Value>{kAXErrorCannotComplete, {}});
            return out;
        }
        if (batch.error == kAXErrorSuccess && batch.value.size() == attributes.size()) {
            for (auto& v : batch.value) {
                if (v.kind == Value::Kind::axValue && v.axValue.type == AXValue::Type::error)
                    out.push_back({v.axValue.error, {}});
                else
                    out.push_back({kAXErrorSuccess, std::move(v)});
            }
            return out;
        }
    }
    for (const auto& attribute : attributes)
        out.push_back(ax.AXUIElementCopyAttributeValue(element, attribute));
    return out;
}

std::optional<Bounds> windowBounds(const Value& entry) {
    const Value* bounds = entry.find("kCGWindowBounds");
    if (bounds == nullptr || !bounds->isDictionary()) return std::nullopt;
    Bounds out;
    out.x = doubleValue(bounds->find("X"));
    out.y = doubleValue(bounds->find("Y"));
    out.width = doubleValue(bounds->find("Width"));
    out.height = doubleValue(bounds->find("Height"));
    return out;
}

std::optional<CGWindowID> windowNumber(MacServices& ax, const Element& window) {
    if (ax.hasAXUIElementGetWindow()) {
        auto read = ax.AXUIElementGetWindow(window);
        if (read.error == kAXErrorSuccess && read.value != 0) return read.value;
    }
    CGPoint origin = point(ax, window, "AXPosition").value_or(CGPoint{});
    CGSize extent = size(ax, window, "AXSize").value_or(CGSize{});
    auto pid = ax.AXUIElementGetPid(window);
    if (pid.error != kAXErrorSuccess) return std::nullopt;
    auto list = ax.CGWindowListCopyWindowInfo(
        kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements, kCGNullWindowID);
    if (!list) return std::nullopt;
    for (const auto& entry : *list) {
        auto owner = integerValue(entry.find("kCGWindowOwnerPID"));
        if (!owner || *owner != pid.value) continue;
        auto bounds = windowBounds(entry);
        if (!bounds || !bounds->x || !bounds->y || !bounds->width || !bounds->height) continue;
        if (!within(*bounds->x, origin.x) || !within(*bounds->y, origin.y) ||
            !within(*bounds->width, extent.width) || !within(*bounds->height, extent.height))
            continue;
        auto number = integerValue(entry.find("kCGWindowNumber"));
        if (number && *number >= 0 && *number <= std::numeric_limits<CGWindowID>::max())
            return static_cast<CGWindowID>(*number);
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace quill::mac::AX
