// An app's accessible objects as the reader sees them, from a scene drawn in
// the test: each object with its role, its children, and how its reads
// fail. As strict as a real app where it matters: asking every child of a
// big object that manages its descendants fails the test, as it makes a
// real spreadsheet run away.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "linux/atspi_source.h"

namespace quill::linux_desktop::testing {

inline constexpr const char* fakeBus = ":1.7";
inline constexpr int runawayCount = 10000;

struct FakeObject {
    std::uint32_t role = 43;  // a push button
    std::string name;
    std::uint64_t states = 0;
    std::vector<std::string> children;  // paths
    // Children made on demand, "<path>/<i>", after `children`: a big list.
    std::size_t generated = 0;
    // The child count the object claims; none: the number it has.
    std::optional<int> claimedCount;
    // How each kind of read of this object fails ("children", "describe",
    // "extents", "childAt"); absent: it is answered.
    std::map<std::string, OmitReason> faults;
};

class FakeAtspiSource : public AtspiSource {
  public:
    std::map<std::string, FakeObject> objects;
    // After this many describe batches every object is gone: the window closed mid-read.
    int vanishAfterDescribes = -1;
    // Called before each describe batch is answered: a slow app's time
    // passing on the test's clock.
    std::function<void()> beforeDescribe;
    // What the reader asked: calls by kind, and the most children of one object asked one by one.
    std::map<std::string, std::size_t> calls;
    std::size_t mostChildrenAt = 0;

    FakeObject& add(const std::string& path, FakeObject object) {
        return objects[path] = std::move(object);
    }

    std::optional<std::vector<Accessible>> cacheItems(const std::string&) override {
        return std::nullopt;  // a toolkit without a cache, walked level by level
    }

    std::vector<std::optional<std::vector<ObjectRef>>> children(const std::vector<ObjectRef>& refs,
                                                                Faults& faults) override {
        std::vector<std::optional<std::vector<ObjectRef>>> out;
        faults.assign(refs.size(), std::nullopt);
        for (std::size_t i = 0; i < refs.size(); ++i) {
            ++calls["children"];
            const FakeObject* o = find(refs[i].path);
            if (!o) {
                faults[i] = OmitReason::error;
                out.emplace_back();
                continue;
            }
            if ((o->states >> State::managesDescendants & 1U) &&
                o->claimedCount.value_or(static_cast<int>(count(*o))) > runawayCount)
                ADD_FAILURE() << "every child of " << refs[i].path << " was asked for";
            if (fails(*o, "children", faults[i])) {
                out.emplace_back();
                continue;
            }
            std::vector<ObjectRef> kids;
            for (std::size_t k = 0; k < count(*o); ++k)
                kids.push_back(childOf(refs[i].path, *o, k));
            out.push_back(std::move(kids));
        }
        return out;
    }

    std::vector<std::optional<ObjectRef>> childrenAt(const std::vector<ObjectRef>& refs,
                                                     const std::vector<int>& indexes,
                                                     Faults& faults) override {
        std::vector<std::optional<ObjectRef>> out;
        faults.assign(refs.size(), std::nullopt);
        std::map<std::string, std::size_t> asked;
        for (std::size_t i = 0; i < refs.size(); ++i) {
            ++calls["childAt"];
            mostChildrenAt = std::max(mostChildrenAt, ++asked[refs[i].path]);
            const FakeObject* o = find(refs[i].path);
            if (!o) faults[i] = OmitReason::error;
            if (!o || fails(*o, "childAt", faults[i]) ||
                static_cast<std::size_t>(indexes[i]) >= count(*o)) {
                out.emplace_back();
                continue;
            }
            out.push_back(childOf(refs[i].path, *o, static_cast<std::size_t>(indexes[i])));
        }
        return out;
    }

    std::vector<std::optional<Accessible>> describe(const std::vector<ObjectRef>& refs,
                                                    Faults& faults) override {
        if (vanishAfterDescribes-- == 0) gone = true;
        if (beforeDescribe) beforeDescribe();
        std::vector<std::optional<Accessible>> out;
        faults.assign(refs.size(), std::nullopt);
        for (std::size_t i = 0; i < refs.size(); ++i) {
            ++calls["describe"];
            const FakeObject* o = find(refs[i].path);
            if (!o) faults[i] = OmitReason::error;
            if (!o || fails(*o, "describe", faults[i])) {
                out.emplace_back();
                continue;
            }
            Accessible a;
            a.ref = refs[i];
            a.role = o->role;
            a.name = o->name;
            a.states = o->states;
            a.interfaces = {"org.a11y.atspi.Accessible", "org.a11y.atspi.Component"};
            a.childCount = o->claimedCount.value_or(static_cast<int>(count(*o)));
            out.push_back(std::move(a));
        }
        return out;
    }

    std::vector<std::optional<Rect>> extents(const std::vector<ObjectRef>& refs, std::uint32_t,
                                             Faults& faults) override {
        std::vector<std::optional<Rect>> out;
        faults.assign(refs.size(), std::nullopt);
        for (std::size_t i = 0; i < refs.size(); ++i) {
            const FakeObject* o = find(refs[i].path);
            if (!o) faults[i] = OmitReason::error;
            if (!o || fails(*o, "extents", faults[i]))
                out.emplace_back();
            else
                out.push_back(Rect{10, 10, 100, 20});
        }
        return out;
    }

    // The reads the scenes below do not fail: every object answers them with nothing.
    std::vector<std::vector<std::string>> actionNames(const std::vector<ObjectRef>& refs,
                                                      Faults& faults) override {
        faults.assign(refs.size(), std::nullopt);
        return std::vector<std::vector<std::string>>(refs.size());
    }
    std::vector<std::optional<std::string>> texts(const std::vector<ObjectRef>& refs,
                                                  Faults& faults) override {
        faults.assign(refs.size(), std::nullopt);
        return std::vector<std::optional<std::string>>(refs.size());
    }
    std::vector<std::optional<double>> values(const std::vector<ObjectRef>& refs,
                                              Faults& faults) override {
        faults.assign(refs.size(), std::nullopt);
        return std::vector<std::optional<double>>(refs.size());
    }
    std::vector<std::vector<ObjectRef>> labelledBy(const std::vector<ObjectRef>& refs,
                                                   Faults& faults) override {
        faults.assign(refs.size(), std::nullopt);
        return std::vector<std::vector<ObjectRef>>(refs.size());
    }
    std::vector<std::map<std::string, std::string>> attributes(const std::vector<ObjectRef>& refs,
                                                               Faults& faults) override {
        faults.assign(refs.size(), std::nullopt);
        return std::vector<std::map<std::string, std::string>>(refs.size());
    }

  private:
    bool gone = false;
    FakeObject leaf;  // every generated child

    // The object at `path`, a generated child included; none once gone.
    const FakeObject* find(const std::string& path) const {
        if (gone) return nullptr;
        auto found = objects.find(path);
        if (found != objects.end()) return &found->second;
        auto slash = path.rfind('/');
        if (slash == std::string::npos) return nullptr;
        auto parent = objects.find(path.substr(0, slash));
        return parent != objects.end() && parent->second.generated > 0 ? &leaf : nullptr;
    }
    static std::size_t count(const FakeObject& o) { return o.children.size() + o.generated; }
    static ObjectRef childOf(const std::string& path, const FakeObject& o, std::size_t k) {
        if (k < o.children.size()) return ObjectRef{fakeBus, o.children[k]};
        return ObjectRef{fakeBus, path + "/" + std::to_string(k - o.children.size())};
    }
    static bool fails(const FakeObject& o, const char* kind, std::optional<OmitReason>& fault) {
        auto found = o.faults.find(kind);
        if (found == o.faults.end()) return false;
        fault = found->second;
        return true;
    }
};

}  // namespace quill::linux_desktop::testing
