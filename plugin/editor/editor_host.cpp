/*
 * Ties one editor window to its plug-in: creation builds the bridge, opens the editor under the
 * parent window and sends it the current parameter values. Later calls forward refreshes, size,
 * scale and idle ticks to that editor. The host owns the editor and the hub, so both end in
 * DestroyEditorHost, which also clears up after an editor that failed to open.
 */
#include "plugin/editor/editor_host.h"

#include "editor/editor_entry.h"
#include "plugin/protocol/editor_services.h"
#include "plugin/quorvel.h"

#include <algorithm>
#include <new>

EditorHost* CreateEditorHost(void* parent, Quorvel* plugin, int width, int height) {
    if (parent == nullptr || plugin == nullptr) {
        return nullptr;
    }
    auto* host = new (std::nothrow) EditorHost;
    if (host == nullptr) {
        return nullptr;
    }
    host->plugin = plugin;
    // The bridge is built from the host before an editor exists, so host->editor is still null at
    // this point.
    const EditorBridge bridge = MakeEditorBridge(plugin, host);
    host->editor = CreateEditor(parent, bridge, width, height);
    if (host->editor == nullptr) {
        DestroyEditorHost(host);
        return nullptr;
    }
    // The callback captures the plug-in, not the host, and looks up the dialog layer on each call;
    // with no layer the grant is dropped.
    EditorSetPathGrant(host->editor, [plugin](FilePurpose purpose, const std::string& path) {
        if (FileDialogLayer* dialogs = plugin->Services().dialogs.get()) {
            dialogs->Grant(purpose, path);
        }
    });
    PushAllParamsToEditor(host);
    return host;
}

void DestroyEditorHost(EditorHost* host) {
    if (host == nullptr) {
        return;
    }
    // The editor was given a bridge made from this host, so it goes before the hub and the host.
    DestroyEditor(host->editor);
    host->editor = nullptr;
    TelemetryHubDestroy(host->hub);
    delete host;
}

void PushAllParamsToEditor(EditorHost* host) {
    if (host == nullptr || host->plugin == nullptr) {
        return;
    }
    for (int i = 0; i < host->plugin->NParams(); ++i) {
        PushParamToEditor(host, i, host->plugin->GetParam(i)->Value());
    }
}

void PushParamToEditor(EditorHost* host, int index, double plainValue) {
    const qvf::Param* p =
        host != nullptr && host->plugin != nullptr ? host->plugin->GetParam(index) : nullptr;
    if (p != nullptr) {
        // The plain value is constrained first; the clamp then catches a result just outside 0..1,
        // such as 1.0000001.
        EditorOnParamChange(host->editor, index,
                            std::clamp(p->ToNormalized(p->Constrain(plainValue)), 0.0, 1.0));
    }
}

void ResyncEditorHost(EditorHost* host) {
    if (host != nullptr) {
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
