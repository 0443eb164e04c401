#pragma once

#include <string>
#include <vector>

#include "tools/qvhost/render_job.h"

namespace qvhost {

struct EditorOptions {
    std::string bundle;
    int width = 0; // 0: the view's own size
    int height = 0;
    float scale = 0.0f; // 0: the host's default
    double seconds = 2.0;
    std::string screenshot;
    std::string stateIn;
    // A host parameter's title, else a name the editor's bridge knows ("__" hidden values go to the
    // bridge always); set before the view opens.
    std::vector<ParamSetting> values;
    int overlay = -1; // >= 0: opened once the view is attached
    std::vector<NoteSpec> notes;
    std::string inputPath; // looped as the audio input
};

// Opens the plug-in's view in a top-level X11 window as a host does: the processor runs in real
// time on an audio thread of its own (silence, the notes given, or the input looped), a run loop
// serves the view's timers and file descriptors, every parameter gesture is printed as one JSON
// object a line, and after the given time the window is captured and the view closed. False with a
// clear message when anything fails.
bool RunEditor(const EditorOptions& options, JobError& error);

// Parses "WxH"; false with a message on malformed text.
bool ParseSize(const std::string& text, int& width, int& height, std::string& error);

} // namespace qvhost
