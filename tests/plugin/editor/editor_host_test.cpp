/*
 * Takes a real plug-in through the life of its editor: sizes and screen scale, opening and
 * closing, parameter pushes, idle ticks, host messages and file dialogs. OpenWindow creates an
 * EditorHost that holds the editor. From then on values reach the editor by direct pushes or on
 * idle ticks, and its requests come back through the bridge or HandleEditorMessage. Opening again
 * replaces the host and closing removes it, so a host or editor pointer is good only until the
 * next such call. The rig's notifier, library and recorder note what the plug-in asked of them.
 */
#include "bridge/output_tap_ring.h"
#include "editor/editor.h"
#include "editor/editor_entry.h"
#include "editor/panels/preset_panel.h"
#include "editor/panels/recording_panel.h"
#include "editor/panels/tuning_panel.h"
#include "engine/engine.h"
#include "engine/engine_getters.h"
#include "engine/param_table.h"
#include "framework/graphics/control.h"
#include "plugin/editor/editor_host.h"
#include "plugin/protocol/message_state.h"
#include "skins/framework/frame_context.h"
#include "telemetry/diagnostics_snapshot.h"
#include "telemetry/qv_windows_bench_state.h"
#include "tests/plugin/editor_test_support.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Only the address is used, as a parent that is not null. OpenWindow returns that same pointer on
// success and null for a null parent.
int fakeWindow = 0;
void* const kParent = &fakeWindow;

// Needs an open view. The checks are EXPECT because gtest's ASSERT macros return without a value
// and cannot be used in a function that returns one.
qvskia::Editor& EditorOf(Quorvel& q) {
    EXPECT_NE(q.GetEditorHost(), nullptr);
    EXPECT_NE(q.GetEditorHost()->editor, nullptr);
    return *q.GetEditorHost()->editor;
}

// Counts the parameter values that reach the editor's controls.
struct ParamProbe : qvg::Control {
    explicit ParamProbe(int index) : Control(gfx::Rect::MakeWH(1, 1), index) {}
    void SetValueFromDelegate(double normalized) override {
        // The base class call comes along so that GetValue() also shows the pushed value; the
        // count alone would only tell that something arrived.
        Control::SetValueFromDelegate(normalized);
        ++updates;
    }
    int updates = 0;
};

} // namespace

TEST(EditorHost, ResizeConstraintFollowsTheScreenScale) {
    EditorRig rig;
    rig.q().SetScreenScale(1.5f);
    // Each side is clamped on its own: the height of 2000 lies inside 720..2400 and stays.
    int w = 700, h = 2000;
    // False means that at least one side was changed. The limits grow with the scale: the least
    // width is 780 * 1.5 = 1170 and the greatest height 1600 * 1.5 = 2400.
    EXPECT_FALSE(rig.q().ConstrainEditorResize(w, h));
    EXPECT_EQ(w, 1170);
    EXPECT_EQ(h, 2000);
    w = 700;
    h = 3000;
    EXPECT_FALSE(rig.q().ConstrainEditorResize(w, h));
    EXPECT_EQ(w, 1170);
    EXPECT_EQ(h, 2400);

    struct Case {
        int w, h;
    };
    // The first two sizes lie on the limits themselves, which are therefore allowed: nothing is
    // changed and the answer is true.
    for (const Case c : {Case{1170, 720}, Case{3840, 2400}, Case{2000, 1500}}) {
        int cw = c.w, ch = c.h;
        EXPECT_TRUE(rig.q().ConstrainEditorResize(cw, ch)) << c.w << "x" << c.h;
        EXPECT_EQ(cw, c.w);
        EXPECT_EQ(ch, c.h);
    }

    EditorRig unscaled; // a scale of 0 means not set yet: the limits of scale 1
    int uw = 100, uh = 5000;
    EXPECT_FALSE(unscaled.q().ConstrainEditorResize(uw, uh));
    EXPECT_EQ(uw, 780);
    EXPECT_EQ(uh, 1600);
}

TEST(EditorHost, ScreenScaleOutsideItsRangeChangesNothing) {
    EditorRig rig;
    // A refused scale is not clamped to the nearest good one. The stored scale stays 0, which
    // means not set, and the size stays at the unscaled 1280 x 760.
    for (float bad : {0.0f, -1.0f, 8.01f}) {
        rig.q().SetScreenScale(bad);
        EXPECT_EQ(rig.q().GetScreenScale(), 0.0f) << bad;
        EXPECT_EQ(rig.q().EditorWidth(), 1280);
        EXPECT_EQ(rig.q().EditorHeight(), 760);
    }
    rig.q().SetScreenScale(2.0f);
    // The reported size is physical: 1280 * 2 = 2560 and 760 * 2 = 1520.
    EXPECT_EQ(rig.q().EditorWidth(), 2560);
    EXPECT_EQ(rig.q().EditorHeight(), 1520);

    // A width of 0 is ignored and the old width stays; the next call, with both sides positive, is
    // taken as it is.
    rig.q().OnParentWindowResize(0, 900);
    EXPECT_EQ(rig.q().EditorWidth(), 2560);
    rig.q().OnParentWindowResize(1400, 900);
    EXPECT_EQ(rig.q().EditorWidth(), 1400);
    EXPECT_EQ(rig.q().EditorHeight(), 900);
}

// With the view open, a new scale keeps the design size: the physical size getSize reports and the
// host's window follow it, a host size at that scale maps back onto design units, and the next opening
// keeps that size.
TEST(EditorHost, AScaleChangeOfAnOpenViewResizesTheHostWindow) {
    EditorRig rig;
    ASSERT_EQ(rig.q().OpenWindow(kParent), kParent);
    rig.q().OnParentWindowResize(1400, 900);
    rig.q().SetScreenScale(1.5f);
    // The host gave 1400 x 900 while no scale was set, so that is also the design size. At 1.5 it
    // becomes 1400 * 1.5 = 2100 by 900 * 1.5 = 1350.
    EXPECT_EQ(rig.q().EditorWidth(), 2100);
    EXPECT_EQ(rig.q().EditorHeight(), 1350);
    using Sizes = std::vector<std::pair<int, int>>;
    // Exactly one request, for the scale change. The host's own resize to 1400 x 900 is not sent
    // back to it, which could otherwise set off a loop of resizes.
    EXPECT_EQ(rig.notifier.resizes, (Sizes{{2100, 1350}}));
    rig.q().SetScreenScale(1.5f);
    EXPECT_EQ(rig.notifier.resizes.size(), 1u) << "the same scale asks nothing";

    rig.q().OnParentWindowResize(2400, 1500);
    int w = 0, h = 0;
    float scale = 0.0f;
    ASSERT_TRUE(ReadEditorHostGraphics(rig.q().GetEditorHost(), &w, &h, &scale));
    // The host speaks in physical pixels and the editor in design units: 2400 / 1.5 = 1600 and
    // 1500 / 1.5 = 1000.
    EXPECT_EQ(w, 1600);
    EXPECT_EQ(h, 1000);
    EXPECT_EQ(rig.q().EditorWidth(), 2400);
    rig.q().CloseWindow();

    // Opened again, the view takes the size getSize reports, not the design size.
    ASSERT_EQ(rig.q().OpenWindow(kParent), kParent);
    ASSERT_TRUE(ReadEditorHostGraphics(rig.q().GetEditorHost(), &w, &h, &scale));
    EXPECT_EQ(w, 1600);
    EXPECT_EQ(h, 1000);
    EXPECT_EQ(scale, 1.5f);
    EXPECT_EQ(rig.q().EditorWidth(), 2400);
    rig.q().CloseWindow();
}

TEST(EditorHost, OpeningHandsTheEditorAFullBridgeAndEveryParameter) {
    EditorRig rig;
    // Set before the view opens, so the comparison of parameters below includes one that was
    // changed by hand and the editor has to take over the current values.
    rig.q().GetParam(param::kBloom)->Set(0.25);
    EXPECT_EQ(rig.q().OpenWindow(nullptr), nullptr);
    EXPECT_EQ(rig.q().GetEditorHost(), nullptr);

    EXPECT_EQ(rig.q().OpenWindow(kParent), kParent);
    ASSERT_NE(rig.q().GetEditorHost(), nullptr);
    EXPECT_TRUE(rig.q().EditorOpened());
    qvskia::Editor& editor = EditorOf(rig.q());
    const EditorBridge& b = editor.bridge;
    // Gathers data and function pointers in one list so that a single loop finds a bridge member
    // left null. A callback added to the bridge has to be added here as well, or it goes
    // unchecked.
    const void* const fields[] = {b.plugin,
                                  b.userData,
                                  reinterpret_cast<void*>(b.getValueByName),
                                  reinterpret_cast<void*>(b.setValueByName),
                                  reinterpret_cast<void*>(b.getPatchString),
                                  reinterpret_cast<void*>(b.getStateJson),
                                  reinterpret_cast<void*>(b.setPatchJson),
                                  reinterpret_cast<void*>(b.setPatchString),
                                  reinterpret_cast<void*>(b.sendMessage),
                                  reinterpret_cast<void*>(b.getStatus),
                                  reinterpret_cast<void*>(b.getReadout),
                                  reinterpret_cast<void*>(b.getActiveNotes),
                                  reinterpret_cast<void*>(b.getSyllable),
                                  reinterpret_cast<void*>(b.getTelemetry),
                                  reinterpret_cast<void*>(b.getBenchState),
                                  reinterpret_cast<void*>(b.noteOnFromEditor),
                                  reinterpret_cast<void*>(b.noteOffFromEditor),
                                  reinterpret_cast<void*>(b.getAutoOctaves),
                                  b.analysisBinding,
                                  b.host,
                                  reinterpret_cast<void*>(b.setAnalysisActive),
                                  reinterpret_cast<void*>(b.pullAnalysisFrame)};
    for (const void* f : fields) {
        EXPECT_NE(f, nullptr);
    }
    EXPECT_EQ(b.analysisBinding, &rig.q().AnalysisTap());
    // The valid indices are 0 to 70. The loop compares normalized values, so parameters with
    // different ranges can share one check.
    for (int i = 0; i < 71; ++i) {
        EXPECT_DOUBLE_EQ(editor.GetParam(i)->GetNormalized(), rig.q().GetParam(i)->GetNormalized()) << i;
    }
    // Callbacks answer through the copied bridge.
    EXPECT_EQ(b.getStatus(b.userData, "no.such.topic"), "{}");
    // Null names and topics get a harmless answer ("{}", false or 0.0), so a caller of the bridge
    // need not check them first.
    EXPECT_EQ(b.getStatus(b.userData, nullptr), "{}");
    EXPECT_FALSE(b.sendMessage(b.userData, nullptr, ""));
    EXPECT_EQ(b.getValueByName(b.userData, nullptr, -1), 0.0);
}

TEST(EditorHost, ASecondOpenReplacesTheFirstHostAndAFailedWindowLeavesNone) {
    EditorRig rig;
    rig.q().OpenWindow(kParent);
    EditorHost* first = rig.q().GetEditorHost();
    ASSERT_NE(first, nullptr);
    // Turns the feed on so that the first host owns a hub. The second OpenWindow then has to take
    // down a host that is in use, not an idle one.
    rig.q().SetAnalysisActive(first, true);
    EXPECT_NE(first->hub, nullptr);
    rig.q().OpenWindow(kParent);
    // Comparing with `first` would prove nothing, because the new host may be allocated at the
    // address the old one had.
    EXPECT_NE(rig.q().GetEditorHost(), nullptr);
    EXPECT_TRUE(rig.q().EditorOpened());

    // Makes the next opening fail. A host is open at this point, so the checks below also show
    // that a failed opening does not leave the earlier host behind.
    qvg::SetWindowOpener([](void*, qvg::Graphics&, std::string* error) {
        *error = "no display";
        return std::unique_ptr<qvg::PlatformWindow>();
    });
    EXPECT_EQ(rig.q().OpenWindow(kParent), nullptr);
    EXPECT_EQ(rig.q().GetEditorHost(), nullptr);
    // The opener is set by a free function and not through the rig, so the headless one is put
    // back for the openings that follow.
    qvg::SetWindowOpener(qvg::HeadlessWindowOpener(nullptr));

    rig.q().OpenWindow(kParent);
    rig.q().CloseWindow();
    EXPECT_EQ(rig.q().GetEditorHost(), nullptr);
    EXPECT_FALSE(rig.q().EditorOpened());
}

TEST(EditorHost, ClosingTheEditorEndsATakeAndTheBenchRun) {
    EditorRig rig;
    rig.q().OpenWindow(kParent);
    const EditorBridge& b = EditorOf(rig.q()).bridge;
    ASSERT_TRUE(rig.q().HandleEditorMessage("recording.start", ""));
    // The bench run and the take are both going when the window closes, so one CloseWindow has to
    // end the two of them.
    b.getBenchState(b.userData, true);
    EXPECT_NE(rig.q().Bench().runId.load(), 0u);
    rig.q().CloseWindow();
    EXPECT_FALSE(rig.recorder->recording);
    EXPECT_EQ(rig.recorder->status.state, 2);
    EXPECT_EQ(rig.q().Bench().runId.load(), 0u);
    EXPECT_FALSE(rig.q().AnalysisTap().IsOpen()) << "closed before any idle tick opened the visuals' hub";
}

// The editor asks for the bench every frame while it shows: only the first call starts a run.
TEST(EditorHost, TheBenchRunStartsOnceAndGivesTheCloudTelemetrySwitchBack) {
    EditorRig rig;
    Quorvel& q = rig.q();
    q.OnReset();
    Engine* engine = q.GetEngine();
    // Starts with the switch off. With it already on, neither the run turning it on nor the end of
    // the run giving it back could be seen.
    engine_set_cloud_telemetry(engine, false);
    q.OpenWindow(kParent);
    const EditorBridge& b = EditorOf(q).bridge;
    b.getBenchState(b.userData, true);
    const std::uint64_t run = q.Bench().runId.load();
    const std::shared_ptr<QVWindowsBenchState> state = q.BenchState();
    ASSERT_NE(run, 0u);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->analysis.tap, &q.BenchTap());
    EXPECT_TRUE(engine_get_cloud_telemetry(engine));
    EXPECT_FALSE(state->cloudTelemetryBefore);

    std::vector<double> left(256), right(256);
    double* outs[2] = {left.data(), right.data()};
    double* ins[2] = {nullptr, nullptr};
    // Puts 256 frames into the tap between the two calls. The read below asks for 512 and gets
    // 256, so the second call kept what was there; arming the tap again would have dropped the
    // frames.
    q.ProcessBlock(ins, outs, 256);
    b.getBenchState(b.userData, true);
    EXPECT_EQ(q.Bench().runId.load(), run);
    EXPECT_EQ(q.BenchState(), state);
    std::vector<float> l(512), r(512);
    EXPECT_EQ(CaptureRingRead(q.BenchTap(), l.data(), r.data(), 512, false), 256)
        << "the tap was not re-armed";

    b.getBenchState(b.userData, false);
    EXPECT_EQ(q.Bench().runId.load(), 0u);
    EXPECT_FALSE(q.BenchTap().IsOpen());
    EXPECT_FALSE(engine_get_cloud_telemetry(engine));
    EXPECT_EQ(q.BenchState(), state) << "the state outlives the run until the editor closes";
    b.getBenchState(b.userData, true);
    EXPECT_NE(q.Bench().runId.load(), run);
    // `state` still holds the first run's object, so the new one cannot have the same address and
    // the comparison is a real one.
    EXPECT_NE(q.BenchState(), state);
    q.CloseWindow();
    // Closing drops the plug-in's own reference; the object itself lives on until the local
    // `state` lets go of it.
    EXPECT_EQ(q.BenchState(), nullptr);
}

TEST(EditorHost, ParameterChangesReachOnlyAnOpenEditorAndOnlyKnownIndices) {
    EditorRig rig;
    rig.q().OnParamChangeUI(3); // no editor: nothing happens
    PushParamToEditor(nullptr, 3, 0.5);
    rig.q().OpenWindow(kParent);
    EditorHost* host = rig.q().GetEditorHost();
    qvskia::Editor& editor = EditorOf(rig.q());
    // Attached after the opening, so the values pushed while the view opened are not in the count,
    // which starts at 0.
    auto* probe = editor.GetUI()->Attach<ParamProbe>(3);
    // The parameter's maximum has the normalized value 1.0, which is what the probe and the
    // editor's copy must show, whatever the parameter's range is.
    rig.q().GetParam(3)->Set(rig.q().GetParam(3)->Max());
    rig.q().OnParamChangeUI(3);
    EXPECT_EQ(probe->updates, 1);
    EXPECT_DOUBLE_EQ(probe->GetValue(), 1.0);
    EXPECT_DOUBLE_EQ(editor.GetParam(3)->GetNormalized(), 1.0);
    // 71 is one past the last index, 70, and -1 lies before the first. Both are dropped, so the
    // count stays at 1.
    PushParamToEditor(host, 71, 0.5);
    PushParamToEditor(host, -1, 0.5);
    EXPECT_EQ(probe->updates, 1);
}

TEST(EditorHost, IdleTicksDriveTheEditorAndItsAnalysisFeed) {
    EditorRig rig;
    rig.q().OnReset();
    rig.q().OpenWindow(kParent);
    rig.q().OnIdle();
    rig.q().OnIdle();
    const qvskia::Editor& editor = EditorOf(rig.q());
    EXPECT_EQ(editor.idleTicks, 2u);
    EXPECT_EQ(editor.frameInput.notes.valid, 1);
    EXPECT_EQ(editor.frameInput.notes.count, 4);
    EXPECT_TRUE(rig.q().GetEditorHost()->analysisActive) << "skin 0 on the main page wants the feed";
    // The visual layer pulls its frames through the bridge the editor holds.
    FrameContext frame;
    AnalysisView view;
    const AnalysisFrame pulled = editor.bridge.pullAnalysisFrame(editor.bridge.host, &frame, &view);
    EXPECT_EQ(pulled.tag, 1);
    EXPECT_EQ(pulled.engineBound, 1);
}

TEST(EditorHost, ControllerMovesInsideTheEngineReachParametersAndTheEditor) {
    EditorRig rig(Edition::Standalone);
    Quorvel& q = rig.q();
    q.OnReset();
    q.OpenWindow(kParent);
    const double feedbackBefore = q.GetValueByName("cloudFeedback", -1);
    const int structure = param_index_for_id(1);
    ASSERT_GE(structure, 0);
    // Starts the parameter at 0 so that a controller at its top value of 127 has to move it all
    // the way to 1.
    q.GetParam(structure)->Set(0.0);

    std::vector<double> left(512), right(512);
    double* outs[2] = {left.data(), right.data()};
    double* ins[2] = {nullptr, nullptr};
    q.ProcessMidiMsg(qvf::MidiMessage::ControlChange(0, 0, 21, 127));
    q.ProcessMidiMsg(qvf::MidiMessage::ControlChange(0, 0, 31, 127));
    // The engine takes in the controllers while it renders, and the idle tick then carries the new
    // values to the parameters and the editor. An idle tick without these blocks before it would
    // find nothing to carry over.
    for (int block = 0; block < 8; ++block) {
        q.ProcessBlock(ins, outs, 512);
    }
    // Counted just before the tick, so only what OnIdle does can change the difference.
    const int performsBefore = rig.notifier.performs;
    q.OnIdle();
    EXPECT_EQ(rig.notifier.performs, performsBefore); // the standalone has no host to inform
    EXPECT_NEAR(q.GetParam(structure)->Value(), 1.0, 1e-6);
    EXPECT_NEAR(EditorOf(q).GetParam(structure)->GetNormalized(), 1.0, 1e-6);
    EXPECT_NE(q.GetValueByName("cloudFeedback", -1), feedbackBefore);
}

TEST(EditorHost, WhileTheBenchShowsEachIdleTickFillsTheSnapshotAndAdvancesTheHistory) {
    EditorRig rig;
    rig.q().OnReset();
    // The skin is chosen before the view exists, so the editor already demands telemetry on its
    // first tick.
    ASSERT_TRUE(rig.q().SetValueByName("__visualSkin", 17.0, -1));
    rig.q().OpenWindow(kParent);
    qvskia::Editor& editor = EditorOf(rig.q());
    // With a fixed time the snapshot and the history can be compared exactly. Moving it to 40.5
    // lets the second tick add a second row.
    editor.fixedTelemetryTime = 40.0;
    rig.q().OnIdle();
    ASSERT_TRUE(editor.telemetryDemand);
    EXPECT_EQ(editor.diagnostics->valid, 1);
    EXPECT_EQ(editor.diagnostics->time, 40.0);
    EXPECT_EQ(editor.benchHistory->lastTime, 40.0);
    EXPECT_STREQ(editor.diagnostics->stages[kStageLimiter].summary, "OUT mirror / GR unavailable");
    editor.fixedTelemetryTime = 40.5;
    rig.q().OnIdle();
    EXPECT_EQ(editor.benchHistory->rowCount, 2);

    // Leaving the bench ends the demand on the next tick, which clears both the snapshot and the
    // history; old figures would otherwise still be there when the bench returns.
    ASSERT_TRUE(rig.q().SetValueByName("__visualSkin", 3.0, -1));
    rig.q().OnIdle();
    EXPECT_FALSE(editor.telemetryDemand);
    EXPECT_EQ(editor.diagnostics->valid, 0) << "cleared when the demand ends";
    EXPECT_EQ(editor.benchHistory->rowCount, 0);
}

namespace {
// A host message's attributes from plain maps.
struct MapMessage final : qvf::HostMessage {
    std::map<std::string, std::int64_t> ints;
    std::map<std::string, double> floats;
    std::map<std::string, std::string> strings;
    template <class Map, class Value> static bool Read(const Map& map, const char* key, Value& value) {
        const auto it = map.find(key);
        // A missing key gives false and leaves `value` alone. The comma makes the result true
        // after the assignment, also when the stored value is 0 or an empty string.
        return it != map.end() && (value = it->second, true);
    }
    bool GetInt(const char* key, std::int64_t& value) const override { return Read(ints, key, value); }
    bool GetFloat(const char* key, double& value) const override { return Read(floats, key, value); }
    bool GetString(const char* key, std::string& value) const override { return Read(strings, key, value); }
};
} // namespace

TEST(EditorHost, HostMessagesSetValuesByNameAndOpenAnOverlayOnceTheViewIsOpen) {
    EditorRig rig;
    MapMessage skin;
    skin.strings["name"] = "__visualSkin";
    skin.floats["value"] = 17.0;
    EXPECT_TRUE(rig.q().OnHostMessage("Quorvel.setValueByName", skin)); // before any view
    EXPECT_EQ(rig.q().GetHiddenValue("__visualSkin"), 17.0);
    // 99 is accepted but stored as 48, and the last check of this test finds that same 48 in the
    // editor, so a value set before the opening is carried into the view.
    skin.floats["value"] = 99.0; // clamped as the editor's own set is
    EXPECT_TRUE(rig.q().OnHostMessage("Quorvel.setValueByName", skin));
    EXPECT_EQ(rig.q().GetHiddenValue("__visualSkin"), 48.0);

    MapMessage bad = skin;
    bad.strings["name"] = "__noSuchValue";
    EXPECT_FALSE(rig.q().OnHostMessage("Quorvel.setValueByName", bad));
    bad = skin;
    // The name is still valid here, so it is the absent value that gets the message refused; it is
    // not taken as 0.
    bad.floats.clear(); // no value
    EXPECT_FALSE(rig.q().OnHostMessage("Quorvel.setValueByName", bad));
    EXPECT_FALSE(rig.q().OnHostMessage("Quorvel.noSuchMessage", skin));

    MapMessage overlay;
    overlay.ints["index"] = 0;
    EXPECT_FALSE(rig.q().OnHostMessage("Quorvel.showOverlay", overlay)); // no view yet
    rig.q().OpenWindow(kParent);
    // Values on either side of the range, and one whose low 32 bits are all 0. Cut to an int
    // before the range check, 1 << 40 would become 0 and open the first overlay.
    for (std::int64_t wrong : {std::int64_t(-1), std::int64_t(10), std::int64_t(1) << 40}) {
        MapMessage m;
        m.ints["index"] = wrong;
        EXPECT_FALSE(rig.q().OnHostMessage("Quorvel.showOverlay", m)) << wrong;
    }
    EXPECT_TRUE(rig.q().OnHostMessage("Quorvel.showOverlay", overlay));
    EXPECT_TRUE(EditorOf(rig.q()).overlayOpen);
    EXPECT_EQ(EditorOf(rig.q()).CurrentSkin(), 48);
}

TEST(EditorHost, WithTheFeedOffTheIdleTickReadsTheAnalysisRingIntoTheScopes) {
    EditorRig rig;
    rig.q().SetHiddenValue("__visualSkin", 17.0); // the bench: no analysis feed
    rig.q().OpenWindow(kParent);
    qvskia::Editor& editor = EditorOf(rig.q());
    // The first tick has to come before the write, because the ring is closed until the editor
    // shows and asks for it.
    EditorIdleTick(&editor); // opens the ring for the window that shows
    AnalysisTapRing& ring = rig.q().AnalysisTap();
    ASSERT_TRUE(ring.IsOpen());
    std::vector<float> left(1024), right(1024);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = 0.5f * float(std::sin(0.05 * double(i)));
        // The channels are opposite, so their mono sum is 0 almost everywhere. Sample 3 is the
        // exception: its left side becomes a NaN after the loop, while its right side keeps the
        // finite value.
        right[i] = -left[i];
    }
    left[3] = std::nanf(""); // stored as 0, left out of the level
    ASSERT_EQ(ring.Write(left.data(), right.data(), 1024), 1024);
    EditorIdleTick(&editor);
    const VisualFrameInput& in = editor.visualLayer.Input();
    EXPECT_EQ(in.waveValid, 1);
    EXPECT_EQ(AnalysisTapRing::Position(ring.Control()), 1024u);
    EXPECT_GT(in.level, 0.0f);
    EXPECT_EQ(editor.frameInput.level, in.level);
    // One NaN in the ring must not spread into the drawn points, and mono has to be the mean of
    // the two sides: 0.4 and -0.4 give 0.
    for (int k = 0; k < kVisualWavePoints; ++k) {
        EXPECT_TRUE(std::isfinite(in.waveLeft[std::size_t(k)]));
        EXPECT_FLOAT_EQ(in.waveMono[std::size_t(k)], 0.5f * (in.waveLeft[std::size_t(k)] + in.waveRight[std::size_t(k)]));
    }
    const float point = in.waveLeft[10];
    // The decay check below needs a point that is not 0, since 0.9 * 0 would also match a wave
    // that never decayed.
    EXPECT_NE(point, 0.0f);
    EditorIdleTick(&editor); // nothing pending: the waves decay
    // Each tick without new samples leaves nine tenths: a point of 0.4 becomes 0.36.
    EXPECT_FLOAT_EQ(editor.visualLayer.Input().waveLeft[10], 0.9f * point);
}

namespace {

// Stands in for the system's dialog: the user chose this path.
struct ChoosingDialog final : qvg::FileDialog {
    explicit ChoosingDialog(std::string chosen) : path(std::move(chosen)) {}
    bool Show(const qvg::FileDialogRequest&, Done done) override {
        // Answers inside Show, before it returns, so whatever a panel does with the chosen path is
        // finished when the press that opened the dialog returns.
        done(qvg::FileDialogResult{qvg::FileDialogResult::Status::kChosen, path, ""});
        return true;
    }
    bool Busy() const override { return false; }
    std::string path;
};

// Opens the overlay at `index` and gives its panel a dialog that picks `chosen`. The result is
// null when the panel there is not a Panel, and callers check that before pressing. The dialog has
// to be swapped before the first press, or the panel would use its own.
template <class Panel>
Panel* OpenPanel(qvskia::Editor& editor, int index, const std::string& chosen) {
    EXPECT_TRUE(EditorShowOverlay(&editor, index, -1));
    auto* panel = dynamic_cast<Panel*>(editor.overlays.at(std::size_t(index)));
    if (panel != nullptr) {
        panel->SetFileDialog(std::make_unique<ChoosingDialog>(chosen));
    }
    return panel;
}

// Only the mouse-down is sent, without a release, so this works for buttons that act on the press.
void PressCentre(qvg::Control& panel, const gfx::Rect& r) {
    panel.OnMouseDown(r.CenterX(), r.CenterY(), qvg::MouseMod{});
}

} // namespace

TEST(EditorHost, PathsTheEditorsDialogsReturnAreHonouredAndOthersRefused) {
    EditorRig rig;
    Quorvel& q = rig.q();
    ASSERT_NE(q.OpenWindow(kParent), nullptr);
    qvskia::Editor& editor = EditorOf(q);
    const std::string notChosen = "File was not chosen in the file dialog";
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("qv-dialog-paths-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string scala = (folder / "five.scl").string();
    // A Scala file: a comment line, the description, the number of notes, then the notes. Values
    // with a point are cents and 2/1 is the octave of 1200, so the steps are equal: 1200 / 5 =
    // 240.
    std::ofstream(scala) << "! five.scl\nFive steps\n5\n240.0\n480.0\n720.0\n960.0\n2/1\n";

    // Sent with no dialog behind it (a host, a script): refused, nothing read or written.
    const std::string json = (folder / "out.json").string();
    // The file exists and can be read, so only the lack of a choice in the dialog can be the
    // reason for this refusal.
    EXPECT_FALSE(q.HandleEditorMessage("tuningImport", scala));
    EXPECT_EQ(q.GetMessageState().error, notChosen);
    EXPECT_FALSE(q.HandleEditorMessage("preset.export", json));
    EXPECT_FALSE(q.HandleEditorMessage("preset.import", json));
    EXPECT_FALSE(q.HandleEditorMessage("recording.export", R"({"path": "/tmp/x.wav"})"));
    EXPECT_TRUE(rig.library->exported.empty() && rig.library->imported.empty() && rig.recorder->exportedTo.empty());

    auto* tuning = OpenPanel<qvskia::TuningPanel>(editor, 6, scala);
    ASSERT_NE(tuning, nullptr);
    PressCentre(*tuning, tuning->LoadRect());
    // The name comes from the file name, five.scl, and not from the description line, which says
    // "Five steps".
    EXPECT_EQ(q.GetPatchStringByName("tuningCustomSclName"), "five");
    EXPECT_FALSE(q.HandleEditorMessage("tuningImport", scala)) << "the grant served its one import";

    auto* presets = OpenPanel<qvskia::PresetPanel>(editor, 0, json);
    ASSERT_NE(presets, nullptr);
    // The panel's press asks the dialog, which grants the path, and then sends the message that
    // uses it. The same path was refused above and is refused again after the import, so each
    // grant covers one use of one kind.
    PressCentre(*presets, presets->model.BottomRect(2));
    EXPECT_EQ(rig.library->exported, json);
    PressCentre(*presets, presets->model.BottomRect(1));
    EXPECT_EQ(rig.library->imported, json);
    EXPECT_FALSE(q.HandleEditorMessage("preset.import", json));

    // The take is marked as complete by hand, with a path, so the panel has something to export
    // without recording audio.
    rig.recorder->status.state = kTakeComplete;
    rig.recorder->status.path = (folder / "take-1.wav").string();
    auto* recording = OpenPanel<qvskia::RecordingPanel>(editor, 4, (folder / "take").string());
    ASSERT_NE(recording, nullptr);
    PressCentre(*recording, recording->ButtonRect(1));
    // The dialog returned "take" with no extension and the export went to "take.wav". The
    // extension therefore has to be added before the path is granted; a grant for "take" would not
    // fit the path that is sent.
    EXPECT_EQ(rig.recorder->exportedTo, folder / "take.wav") << "the path the panel sends is the one granted";

    q.CloseWindow();
    std::filesystem::remove_all(folder);
}

// Once warm, an idle tick of the open editor on the real plug-in (values by name, the visibility
// pass, the live widgets' pictures, the modulation reads) allocates nothing, at rest and while
// notes play.
TEST(EditorHost, AWarmIdleTickAllocatesNothing) {
    EditorRig rig;
    Quorvel& q = rig.q();
    q.OnReset();
    q.OpenWindow(kParent);
    std::vector<double> left(256), right(256);
    double* outs[2] = {left.data(), right.data()};
    double* ins[2] = {nullptr, nullptr};
    // At rest comes first, because the note is never released and goes on into any later round.
    for (const bool notes : {false, true}) {
        if (notes) {
            q.ProcessMidiMsg(qvf::MidiMessage::NoteOn(0, 0, 60, 100));
        }
        const auto tick = [&] {
            q.ProcessBlock(ins, outs, 256);
            // The reads that are rate-limited by time come due on every tick here.
            qvskia::Editor& editor = EditorOf(q);
            // Moving the last read times back by a second makes both reads due again, so the
            // measured ticks include them and not just the cheap path that skips them.
            editor.lastModReadTime -= std::chrono::seconds(1);
            editor.lastIndicatorTime -= std::chrono::seconds(1);
            q.OnIdle();
        };
        // Eight ticks let buffers and caches reach their size first. The note needs its own
        // warm-up, which is why this stands inside the loop over `notes`.
        for (int i = 0; i < 8; ++i) {
            tick();
        }
        std::uint64_t allocations = 0;
        {
            qvtest::AllocationCounter counter;
            for (int i = 0; i < 20; ++i) {
                tick();
            }
            // The count is read, and the counter gone, before the expectation runs, so gtest's own
            // allocations are not taken for the editor's.
            allocations = counter.Count();
        }
        EXPECT_EQ(allocations, 0u) << (notes ? "with a note" : "at rest");
    }
}
