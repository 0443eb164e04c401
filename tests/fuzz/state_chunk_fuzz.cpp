// The plug-in state a host hands back: refused or restored, never a crash, a non-finite parameter
// or a non-finite sample afterwards.
#include "plugin/quorvel.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/plugin/plugin_test_support.h"

#include <cmath>

namespace {
constexpr int kFrames = 64;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One plug-in serves all inputs of the process, so each chunk is restored over the state the
    // previous input left.
    static PluginPtr plugin = [] {
        PluginPtr p = MakePlugin(Edition::Instrument, 48000.0, kFrames);
        p->Reset();
        return p;
    }();
    qvf::ByteChunk chunk(data, size);
    const int end = plugin->UnserializeState(chunk, 0);
    // Only an end past the chunk fails; a negative result passes.
    qvfuzz::Require(end <= chunk.Size(), "the state's end lies inside the chunk");
    for (int i = 0; i < plugin->NParams(); ++i) {
        qvfuzz::Require(std::isfinite(plugin->GetParam(i)->Value()), "every parameter is finite");
    }
    double left[kFrames], right[kFrames];
    double* outs[2] = {left, right};
    double* ins[2] = {nullptr, nullptr};
    // A note is started so that the restored parameters act on a sounding block.
    plugin->ProcessMidiMsg(qvf::MidiMessage::NoteOn(0, 0, 60, 100));
    plugin->ProcessBlock(ins, outs, kFrames);
    for (int i = 0; i < kFrames; ++i) {
        qvfuzz::Require(std::isfinite(left[i]) && std::isfinite(right[i]), "the output is finite");
    }
    // Controller 123 is MIDI's All Notes Off, which keeps notes from piling up from one input to
    // the next.
    plugin->ProcessMidiMsg(qvf::MidiMessage::ControlChange(0, 0, 123, 0));
    return 0;
}
