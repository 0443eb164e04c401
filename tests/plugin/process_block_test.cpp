#include "engine/engine.h"
#include "engine/engine_api.h"
#include "framework/denormals.h"
#include "framework/midi_output.h"
#include "plugin/quorvel.h"
#include "tests/plugin/plugin_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

void RunBlock(Quorvel& q, int frames) {
    std::vector<double> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
    double* outs[2] = {left.data(), right.data()};
    double* ins[2] = {nullptr, nullptr};
    q.ProcessBlock(ins, outs, frames);
}

// Records the floating-point control word each time the plug-in sends MIDI from inside its block.
struct ControlWordProbe final : qvf::MidiOutput {
    std::vector<unsigned> seen;
    bool SendMidi(const qvf::MidiMessage&) override {
        seen.push_back(_mm_getcsr());
        return true;
    }
};

} // namespace

TEST(ProcessBlock, FlushesDenormalsForTheWholeBlockOnly) {
    auto q = MakePlugin(Edition::Instrument, 48000.0, 256);
    ControlWordProbe probe;
    q->SetMidiOutput(&probe);
    q->Reset();
    const unsigned before = _mm_getcsr();
    ASSERT_NE(before & qvf::ScopedFlushDenormals::kFlushBits, qvf::ScopedFlushDenormals::kFlushBits);
    RunBlock(*q, 256); // the first block after a reset sends the MPE configuration
    ASSERT_FALSE(probe.seen.empty());
    for (unsigned word : probe.seen) {
        EXPECT_EQ(word & qvf::ScopedFlushDenormals::kFlushBits, qvf::ScopedFlushDenormals::kFlushBits);
    }
    EXPECT_EQ(_mm_getcsr(), before);
    q->SetMidiOutput(nullptr);
}

// A reset on the UI thread applies the hidden settings at once; one on another thread leaves them
// to the next idle tick.
TEST(ProcessBlock, ResetAppliesHiddenSettingsOnTheUiThreadOnly) {
    auto q = MakePlugin(Edition::Instrument, 48000.0, 256);
    q->Reset();
    Engine* engine = q->GetEngine();
    ASSERT_FALSE(engine->modulation.movementOn); // the hidden setting is off

    engine_set_movement(engine, true, 0.9f);
    q->Reset();
    EXPECT_FALSE(engine->modulation.movementOn);

    engine_set_movement(engine, true, 0.9f);
    std::thread([&] { q->Reset(); }).join();
    EXPECT_TRUE(engine->modulation.movementOn);
    q->OnIdle();
    EXPECT_FALSE(engine->modulation.movementOn);
}
