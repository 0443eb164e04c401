#pragma once
// The editor's entry points that the plug-in's editor host calls. UI thread; every entry point but
// CreateEditor takes the editor first and does nothing when it is null.
#include "bridge/editor_bridge.h"
#include "bridge/file_purpose.h"

namespace qvskia {
class Editor;
}

// Builds the editor and opens its window inside the parent (an X11 window id in a host); null for
// a null parent, a bridge without plug-in, a parameter count other than 71, or a window that did
// not open.
qvskia::Editor* CreateEditor(void* parent, const EditorBridge& bridge, int width, int height);
// Where the panels' file dialogs grant the paths the user chose; the plug-in installs its own
// instance's dialog layer right after CreateEditor, so only paths its dialogs returned are honoured.
void EditorSetPathGrant(qvskia::Editor* editor, GrantChosenPath grant);
void DestroyEditor(qvskia::Editor* editor);
void EditorIdleTick(qvskia::Editor* editor);
void EditorRefreshFromPlugin(qvskia::Editor* editor);
void EditorOnParamChange(qvskia::Editor* editor, int index, double normalised);
// Physical pixels; the editor converts them with its screen scale.
void EditorResize(qvskia::Editor* editor, int width, int height);
void EditorSetScale(qvskia::Editor* editor, float scale);
// Opens overlay index (argument -1: none) as its button does; true when it shows.
bool EditorShowOverlay(qvskia::Editor* editor, int index, int argument);
// The window's connection, readable when its input waits (-1 without one), and the handling of
// that input, for a host's run loop.
int EditorWindowFd(qvskia::Editor* editor);
void EditorPumpEvents(qvskia::Editor* editor);
// The native window of the editor's graphics, or null.
void* EditorNativeWindow(qvskia::Editor* editor);
// False when the editor or its graphics are missing; else design width, height and screen scale.
bool ReadEditorGraphicsSize(qvskia::Editor* editor, int* width, int* height, float* scale);
