/*
 * Stands in for the editor by recording calls instead of drawing. CreateEditor copies the bridge
 * into the record and seeds the parameters, the later entry points update that same record, and
 * EditorStandInRecordOf hands it out for reading. The record lives inside the Editor, so a pointer
 * to it dies with DestroyEditor. Host analysis starts on the first idle tick, not at creation, and
 * is switched off at destruction.
 */
#include "editor/stand_in/editor_entry.h"

#include "framework/plugin_base.h"
#include "plugin/output/output_tap_ring.h"
#include "skins/framework/frame_clock.h"

#include <chrono>
#include <cmath>

namespace {
// Must match the size of the record's params and paramUpdates arrays, because index checks use
// only this number.
constexpr int kParamCount = 71;
constexpr float kMaxScale = 8.0f;
// One-shot and shared by all editors. A create refused for its arguments leaves it set for the
// next one.
bool failNextWindow = false;

// Steady time does not jump when the wall clock is changed; only differences between readings mean
// anything.
double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

namespace qvskia {

class Editor {
public:
    EditorStandInRecord record;
    void* window = nullptr;
    bool analysisOn = false;
    FrameClock clock;
    FrameContext frame;
    AnalysisView view;

    void Refresh() {
        ++record.refreshes;
        const EditorBridge& b = record.bridge;
        record.visualSkin = b.getValueByName(b.userData, "__visualSkin", -1);
        record.recordingStatus = b.getStatus(b.userData, "recording.status");
    }
};

} // namespace qvskia

using qvskia::Editor;

qvskia::Editor* CreateEditor(void* parent, const EditorBridge& bridge, int width, int height) {
    (void)width;
    (void)height;
    if (parent == nullptr || bridge.plugin == nullptr || bridge.plugin->NParams() != kParamCount) {
        return nullptr;
    }
    auto* editor = new Editor;
    editor->record.bridge = bridge;
    // Tested before the tap ring is activated, so this failure has only the editor itself to undo.
    if (failNextWindow) {
        failNextWindow = false;
        delete editor;
        return nullptr;
    }
    editor->window = parent;
    const float scale = UnpackScreenScale(bridge.screenScale);
    // Zero, negative and NaN all become 1, since EditorResize divides by the scale.
    editor->record.scale = scale > 0.0f ? scale : 1.0f;
    if (bridge.analysisBinding != nullptr) {
        TapRingSetActive(*static_cast<AnalysisTapRing*>(bridge.analysisBinding), true);
    }
    // Seeding goes through EditorOnParamChange, so a parameter with a finite value starts with an
    // update count of 1, not 0.
    for (int i = 0; i < kParamCount; ++i) {
        if (const qvf::Param* param = bridge.plugin->GetParam(i)) {
            EditorOnParamChange(editor, i, param->GetNormalized());
        }
    }
    return editor;
}

void DestroyEditor(qvskia::Editor* editor) {
    if (editor == nullptr) {
        return;
    }
    // This reference points into the editor, so the bridge calls must come before the delete.
    const EditorBridge& b = editor->record.bridge;
    b.getBenchState(b.userData, false);
    b.setAnalysisActive(b.host, false);
    if (b.analysisBinding != nullptr) {
        TapRingSetActive(*static_cast<AnalysisTapRing*>(b.analysisBinding), false); // opened at creation
    }
    delete editor;
}

void EditorIdleTick(qvskia::Editor* editor) {
    if (editor == nullptr) {
        return;
    }
    ++editor->record.idleTicks;
    const EditorBridge& b = editor->record.bridge;
    // Sent once per editor; later ticks skip it.
    if (!editor->analysisOn) {
        b.setAnalysisActive(b.host, true);
        editor->analysisOn = true;
    }
    // The frame is filled first because the pull below receives a pointer to it.
    BeginVisualFrame(editor->clock, &editor->frame, NowSeconds(), VisualInputRecord{});
    editor->record.frame = b.pullAnalysisFrame(b.host, &editor->frame, &editor->view);
    editor->record.notes = b.getActiveNotes(b.userData);
    editor->record.syllable = b.getSyllable(b.userData);
}

void EditorRefreshFromPlugin(qvskia::Editor* editor) {
    if (editor != nullptr) {
        editor->Refresh();
    }
}

void EditorOnParamChange(qvskia::Editor* editor, int index, double normalised) {
    // NaN and infinity are dropped, but finite values are stored without clamping to 0..1.
    if (editor == nullptr || index < 0 || index >= kParamCount || !std::isfinite(normalised)) {
        return;
    }
    editor->record.params[std::size_t(index)] = normalised;
    ++editor->record.paramUpdates[std::size_t(index)];
}

void EditorResize(qvskia::Editor* editor, int width, int height) {
    if (editor == nullptr || width <= 0 || height <= 0) {
        return;
    }
    const float scale = editor->record.scale;
    // At scale 1.5, 1920 by 1140 gives 1280 by 760; that equals the defaults, so no resize is
    // counted.
    const int w = int(std::lround(width / scale));
    const int h = int(std::lround(height / scale));
    if (w != editor->record.designWidth || h != editor->record.designHeight) {
        editor->record.designWidth = w;
        editor->record.designHeight = h;
        ++editor->record.resizes;
    }
}

// Changes only the stored factor; the design size stays until the next EditorResize. NaN fails the
// comparisons and is ignored.
void EditorSetScale(qvskia::Editor* editor, float scale) {
    if (editor != nullptr && scale > 0.0f && scale <= kMaxScale) {
        editor->record.scale = scale;
    }
}

void* EditorNativeWindow(qvskia::Editor* editor) {
    return editor != nullptr ? editor->window : nullptr;
}

bool ReadEditorGraphicsSize(qvskia::Editor* editor, int* width, int* height, float* scale) {
    if (editor == nullptr) {
        return false;
    }
    if (width != nullptr) {
        *width = editor->record.designWidth;
    }
    if (height != nullptr) {
        *height = editor->record.designHeight;
    }
    if (scale != nullptr) {
        *scale = editor->record.scale;
    }
    return true;
}

const EditorStandInRecord* EditorStandInRecordOf(const qvskia::Editor* editor) {
    return editor != nullptr ? &editor->record : nullptr;
}

void EditorStandInFailNextWindow() {
    failNextWindow = true;
}
