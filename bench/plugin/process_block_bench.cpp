// The whole audio road of one instance through ProcessBlock at 48 kHz: MIDI drain, input routing,
// engine render and output copy. "realtime_factor" is seconds of audio rendered per second of CPU.
// The default patch leaves texture, bloom, reverb and delay silent; the full patch makes every stage
// audible (texture mix 1, bloom 0.5, reverb 0.5, delay 0.3, polyphony 4) and plays held chords that
// are retriggered.
#include "engine/param_table.h"
#include "plugin/quorvel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr double kSampleRate = 48000.0;

void SetPlain(Quorvel& q, const char* key, double value) {
    for (int i = 0; i < param_count(); ++i) {
        const ParamSpec* spec = param_spec(i);
        if (std::strcmp(spec->key, key) == 0) {
            q.SetParameterFromHost(i, (value - spec->min) / (spec->max - spec->min));
            return;
        }
    }
}

void ApplyFullPatch(Quorvel& q) {
    SetPlain(q, "textureMix", 1.0);
    SetPlain(q, "bloom", 0.5);
    SetPlain(q, "reverbMix", 0.5);
    SetPlain(q, "delayMix", 0.3);
    SetPlain(q, "resonatorPolyphony", 4.0);
    SetPlain(q, "resonatorChord", 3.0);
}

void Run(benchmark::State& state, bool full) {
    const int frames = int(state.range(0));
    qvf::InstanceInfo info;
    info.sampleRate = kSampleRate;
    info.blockSize = frames;
    std::unique_ptr<Quorvel> q(CreatePluginInstance(Edition::Instrument, info));
    q->Reset();
    if (full) {
        ApplyFullPatch(*q);
    }
    std::vector<double> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
    double* outs[2] = {left.data(), right.data()};
    double* ins[2] = {nullptr, nullptr};

    // A new note (or chord) about every 85 ms at block 64, the previous one released.
    const std::int64_t period = std::max<std::int64_t>(1, 4096 / frames);
    const int chord[] = {0, 4, 7, 11};
    const int voices = full ? 4 : 1;
    int root = -1;
    std::int64_t block = 0;
    for (auto _ : state) {
        if (block % period == 0) {
            for (int v = 0; v < voices && root >= 0; ++v) {
                q->ProcessMidiMsg(qvf::MidiMessage::NoteOff(0, 0, root + chord[v]));
            }
            root = 48 + int(block / period % 12);
            for (int v = 0; v < voices; ++v) {
                q->ProcessMidiMsg(qvf::MidiMessage::NoteOn(0, 0, root + chord[v], 100));
            }
        }
        q->ProcessBlock(ins, outs, frames);
        benchmark::DoNotOptimize(left.data());
        ++block;
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(double(frames) / kSampleRate * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ProcessBlockDefault(benchmark::State& state) { Run(state, false); }
void BM_ProcessBlockFull(benchmark::State& state) { Run(state, true); }

} // namespace

BENCHMARK(BM_ProcessBlockDefault)->Arg(64)->Arg(512);
BENCHMARK(BM_ProcessBlockFull)->Arg(64)->Arg(512);
