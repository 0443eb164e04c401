#include "plugin/quorvel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr double kSampleRate = 48000.0;

// The whole audio road of one instance: MIDI drain, input routing, engine render and output copy.
void BM_ProcessBlock(benchmark::State& state) {
    const int frames = int(state.range(0));
    qvf::InstanceInfo info;
    info.sampleRate = kSampleRate;
    info.blockSize = frames;
    std::unique_ptr<Quorvel> q(CreatePluginInstance(Edition::Instrument, info));
    q->Reset();
    std::vector<double> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
    double* outs[2] = {left.data(), right.data()};
    double* ins[2] = {nullptr, nullptr};

    std::int64_t block = 0;
    for (auto _ : state) {
        if (block % 64 == 0) {
            q->ProcessMidiMsg(qvf::MidiMessage::NoteOn(0, 0, 48 + int(block / 64 % 24), 100));
        }
        q->ProcessBlock(ins, outs, frames);
        benchmark::DoNotOptimize(left.data());
        ++block;
    }
    // Seconds of audio rendered per second of CPU.
    state.counters["realtime_factor"] =
        benchmark::Counter(double(frames) / kSampleRate * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_ProcessBlock)->Arg(64)->Arg(512);
