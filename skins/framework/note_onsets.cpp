/*
 * Compares each slot's state word with the one remembered in the tracker and writes the changed
 * ones into the frame as onsets. The frame's onset fields start empty on each call, while the
 * tracker has to live on between frames.
 */
#include "skins/framework/note_onsets.h"

#include <algorithm>
#include <cmath>

void TrackNoteOnsets(NoteOnsetTracker& tracker, FrameContext& frame, const ActiveNoteList& notes) {
    frame.noteOnset = 0;
    frame.onsetPitch = 0.0f;
    frame.onsetVelocity = 0.0f;
    frame.onsetCount = 0;
    frame.onsetSlot = 0;
    frame.onsets.clear();
    // An invalid list leaves the tracker untouched, so it does not count as the first call.
    if (notes.valid == 0) {
        return;
    }
    frame.onsets.reserve(kMaxFrameOnsets);
    const int n = std::clamp(notes.count, 0, kMaxFrameOnsets);
    for (int i = 0; i < n; ++i) {
        const ActiveNote& note = notes.notes[i];
        const auto it = tracker.stateBySlot.find(note.slot);
        const bool changed = it == tracker.stateBySlot.end() || it->second != note.state;
        if (tracker.primed && changed) {
            const float level = std::isfinite(note.value) ? note.value : 0.0f;
            const float strength = std::clamp(level, 0.2f, 1.0f);
            frame.onsets.push_back({1, note.pitch, strength, 1, note.slot});
            // Only a strictly louder note takes over the summary. Levels of 0.05 and 0.15 both
            // become 0.2, so the earlier one stays.
            if (frame.noteOnset == 0 || strength > frame.onsetVelocity) {
                frame.onsetPitch = note.pitch;
                frame.onsetVelocity = strength;
                frame.onsetSlot = note.slot;
            }
            frame.noteOnset = 1;
            ++frame.onsetCount;
        }
        tracker.stateBySlot[note.slot] = note.state;
    }
    tracker.primed = true;
}

void MergeFrameNotes(NoteOnsetTracker& tracker, FrameContext& frame, const ActiveNoteList& notes) {
    frame.notes = notes;
    TrackNoteOnsets(tracker, frame, notes);
}
