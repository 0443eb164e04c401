/*
 * Puts the per-frame record back to its starting values and repacks its notes for the bridge,
 * copying the whole array so that entries past noteCount go along too.
 */
#include "skins/framework/visual_frame_input.h"

#include <algorithm>

void VisualFrameInput::Reset() {
    *this = VisualFrameInput{};
    syllable = SyllableDisplay{};
    syllable.active = 0;
    syllable.passage = -1;
    syllable.lyricId = -1;
    for (ActiveNote& note : notes) {
        note = ActiveNote{};
        note.pitch = 60.0f;
    }
}

ActiveNoteList VisualFrameInput::NoteList() const {
    ActiveNoteList list;
    std::copy(notes.begin(), notes.end(), list.notes);
    list.count = noteCount;
    list.valid = notesValid;
    return list;
}
