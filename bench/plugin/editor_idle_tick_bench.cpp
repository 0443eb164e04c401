// The open editor's idle tick on the real plug-in, without drawing (a headless window): the
// values by name, the visibility pass, the live widgets' pictures, the modulation reads and the
// scope capture, at rest and while a chord plays. The audio between ticks runs outside the clock.
#include "framework/graphics/platform_window.h"
#include "plugin/quorvel.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

void BM_EditorIdleTickOnThePlugin(benchmark::State& state) {
    const bool chord = state.range(0) != 0;
    qvg::SetWindowOpener(qvg::HeadlessWindowOpener(nullptr));
    qvf::InstanceInfo info;
    info.sampleRate = 48000.0;
    info.blockSize = 256;
    std::unique_ptr<Quorvel> q(CreatePluginInstance(Edition::Instrument, info));
    q->Reset();
    int parent = 0;
    if (q->OpenWindow(&parent) == nullptr) {
        state.SkipWithError("no editor");
        return;
    }
    if (chord) {
        for (int note : {48, 55, 60, 64}) {
            q->ProcessMidiMsg(qvf::MidiMessage::NoteOn(0, 0, note, 100));
        }
    }
    std::vector<double> left(256), right(256);
    double* outs[2] = {left.data(), right.data()};
    double* ins[2] = {nullptr, nullptr};
    for (auto _ : state) {
        state.PauseTiming();
        for (int b = 0; b < 6; ++b) { // about a 30 Hz tick's worth of audio
            q->ProcessBlock(ins, outs, 256);
        }
        state.ResumeTiming();
        q->OnIdle();
    }
    q->CloseWindow();
    qvg::SetWindowOpener({});
}
BENCHMARK(BM_EditorIdleTickOnThePlugin)->Arg(0)->Arg(1)->ArgName("chord")->Unit(benchmark::kMicrosecond);

} // namespace
