// Messages through the editor bridge (a name and a JSON payload, as a skinned or foreign editor may
// send): handled or refused, never a crash, an exception out of the handler or a non-finite sample.
// Input: the name, a line "%%", the payload.
#include "plugin/quorvel.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/plugin/plugin_test_support.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

namespace {
constexpr int kFrames = 64;

// These take a path on this machine from the payload and write there, or start a program: a fuzzer
// must not aim them at the files of the machine it runs on.
bool ReachesOutside(std::string_view name) {
    for (std::string_view outside : {"preset.export", "preset.import", "preset.importOverwrite", "recording.export",
                                     "recording.reveal", "tuningImport"}) {
        if (name == outside) {
            return true;
        }
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Presets, settings and takes go to folders of this run's own.
    const std::string home = qvfuzz::FreshFolder("home").string();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_MUSIC_DIR", (home + "/music").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = qvfuzz::SplitParts(data, size, 2);
    if (parts.size() != 2 || ReachesOutside(parts[0])) {
        return 0;
    }
    static PluginPtr plugin = [] {
        PluginPtr p = MakePlugin(Edition::Instrument, 48000.0, kFrames);
        p->Reset();
        return p;
    }();
    const std::string name(parts[0]);
    plugin->HandleEditorMessage(name.c_str(), std::string(parts[1]));
    for (int i = 0; i < plugin->NParams(); ++i) {
        qvfuzz::Require(std::isfinite(plugin->GetParam(i)->Value()), "every parameter is finite");
    }
    double left[kFrames], right[kFrames];
    double* outs[2] = {left, right};
    double* ins[2] = {nullptr, nullptr};
    plugin->ProcessMidiMsg(qvf::MidiMessage::NoteOn(0, 0, 64, 100));
    plugin->ProcessBlock(ins, outs, kFrames);
    plugin->ProcessMidiMsg(qvf::MidiMessage::ControlChange(0, 0, 123, 0));
    for (int i = 0; i < kFrames; ++i) {
        qvfuzz::Require(std::isfinite(left[i]) && std::isfinite(right[i]), "the output is finite");
    }
    return 0;
}
