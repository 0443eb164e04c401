/*
 * Runs VisualSkinLayer against a fake processor and a clock set by hand, to check what a draw
 * reads, pulls and passes on. A draw asks the bridge for the skin number; a live skin then
 * advances the frame, tells the processor whether analysis is wanted and may pull one analysis
 * frame into it. Most tests draw on a null canvas, so they see the layer's state and the calls the
 * fake recorded, not pixels. The last two tests call UpdateVisualLevel and ActivateVisualSkin
 * directly, without a layer.
 */
#include "skins/framework/visual_skin_layer.h"
#include "skins/framework/visual_skin_catalogue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

// The processor's side of the bridge as the layer sees it.
struct FakeProcessor {
    std::map<std::string, double> values;
    ActiveNoteList notes;
    SyllableDisplay syllable;
    int pulls = 0;
    std::vector<bool> analysisActive;
    std::vector<std::pair<std::string, std::string>> messages;
    bool wantScopeA = false;

    // The callbacks capture nothing and find the fake again through userData or host, which both
    // hold this object. It must therefore outlive the bridge, and a test can change its fields
    // after the bridge is made.
    EditorBridge Bridge() {
        EditorBridge b;
        b.userData = this;
        b.host = reinterpret_cast<EditorHost*>(this);
        b.getValueByName = [](void* u, const char* name, int) {
            auto& v = static_cast<FakeProcessor*>(u)->values;
            const auto it = v.find(name);
            return it != v.end() ? it->second : 0.0;
        };
        b.getActiveNotes = [](void* u) { return static_cast<FakeProcessor*>(u)->notes; };
        b.getSyllable = [](void* u) { return static_cast<FakeProcessor*>(u)->syllable; };
        b.sendMessage = [](void* u, const char* name, const std::string& payload) {
            static_cast<FakeProcessor*>(u)->messages.emplace_back(name, payload);
            return true;
        };
        b.setAnalysisActive = [](EditorHost* h, bool on) {
            reinterpret_cast<FakeProcessor*>(h)->analysisActive.push_back(on);
        };
        b.pullAnalysisFrame = [](EditorHost* h, FrameContext* frame, const void*) {
            auto* p = reinterpret_cast<FakeProcessor*>(h);
            ++p->pulls;
            p->wantScopeA = frame->wantScopeA;
            frame->heads.push_back({});
            return AnalysisFrame{};
        };
        return b;
    }
};

class VisualSkinLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Hands the layer the test's own clock, so time moves only when a test changes it.
        layer.now = [this] { return clock; };
        processor.values["__visualSkin"] = 5;
        processor.values["resonatorBrightness"] = 0.75;
        processor.values["reverbMix"] = 0.3;
        processor.values["__freeze"] = 1;
        // Comes out as 2 in the input: the fraction is cut off, not rounded.
        processor.values["parallelMode"] = 2.7;
        bridge = processor.Bridge();
    }
    void Draw() { layer.Draw(nullptr, gfx::Rect::MakeWH(100, 60), bridge, conditions); }

    double clock = 10.0;
    VisualSkinLayer layer;
    FakeProcessor processor;
    EditorBridge bridge;
    VisualLayerConditions conditions;
};

TEST_F(VisualSkinLayerTest, ALiveSkinAdvancesItsFrameAndPullsOnceATime) {
    Draw();
    EXPECT_EQ(processor.pulls, 1);
    EXPECT_EQ(layer.Input().frame, &layer.Frame());
    EXPECT_DOUBLE_EQ(layer.Input().time, 10.0);
    EXPECT_FLOAT_EQ(layer.Frame().delta, 1.0f / 30.0f);
    EXPECT_EQ(layer.Frame().heads.size(), 1u);
    Draw(); // the same time: no new frame, no pull
    EXPECT_EQ(processor.pulls, 1);
    EXPECT_EQ(layer.Frame().heads.size(), 1u);
    clock = 20.0; // a 10 s jump steps 1/15 s
    Draw();
    EXPECT_EQ(processor.pulls, 2);
    EXPECT_FLOAT_EQ(layer.Frame().delta, 1.0f / 15.0f);
    clock = 19.0; // backwards: 1/30 s
    Draw();
    EXPECT_FLOAT_EQ(layer.Frame().delta, 1.0f / 30.0f);
    // Four draws but three entries: the draw at a repeated time tells the processor nothing.
    EXPECT_EQ(processor.analysisActive, (std::vector<bool>{true, true, true}));
    EXPECT_FLOAT_EQ(layer.Input().resonatorBrightness, 0.75f);
    EXPECT_FLOAT_EQ(layer.Input().reverbMix, 0.3f);
    EXPECT_EQ(layer.Input().freeze, 1);
    EXPECT_EQ(layer.Input().parallelMode, 2);
}

TEST_F(VisualSkinLayerTest, SkinsOffTheLiveFrameGetNoFrameAndKeepTheirTime) {
    // These are the skins that IsLiveFrameSkin leaves out. Input() holds the stored state, whose
    // time stands still for 4 and 17, while InputNow() carries the current clock for all three.
    for (int skin : {4, 16, 17}) {
        processor.values["__visualSkin"] = skin;
        const double before = layer.Input().time;
        const int pulls = processor.pulls;
        clock += 1.0;
        Draw();
        EXPECT_EQ(layer.Input().frame, nullptr) << skin;
        if (skin == kNacreMobileSkin) {
            EXPECT_GT(layer.Input().time, before) << "Nacre Mobile's clock runs without the live frame";
        } else {
            EXPECT_EQ(layer.Input().time, before) << skin;
        }
        EXPECT_EQ(layer.InputNow().time, clock) << skin << ": what they draw still moves on";
        EXPECT_EQ(processor.pulls, pulls) << skin;
    }
    EXPECT_EQ(layer.Input().reverbMix, 0.0f) << "not live: the engine values keep theirs";
    EXPECT_FLOAT_EQ(layer.Input().resonatorBrightness, 0.75f) << "read every frame";
}

TEST_F(VisualSkinLayerTest, AnOverlayStopsTheFeed) {
    conditions.overlayOrDragOpen = true;
    Draw();
    EXPECT_EQ(processor.pulls, 0);
    EXPECT_EQ(processor.analysisActive, std::vector<bool>{false});
    EXPECT_EQ(layer.Input().frame, &layer.Frame()) << "the frame still advances";
    conditions.overlayOrDragOpen = false;
    // With the overlay closed again, a hidden window alone must be enough to stop the pull.
    conditions.windowShowing = false;
    clock += 0.1;
    Draw();
    EXPECT_EQ(processor.pulls, 0);
}

TEST_F(VisualSkinLayerTest, InkAndWordSkinsKeepTheirEngineValues) {
    for (int skin : {20, 32, 43}) {
        // A new layer for each skin, so no value read for an earlier one can remain. The processor
        // offers 0.3 and 1, so the zeros below show that the layer didn't take them.
        VisualSkinLayer fresh;
        fresh.now = [this] { return clock; };
        processor.values["__visualSkin"] = skin;
        fresh.Draw(nullptr, gfx::Rect::MakeWH(100, 60), bridge, conditions);
        EXPECT_EQ(fresh.Input().reverbMix, 0.0f) << skin;
        EXPECT_EQ(fresh.Input().freeze, 0) << skin;
    }
}

TEST_F(VisualSkinLayerTest, NotesReachTheFrameAndTheirOnsets) {
    processor.notes.count = 1;
    processor.notes.notes[0] = {0, 1, 64, 0.6f, 1};
    Draw();
    EXPECT_EQ(layer.Frame().onsetCount, 0) << "the first frame records what already sounds";
    // The first field stays while the second and the pitch change. That counts as one onset at 67,
    // and the frame still holds a single note.
    processor.notes.notes[0] = {0, 2, 67, 0.6f, 1};
    clock += 0.05;
    Draw();
    EXPECT_EQ(layer.Frame().onsetCount, 1);
    EXPECT_EQ(layer.Frame().onsetPitch, 67.0f);
    EXPECT_EQ(layer.Input().noteCount, 1);
}

TEST_F(VisualSkinLayerTest, TraceSkinsAskForTheSecondScope) {
    processor.values["__visualSkin"] = 38;
    Draw();
    EXPECT_TRUE(processor.wantScopeA);
    processor.values["__visualSkin"] = 37;
    // The fake records the request during a pull, and a repeated time makes no pull, so the clock
    // has to move before the second draw.
    clock += 0.1;
    Draw();
    EXPECT_FALSE(processor.wantScopeA);
}

TEST_F(VisualSkinLayerTest, TheEditorsBenchAndSignalFlowHooks) {
    int benchDraws = 0;
    std::uint8_t byte = 0;
    // Called even with a null canvas, and given benchByte as it stands.
    layer.drawSignalBench = [&](gfx::Canvas*, const gfx::Rect&, std::uint8_t b) {
        ++benchDraws;
        byte = b;
    };
    int flowFrames = 0;
    layer.signalFlowFrame = [&](const FrameContext& frame) -> const SignalFlowFrame* {
        EXPECT_EQ(&frame, &layer.Frame());
        ++flowFrames;
        return nullptr;
    };
    processor.values["__visualSkin"] = 17;
    conditions.benchByte = 3;
    Draw();
    EXPECT_EQ(benchDraws, 1);
    EXPECT_EQ(byte, 3);
    EXPECT_EQ(layer.State().currentSkin, -1) << "the bench selects nothing";
    processor.values["__visualSkin"] = 48;
    Draw();
    EXPECT_EQ(flowFrames, 1);
    EXPECT_EQ(benchDraws, 1);
}

TEST_F(VisualSkinLayerTest, WithoutAGetterTheSkinIsZeroAndLive) {
    // The skin then reads as 0, which is a live skin, so one pull still happens.
    bridge.getValueByName = nullptr;
    Draw();
    EXPECT_EQ(layer.State().currentSkin, -1) << "a null canvas draws nothing and selects nothing";
    EXPECT_EQ(processor.pulls, 1);
    EXPECT_EQ(layer.Input().resonatorBrightness, 0.0f);
}

TEST_F(VisualSkinLayerTest, PressureDecaysWhileThePointerIsUp) {
    // The first two draws take 0.2 off in all; once flag is 1, the third leaves the pressure where
    // it was.
    layer.Pointer().pressure = 1.0f;
    Draw();
    clock += 0.1;
    Draw();
    EXPECT_NEAR(layer.Pointer().pressure, 0.8f, 1e-5);
    layer.Pointer().flag = 1;
    clock += 0.1;
    Draw();
    EXPECT_NEAR(layer.Pointer().pressure, 0.8f, 1e-5);
}

TEST(VisualLevel, RisesFromTheTapAndDecaysWithoutFrames) {
    VisualFrameInput input;
    input.Reset();
    std::vector<float> frames(2 * 512);
    // Interleaved stereo, left then right. The right side is the negative of the left, so the mono
    // wave cancels, and frame 256 carries a NaN on the right.
    for (int i = 0; i < 512; ++i) {
        frames[2 * i] = 0.5f * std::sin(0.05f * float(i));
        frames[2 * i + 1] = i == 256 ? std::nanf("") : -frames[2 * i];
    }
    UpdateVisualLevel(input, frames.data(), 512, 1.0f);
    EXPECT_EQ(input.waveValid, 1);
    EXPECT_GT(input.level, 0.5f);
    EXPECT_EQ(input.waveMono[10], 0.0f); // left and right cancel
    // One point is kept for four frames: index 10 reads frame 40, and index 64 reads frame 256.
    EXPECT_FLOAT_EQ(input.waveLeft[10], frames[2 * 40]);
    EXPECT_EQ(input.waveRight[64], 0.0f); // frame 256: a NaN becomes 0
    const float level = input.level;
    const float left = input.waveLeft[10];
    // With no frames, 0.48 s brings the level down to exp(-1), about 0.37 of what it was, and the
    // left wave to 0.9 of its height.
    UpdateVisualLevel(input, nullptr, 0, 0.48f);
    EXPECT_NEAR(input.level, level * std::exp(-1.0f), 1e-5);
    EXPECT_FLOAT_EQ(input.waveLeft[10], 0.9f * left);
}

TEST(ActivateVisualSkin, SwitchesWithTheContextCurrent) {
    VisualSkinState state;
    std::vector<std::string> log;
    SkinGlAccess gl;
    bool current = false;
    // The fake context isn't current until the test says so. The first switch must therefore make
    // it current and release it again, while for skin 8 it is current already and must be left
    // alone, so that the caller keeps it.
    gl.isCurrent = [&] { return current; };
    gl.makeCurrent = [&] { log.push_back("current"); };
    gl.release = [&] { log.push_back("release"); };
    ActivateVisualSkin(state, 7, gl);
    EXPECT_EQ(state.currentSkin, 7);
    EXPECT_EQ(log, (std::vector<std::string>{"current", "release"}));
    ActivateVisualSkin(state, 7, gl); // the same skin: nothing at all
    EXPECT_EQ(log.size(), 2u);
    current = true;
    ActivateVisualSkin(state, 8, gl);
    EXPECT_EQ(state.currentSkin, 8);
    EXPECT_EQ(log.size(), 2u);
}

} // namespace
