#include "engine/engine.h"
#include "engine/engine_api.h"
#include "engine/mod_targets.h"
#include "engine/modulation.h"
#include "engine/param_table.h"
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

// An LFO on a mix or a head's pan moved it at block edges only: a step every block, heard as zipper
// noise at large blocks (and a host jump of the value as a click). They ramp across the block instead.
TEST(ProcessBlock, ModulatedMixesAndPansMoveWithoutStepsAtBlockEdges) {
    constexpr int kBlock = 4096;
    constexpr int kMarimba = 6; // a clean, ringing preset: a step stands out of its curvature
    for (const int target : {mod_target::kTextureMix, mod_target::kDelayMix, mod_target::kHeadPan}) {
        SCOPED_TRACE(target);
        auto q = MakePlugin(Edition::Instrument, 48000.0, kBlock);
        q->Reset();
        q->RestorePreset(kMarimba);
        if (target == mod_target::kDelayMix) {
            q->SetParameterFromHost(param_index_for_id(38), 0.5); // delay mix
        }
        q->OnIdle();
        ModSlotSettings lfo;
        lfo.type = 1;
        lfo.rateHz = 2.0f;
        lfo.bipolar = true;
        lfo.routeCount = 1;
        lfo.routeTarget[0] = target;
        lfo.routeDepth[0] = 1.0f;
        engine_set_mod_slot(q->GetEngine(), 0, &lfo);
        std::vector<double> left(kBlock), right(kBlock);
        std::vector<double> out;
        for (int block = 0; block < 60; ++block) {
            if (block % 8 == 0) {
                q->ProcessMidiMsg(qvf::MidiMessage::NoteOn(0, 0, 48 + block / 8 * 5, 100));
            }
            double* outs[2] = {left.data(), right.data()};
            double* ins[2] = {nullptr, nullptr};
            q->ProcessBlock(ins, outs, kBlock);
            out.insert(out.end(), left.begin(), left.end());
        }
        // Mean curvature (second difference) at block edges against everywhere else.
        double edge = 0.0, inner = 0.0;
        int edges = 0, inners = 0;
        for (std::size_t i = kBlock; i < out.size(); ++i) {
            const double d2 = std::fabs(out[i] - 2.0 * out[i - 1] + out[i - 2]);
            (i % kBlock == 0 ? edge : inner) += d2;
            (i % kBlock == 0 ? edges : inners) += 1;
        }
        ASSERT_GT(inner, 0.0);
        EXPECT_LT((edge / edges) / (inner / inners), 2.0); // 21, 53 and 3.9 with the steps, about 1 without
    }
}
