// The simulated desktop's accessibility: every AX call answered from the
// world as the apps would answer it. Reads of a hung app wait out the
// element's messaging time limit, attributes fail with the scene's AXErrors,
// and the messages sent to apps are counted and logged.
//
// Threads: any thread may call in. The counters and the log below are kept
// under the world's lock; a wait on a hung app is slept out without it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mac/mac_services.h"
#include "sim/attribute_read.h"
#include "sim/sim_state.h"

namespace quill::sim {

class WorldChanges;

class SimAccessibility {
  public:
    // Waits are slept through `services`, so that a subclass standing in for
    // the clock's sleep sees them too.
    SimAccessibility(SimState& state, WorldChanges& changes, MacServices& services);
    SimAccessibility(const SimAccessibility&) = delete;
    SimAccessibility& operator=(const SimAccessibility&) = delete;

    // Messages sent to apps (attribute reads and writes, actions, settable
    // checks, action names), by call name.
    std::map<std::string, std::uint64_t> messageCounts() const;
    std::uint64_t messageCount() const;
    // Forgets the counts and the attribute reads.
    void resetMessageCounts();
    std::vector<AttributeRead> attributeReads() const;
    // The seconds callers were kept waiting by hung apps, in all: what the
    // messaging time limits allowed, not a measured time.
    double hangWaits() const;

    Element AXUIElementCreateApplication(Pid pid);
    Answer<Value> AXUIElementCopyAttributeValue(const Element& element,
                                                const std::string& attribute);
    Answer<std::vector<Value>> AXUIElementCopyMultipleAttributeValues(
        const Element& element, const std::vector<std::string>& attributes, std::uint32_t options);
    Answer<std::vector<std::string>> AXUIElementCopyActionNames(const Element& element);
    Answer<bool> AXUIElementIsAttributeSettable(const Element& element,
                                                const std::string& attribute);
    AXError AXUIElementSetAttributeValue(const Element& element, const std::string& attribute,
                                         const Value& value);
    AXError AXUIElementPerformAction(const Element& element, const std::string& action);
    AXError AXUIElementSetMessagingTimeout(const Element& element, float seconds);
    Answer<Pid> AXUIElementGetPid(const Element& element);
    Answer<Element> AXUIElementCopyElementAtPosition(const Element& application, float x, float y);
    bool hasAXUIElementGetWindow();
    Answer<CGWindowID> AXUIElementGetWindow(const Element& element);

  private:
    struct Read;
    // Looks up the element of a handle and takes the app's faults and hangs
    // into account; waits out a hang outside the lock.
    Read begin(const Element& element, const std::string& attribute, const char* call);
    void count(const char* call);  // under the world's lock
    // A write once the element is known; what it sets off is left in `deferred`.
    AXError setValue(int id, const std::string& attribute, const Value& value, Deferred& deferred);

    SimState& state;
    WorldChanges& changes;
    MacServices& services;
    std::map<std::string, std::uint64_t> counts;  // under state.lock
    std::vector<AttributeRead> reads;             // under state.lock
    double waitedOnHangs = 0;                     // under state.lock
};

}  // namespace quill::sim
