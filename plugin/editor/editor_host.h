#pragma once

#include "bridge/editor_bridge.h"
#include "telemetry/telemetry_hub.h"

#include <array>

class Quorvel;
struct Engine;
namespace qvskia {
class Editor;
}

// The plug-in's side of one open editor window: the editor, the telemetry hub of its visuals and
// the scratch buffers of the analysis frames. UI thread; every function ignores a null host.
struct EditorHost {
    static constexpr int kParticles = 320;
    static constexpr int kHeads = 3;
    static constexpr int kScopeFrames = 2048;
    static constexpr int kStageFrames = 1024;

    Quorvel* plugin = nullptr;
    qvskia::Editor* editor = nullptr;
    TelemetryHub* hub = nullptr;
    Engine* boundEngine = nullptr;
    bool analysisActive = false;
    bool hubStarted = false;
    std::array<TelemetryParticle, kParticles> polledParticles{};
    std::array<TelemetryHead, kHeads> polledHeads{};
    std::array<float, 2 * kScopeFrames> scopeScratch{}; // stereo frames
    std::array<float, 2 * kStageFrames> stageFrames{};
};

EditorHost* CreateEditorHost(void* parent, Quorvel* plugin, int width, int height);
void DestroyEditorHost(EditorHost* host);
void PushAllParamsToEditor(EditorHost* host);
void PushParamToEditor(EditorHost* host, int index, double plainValue);
void ResyncEditorHost(EditorHost* host);
void RefreshEditorHost(EditorHost* host);
void ResizeEditorHost(EditorHost* host, int width, int height);
void ScaleEditorHost(EditorHost* host, float scale);
void IdleEditorHost(EditorHost* host);
void* GetEditorHostWindow(EditorHost* host);
bool ReadEditorHostGraphics(EditorHost* host, int* width, int* height, float* scale);

// The bridge the plug-in hands to its editor; every callback is filled and none throws.
EditorBridge MakeEditorBridge(Quorvel* plugin, EditorHost* host);

// The Signal Bench's run switch: on opens the bench tap and starts a new run, off ends it.
void SetBenchActive(Quorvel* plugin, bool on);
