/*
 * Ages the shared ripples, starts the note ripple again when new notes appear, and lets the touch
 * point coast once a drag has ended. Everything is kept in one TouchWaveState and moves by the
 * time between two calls. While the clock is not yet valid a step has zero length, and a note list
 * that follows an invalid one is only recorded.
 */
#include "skins/canvas/touch_waves.h"

#include "skins/framework/skin_gpu_helpers.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kMaxRippleAge = 10.0f;   // s; ages stop counting here
constexpr float kSilentRippleAge = 3.0f; // s; older ripples fall silent
constexpr double kNoteRowHold = 0.6;     // s; notes closer than this share a row
// Pitch 36 maps to 0 and pitch 84 to 1, so pitch 60 lands at (60 - 36) / 48 = 0.5.
constexpr float kLowPitch = 36.0f, kPitchSpan = 48.0f;
constexpr float kMaxNoteAmplitude = 0.32f;
constexpr float kGlideRate = 4.0f;     // 1/s, velocity decay after release
// The whole glide after a release is this times the release velocity: a velocity of 2 carries the
// point 0.06 further, unless the edge stops it.
constexpr float kGlideDistance = 0.03f;
constexpr float kStrengthFade = 2.2f;  // 1/s

} // namespace

void ResetSkinStateWaves(TouchWaveState& waves) {
    waves = TouchWaveState{};
}

void StepTouchWaves(TouchWaveState& waves, const VisualFrameInput& input) {
    const double t = input.time;
    if (!std::isfinite(t)) {
        return;
    }
    if (waves.clockValid && t < waves.lastTime) {
        ResetSkinStateWaves(waves);
    }
    const float dt = waves.clockValid ? float(t - waves.lastTime) : 0.0f;
    waves.clockValid = true;
    waves.lastTime = t;

    for (TouchRipple& r : waves.ripples) {
        r.age = std::min(r.age + dt, kMaxRippleAge);
        if (r.age > kSilentRippleAge) {
            r.amplitude = 0.0f;
        }
    }

    if (input.notesValid != 0) {
        int newNotes = 0;
        float pitchSum = 0.0f, loudest = 0.0f;
        const int count = std::clamp(input.noteCount, 0, int(input.notes.size()));
        for (int i = 0; i < count; ++i) {
            const ActiveNote& note = input.notes[std::size_t(i)];
            if (note.slot < 0 || note.slot >= int(waves.slotSeen.size())) {
                continue;
            }
            const auto slot = std::size_t(note.slot);
            // A changed state value in a slot already seen counts as a new note, so a slot that is
            // struck again is noticed.
            const bool fresh = waves.slotSeen[slot] == 0 || waves.slotSerial[slot] != note.state;
            // Requiring a valid list in the previous step keeps notes that were already held from
            // all counting as new when the list first arrives.
            if (waves.noteListValidBefore && note.active != 0 && fresh) {
                ++newNotes;
                pitchSum += note.pitch;
                loudest = std::max(loudest, note.value);
            }
            waves.slotSeen[slot] = 1;
            waves.slotSerial[slot] = note.state;
        }
        if (newNotes > 0) {
            // The row stays between 0.2 and 0.8. Since the time below is renewed by each new note,
            // a quick run keeps its row until a pause of more than 0.6 s.
            if (t - waves.lastNoteRippleTime > kNoteRowHold) {
                waves.noteRippleRow =
                    0.2f + 0.6f * (0.5f + 0.5f * float(std::sin(0.618 * pitchSum + 4.173 * t)));
            }
            waves.lastNoteRippleTime = t;
            const float n = float(newNotes);
            // Notes struck together share one ripple at their mean pitch. Pitches 48 and 72 with a
            // loudest value of 0.8 give position 0.5 and amplitude 0.112 + 0.1 + 0.05 = 0.262.
            waves.ripples[kNoteRipple] = {
                std::clamp((pitchSum / n - kLowPitch) / kPitchSpan, 0.05f, 0.95f), waves.noteRippleRow, 0.0f,
                std::clamp(0.14f * loudest + 0.1f + 0.025f * n, 0.0f, kMaxNoteAmplitude)};
        }
    }
    waves.noteListValidBefore = input.notesValid != 0;

    if (!waves.dragging) {
        // Exponential decay with its matching distance makes the glide the same at any frame rate.
        // The position has to move before the velocity is reduced, because g is meant for the
        // velocity at the start of the step.
        const float k = std::exp(-kGlideRate * dt);
        const float g = kGlideDistance * (1.0f - k);
        waves.strength *= std::exp(-kStrengthFade * dt);
        waves.touchX = qvskia::skin::Clamp01(waves.touchX + waves.velocityX * g);
        waves.velocityX *= k;
        waves.touchY = qvskia::skin::Clamp01(waves.touchY + waves.velocityY * g);
        waves.velocityY *= k;
    }
}
