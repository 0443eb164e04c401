// Note entry points: host notes (audio thread), editor notes, the ribbon and the visual strum (UI
// thread), the note tables that pair releases with presses, and the display events they post.

#include "engine/engine.h"
#include "engine/engine_api.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kStrumSeconds = 6.0f;
constexpr float kEmptyDroneListNote = 36.0f;
// Louder output softens a strum: at intensity 1 and a follower level of 1, 127 / 3.5 gives
// velocity 36.
constexpr float kStrumSoftening = 2.5f;
// Note-ons leave this much of the UI note ring free, so the releases that follow always find room.
constexpr int kReleaseHeadroom = 64;

int RoundedNote(float pitch) {
    return std::clamp(int(std::lround(pitch)), 0, 127);
}

DisplayEvent MakeEvent(float pitch, std::uint32_t id, int velocity, std::uint8_t source, std::uint8_t kind) {
    DisplayEvent event;
    event.pitch = pitch;
    event.noteId = id;
    event.velocity = std::uint8_t(velocity);
    event.source = source;
    event.kind = kind;
    return event;
}

// The held notes are a 128-bit set in two atomic words: note 69 is bit 5 of word 1. Pitches that
// round outside 0..127 are ignored, not clamped, so they can't mark a neighbouring note.
void SetHeld(Engine& e, float pitch, bool held) {
    const long n = std::lround(pitch);
    if (n < 0 || n > 127) {
        return;
    }
    const std::uint64_t bit = 1ull << (n & 63);
    if (held) {
        e.heldNotes[std::size_t(n >> 6)].fetch_or(bit);
    } else {
        e.heldNotes[std::size_t(n >> 6)].fetch_and(~bit);
    }
}

bool SungVoicesExist(const Engine& e) {
    for (const auto& voice : e.voices) {
        if (voice.load(std::memory_order_acquire) != nullptr) {
            return true;
        }
    }
    return false;
}

// UI thread.
void PushUiNote(Engine& e, UiNoteCommand::Kind kind, float pitch, int velocity) {
    // Ribbon moves count as presses here, so they too are dropped once only the headroom is left.
    const bool release = kind == UiNoteCommand::kNoteOff || kind == UiNoteCommand::kStrumRelease;
    if (!release && UiNoteRing::kCapacity - e.uiNotes.Size() <= kReleaseHeadroom) {
        return; // the audio thread is not draining: drop presses, keep room for their releases
    }
    e.uiNotes.Push({kind, velocity, pitch});
}

} // namespace

std::uint32_t Engine::NextNoteId() {
    // fetch_add returns the old value, so adding 1 gives the serial just reached. Being atomic, it
    // hands different numbers to threads that ask at the same time.
    return std::uint32_t(noteSerial.fetch_add(1) + 1);
}

void Engine::PostDisplayEvent(const DisplayEvent& event) {
    // A full ring never blocks the caller: the event is lost and only the overflow count shows it.
    if (!displayEvents.Push(event)) {
        eventOverflow.fetch_add(1);
    }
}

void Engine::AppendSideListEvent(const DisplayEvent& event) {
    if (!sideEvents.Append(event)) {
        eventOverflow.fetch_add(1);
    }
}

int Engine::DrainEvents(DisplayEvent* out, int n) {
    DisplayEvent taken[display_event::kRingCapacity];
    // Side-list events go out first and ring events fill what is left: with n at 10 and 4 in the
    // list, up to 6 come from the ring. The local array bounds a call to kRingCapacity events even
    // when n is larger.
    const int fromList = std::min(sideEvents.count, std::min(n, display_event::kRingCapacity));
    std::copy(sideEvents.entries.begin(), sideEvents.entries.begin() + fromList, taken);
    sideEvents.count = 0;
    const int room = std::min(display_event::kRingCapacity, n) - fromList;
    const int total = fromList + displayEvents.Drain(taken + fromList, room);
    for (int i = 0; i < total; ++i) {
        // The reserved bytes of out are left as they were.
        out[i].pitch = taken[i].pitch;
        out[i].noteId = taken[i].noteId;
        out[i].velocity = taken[i].velocity;
        out[i].source = taken[i].source;
        out[i].kind = taken[i].kind;
        out[i].sampleOffset = taken[i].sampleOffset;
        displayCopy.Push(taken[i]); // a copy nobody reads simply fills up and drops
    }
    return total;
}

void Engine::NoteOnNow(float pitch, int velocity) {
    // When the vocal synth is on and at least one sung voice is loaded, the resonator is only
    // retuned, not struck, and VoiceNoteOn below starts the note.
    if (vocal.synth && SungVoicesExist(*this)) {
        resA.SetNote(pitch);
    } else {
        resA.NoteOn(pitch, float(velocity));
    }
    SetHeld(*this, pitch, true);
    // Remembered as the pitch that StrumNote uses outside modes 2 and 3.
    drone.noteValue = pitch;
    if (drone.parallelMode == 1) {
        resB.SetNote(pitch);
    }
    VoiceNoteOn(*this, pitch, velocity); // the next sung-voice slot takes the note
}

void Engine::NoteOffNow(float pitch) {
    // The clamp comes before lround because rounding a float too large for long has no defined
    // result.
    resA.NoteOff(float(std::lround(std::clamp(pitch, -1.0e6f, 1.0e6f))));
    SetHeld(*this, pitch, false);
    VoiceNoteOff(*this, pitch);
}

void Engine::StrumNow(int note, int velocity) {
    resB.NoteOn(float(note), float(velocity));
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    // Counted in samples: 6 seconds at 48000 Hz is 288000. A new strum restarts the count.
    drone.strumCountdown = int(rate * kStrumSeconds);
}

void Engine::DrainUiNotes() {
    // Peek leaves the command in the ring and Pop removes it only after it has been carried out,
    // so returning early on a full part loses nothing and keeps presses ahead of their releases.
    while (const UiNoteCommand* command = uiNotes.Peek()) {
        // A ribbon move only sets a pitch, so it needs no room in the part's event ring.
        const bool needsEvent = command->kind != UiNoteCommand::kRibbon;
        ResonatorPart& part =
            command->kind == UiNoteCommand::kStrum || command->kind == UiNoteCommand::kStrumRelease ? resB
                                                                                                    : resA;
        if (needsEvent && part.EventRoom() == 0) {
            return; // the part's ring is full: the rest waits for the next block, in order
        }
        switch (command->kind) {
        case UiNoteCommand::kNoteOn:
            NoteOnNow(command->pitch, command->velocity);
            break;
        case UiNoteCommand::kNoteOff:
            NoteOffNow(command->pitch);
            break;
        case UiNoteCommand::kRibbon:
            resA.SetNote(command->pitch);
            break;
        case UiNoteCommand::kStrum:
            StrumNow(int(command->pitch), command->velocity);
            break;
        case UiNoteCommand::kStrumRelease:
            resB.NoteOff(command->pitch);
            break;
        }
        uiNotes.Pop();
    }
}

std::uint32_t Engine::ReleaseStrumSlot(int note) {
    return ReleaseNoteEntry(strumSlots, note);
}

void engine_note_on(Engine* e, float pitch, int velocity) {
    if (e != nullptr && std::isfinite(pitch)) {
        e->NoteOnNow(pitch, velocity);
    }
}

void engine_note_off(Engine* e, float pitch) {
    if (e != nullptr && std::isfinite(pitch)) {
        e->NoteOffNow(pitch);
    }
}

void engine_all_notes_off(Engine* e) {
    if (e == nullptr) {
        return;
    }
    e->resA.AllNotesOff();
    // Both words of the held set are cleared, covering notes 0..63 and 64..127.
    e->heldNotes[0].store(0);
    e->heldNotes[1].store(0);
    VoiceAllNotesOff(*e);
}

void engine_ui_note_on(Engine* e, float pitch, int velocity) {
    if (e == nullptr || !std::isfinite(pitch)) {
        return;
    }
    // The id ties three things together: the press event, the table entry that the release will
    // look up, and lastEditorId, which ribbon moves use for their pitch changes. The sound itself
    // travels separately through the UI note ring.
    const std::uint32_t id = e->NextNoteId();
    e->PostDisplayEvent(
        MakeEvent(pitch, id, std::clamp(velocity, 1, 127), display_event::kEditor, display_event::kPress));
    RecordNoteEntry(e->editorNotes, RoundedNote(pitch), id);
    e->notes.lastEditorId = id;
    e->notes.editorPress = true;
    PushUiNote(*e, UiNoteCommand::kNoteOn, pitch, velocity);
}

void engine_ui_note_off(Engine* e, float pitch) {
    if (e == nullptr || !std::isfinite(pitch)) {
        return;
    }
    // The lookup uses the rounded note, so a press at 60.3 is matched by a release at 59.8. With
    // no matching press the id is 0 and the release event is still posted.
    const std::uint32_t id = ReleaseNoteEntry(e->editorNotes, RoundedNote(pitch));
    e->PostDisplayEvent(MakeEvent(pitch, id, 0, display_event::kEditor, display_event::kRelease));
    e->notes.editorPress = false;
    PushUiNote(*e, UiNoteCommand::kNoteOff, pitch, 0);
}

void engine_set_ribbon_pitch(Engine* e, float pitch) {
    if (e == nullptr || !std::isfinite(pitch)) {
        return;
    }
    PushUiNote(*e, UiNoteCommand::kRibbon, std::clamp(pitch, 0.0f, 127.0f), 0);
    // The resonator follows the ribbon at any time, but the display hears of it only while an
    // editor note is down, since the event needs that note's id.
    if (e->notes.editorPress) {
        e->PostDisplayEvent(
            MakeEvent(pitch, e->notes.lastEditorId, 0, display_event::kEditor, display_event::kPitchChange));
    }
}

namespace {

// UI thread: the release event of the sounding strum.
void EndStrum(Engine& e) {
    // Makes a second call harmless, for instance when a strum follows an explicit release.
    if (!e.notes.strumActive) {
        return;
    }
    // strumPitch is the value the table entry was recorded under, detune included, so rounding it
    // again finds the same entry.
    const std::uint32_t id = e.ReleaseStrumSlot(RoundedNote(e.notes.strumPitch));
    e.PostDisplayEvent(MakeEvent(e.notes.strumPitch, id, 0, display_event::kStrum, display_event::kRelease));
    e.notes.strumActive = false;
}

float StrumNote(Engine& e, float position) {
    const PitchList::View list = e.droneNotes.Snapshot();
    switch (e.drone.parallelMode) {
    case 2: {
        if (list.count < 1) {
            return kEmptyDroneListNote;
        }
        // Position picks an entry by equal shares: with 4 notes, 0.6 gives 2.4 and so index 2.
        // Position 1.0 gives 4, which the next line limits to index 3.
        const int k = int(float(list.count) * std::clamp(position, 0.0f, 1.0f));
        return list.data[std::min(list.count - 1, std::max(0, k))];
    }
    case 3:
        // The first listed note wins; with an empty list the strum takes the pitch the first
        // resonator is at.
        return list.count > 0 ? list.data[0] : e.resA.Note();
    default:
        return e.drone.noteValue;
    }
}

} // namespace

void engine_visual_strum(Engine* e, float intensity, float position) {
    if (e == nullptr || !std::isfinite(intensity) || !std::isfinite(position)) {
        return;
    }
    NoteState& s = e->notes;
    const float note = StrumNote(*e, position);
    const float softened = 127.0f * intensity / (1.0f + kStrumSoftening * e->levelFollower);
    // Adding 0.5 rounds to the nearest step, and the lower limit of 1 keeps even a zero intensity
    // from becoming velocity 0.
    s.strumVelocity = int(std::clamp(softened + 0.5f, 1.0f, 127.0f)); // clamped before the conversion
    e->resB.SetExciterMode(e->drone.strumKind);
    // Kept in the state so that engine_visual_release can send the release for the same note. The
    // clamp keeps the conversion to int in range.
    s.strumNote = int(std::clamp(note, -1.0e6f, 1.0e6f));
    PushUiNote(*e, UiNoteCommand::kStrum, float(s.strumNote), s.strumVelocity);

    // The previous strum must end before the new one is recorded: EndStrum reads strumPitch, which
    // is overwritten below, and the table frees the newest entry of a note, so a repeated note
    // would release the new id instead of the old one.
    EndStrum(*e);

    const std::uint32_t id = e->NextNoteId();
    // Detune goes into the displayed pitch and the table key, while the command above carries the
    // note without it.
    const float pitch = note + e->drone.detune;
    RecordNoteEntry(e->strumSlots, RoundedNote(pitch), id);
    s.strumPitch = pitch;
    s.strumActive = true;
    e->PostDisplayEvent(MakeEvent(pitch, id, s.strumVelocity, display_event::kStrum, display_event::kPress));
}

void engine_visual_release(Engine* e) {
    if (e == nullptr) {
        return;
    }
    // Sent even when no strum is marked active; EndStrum alone checks that before posting an
    // event.
    PushUiNote(*e, UiNoteCommand::kStrumRelease, float(e->notes.strumNote), 0);
    EndStrum(*e);
}

int engine_drain_events(Engine* e, DisplayEvent* out, int n) {
    // The whole chain of checks is the condition, so a null pointer or a count below 1 returns 0
    // and leaves the queues as they were.
    return e != nullptr && out != nullptr && n >= 1 ? e->DrainEvents(out, n) : 0;
}

int engine_drain_display_copy(Engine* e, DisplayEvent* out, int n) {
    // Filled by DrainEvents, so it holds only events that engine_drain_events has already handed
    // out.
    return e != nullptr && out != nullptr && n >= 1 ? e->displayCopy.Drain(out, n) : 0;
}
