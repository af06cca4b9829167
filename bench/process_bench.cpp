// Throughput and latency of the real process: classify requests piped through
// the helper against a plain line echo, and the round trip of single status
// requests.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "helper_process.h"

namespace {

using quill::testing::HelperProcess;

const std::string classifyLine =
    R"({"id":"c1","op":"classify","args":{"actionType":"press","role":"button","name":"Send message"}})"
    "\n";

// Pipes `count` lines through a process and reads every answer back.
void pipeLines(HelperProcess& process, int count) {
    std::thread writer([&] {
        std::string burst;
        for (int i = 0; i < count; ++i) burst += classifyLine;
        process.write(burst);
    });
    for (int i = 0; i < count; ++i)
        if (!process.readLine()) break;
    writer.join();
}

void BM_ClassifyThroughHelper(benchmark::State& state) {
    HelperProcess helper;
    helper.readLine();  // ready
    for (auto _ : state) pipeLines(helper, static_cast<int>(state.range(0)));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClassifyThroughHelper)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LinesThroughEcho(benchmark::State& state) {
    HelperProcess echo(QH_ECHO_BINARY);
    for (auto _ : state) pipeLines(echo, static_cast<int>(state.range(0)));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LinesThroughEcho)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StatusRoundTrip(benchmark::State& state) {
    HelperProcess helper;
    helper.readLine();
    std::vector<double> micros;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        helper.write(R"({"id":"s","op":"status"})"
                     "\n");
        helper.readLine();
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}
BENCHMARK(BM_StatusRoundTrip)->Iterations(5000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
