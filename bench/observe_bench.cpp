// The core's whole observe path on large generated windows (build the
// observation, classify pressable elements, make the JSON, encode the line),
// against a reference: a plain RapidJSON streaming writer that emits the same
// bytes from the same observation. The gap between the two is the cost of
// building the JSON as values before writing it.
//
// Peak heap per run is measured with a counting operator new, switched on only
// for one untimed run; benchmarks run on one thread.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "core/action_kind.h"
#include "core/classifier.h"
#include "core/desktop/observation.h"
#include "core/lexicon.h"
#include "core/observation_json.h"
#include "core/wire.h"
#include "tree_fixture.h"

namespace {

bool tracking = false;
std::size_t liveBytes = 0;
std::size_t peakBytes = 0;

}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    if (tracking) {
        liveBytes += malloc_usable_size(p);
        peakBytes = std::max(peakBytes, liveBytes);
    }
    return p;
}
void operator delete(void* p) noexcept {
    if (tracking && p != nullptr) liveBytes -= std::min(liveBytes, malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace quill {
namespace {

const CommitClassifier& classifier() {
    static const CommitClassifier instance{Lexicon::embedded()};
    return instance;
}

// Names as real windows show them: commands in three languages, mail subjects,
// people and amounts; some long, a few with "/" and quotes.
const char* const buttonNames[] = {
    "Save",         "Send",     "Delete",  "Archive",         "Reply All",    "Forward",
    "Cancel",       "OK",       "Pay now", "Approve request", "Publish",      "Next",
    "Back",         "Open",     "Share…",  "Hantar",          "Padam",        "Simpan",
    "保存",         "发送",     "删除",    "Add to cart",     "Run workflow", "Settings",
    "Mark as read", "Move to…", "Print",   "Export as PDF",   "Close",        "Show more"};
const char* const textNames[] = {
    "Inbox",
    "Quarterly report — draft v3",
    "Re: Invoice #48213 / payment terms",
    "Meeting notes 2024-05-01",
    "Anna Lindqvist",
    "Total: $1,240.00",
    "You have 3 unread messages",
    "Mesyuarat esok pukul 10 pagi",
    "项目进度更新",
    "The \"final\" version is attached",
    "",
    "Loading…",
};

struct Generator {
    std::mt19937 random{42};
    std::size_t remaining = 0;

    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    }
    Rect frame() {
        auto coordinate = [&] { return static_cast<double>(pick(4000)) / 2; };
        return Rect{coordinate(), coordinate(), coordinate() / 4 + 10, 24};
    }

    std::unique_ptr<RawNode> leaf() {
        std::unique_ptr<RawNode> node;
        const std::size_t kind = pick(10);
        if (kind < 3) {  // ~30% pressable
            node = makeNode("AXButton", "button", buttonNames[pick(std::size(buttonNames))],
                            {"press"});
            if (pick(4) == 0) node->identifier = "button-" + std::to_string(pick(50));
            if (pick(50) == 0) node->defaultButton = true;
            if (pick(8) == 0) node->enabled = false;
        } else if (kind < 4) {
            node = makeNode("AXTextField", "textfield", textNames[pick(std::size(textNames))],
                            {"set_value", "focus"});
            node->value = textNames[pick(std::size(textNames))];
            if (pick(40) == 0) {
                node->secure = true;
                node->value.reset();
                node->actions = {"focus"};
            }
        } else if (kind < 5) {
            node = makeNode("AXImage", "image", "");
        } else {
            node = makeNode("AXStaticText", "statictext", textNames[pick(std::size(textNames))]);
            node->value = node->name;
        }
        node->frame = frame();
        return node;
    }

    // Groups of rows and toolbars down to a modest depth, as mail and
    // spreadsheet windows are built.
    void fill(RawNode& parent, int depth) {
        while (remaining > 0) {
            const std::size_t roll = pick(10);
            if (depth < 8 && roll < 2) {
                --remaining;
                const bool row = pick(2) == 0;
                RawNode& group = parent.append(row ? makeNode("AXRow", "row", "", {"select"})
                                                   : makeNode("AXGroup", "group", ""));
                if (row) group.selected = pick(10) == 0;
                group.frame = frame();
                fill(group, depth + 1);
            } else {
                --remaining;
                parent.append(leaf());
            }
            if (pick(12) == 0) return;  // close this group
        }
    }

    RawSnapshot snapshot(std::size_t nodes) {
        remaining = nodes - 1;
        auto root = makeNode("AXWindow", "window", "Inbox — Mail");
        root->frame = Rect{80, 60, 1440, 900};
        while (remaining > 0) fill(*root, 1);
        WindowInfo window = fixtureWindow();
        window.title = "Inbox — Mail";
        window.frame = root->frame;
        return RawSnapshot{window, std::move(root), false};
    }
};

std::size_t countNodes(const RawNode& node) {
    std::size_t n = 1;
    for (const auto& child : node.children) n += countNodes(*child);
    return n;
}

// Same tree for every benchmark of one size. The observation shares the tree,
// so a snapshot copy per run costs only the window record.
const RawSnapshot& treeOf(std::size_t nodes) {
    static std::map<std::size_t, RawSnapshot> trees;
    auto found = trees.find(nodes);
    if (found == trees.end()) found = trees.emplace(nodes, Generator{}.snapshot(nodes)).first;
    return found->second;
}

Observation observe(const RawSnapshot& snapshot) {
    return Observation(snapshot, 7, false, false);
}

// The core's path as the dispatcher runs it for an observe request.
std::string corePath(const RawSnapshot& snapshot) {
    Observation observation = observe(snapshot);
    return Wire::encode(
        Wire::response(std::string("req-1"), observationJSON(observation, classifier())));
}

// ---- reference writer ------------------------------------------------------

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void writeString(Writer& w, const std::string& s) {
    w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

void writeRect(Writer& w, const Rect& r) {
    w.StartObject();
    w.Key("height");
    w.Double(r.height);
    w.Key("width");
    w.Double(r.width);
    w.Key("x");
    w.Double(r.x);
    w.Key("y");
    w.Double(r.y);
    w.EndObject();
}

void writeElement(Writer& w, const Observation& o, const RawNode& node) {
    w.StartObject();
    w.Key("actions");
    w.StartArray();
    for (const auto& action : node.actions) writeString(w, action);
    w.EndArray();
    if (!node.children.empty()) {
        w.Key("children");
        w.StartArray();
        for (const auto& child : node.children) writeElement(w, o, *child);
        w.EndArray();
    }
    if (std::find(node.actions.begin(), node.actions.end(), "press") != node.actions.end()) {
        ClassifyInput input{};
        input.actionType = "press";
        input.role = node.role;
        input.name = node.name;
        input.terminal = o.terminal();
        input.systemCalculator = o.systemCalculator();
        w.Key("commitKind");
        auto kind = wireName(classifier().classify(input));
        w.String(kind.data(), static_cast<rapidjson::SizeType>(kind.size()));
    }
    if (node.defaultButton) {
        w.Key("defaultButton");
        w.Bool(true);
    }
    w.Key("enabled");
    w.Bool(node.enabled);
    w.Key("focused");
    w.Bool(node.focused);
    w.Key("frame");
    writeRect(w, node.frame);
    w.Key("id");
    writeString(w, o.ids().at(&node));
    if (!node.name.empty()) {
        w.Key("name");
        writeString(w, node.name);
    }
    w.Key("nativeRole");
    writeString(w, node.nativeRole);
    w.Key("role");
    writeString(w, node.role);
    w.Key("secure");
    w.Bool(node.secure);
    if (node.selected) {
        w.Key("selected");
        w.Bool(*node.selected);
    }
    if (!node.secure && node.value) {
        w.Key("value");
        writeString(w, *node.value);
    }
    w.EndObject();
}

std::string referenceWrite(const Observation& o) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    const WindowInfo& window = o.window();
    w.StartObject();
    w.Key("id");
    w.String("req-1");
    w.Key("ok");
    w.Bool(true);
    w.Key("result");
    w.StartObject();
    w.Key("app");
    w.StartObject();
    w.Key("bundleId");
    writeString(w, *window.app.bundleId);
    w.Key("name");
    writeString(w, *window.app.name);
    w.Key("platform");
    writeString(w, window.app.platform);
    w.EndObject();
    w.Key("containsSecureField");
    w.Bool(o.containsSecureField());
    if (o.focused()) {
        w.Key("focusedElementId");
        writeString(w, o.ids().at(o.focused()));
    }
    w.Key("frame");
    writeRect(w, window.frame);
    w.Key("observationVersion");
    writeString(w, o.version());
    w.Key("root");
    writeElement(w, o, o.root());
    w.Key("scale");
    w.Double(window.scale);
    w.Key("secureFocus");
    w.Bool(o.secureFocus());
    w.Key("terminal");
    w.Bool(o.terminal());
    w.Key("truncated");
    w.Bool(o.truncated());
    w.Key("windowId");
    writeString(w, window.windowId);
    w.EndObject();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The line as the helper writes it now: straight from the observation.
std::string streamedPath(const RawSnapshot& snapshot) {
    Observation observation = observe(snapshot);
    return observationLine("req-1", observation, classifier());
}

std::string referencePath(const RawSnapshot& snapshot) {
    Observation observation = observe(snapshot);
    return referenceWrite(observation);
}

// ---- checks and measurements outside the timed loops ------------------------

template <typename F>
std::size_t peakHeapOf(F&& run) {
    liveBytes = peakBytes = 0;
    tracking = true;
    run();
    tracking = false;
    return peakBytes;
}

void setUp(benchmark::State& state, const RawSnapshot& snapshot) {
    static std::map<std::size_t, bool> checked;
    const std::size_t nodes = static_cast<std::size_t>(state.range(0));
    if (!checked[nodes]) {
        checked[nodes] = true;
        const std::string core = corePath(snapshot);
        const std::string reference = referencePath(snapshot);
        if (core != reference || streamedPath(snapshot) != reference) {
            std::fprintf(stderr, "reference differs from the core's bytes (%zu vs %zu)\n",
                         core.size(), reference.size());
            std::abort();
        }
        std::size_t pressable = 0;
        Observation o = observe(snapshot);
        for (const auto& [node, id] : o.ids())
            if (std::find(node->actions.begin(), node->actions.end(), "press") !=
                node->actions.end())
                ++pressable;
        std::fprintf(stderr, "tree %zu: %zu nodes, %zu pressable, line %zu bytes\n", nodes,
                     countNodes(snapshot.root ? *snapshot.root : o.root()), pressable, core.size());
    }
    state.counters["nodes"] = static_cast<double>(countNodes(*snapshot.root));
}

void BM_CoreWholePath(benchmark::State& state) {
    const RawSnapshot& snapshot = treeOf(static_cast<std::size_t>(state.range(0)));
    setUp(state, snapshot);
    for (auto _ : state) benchmark::DoNotOptimize(corePath(snapshot));
    state.counters["peakHeapMB"] = peakHeapOf([&] { corePath(snapshot); }) / 1e6;
}

void BM_CoreStreamedPath(benchmark::State& state) {
    const RawSnapshot& snapshot = treeOf(static_cast<std::size_t>(state.range(0)));
    setUp(state, snapshot);
    for (auto _ : state) benchmark::DoNotOptimize(streamedPath(snapshot));
    state.counters["peakHeapMB"] = peakHeapOf([&] { streamedPath(snapshot); }) / 1e6;
}

void BM_ReferenceWholePath(benchmark::State& state) {
    const RawSnapshot& snapshot = treeOf(static_cast<std::size_t>(state.range(0)));
    setUp(state, snapshot);
    for (auto _ : state) benchmark::DoNotOptimize(referencePath(snapshot));
    state.counters["peakHeapMB"] = peakHeapOf([&] { referencePath(snapshot); }) / 1e6;
}

// The stages on their own, to show where the time goes.
void BM_BuildObservation(benchmark::State& state) {
    const RawSnapshot& snapshot = treeOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Observation o = observe(snapshot);
        benchmark::DoNotOptimize(o.version());
    }
}

void BM_ClassifyPressable(benchmark::State& state) {
    const RawSnapshot& snapshot = treeOf(static_cast<std::size_t>(state.range(0)));
    Observation o = observe(snapshot);
    std::vector<const RawNode*> pressable;
    for (const auto& [node, id] : o.ids())
        if (std::find(node->actions.begin(), node->actions.end(), "press") != node->actions.end())
            pressable.push_back(node);
    for (auto _ : state)
        for (const RawNode* node : pressable) {
            ClassifyInput input{};
            input.actionType = "press";
            input.role = node->role;
            input.name = node->name;
            benchmark::DoNotOptimize(classifier().classify(input));
        }
}

void BM_ObservationJson(benchmark::State& state) {
    Observation o = observe(treeOf(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(observationJSON(o, classifier()));
}

void BM_WireEncode(benchmark::State& state) {
    Observation o = observe(treeOf(static_cast<std::size_t>(state.range(0))));
    const Json line = Wire::response(std::string("req-1"), observationJSON(o, classifier()));
    for (auto _ : state) benchmark::DoNotOptimize(Wire::encode(line));
}

void BM_ReferenceWriteOnly(benchmark::State& state) {
    Observation o = observe(treeOf(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(referenceWrite(o));
}

BENCHMARK(BM_CoreWholePath)->Arg(1500)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoreStreamedPath)->Arg(1500)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceWholePath)->Arg(1500)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildObservation)->Arg(1500)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifyPressable)->Arg(1500)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObservationJson)->Arg(1500)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WireEncode)->Arg(1500)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceWriteOnly)->Arg(1500)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quill

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "process peak RSS: %.1f MB\n",
                 static_cast<double>(usage.ru_maxrss) / 1024);
    benchmark::Shutdown();
    return 0;
}
