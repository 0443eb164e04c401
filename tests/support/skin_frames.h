#pragma once
// Frames for stepping a skin renderer by hand: the frame input, a frame context advanced by the
// frame clock's rules, the notes and their onsets, and the phosphor tier's record, as the dispatcher
// would hand them over.
#include "skins/framework/frame_clock.h"
#include "skins/framework/note_onsets.h"
#include "skins/framework/skin_renderer.h"
#include "skins/framework/visual_frame_input.h"

namespace qvtest {

// A phosphor record at time with the given step and no notes, for stepping a model directly.
inline SkinRenderFrame QuietRenderFrame(double time, float step) {
    SkinRenderFrame f;
    f.time = time;
    f.step = step;
    f.notes.count = 0;
    return f;
}

class SkinFrames {
public:
    explicit SkinFrames(int skin) : skin_(skin) { input.Reset(); }

    // Sounds a note in slot (a new state word makes it an onset on the next frame).
    void SetNote(int slot, int state, float pitch, float level) {
        ActiveNote& n = input.notes[std::size_t(slot)];
        n = {slot, state, pitch, level, 1};
        input.noteCount = std::max(input.noteCount, slot + 1);
        input.notesValid = 1;
    }

    // The frame at time seconds on the editor's clock.
    SkinFrame At(double time) {
        input.time = time;
        clock_.Advance(context, time, pointer);
        MergeFrameNotes(onsets_, context, input.NoteList());
        input.frame = &context;
        phosphor = MakeSkinRenderFrame(context, input);
        return SkinFrame{skin_, input, context, &phosphor, input.sampleCount};
    }

    VisualFrameInput input;
    FrameContext context;
    SkinRenderFrame phosphor;
    VisualPointer pointer;

private:
    int skin_;
    FrameClock clock_;
    NoteOnsetTracker onsets_;
};

} // namespace qvtest
