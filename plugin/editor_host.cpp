/*
 * Opens, feeds and closes the plug-in's editor window. Creation makes the bridge, then the editor,
 * then sends the parameter values; every later value takes the same path through NormalisedValue
 * and arrives as a number from 0 to 1. The remaining calls pass straight on to the editor.
 * DestroyEditorHost ends the editor and the hub together with the host, including when the editor
 * could not be created.
 */
#include "plugin/editor_host.h"

#include "editor/stand_in/editor_entry.h"
#include "plugin/quorvel.h"

#include <algorithm>
#include <new>

namespace {
// Both push functions stop at this bound, so indices 0 to 70 can reach the editor.
constexpr int kParamCount = 71;
constexpr float kIdleParticleWord = 1.0f;

double NormalisedValue(const Quorvel& plugin, int index, double plain) {
    const qvf::Param* p = plugin.GetParam(index);
    // Constrains in plain units, then normalises, then clamps whatever still falls outside 0..1. A
    // null parameter yields 0.
    return p != nullptr ? std::clamp(p->ToNormalized(p->Constrain(plain)), 0.0, 1.0) : 0.0;
}
} // namespace

EditorHost::EditorHost() {
    // The other words start at zero; word 6 must start at 1, so it is set for each particle before
    // the editor can ask for any.
    for (TelemetryParticle& p : displayParticles) {
        p.words[6] = kIdleParticleWord;
    }
}

EditorHost* CreateEditorHost(void* parent, Quorvel* plugin, int width, int height) {
    if (parent == nullptr || plugin == nullptr) {
        return nullptr;
    }
    auto* host = new (std::nothrow) EditorHost;
    if (host == nullptr) {
        return nullptr;
    }
    host->plugin = plugin;
    const EditorBridge bridge = MakeEditorBridge(plugin, host);
    host->editor = CreateEditor(parent, bridge, width, height);
    if (host->editor == nullptr) {
        DestroyEditorHost(host);
        return nullptr;
    }
    PushAllParamsToEditor(host);
    return host;
}

void DestroyEditorHost(EditorHost* host) {
    if (host == nullptr) {
        return;
    }
    // The editor goes first because its bridge was made from this host, which has to outlive it.
    DestroyEditor(host->editor);
    host->editor = nullptr;
    TelemetryHubDestroy(host->hub);
    delete host;
}

void PushAllParamsToEditor(EditorHost* host) {
    if (host == nullptr || host->plugin == nullptr) {
        return;
    }
    for (int i = 0; i < kParamCount; ++i) {
        const qvf::Param* p = host->plugin->GetParam(i);
        // A null parameter is skipped, so the editor hears nothing about that index.
        if (p != nullptr) {
            EditorOnParamChange(host->editor, i, NormalisedValue(*host->plugin, i, p->Value()));
        }
    }
}

void PushParamToEditor(EditorHost* host, int index, double plainValue) {
    if (host == nullptr || host->plugin == nullptr || index < 0 || index >= kParamCount) {
        return;
    }
    EditorOnParamChange(host->editor, index, NormalisedValue(*host->plugin, index, plainValue));
}

void ResyncEditorHost(EditorHost* host) {
    if (host != nullptr) {
        // Values are sent before the refresh, so the editor refreshes with current parameters.
        PushAllParamsToEditor(host);
        EditorRefreshFromPlugin(host->editor);
    }
}

void RefreshEditorHost(EditorHost* host) {
    if (host != nullptr) {
        EditorRefreshFromPlugin(host->editor);
    }
}

void ResizeEditorHost(EditorHost* host, int width, int height) {
    if (host != nullptr) {
        EditorResize(host->editor, width, height);
    }
}

void ScaleEditorHost(EditorHost* host, float scale) {
    if (host != nullptr) {
        EditorSetScale(host->editor, scale);
    }
}

void IdleEditorHost(EditorHost* host) {
    if (host != nullptr) {
        EditorIdleTick(host->editor);
    }
}

void* GetEditorHostWindow(EditorHost* host) {
    return host != nullptr ? EditorNativeWindow(host->editor) : nullptr;
}

bool ReadEditorHostGraphics(EditorHost* host, int* width, int* height, float* scale) {
    return host != nullptr && ReadEditorGraphicsSize(host->editor, width, height, scale);
}
