#pragma once
// New notes for the skins: a note slot whose state word changed since the last frame is an onset.
#include "skins/framework/frame_context.h"

#include <cstdint>
#include <map>

// The state word last seen in each note slot. Entries are never removed, so a slot that falls
// silent and sounds again with the same word is not a new note.
struct NoteOnsetTracker {
    bool primed = false;
    std::map<std::int32_t, std::int32_t> stateBySlot;
};

// UI thread: fills the frame's onset list and summary from the first four entries of notes. The
// first call records what already sounds without reporting it.
void TrackNoteOnsets(NoteOnsetTracker& tracker, FrameContext& frame, const ActiveNoteList& notes);

// UI thread: copies notes into the frame and runs the onset pass on them.
void MergeFrameNotes(NoteOnsetTracker& tracker, FrameContext& frame, const ActiveNoteList& notes);
