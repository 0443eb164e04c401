#pragma once

#include "plugin/protocol/editor_bridge.h"

#include <array>
#include <string>
#include <vector>

// The editor's entry points that the plug-in's editor host calls. This build provides a headless
// stand-in: it keeps a copy of the bridge, tracks what the plug-in pushed, and on every idle tick
// reads through the bridge what the real editor reads each frame. UI thread; all null-safe.

namespace qvskia {
class Editor;
}

qvskia::Editor* CreateEditor(void* parent, const EditorBridge& bridge, int width, int height);
void DestroyEditor(qvskia::Editor* editor);
void EditorIdleTick(qvskia::Editor* editor);
void EditorRefreshFromPlugin(qvskia::Editor* editor);
void EditorOnParamChange(qvskia::Editor* editor, int index, double normalised);
void EditorResize(qvskia::Editor* editor, int width, int height);
void EditorSetScale(qvskia::Editor* editor, float scale);
// The native window of the editor's graphics, or null.
void* EditorNativeWindow(qvskia::Editor* editor);
// False when the editor or its graphics are missing; else design width, height and screen scale.
bool ReadEditorGraphicsSize(qvskia::Editor* editor, int* width, int* height, float* scale);

// What the stand-in saw, for tests that drive the plug-in through it.
struct EditorStandInRecord {
    EditorBridge bridge{};
    std::array<double, 71> params{};
    std::array<int, 71> paramUpdates{};
    int refreshes = 0;
    int idleTicks = 0;
    int designWidth = 1280;
    int designHeight = 760;
    float scale = 1.0f;
    int resizes = 0;
    ActiveNoteList notes{};
    SyllableDisplay syllable{};
    AnalysisFrame frame{};
    std::string recordingStatus;
    double visualSkin = 0.0;
};
const EditorStandInRecord* EditorStandInRecordOf(const qvskia::Editor* editor);
// Makes the next CreateEditor fail as if its window could not be opened in the parent.
void EditorStandInFailNextWindow();
