// One diagnostics fill of the Signal Bench while a chord plays: seven stage taps of 2,048 frames,
// the output spectrum and stereo analysis, the bench tap's analysis, the MIDI and block-timing
// rings, grains, voices and modulation. "full" adds the scopes and the tape overview. The patch
// read (every 0.25 s of fill time) is included at its real rate: fills advance 1/60 s each.
#include "plugin/editor/diagnostics_fill.h"
#include "plugin/editor/editor_host.h"
#include "plugin/quorvel.h"
#include "telemetry/diagnostics_snapshot.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

void BM_DiagnosticsFill(benchmark::State& state) {
    const bool full = state.range(0) != 0;
    qvf::InstanceInfo info;
    info.sampleRate = 48000.0;
    info.blockSize = 256;
    std::unique_ptr<Quorvel> q(CreatePluginInstance(Edition::Instrument, info));
    q->Reset();
    SetBenchActive(q.get(), true);
    std::vector<double> left(256), right(256);
    double* outs[2] = {left.data(), right.data()};
    double* ins[2] = {nullptr, nullptr};
    for (int note : {48, 55, 60, 64}) {
        q->ProcessMidiMsg(qvf::MidiMessage::NoteOn(0, 0, note, 100));
    }
    auto snapshot = std::make_unique<DiagnosticsSnapshot>();
    double time = 1000.0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int b = 0; b < 3; ++b) { // about a frame's worth of audio
            q->ProcessBlock(ins, outs, 256);
        }
        state.ResumeTiming();
        time += 1.0 / 60.0;
        benchmark::DoNotOptimize(FillDiagnosticsSnapshotAt(q.get(), snapshot.get(), full, time));
    }
    SetBenchActive(q.get(), false);
}
BENCHMARK(BM_DiagnosticsFill)->Arg(0)->Arg(1)->ArgName("full")->Unit(benchmark::kMicrosecond);

} // namespace
