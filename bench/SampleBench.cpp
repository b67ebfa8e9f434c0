// Estimates by sampling (reliability/sample): the targets of the sampler.
//  - BM_RareEvent: the 20x20 grid's all-terminal unreliability at p = 0.9999
//    to 1 % relative half-width at 95 %, and the automatic sweep's bounds on
//    it for the same time; counters: the estimate of the unreliability, its
//    relative half-width, the draws.
//  - BM_Infrastructure: the generated networks of 2,000 and 10,000 nodes,
//    every measure within a minute at the relative error asked.
//  - BM_Stratified: the 8x8 grid at p = 0.9 within 256, 96 and 64 KB for
//    the bounded sweep (256 KB set aside 7e-8 of it): the half-width of 4000 draws that
//    complete what it set aside, beside that of 4000 draws of the whole
//    network; `draws_ratio` is how many times as many draws of the whole
//    network the same interval would take.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "generate/InfrastructureNetwork.h"
#include "reliability/Engine.h"
#include "reliability/frontier/Plan.h"
#include "reliability/sample/Sample.h"
#include "support/TestNets.h"

namespace attainex {
namespace {

void Report(benchmark::State& state, const Answer& a) {
    if (a.estimate) {
        state.counters["estimate"] = a.estimate->estimate;
        state.counters["complement"] = a.estimate->complement;
        state.counters["rel_half_width"] = a.estimate->relativeHalfWidth;
        state.counters["draws"] = static_cast<double>(a.estimate->samples);
    }
    state.counters["lower"] = a.lower;
    state.counters["upper"] = a.upper;
    state.SetLabel(std::string(NameOf(a.engine)) + ", " + std::string(NameOf(a.stop)) +
                   (a.estimate ? ", " + a.estimate->method : std::string()));
}

// state.range(0): 0 the sampler, 1 the automatic choice for 10 s.
void BM_RareEvent(benchmark::State& state) {
    Request request;
    request.network = test::Grid(20, 20, 0.9999);
    request.measure = Measure::AllTerminal;
    request.engine = state.range(0) == 0 ? Engine::Sample : Engine::Auto;
    request.timeLimit = std::chrono::seconds(10);
    Answer a;
    for (auto _ : state) a = Compute(request);
    Report(state, a);
}
BENCHMARK(BM_RareEvent)->ArgName("auto")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// state.range: nodes, measure (0 all, 1 three terminals, 2 mean pairwise),
// and the relative error asked as a power of ten.
void BM_Infrastructure(benchmark::State& state) {
    InfrastructureShape shape;
    shape.nodes = static_cast<std::size_t>(state.range(0));
    const LinkList g = GenerateInfrastructureList(shape, 20261217);
    Request request;
    request.large = std::make_shared<const LinkList>(g);
    request.measure = state.range(1) == 0 ? Measure::AllTerminal : state.range(1) == 1 ? Measure::KTerminal
                                                                                          : Measure::MeanPairwise;
    request.largeTerminals = {1, static_cast<std::uint32_t>(shape.nodes / 2), static_cast<std::uint32_t>(shape.nodes)};
    request.engine = Engine::Sample;
    request.timeLimit = std::chrono::seconds(60);
    request.sampling.relativeError = std::pow(10.0, -static_cast<double>(state.range(2)));
    Answer a;
    for (auto _ : state) a = Compute(request);
    Report(state, a);
}
BENCHMARK(BM_Infrastructure)
    ->ArgNames({"nodes", "measure", "error_exp"})
    ->Args({2000, 2, 5})
    ->Args({10000, 0, 2})
    ->Args({10000, 1, 2})
    ->Args({10000, 2, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// state.range(0): the bounded sweep's memory in KB.
void BM_Stratified(benchmark::State& state) {
    const auto plan = PrepareAllTerminal(test::Grid(8, 8, 0.9));
    SampleOptions whole;
    whole.samples = 4000;
    SampleOptions completing = whole;
    completing.stratifyMemoryBytes = static_cast<std::size_t>(state.range(0)) << 10;
    SampleEstimate plain, stratified;
    for (auto _ : state) {
        plain = EstimateReliability(*plan, whole);
        stratified = EstimateReliability(*plan, completing);
    }
    state.counters["set_aside"] = stratified.setAside;
    state.counters["half_width_whole"] = plain.halfWidth;
    state.counters["half_width_completing"] = stratified.halfWidth;
    const double ratio = plain.halfWidth / stratified.halfWidth;
    state.counters["draws_ratio"] = ratio * ratio;
}
BENCHMARK(BM_Stratified)->ArgName("kb")->Arg(256)->Arg(96)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace attainex
