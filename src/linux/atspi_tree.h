// Reading apps' accessible objects over the accessibility bus, many at a
// time: the registry's apps, their process ids and frames, an app's whole
// cache in one call, and the few calls per object an observation needs, each
// kind sent as one pipelined batch.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/desktop/raw_tree.h"
#include "core/desktop/records.h"
#include "linux/atspi_bus.h"

namespace quill::linux_desktop {

// An accessible object: the app's bus name and the object's path.
struct ObjectRef {
    std::string bus;
    std::string path;
    bool operator==(const ObjectRef&) const = default;
    bool operator<(const ObjectRef& other) const {
        return bus != other.bus ? bus < other.bus : path < other.path;
    }
};

// AT-SPI's coordinate type for extents relative to the screen.
inline constexpr std::uint32_t screenCoordinates = 0;

// AT-SPI's state numbers that the desktop reads.
namespace State {
inline constexpr int active = 1, checked = 4, editable = 7, enabled = 8, focusable = 11,
                     focused = 12, multiLine = 17, selectable = 22, selected = 23, sensitive = 24,
                     showing = 25, visible = 30, managesDescendants = 31, isDefault = 39,
                     checkable = 41, hasPopup = 42;
}

// What the cache, or a few calls, tell of one object.
struct Accessible {
    ObjectRef ref;
    ObjectRef parent;
    int index = -1;
    int childCount = 0;  // -1: the object does not say
    std::vector<std::string> interfaces;
    std::string name;
    std::uint32_t role = 0;
    std::string description;
    std::uint64_t states = 0;

    bool has(int state) const { return (states >> state) & 1U; }
    bool implements(std::string_view interface) const;
};

// Why each object's read gave nothing, in the objects' order: nothing where
// it was answered, or where the object lacks what was asked.
using Faults = std::vector<std::optional<OmitReason>>;

class AtspiTree {
  public:
    AtspiTree(AtspiBus& onBus, double timeoutSeconds)
        : bus(onBus), timeout(timeoutSeconds), bulkTimeout(timeoutSeconds) {}

    // A reading's budget: once `passed` says its time is up, the reads send
    // no more calls and answer what they did not ask as timed out.
    void setBudget(std::function<bool()> passed) { budget = std::move(passed); }
    // The limit of a call that answers with a whole tree (an app's cache).
    void setBulkTimeout(double seconds) { bulkTimeout = seconds; }

    // Until some client asks for events, GTK3 apps do not answer GetItems.
    void registerForEvents();
    // The apps on the bus: their root objects.
    std::vector<ObjectRef> applications();
    // The process of each bus name.
    std::map<std::string, std::int32_t> processIds(const std::vector<std::string>& busNames);
    // The toolkit an app names ("GAIL" for GTK 3, "GTK" for GTK 4, "Qt") and
    // its version ("4.8.3"); empty where the app does not say.
    std::pair<std::string, std::string> toolkit(const std::string& busName);
    // Every object an app's cache holds; empty when the app has no cache (Qt).
    std::optional<std::vector<Accessible>> cacheItems(const std::string& busName);
    // The children of each object, in order; nothing for one whose read failed.
    std::vector<std::optional<std::vector<ObjectRef>>> children(const std::vector<ObjectRef>& refs,
                                                                Faults* faults = nullptr);
    // The child at `index` of each object (GetChildAtIndex): for an object
    // whose whole list of children must not be asked for.
    std::vector<std::optional<ObjectRef>> childrenAt(const std::vector<ObjectRef>& refs,
                                                     const std::vector<int>& indexes,
                                                     Faults* faults = nullptr);
    // Role, name, description, states, interfaces and child count of each.
    std::vector<std::optional<Accessible>> describe(const std::vector<ObjectRef>& refs,
                                                    Faults* faults = nullptr);
    // Screen extents; nothing where they cannot be read or make no sense.
    std::vector<std::optional<Rect>> extents(const std::vector<ObjectRef>& refs,
                                             std::uint32_t coordType, Faults* faults = nullptr);
    // The names (not the localised ones) of each object's actions.
    std::vector<std::vector<std::string>> actionNames(const std::vector<ObjectRef>& refs,
                                                      Faults* faults = nullptr);
    // The whole text of each object implementing Text.
    std::vector<std::optional<std::string>> texts(const std::vector<ObjectRef>& refs,
                                                  Faults* faults = nullptr);
    // The current value of each object implementing Value.
    std::vector<std::optional<double>> values(const std::vector<ObjectRef>& refs,
                                              Faults* faults = nullptr);
    // The objects labelling each object (the labelled-by relation).
    std::vector<std::vector<ObjectRef>> labelledBy(const std::vector<ObjectRef>& refs,
                                                   Faults* faults = nullptr);
    // An object's attributes ("placeholder-text", ...).
    std::vector<std::map<std::string, std::string>> attributes(const std::vector<ObjectRef>& refs,
                                                               Faults* faults = nullptr);
    // The page address of each object implementing Document (its "DocURL").
    std::vector<std::optional<std::string>> documentURLs(const std::vector<ObjectRef>& refs);
    // The object's parent; nothing at the top or when it cannot be read.
    std::optional<ObjectRef> parent(const ObjectRef& ref);
    // The first object under `root`, in tree order, with the focused state;
    // through the app's Collection interface in one call, or walked where
    // the app has none (GTK 4).
    std::optional<ObjectRef> focusedUnder(const ObjectRef& root);
    // The same for any state (the window's default button: isDefault).
    std::optional<ObjectRef> firstWithState(const ObjectRef& root, int state);

    // --- Acting on one object; the reply tells whether the app took it ---
    Reply doAction(const ObjectRef& ref, int index);
    Reply setTextContents(const ObjectRef& ref, const std::string& text);
    Reply insertText(const ObjectRef& ref, int position, const std::string& text);
    Reply setCurrentValue(const ObjectRef& ref, double value);
    Reply grabFocus(const ObjectRef& ref);
    Reply selectChild(const ObjectRef& ref, int index);
    std::optional<int> caretOffset(const ObjectRef& ref);
    Reply setCaretOffset(const ObjectRef& ref, int offset);

  private:
    // firstWithState for an app without Collection.
    std::optional<ObjectRef> walkForState(const ObjectRef& root, int state);
    std::vector<Reply> properties(const std::vector<ObjectRef>& refs, const char* interface,
                                  const char* property);
    std::vector<Reply> calls(const std::vector<ObjectRef>& refs, const char* interface,
                             const char* method, GVariant* (*arguments)());

    AtspiBus& bus;
    double timeout;
    double bulkTimeout;
    std::function<bool()> budget;  // none: no budget
};

}  // namespace quill::linux_desktop
