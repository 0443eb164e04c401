// The bench as the editor draws it: the plug-in renders notes, the bridge fills the snapshot each
// frame and the skin layer's hook draws skin 17 from it; the meters move between frames.
#include "skins/signal_bench/signal_bench.h"

#include "bridge/editor_bridge.h"
#include "framework/midi_message.h"
#include "plugin/editor/editor_host.h"
#include "plugin/quorvel.h"
#include "skins/framework/visual_skin_layer.h"
#include "tests/gfx/render_test_support.h"
#include "tests/platform/files/temp_user_folders.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class SignalBenchLiveTest : public qvtest::RenderTest {};

// Mean absolute difference of the RGB channels inside (x0, y0)-(x1, y1).
double RegionDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int width,
                        int x0, int y0, int x1, int y1) {
    double sum = 0.0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            for (int ch = 0; ch < 3; ++ch) {
                const std::size_t i = (std::size_t(y) * width + x) * 4 + ch;
                sum += std::abs(int(a[i]) - int(b[i]));
            }
        }
    }
    return sum / ((x1 - x0) * (y1 - y0) * 3.0);
}

} // namespace

TEST_F(SignalBenchLiveTest, PlayedNotesMoveTheMetersAndTheNoteRoll) {
    const qvtest::TempUserFolders folders; // the skin choice is a stored setting: not in the user's
    qvf::InstanceInfo info;
    info.api = qvf::HostApi::Headless;
    info.sampleRate = 48000.0;
    info.blockSize = 256;
    std::unique_ptr<Quorvel> q(CreatePluginInstance(Edition::Instrument, info));
    q->OnReset();
    const EditorBridge bridge = MakeEditorBridge(q.get(), nullptr);
    ASSERT_NE(bridge.getTelemetry, nullptr);
    bridge.getBenchState(bridge.userData, true);

    auto snapshot = std::make_unique<DiagnosticsSnapshot>();
    auto history = std::make_unique<BenchHistory>();
    VisualSkinLayer layer;
    double now = 0.0;
    layer.now = [&] { return now; };
    layer.drawSignalBench = [&](gfx::Canvas* canvas, const gfx::Rect& rect, std::uint8_t) {
        bridge.getTelemetry(bridge.userData, snapshot.get(), true);
        DrawSignalBenchSkin(canvas, rect, *snapshot, *history, true);
    };
    bridge.setValueByName(bridge.userData, "__visualSkin", 17.0, -1);

    std::vector<double> left(256), right(256);
    double* outs[2] = {left.data(), right.data()};
    double* ins[2] = {nullptr, nullptr};
    auto surface = MakeSurface(640, 386);
    const auto frame = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            q->ProcessBlock(ins, outs, 256);
        }
        now += blocks * 256 / 48000.0;
        gfx::Canvas* c = surface->GetCanvas();
        c->Clear(gfx::Color(0xFF000000));
        layer.Draw(c, gfx::Rect::MakeWH(640, 386), bridge, {});
        c->Flush();
        return qvtest::ReadRgba(*surface);
    };

    frame(4); // silence
    q->ProcessMidiMsg(qvf::MidiMessage::NoteOn(0, 0, 60, 110));
    q->ProcessMidiMsg(qvf::MidiMessage::NoteOn(0, 0, 67, 90));
    const auto first = frame(6);
    EXPECT_EQ(snapshot->valid, 1);
    EXPECT_EQ(snapshot->midiHistoryCount, 2);
    EXPECT_GT(snapshot->stages[kStageOutput].peakDb, -60.0f);
    const auto second = frame(12);
    // The signal chain panel (meters, scopes, numbers) at half scale, and the MIDI list.
    EXPECT_GT(RegionDifference(first, second, 640, 6, 18, 634, 135), 0.05) << "the meters moved";
    EXPECT_GT(RegionDifference(first, second, 640, 11, 350, 157, 376), 0.02) << "the MIDI ages count on";
    bridge.getBenchState(bridge.userData, false);
}
