// How fast pressable elements are classified. An observation of up to 20,000
// elements classifies every pressable one, so the goal is at least a million
// press classifications a second on one core for ASCII names.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "core/classifier.h"
#include "core/desktop/label.h"
#include "core/lexicon.h"

namespace quill {

extern const unsigned char embeddedLexiconBytes[];
extern const std::size_t embeddedLexiconSize;

namespace {

// Names and roles as they turn up in real windows: toolbar and dialog
// buttons, menu items with shortcuts, links, tabs, rows, counters.
const std::vector<std::pair<std::string, std::string>>& asciiControls() {
    static const std::vector<std::pair<std::string, std::string>> controls = {
        {"button", "OK"},
        {"button", "Cancel"},
        {"button", "Save"},
        {"button", "Don't Save"},
        {"button", "Pay now"},
        {"button", "Place order"},
        {"button", "Send"},
        {"button", "Reply All"},
        {"button", "Delete account"},
        {"button", "Open in new tab"},
        {"button", "Show details"},
        {"button", "Continue"},
        {"button", "Add to cart"},
        {"button", "Sign in"},
        {"button", "Submit for review"},
        {"button", "Learn more"},
        {"button", "Close"},
        {"button", ""},
        {"menuitem", "Save As...\tShift+Cmd+S"},
        {"menuitem", "Move to Trash\tCmd+Backspace"},
        {"menuitem", "&Edit"},
        {"menuitem", "Check Spelling While Typing"},
        {"menuitem", "Export as PDF"},
        {"menuitem", "Enter Full Screen"},
        {"link", "Pricing"},
        {"link", "Privacy policy"},
        {"link", "Unsubscribe from this list"},
        {"tab", "Inbox (12)"},
        {"row", "Quarterly report - final (2).xlsx"},
        {"cell", "Invoice #20931"},
        {"checkbox", "Enable notifications"},
        {"textfield", "Search"},
        {"popupbutton", "Font size"},
        {"button", "Approve request from finance"},
        {"button", "Payroll"},
        {"button", "Zoom"},
    };
    return controls;
}

const std::vector<std::pair<std::string, std::string>>& otherControls() {
    static const std::vector<std::pair<std::string, std::string>> controls = {
        {"button", "立即付款"},       {"button", "返回首页"},      {"button", "保存(S)"},
        {"button", "取消订单"},       {"button", "Save As\u2026"}, {"button", "Don\u2019t Save"},
        {"button", "Bayar sekarang"}, {"button", "Hantar\u2026"},  {"menuitem", "新建文件夹"},
        {"link", "查看详情"},         {"button", "Ｏｋ"},          {"button", "Café"},
    };
    return controls;
}

void classifyAll(benchmark::State& state,
                 const std::vector<std::pair<std::string, std::string>>& controls) {
    const CommitClassifier classifier(Lexicon::embedded());
    for (auto _ : state) {
        for (const auto& [role, name] : controls)
            benchmark::DoNotOptimize(classifier.classifyPress(role, name));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(controls.size()));
}

void BM_ClassifyPressAscii(benchmark::State& state) {
    classifyAll(state, asciiControls());
}
BENCHMARK(BM_ClassifyPressAscii);

void BM_ClassifyPressNonAscii(benchmark::State& state) {
    classifyAll(state, otherControls());
}
BENCHMARK(BM_ClassifyPressNonAscii);

// One observation's worth of pressable elements.
void BM_ClassifyObservation20000(benchmark::State& state) {
    const CommitClassifier classifier(Lexicon::embedded());
    const auto& controls = asciiControls();
    std::vector<std::pair<std::string, std::string>> elements;
    for (std::size_t i = 0; elements.size() < 20000; ++i) {
        auto control = controls[i % controls.size()];
        if (i % 7 == 0) control.second += " " + std::to_string(i);
        elements.push_back(std::move(control));
    }
    for (auto _ : state) {
        for (const auto& [role, name] : elements)
            benchmark::DoNotOptimize(classifier.classifyPress(role, name));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(elements.size()));
}
BENCHMARK(BM_ClassifyObservation20000)->Unit(benchmark::kMillisecond);

void BM_LabelAscii(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& [role, name] : asciiControls()) benchmark::DoNotOptimize(Label(name));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(asciiControls().size()));
}
BENCHMARK(BM_LabelAscii);

void BM_LabelNonAscii(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& [role, name] : otherControls()) benchmark::DoNotOptimize(Label(name));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(otherControls().size()));
}
BENCHMARK(BM_LabelNonAscii);

void BM_LoadEmbeddedDocument(benchmark::State& state) {
    const std::string_view json(reinterpret_cast<const char*>(embeddedLexiconBytes),
                                embeddedLexiconSize);
    for (auto _ : state) benchmark::DoNotOptimize(CommitClassifier(Lexicon(json)));
}
BENCHMARK(BM_LoadEmbeddedDocument)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quill

BENCHMARK_MAIN();
