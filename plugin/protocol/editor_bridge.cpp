/*
 * Gives the editor a table of plain function pointers onto the plug-in, and switches the measuring
 * bench on and off. MakeEditorBridge fills the table; a call then comes back with the plug-in as
 * its user data, which Self casts back before the matching method runs. The analysis callbacks
 * take the editor host instead. A bench run is marked by a non-zero run id in the plug-in's
 * counters, and its state object holds the starting values.
 */
#include "bridge/editor_bridge.h"

#include "engine/engine_api.h"
#include "engine/engine_getters.h"
#include "platform/mapped_memory.h"
#include "plugin/editor/diagnostics_fill.h"
#include "plugin/editor/editor_host.h"
#include "plugin/quorvel.h"
#include "telemetry/qv_windows_bench_state.h"
#include "telemetry/telemetry_hub.h"

#include <atomic>
#include <cmath>
#include <memory>

// The bridge's callbacks: plain functions over the plug-in that turn every failure, including an
// exception thrown below them, into the callback's empty result.

void SetBenchActive(Quorvel* plugin, bool on) {
    if (plugin == nullptr) {
        return;
    }
    BenchCounters& bench = plugin->Bench();
    // The run id doubles as the on flag, so a repeated request neither restarts a run nor replaces
    // its state.
    if (on == (bench.runId.load(std::memory_order_acquire) != 0)) {
        return; // the editor asks every frame while the bench shows
    }
    // One counter serves all plug-in instances in the process. The first run gets 0 + 1 = 1, which
    // leaves 0 free to mean off.
    static std::atomic<std::uint64_t> runCounter{0};
    Engine* engine = plugin->GetEngine();
    if (on) {
        // Over 200 KB: mapped, so each run's state goes back to the system when it is let go.
        auto state = std::allocate_shared<QVWindowsBenchState>(MappedAllocator<QVWindowsBenchState>());
        state->analysis.tap = &plugin->BenchTap();
        TapRingSetActive(plugin->BenchTap(), true);
        if (engine != nullptr) {
            // The old setting is saved before telemetry is forced on, so that stopping can put it
            // back. Events already queued are then discarded and do not count towards this run.
            state->cloudTelemetryBefore = engine_get_cloud_telemetry(engine);
            engine_set_cloud_telemetry(engine, true);
            DiscardCloudEvents(engine);
        }
        // These counters run on and are not zeroed here; their present values are kept, so a run's
        // share is the later count minus this one.
        state->blocksAtStart = bench.blockCount.load(std::memory_order_relaxed);
        state->overBudgetAtStart = bench.overrunCount.load(std::memory_order_relaxed);
        state->midiDroppedAtStart = bench.midiMonitorOverflow.load(std::memory_order_relaxed);
        plugin->SetBenchState(std::move(state)); // a previous state goes when its last reader lets go
        bench.transportRunning.store(0, std::memory_order_relaxed);
        bench.midiReceived.store(0, std::memory_order_relaxed);
        // Stored last with release order: a thread that loads a non-zero id with acquire also sees
        // the state and the zeroed counters written above.
        bench.runId.store(runCounter.fetch_add(1) + 1, std::memory_order_release);
    } else {
        // The run is marked as over before its tap is switched off. The state object stays with
        // the plug-in, so its results can still be read, and another run replaces it.
        bench.runId.store(0, std::memory_order_release);
        TapRingSetActive(plugin->BenchTap(), false);
        const std::shared_ptr<QVWindowsBenchState> state = plugin->BenchState();
        if (engine != nullptr && state != nullptr) {
            engine_set_cloud_telemetry(engine, state->cloudTelemetryBefore);
        }
    }
}

namespace {

Quorvel* Self(void* userData) {
    return static_cast<Quorvel*>(userData);
}

// Runs the call and returns its result, or the fallback if it throws. Being noexcept, it keeps
// exceptions from crossing the function pointers into the editor. T is deduced from the fallback,
// so the call's result must convert to that type.
template <typename T, typename F> T Guard(T fallback, F&& call) noexcept {
    try {
        return call();
    } catch (...) {
        return fallback;
    }
}

double GetValueByNameThunk(void* u, const char* name, int slot) {
    return Guard(0.0, [&] { return Self(u)->GetValueByName(name, slot); });
}
bool SetValueByNameThunk(void* u, const char* name, double value, int slot) {
    return Guard(false, [&] { return Self(u)->SetValueByName(name, value, slot); });
}
std::string GetPatchStringThunk(void* u, const char* name) {
    return Guard(std::string(), [&] { return Self(u)->GetPatchStringByName(name); });
}
std::string GetStateJsonThunk(void* u) {
    return Guard(std::string(), [&] { return Self(u)->GetStateJsonText(); });
}
bool SetPatchJsonThunk(void* u, const char* name, const std::string& json) {
    return Guard(false, [&] { return Self(u)->SetPatchJsonByName(name, json); });
}
bool SetPatchStringThunk(void* u, const char* name, const std::string& text) {
    return Guard(false, [&] { return Self(u)->SetPatchStringByName(name, text); });
}
bool SendMessageThunk(void* u, const char* name, const std::string& payload) {
    return Guard(false, [&] { return Self(u)->HandleEditorMessage(name, payload); });
}
// The fallback is an empty JSON object rather than an empty string, so a caller that parses the
// reply still gets valid JSON.
std::string GetStatusThunk(void* u, const char* topic) {
    return Guard(std::string("{}"), [&] { return Self(u)->BuildEditorStatus(topic); });
}
double GetReadoutThunk(void* u, int which, int arg) {
    return Guard(0.0, [&] { return Self(u)->GetEngineReadout(which, arg); });
}
ActiveNoteList GetActiveNotesThunk(void* u) {
    return Guard(ActiveNoteList{}, [&] { return Self(u)->GetActiveNotes(); });
}
SyllableDisplay GetSyllableThunk(void* u) {
    return Guard(SyllableDisplay{}, [&] { return Self(u)->GetVoiceSyllableDisplay(); });
}
bool GetTelemetryThunk(void* u, DiagnosticsSnapshot* out, bool full) {
    return Guard(false, [&] { return FillDiagnosticsSnapshot(Self(u), out, full); });
}
void GetBenchStateThunk(void* u, bool active) {
    // Guard has to return a value, so a void call hands back a dummy 0.
    Guard(0, [&] {
        SetBenchActive(Self(u), active);
        return 0;
    });
}
void NoteOnThunk(void* u, float pitch, int velocity) {
    engine_ui_note_on(Self(u)->GetEngine(), pitch, velocity);
}
void NoteOffThunk(void* u, float pitch) {
    engine_ui_note_off(Self(u)->GetEngine(), pitch);
}
std::vector<float> GetAutoOctavesThunk(void* u) {
    return Guard(std::vector<float>(), [&] { return Self(u)->GetAutoOctaveList(); });
}
void SetAnalysisActiveThunk(EditorHost* host, bool active) {
    Guard(0, [&] {
        Quorvel::SetAnalysisActive(host, active);
        return 0;
    });
}
AnalysisFrame PullAnalysisFrameThunk(EditorHost* host, FrameContext* frame, const void* view) {
    return Guard(AnalysisFrame{}, [&] { return Quorvel::PullAnalysisFrame(host, frame, view); });
}

} // namespace

EditorBridge MakeEditorBridge(Quorvel* plugin, EditorHost* host) {
    EditorBridge b{};
    b.plugin = plugin;
    b.userData = plugin;
    // Without a plug-in the scale is packed from 0 and the analysis binding below stays null, so
    // the table can be built without touching the plug-in.
    b.screenScale = PackScreenScale(plugin != nullptr ? plugin->GetScreenScale() : 0.0f);
    b.getValueByName = &GetValueByNameThunk;
    b.setValueByName = &SetValueByNameThunk;
    b.getPatchString = &GetPatchStringThunk;
    b.getStateJson = &GetStateJsonThunk;
    b.setPatchJson = &SetPatchJsonThunk;
    b.setPatchString = &SetPatchStringThunk;
    b.sendMessage = &SendMessageThunk;
    b.getStatus = &GetStatusThunk;
    b.getReadout = &GetReadoutThunk;
    b.getActiveNotes = &GetActiveNotesThunk;
    b.getSyllable = &GetSyllableThunk;
    b.getTelemetry = &GetTelemetryThunk;
    b.getBenchState = &GetBenchStateThunk;
    b.noteOnFromEditor = &NoteOnThunk;
    b.noteOffFromEditor = &NoteOffThunk;
    b.getAutoOctaves = &GetAutoOctavesThunk;
    b.analysisBinding = plugin != nullptr ? &plugin->AnalysisTap() : nullptr;
    b.host = host;
    b.setAnalysisActive = &SetAnalysisActiveThunk;
    b.pullAnalysisFrame = &PullAnalysisFrameThunk;
    return b;
}
