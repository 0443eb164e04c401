#include "engine/engine.h"
#include "engine/engine_api.h"
#include "plugin/quorvel.h"
#include "tests/plugin/plugin_test_support.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/spectrum.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr int kFrames = 256;

// The instrument at 48 kHz with the sung voice chosen as the exciter of RES A.
PluginPtr SingingPlugin() {
    PluginPtr q = MakePlugin(Edition::Instrument, kRate, kFrames);
    q->Reset();
    EXPECT_TRUE(q->HandleEditorMessage("exciterA", "10"));
    return q;
}

// Runs host blocks, keeps the left channel and counts what ProcessBlock allocates.
struct Host {
    std::vector<double> left = std::vector<double>(kFrames), right = std::vector<double>(kFrames);
    std::vector<float> out;
    std::uint64_t allocations = 0;
    void Run(Quorvel& q, int frames) {
        double* outs[2] = {left.data(), right.data()};
        double* ins[2] = {nullptr, nullptr};
        {
            qvtest::AllocationCounter counter;
            q.ProcessBlock(ins, outs, frames);
            allocations += counter.Count();
        }
        out.insert(out.end(), left.begin(), left.begin() + frames);
    }
};

double Rms(const std::vector<float>& x, std::size_t from) {
    double sum = 0.0;
    for (std::size_t i = from; i < x.size(); ++i) {
        sum += double(x[i]) * x[i];
    }
    return x.size() > from ? std::sqrt(sum / double(x.size() - from)) : 0.0;
}

} // namespace

// A held note sings through the resonators from the host block: the voice step runs, the output is
// finite, within full scale and sounds at the note's pitch.
TEST(VocalExciter, HeldNoteSingsThroughTheResonatorsFromProcessBlock) {
    PluginPtr q = SingingPlugin();
    q->ProcessMidiMsg(qvf::MidiMessage::NoteOn(0, 0, 57, 110)); // 220 Hz
    Host host;
    for (int b = 0; b < int(1.5 * kRate) / kFrames; ++b) {
        host.Run(*q, kFrames);
    }
    EXPECT_TRUE(q->GetEngine()->voiceStepRan);
    for (float x : host.out) {
        ASSERT_TRUE(std::isfinite(x));
        ASSERT_LE(std::fabs(x), 1.0f);
    }
    const std::size_t steady = host.out.size() / 2;
    EXPECT_GT(Rms(host.out, steady), 1e-4);
    EXPECT_NEAR(
        qvtest::PeakFrequency(host.out.data() + steady, host.out.size() - steady, kRate, 150.0, 300.0), 220.0,
        4.0);
}

// New lyric text builds four voices on the UI thread while the host keeps calling ProcessBlock; the
// audio road takes them over without allocating.
TEST(VocalExciter, VoicesSwapInThroughProcessBlockWithoutAllocating) {
    PluginPtr q = SingingPlugin();
    Engine* engine = q->GetEngine();
    VoiceEngine* initial[4];
    for (int i = 0; i < 4; ++i) {
        initial[i] = engine->voices[std::size_t(i)].load();
        ASSERT_NE(initial[i], nullptr) << i;
    }
    Host host;
    host.Run(*q, kFrames); // the first block after a reset sends the MPE configuration
    std::atomic<bool> done{false};
    std::thread ui([&] {
        for (const char* text : {R"({"text":"la lo li"})", R"({"text":"sing the sun"})"}) {
            q->HandleEditorMessage("voice.words", text);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        done.store(true);
    });
    host.allocations = 0;
    for (int block = 0; !done.load() || block < 200; ++block) {
        if (block % 12 == 0) {
            q->ProcessMidiMsg(qvf::MidiMessage::NoteOn(0, 0, 60 + block % 5, 90));
        } else if (block % 12 == 6) {
            q->ProcessMidiMsg(qvf::MidiMessage::NoteOff(0, 0, 60 + (block - 6) % 5));
        }
        host.Run(*q, kFrames);
    }
    ui.join();
    for (int block = 0; block < 100; ++block) {
        host.Run(*q, kFrames); // the last swaps finish their fades
    }
    EXPECT_EQ(host.allocations, 0u);
    for (float x : host.out) {
        ASSERT_TRUE(std::isfinite(x));
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(engine->voices[std::size_t(i)].load(), initial[i]) << i;
    }
}

// Vocal Direct automated from 1 to 0 at a block edge while the voice sings used to cut the direct voice
// in one sample, a click; it now fades across the block.
TEST(VocalExciter, VocalDirectJumpFadesInsteadOfClicking) {
    PluginPtr q = SingingPlugin();
    const int direct = 70; // "Vocal Direct"
    q->SetParameterFromHost(direct, 1.0);
    Host host;
    q->ProcessMidiMsg(qvf::MidiMessage::NoteOn(0, 0, 60, 100));
    for (int b = 0; b < 200; ++b) {
        host.Run(*q, kFrames);
    }
    const std::size_t edge = host.out.size();
    q->SetParameterFromHost(direct, 0.0);
    host.Run(*q, kFrames);
    host.Run(*q, kFrames);
    float steady = 0.0f, atEdge = 0.0f;
    for (std::size_t i = edge - 4800; i < edge; ++i) {
        steady = std::max(steady, std::fabs(host.out[i] - host.out[i - 1]));
    }
    for (std::size_t i = edge; i < edge + 8; ++i) {
        atEdge = std::max(atEdge, std::fabs(host.out[i] - host.out[i - 1]));
    }
    ASSERT_GT(steady, 0.0f);
    EXPECT_LE(atEdge, 1.5f * steady);
}
