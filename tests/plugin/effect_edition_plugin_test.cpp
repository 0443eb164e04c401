#include "content/patch.h"
#include "content/presets/factory_presets.h"
#include "editions/fx/effect_edition.h"
#include "engine/engine.h"
#include "plugin/state/factory_preset_chunks.h"
#include "plugin/protocol/message_state.h"
#include "plugin/quorvel.h"
#include "tests/plugin/editor_test_support.h"
#include "tests/plugin/plugin_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

class EffectEditionPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        // The hold key lives in the user's preset settings: point them at an empty folder.
        folder_ = std::filesystem::temp_directory_path() / ("qv-fx-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
        setenv("XDG_DATA_HOME", folder_.c_str(), 1);
        plugin_ = MakePlugin(Edition::Effect);
        ASSERT_TRUE(plugin_);
        plugin_->SetChannelConnections(2, 2);
        plugin_->Reset();
    }
    void TearDown() override {
        plugin_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::filesystem::path folder_;
    PluginPtr plugin_;
};

} // namespace

TEST_F(EffectEditionPlugin, RegistersTheEffectPresetsInOrder) {
    ASSERT_EQ(plugin_->NPresets(), 27);
    EXPECT_EQ(plugin_->GetPresetName(0), "Eighth Note Echo");
    EXPECT_EQ(plugin_->GetPresetName(13), "Glass Bell Bed");
    EXPECT_EQ(plugin_->GetPresetChunk(0).Size(), 600);
    EXPECT_EQ(plugin_->GetPresetChunk(13).Size(), 580);
}

TEST_F(EffectEditionPlugin, TrailerRestoresTheFactoryPresetOverTheClockTempo) {
    plugin_->SetParameterFromHost(3, 0.1);
    ASSERT_TRUE(plugin_->RestorePreset(0));
    const Patch state = plugin_->CopyPatch();
    EXPECT_EQ(state.GetNumber("rootNote"), 48);
    EXPECT_EQ(state.GetNumber("scaleID"), 5);
    EXPECT_EQ(state.GetNumber("tempoBpm"), 120); // the engine clock's tempo
    EXPECT_EQ(plugin_->GetEngine()->exciter.mode, 6);
    EXPECT_FALSE(plugin_->GetEngine()->cloudSettings.freeze);
    const Patch json = plugin_->BuildStateJson();
    EXPECT_EQ(json.GetNumber("inputSendLevel"), 0);
    EXPECT_EQ(json.GetNumber("inputDryLevel"), 1);
    EXPECT_EQ(json.GetNumber("inputCloudLevel"), 1);
    EXPECT_NEAR(plugin_->GetParam(3)->Value(), GetFactoryPreset(0).values[3], 1e-6);
}

TEST_F(EffectEditionPlugin, TrailerCountsOnlyWhenItChecksOut) {
    qvf::ByteChunk base = plugin_->GetPresetChunk(0);
    const std::vector<std::uint8_t> bytes = base.Bytes();
    const auto withTrailer = [&](std::int32_t magic, std::int32_t index, int extra) {
        qvf::ByteChunk c(bytes.data(), 592);
        c.Put(magic);
        c.Put(index);
        for (int i = 0; i < extra; ++i) {
            c.Put(std::uint8_t(0));
        }
        return c;
    };
    const std::string before = plugin_->GetStateJsonText();
    // Index out of range or negative, a preset without a patch ("Glass Bell Bed"), wrong magic, or
    // bytes after the trailer: restores as a plain state.
    for (const auto& chunk :
         {withTrailer(kEffectTrailerMagic, 27, 0), withTrailer(kEffectTrailerMagic, -1, 0),
          withTrailer(kEffectTrailerMagic, 13, 0), withTrailer(0x12345678, 0, 0)}) {
        EXPECT_EQ(plugin_->UnserializeState(chunk, 0), 592);
        EXPECT_EQ(plugin_->GetRestoredStateSize(), 0); // the empty text block gave a default patch
    }
    EXPECT_EQ(plugin_->UnserializeState(withTrailer(kEffectTrailerMagic, 0, 4), 0), 592);
    EXPECT_EQ(plugin_->UnserializeState(withTrailer(kEffectTrailerMagic, 0, 0), 0), 600);
    EXPECT_GT(plugin_->GetRestoredStateSize(), 0);
}

TEST_F(EffectEditionPlugin, InputReachesTheDryPathAndTheEngine) {
    const int frames = 512;
    std::vector<double> inL(frames), inR(frames), outL(frames), outR(frames);
    double* ins[2] = {inL.data(), inR.data()};
    double* outs[2] = {outL.data(), outR.data()};
    double energy = 0.0;
    for (int block = 0; block < 100; ++block) {
        for (int i = 0; i < frames; ++i) {
            const double t = double(block * frames + i) / 48000.0;
            inL[std::size_t(i)] = inR[std::size_t(i)] =
                0.3 * std::sin(2.0 * M_PI * 220.0 * t) * std::exp(-3.0 * std::fmod(t, 0.5));
        }
        plugin_->ProcessBlock(ins, outs, frames);
        for (int i = 0; i < frames; ++i) {
            ASSERT_TRUE(std::isfinite(outL[std::size_t(i)]) && std::fabs(outL[std::size_t(i)]) <= 1.0);
            energy += outL[std::size_t(i)] * outL[std::size_t(i)];
        }
    }
    EXPECT_GT(energy, 1.0); // the input sounds through

    // Silence in gives silence out once the tails have gone.
    std::fill(inL.begin(), inL.end(), 0.0);
    std::fill(inR.begin(), inR.end(), 0.0);
    double tail = 0.0;
    for (int block = 0; block < 94 * 10; ++block) {
        plugin_->ProcessBlock(ins, outs, frames);
        if (block >= 94 * 9) {
            for (double x : outL) {
                tail = std::max(tail, std::fabs(x));
            }
        }
    }
    EXPECT_LT(tail, 1e-3);
}

namespace {

// A plucked tone: a 220 Hz sine that starts again every half second and dies away.
double Pluck(int frame) {
    const double t = double(frame) / 48000.0;
    return 0.3 * std::sin(2.0 * M_PI * 220.0 * t) * std::exp(-6.0 * std::fmod(t, 0.5));
}

// Plays the pluck through the effect for four seconds and returns the output's RMS over the last two.
double PluckThrough(Quorvel& q) {
    constexpr int kFrames = 512;
    constexpr int kBlocks = 375;
    std::vector<double> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
    double* ins[2] = {inL.data(), inR.data()};
    double* outs[2] = {outL.data(), outR.data()};
    double sum = 0.0;
    long counted = 0;
    for (int block = 0; block < kBlocks; ++block) {
        for (int i = 0; i < kFrames; ++i) {
            inL[std::size_t(i)] = inR[std::size_t(i)] = Pluck(block * kFrames + i);
        }
        q.ProcessBlock(ins, outs, kFrames);
        for (int i = 0; block >= kBlocks / 2 && i < kFrames; ++i) {
            sum += outL[std::size_t(i)] * outL[std::size_t(i)] + outR[std::size_t(i)] * outR[std::size_t(i)];
            counted += 2;
        }
    }
    return std::sqrt(sum / double(counted));
}

} // namespace

// The dry level scales the input where it joins the cloud, so it is heard through the cloud's mix;
// the send feeds the exciters, whose resonators sound without any cloud. The loop heads play the
// captured input back without random grains, so levels compare between instances.
TEST_F(EffectEditionPlugin, DryLevelScalesTheCloudPathAndTheSendSoundsTheResonators) {
    struct Case {
        int inputs;
        double send, dry, texture;
        double low, high; // output RMS, relative to the stereo full-dry render when low > 0
    };
    const Case cases[] = {
        {2, 0.0, 1.0, 1.0, 1.0, 1.0},   // reference: input through the cloud alone
        {2, 0.0, 0.5, 1.0, 0.45, 0.55}, // half the dry level, half the output
        {1, 0.0, 1.0, 1.0, 0.9, 1.1},   // a mono input feeds both sides
        {2, 0.0, 0.0, 1.0, 0.0, 0.0},   // nothing in: silence
        {2, 0.0, 1.0, 0.0, 0.0, 0.0},   // the dry input only ever joins the cloud
        {2, 0.5, 0.0, 0.0, 0.05, 1.0},  // the send excites the resonators
    };
    double reference = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inputs << " inputs, send " << c.send << ", dry " << c.dry
                                        << ", texture " << c.texture);
        PluginPtr q = MakePlugin(Edition::Effect);
        ASSERT_TRUE(q);
        q->SetChannelConnections(c.inputs, 2);
        q->Reset();
        ASSERT_TRUE(q->SetValueByName("inputSendLevel", c.send, -1));
        ASSERT_TRUE(q->SetValueByName("inputDryLevel", c.dry, -1));
        ASSERT_TRUE(q->SetValueByName("textureMix", c.texture, -1));
        ASSERT_TRUE(q->SetValueByName("cloudEngineMode", 1, -1)); // loop heads: no random grains
        const double rms = PluckThrough(*q);
        if (reference == 0.0) {
            ASSERT_GT(rms, 0.01);
            reference = rms;
        }
        if (c.high == 0.0) {
            EXPECT_LT(rms, 1e-6);
        } else {
            EXPECT_GE(rms / reference, c.low);
            EXPECT_LE(rms / reference, c.high);
        }
    }
}

// Stepping from the editor loads the 27 effect presets in order, each with its input routing.
TEST_F(EffectEditionPlugin, EditorStepsThroughTheEffectPresetsWithTheirRouting) {
    struct Routing {
        int row;
        double rootNote, scaleID, send;
    };
    // The rows that leave the common 48 / 5 key, and the one row that sends into the exciters.
    const Routing own[] = {{13, 60, 1, 0.35}, {14, 36, 5, 0.0}, {15, 55, 1, 0.0}};
    for (int i = 0; i < 28; ++i) {
        const int row = i % 27;
        SCOPED_TRACE(row);
        ASSERT_TRUE(plugin_->HandleEditorMessage("preset.step", "+1")) << plugin_->GetMessageState().error;
        EXPECT_EQ(plugin_->GetMessageState().currentID, "f:" + std::to_string(row));
        EXPECT_EQ(plugin_->GetCurrentPresetName(), GetFactoryPreset(row).name);
        Routing want{row, 48, 5, 0.0};
        for (const Routing& r : own) {
            want = r.row == row ? r : want;
        }
        const Patch patch = plugin_->CopyPatch();
        EXPECT_EQ(patch.GetNumber("rootNote"), want.rootNote);
        EXPECT_EQ(patch.GetNumber("scaleID"), want.scaleID);
        EXPECT_EQ(patch.GetNumber("cloudEngineMode"), GetFactoryPreset(row).cloudEngineMode);
        EXPECT_NEAR(plugin_->GetValueByName("inputSendLevel", -1), want.send, 1e-6);
        EXPECT_EQ(plugin_->GetValueByName("inputDryLevel", -1), 1.0);
        EXPECT_EQ(plugin_->GetValueByName("inputCloudLevel", -1), 1.0);
        EXPECT_EQ(plugin_->GetValueByName("exciterMode", -1), 6);
        EXPECT_EQ(bool(plugin_->GetEngine()->cloudSettings.freeze), GetFactoryPreset(row).freeze);
    }
}

// A host loading an effect preset keeps the current key while the preset settings hold it.
TEST(EffectEditionHoldKey, TrailerKeepsTheCurrentKeyOnlyWhileHeld) {
    for (const bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "held" : "not held");
        EditorRig rig(Edition::Effect);
        Quorvel& q = rig.q();
        q.Reset();
        ASSERT_TRUE(q.SetValueByName("rootNote", 62, -1));
        ASSERT_TRUE(q.SetValueByName("scaleID", 2, -1));
        rig.library->holdKey = hold;
        ASSERT_TRUE(q.RestorePreset(0)); // "Eighth Note Echo": 48 / 5
        const Patch state = q.CopyPatch();
        EXPECT_EQ(state.GetNumber("rootNote"), hold ? 62 : 48);
        EXPECT_EQ(state.GetNumber("scaleID"), hold ? 2 : 5);
        EXPECT_EQ(state.GetNumber("cloudEngineMode"), 1);
    }
}
