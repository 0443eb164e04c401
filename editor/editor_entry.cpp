/*
 * Flat functions through which a host creates, drives and destroys one editor. CreateEditor hands
 * out a raw pointer that the caller owns and must give back to DestroyEditor. In between, the
 * calls forward to the Editor, which holds the state. Input reaches it through the platform
 * window's filter, pumped either by the idle tick or by the host's run loop watching the
 * descriptor.
 */
#include "editor/editor_entry.h"

#include <cstdio>
#include <new>
#include <string>
#include <utility>

#include "bridge/output_tap_ring.h"
#include "editor/editor.h"
#include "framework/plugin_base.h"

using qvskia::Editor;

qvskia::Editor* CreateEditor(void* parent, const EditorBridge& bridge, int width, int height) {
    // The count must match exactly: a plug-in reporting 70 or 72 parameters is refused before
    // anything is allocated.
    if (parent == nullptr || bridge.plugin == nullptr || bridge.plugin->NParams() != qvskia::kParamCount) {
        return nullptr;
    }
    auto* editor = new (std::nothrow) Editor(bridge, width, height);
    if (editor == nullptr) {
        return nullptr;
    }
    // Stays empty when OpenGraphics fails, so that case returns null without a message.
    std::string error;
    if (editor->OpenGraphics()) {
        editor->platformWindow = qvg::OpenPlatformWindow(parent, *editor->GetUI(), &error);
    }
    if (editor->platformWindow == nullptr) {
        if (!error.empty()) {
            std::fprintf(stderr, "Quorvel: the editor window did not open: %s\n", error.c_str());
        }
        // A plain delete is enough here: the analysis ring has not been switched on yet and no
        // filter holds the pointer.
        delete editor;
        return nullptr;
    }
    editor->window = editor->platformWindow->Handle();
    // The filter keeps the raw editor pointer, so the window must not outlive the editor;
    // DestroyEditor resets the window first for that reason.
    editor->platformWindow->filter = [editor](const platform::WindowEvent& e) {
        return editor->FilterWindowEvent(e);
    };
    if (bridge.analysisBinding != nullptr) {
        TapRingSetActive(*static_cast<AnalysisTapRing*>(bridge.analysisBinding), true);
    }
    editor->SendCurrentParamValuesFromDelegate();
    return editor;
}

void EditorSetPathGrant(qvskia::Editor* editor, GrantChosenPath grant) {
    if (editor != nullptr) {
        editor->grantChosenPath = std::move(grant);
    }
}

void DestroyEditor(qvskia::Editor* editor) {
    if (editor == nullptr) {
        return;
    }
    // A reference into the editor, valid only until the delete at the end.
    const EditorBridge& b = editor->bridge;
    if (b.getBenchState != nullptr) {
        b.getBenchState(b.userData, false);
    }
    if (b.analysisBinding != nullptr) {
        TapRingSetActive(*static_cast<AnalysisTapRing*>(b.analysisBinding), false);
    }
    if (b.setAnalysisActive != nullptr) {
        b.setAnalysisActive(b.host, false);
    }
    // Open gestures are ended while the editor and its bridge still exist, so the host is not left
    // with a begin that has no end.
    editor->ReleaseGestures();
    editor->EndAllGestures();
    // Must come before the window is reset, which takes the context with it.
    editor->ReleaseVisualSkins(); // the skins' GL objects go with the context current
    editor->platformWindow.reset();
    delete editor;
}

void EditorIdleTick(qvskia::Editor* editor) {
    if (editor == nullptr) {
        return;
    }
    // Input is handled first, so the tick and the frame after it already reflect it.
    if (editor->platformWindow != nullptr) {
        editor->platformWindow->PumpEvents(); // also for hosts whose run loop does not watch the window
    }
    editor->IdleTick();
    if (editor->windowActive) {
        editor->DrawFrame();
    }
}

void EditorRefreshFromPlugin(qvskia::Editor* editor) {
    if (editor != nullptr) {
        editor->Refresh();
    }
}

void EditorOnParamChange(qvskia::Editor* editor, int index, double normalised) {
    if (editor != nullptr) {
        editor->OnHostParamChange(index, normalised);
    }
}

void EditorResize(qvskia::Editor* editor, int width, int height) {
    if (editor != nullptr) {
        editor->ResizeFromHost(width, height);
    }
}

void EditorSetScale(qvskia::Editor* editor, float scale) {
    if (editor != nullptr) {
        editor->SetScaleFromHost(scale);
    }
}

bool EditorShowOverlay(qvskia::Editor* editor, int index, int argument) {
    if (editor == nullptr) {
        return false;
    }
    // An index without a maker opens nothing, so the result is read from the editor's state
    // afterwards.
    editor->ShowOverlay(index, argument);
    return editor->overlayOpen;
}

int EditorWindowFd(qvskia::Editor* editor) {
    return editor != nullptr && editor->platformWindow != nullptr ? editor->platformWindow->FileDescriptor() : -1;
}

void EditorPumpEvents(qvskia::Editor* editor) {
    if (editor != nullptr && editor->platformWindow != nullptr) {
        editor->platformWindow->PumpEvents();
        // Draws without running IdleTick or checking windowActive; the frame pacer still limits
        // the rate.
        editor->DrawFrame(); // a press shows at once, not at the next tick
    }
}

void* EditorNativeWindow(qvskia::Editor* editor) {
    return editor != nullptr ? editor->window : nullptr;
}

bool ReadEditorGraphicsSize(qvskia::Editor* editor, int* width, int* height, float* scale) {
    // On false the outputs stay untouched; on success each pointer may be null to skip that value.
    if (editor == nullptr || editor->GetUI() == nullptr) {
        return false;
    }
    const qvg::Graphics* g = editor->GetUI();
    if (width != nullptr) {
        *width = g->Width();
    }
    if (height != nullptr) {
        *height = g->Height();
    }
    if (scale != nullptr) {
        *scale = g->GetScreenScale();
    }
    return true;
}
