/*
 * Turns notes into sung voices and mixes them into voiceSum. VoiceNoteOn and VoiceNoteOff write
 * the note slots; RenderVoices, run once per sub-block, takes over rebuilt voices, schedules a
 * phrase ahead of the coming clock step, drives the slots one after another and soft-clips the
 * sum. A rebuilt voice arrives through a slot's pending place, and the one it replaces leaves
 * through discard, after a fade as retiring if it was still sounding. The slot controls remember
 * what a voice was last told, so its setters are called on a change. Anything that frees the
 * playing voices directly needs rendering to be stopped.
 */
#include "engine/voice_bridge.h"

#include "engine/engine.h"
#include "engine/engine_api.h"

#include "velodrae.h"

#include <algorithm>
#include <cmath>

namespace {

// Below this rate no voices are built and RenderVoices returns false.
constexpr double kMinVoiceRate = 32000.0;
constexpr double kRetireSeconds = 0.05;
constexpr double kHoldSeconds = 0.16;
constexpr double kSingSeconds = 0.75;
constexpr double kRampSeconds = 0.012;
constexpr double kGainSmoothSeconds = 0.01;
constexpr double kControlSmoothSeconds = 0.02;
constexpr double kAnticipateSeconds = 0.125;
constexpr double kAnticipateUserSeconds = 0.3;
constexpr double kPendingDeadlineSeconds = 0.08;
constexpr double kRampGlideSeconds = 0.002;
constexpr int kPrerollPerSlot = 16;
// Phrase numbers from here up are user phrases. Below it, a note slot holds a seed for
// ChooseBuiltinPhrase, while currentPhrase holds a built-in row; -1 means no phrase.
constexpr int kUserPhraseBase = 1000;
// Stops the attack counter well short of integer overflow; by then the vibrato has long reached
// its full depth.
constexpr int kAttackCounterLimit = 1 << 28;
constexpr float kVocalizeFloor = 0.005f;
constexpr std::uint32_t kGoldenWord = 0x9E3779B1u;
// Knee plus width bounds the clipped output at 0.98.
constexpr float kSoftClipKnee = 0.8f;
constexpr float kSoftClipWidth = 0.18f;
constexpr double kVibratoCentsPerAmount = 50.0;
constexpr double kVibratoOnsetSeconds = 0.18;
constexpr double kVibratoFadeSeconds = 0.35;
// Velocity gain of velocity 100, where the tension offset is zero.
constexpr double kNeutralVelocityGain = 0.78740156;

// Indexed by built-in row. Classes 1 and 2 (rows 5, 7 and 10) get the extra low-note boost in
// DriveSlot.
constexpr std::array<int, 16> kRowVowelClass = {0, 0, 4, 4, 0, 1, 3, 1, 0, 0, 2, 0, 0, 0, 0, 3};

// The fraction is cut off: 0.75 s at 48000 Hz is 36000 samples.
int Samples(double rate, double seconds) {
    return int(rate * seconds);
}

bool AnyNoteHeld(const Engine& e) {
    return (e.heldNotes[0].load(std::memory_order_relaxed) |
            e.heldNotes[1].load(std::memory_order_relaxed)) != 0;
}

// At least 1, because callers divide by it, and at most the slot count, because the remainder
// indexes the slots.
int Polyphony(const Engine& e) {
    return std::clamp(e.resonator.polyphony, 1, kVoiceSlotCount);
}

void ResetControl(VoiceSlotControl& c) {
    c = VoiceSlotControl{};
}

// Audio thread: a replaced voice waits in the discard place for the UI thread to free it.
bool MoveToDiscard(VoiceSlotHandles& h, VoiceEngine* voice) {
    // There is one place per slot. On false the caller still owns the voice and has to keep it and
    // try again.
    if (h.discard.load(std::memory_order_acquire) != nullptr) {
        return false;
    }
    // The release pairs with the acquiring exchange in engine_rebuild_voices, so the audio
    // thread's last use of the voice comes before it is freed.
    h.discard.store(voice, std::memory_order_release);
    return true;
}

int PhraseCount(VoiceEngine* voice) {
    return std::clamp(int(voice_phrase_count(voice)), 0, kMaxUserPhrases);
}

void ReadPhraseIds(VoiceBridge& b, VoiceEngine* voice) {
    const int count = PhraseCount(voice);
    b.userPhraseCount.store(count, std::memory_order_relaxed);
    for (int j = 0; j < count; ++j) {
        b.userPhraseIds[std::size_t(j)] = voice_phrase_id(voice, j);
    }
    b.userPhraseIdCount = count;
}

void TakeOverVoices(Engine& e) {
    VoiceBridge& b = e.voiceBridge;
    const double rate = e.sampleRate;
    // One replaced voice fades out at a time; the other swaps wait for its fade to end.
    for (const VoiceSlotHandles& h : b.handles) {
        if (h.retiring != nullptr) {
            return;
        }
    }
    for (int i = 0; i < kVoiceSlotCount; ++i) {
        VoiceSlotHandles& h = b.handles[std::size_t(i)];
        if (h.discard.load(std::memory_order_acquire) != nullptr) {
            continue; // the last replaced voice is not freed yet
        }
        // The exchange hands ownership to the audio thread in one step, so a rebuild at the same
        // moment cannot free this voice as well.
        VoiceEngine* fresh = h.pending.exchange(nullptr, std::memory_order_acq_rel);
        if (fresh == nullptr) {
            continue;
        }
        VoiceSlotControl& c = b.control[std::size_t(i)];
        VoiceEngine* old = e.voices[std::size_t(i)].load(std::memory_order_relaxed);
        // Only a voice that was heard in the last sub-block needs a crossfade; an idle one goes
        // straight to discard.
        const bool carry = old != nullptr && b.ranLastSubBlock && c.singCountdown > 0; // still sounding
        // Copied before ResetControl wipes the slot, since the carried fields are read from it
        // below.
        const VoiceSlotControl previous = c;
        if (carry) {
            h.retiring = old;
            h.retiringCountdown = Samples(rate, kRetireSeconds);
        } else if (old != nullptr) {
            // The place was found empty above and is filled on this thread, so this move does not
            // fail.
            MoveToDiscard(h, old);
        }
        e.voices[std::size_t(i)].store(fresh, std::memory_order_release);
        b.naturalPitch = float(voice_natural_pitch(fresh));
        // The sent values describe what the old voice was told; the fresh one has received none of
        // it.
        ResetControl(c);
        if (carry) {
            c.state = previous.state;
            c.attackCounter = previous.attackCounter;
            c.singCountdown = previous.singCountdown;
            // The held note goes on at its own loudness; a reset gain would mute the new voice.
            c.velocityGain = previous.velocityGain;
            // Gives the new voice the short 2 ms glide, so it reaches the held pitch quickly
            // instead of sliding there at the user's glide time.
            c.rampCountdown = Samples(rate, kRampSeconds);
            // A built-in row means the same in any voice. A user phrase number points into the old
            // voice's own list, so it is not carried over.
            if (c.state == 1 && previous.currentPhrase >= 0 && previous.currentPhrase < kUserPhraseBase) {
                voice_trigger_row(fresh, std::uint32_t(previous.currentPhrase));
                c.currentPhrase = previous.currentPhrase;
            }
        }
        // The first slot's voice speaks for the phrase list, and the cursor restarts because the
        // new list may be shorter.
        if (i == 0) {
            b.userPhraseCount.store(PhraseCount(fresh), std::memory_order_relaxed);
            b.phraseCursor = 0;
        }
        if (carry) {
            return;
        }
    }
}

// While the voice step does not run nothing is heard, so a fading voice is done at once; left
// retiring, it would hold back every later swap.
void EndRetiringVoices(VoiceBridge& b) {
    for (VoiceSlotHandles& h : b.handles) {
        // With discard still occupied the voice stays in retiring, and the next silent sub-block
        // tries again.
        if (h.retiring != nullptr && MoveToDiscard(h, h.retiring)) {
            h.retiring = nullptr;
            h.retiringCountdown = 0;
        }
    }
}

// Worked out once per sub-block in RenderVoices and shared by the slots. The times are in samples.
struct StepConstants {
    int polyphony;
    int holdTime;
    int singTime;
    int rampTime;
    int vowel;
    float breathinessBase;
    float gain;        // voice gain / p^0.75
    float sampleGain;  // per-sample smoothing
    double blockGlide; // per-sub-block smoothing
    bool anyHeld;
};

// A request below the user base is a hash seed, not a row: a request of 3 may come back as another
// row, or as -1 for no phrase.
int ResolvePhrase(const Engine& e, int request) {
    if (request >= kUserPhraseBase) {
        return request;
    }
    return ChooseBuiltinPhrase(e.vocal.vocalize, std::uint32_t(request));
}

// The particle clock's next Turing step, so that a syllable's consonants start before the note and
// its vowel lands on the step.
void AnticipateClock(Engine& e, const StepConstants& k) {
    VoiceBridge& b = e.voiceBridge;
    const int userCount = b.userPhraseCount.load(std::memory_order_relaxed);
    // With no user phrases and vocalize at the floor, ChooseBuiltinPhrase would return -1 anyway.
    if (!(e.vocal.vocalize > kVocalizeFloor) && userCount <= 0) {
        return;
    }
    ParticleClock::Upcoming next;
    if (!e.clock.PeekTuring(next) || next.serial == b.anticipatedStep) {
        return;
    }
    const double rate = e.sampleRate;
    const int window = Samples(rate, userCount > 0 ? kAnticipateUserSeconds : kAnticipateSeconds);
    const int m = next.samplesUntil;
    if (m > window) {
        return;
    }
    // Marked before the rest and pool checks, so a step inside the window is considered once,
    // whatever comes of it.
    b.anticipatedStep = next.serial;
    const PitchList::View pool = e.notePool.Snapshot();
    if (next.step.rest != 0 || pool.count < 1) {
        return;
    }
    // The part of the pool that the clock may reach, at least one note. With 8 notes and a range
    // of 0.5 the span is 4, and a step pitch of 200 gives index 4 * 200 / 256 = 3.
    const int span = std::max(1, int(std::lround(float(pool.count) * e.clock.autoPlay.turingRange)));
    const int index = std::min(span * int(next.step.pitch) / 256, pool.count - 1);
    int phrase = -1;
    if (userCount > 0) {
        // The cursor is read but not advanced; the VoiceNoteOn for the step advances it. The slot
        // cursor below is treated the same way, so both predict what that note-on will use.
        phrase = kUserPhraseBase + b.phraseCursor % userCount;
    } else {
        // Depends on the step index and pitch alone, so a repeated step gets the same seed. Index
        // 3 with pitch 10 gives 177 ^ -890, whose low byte is 55.
        const std::uint32_t seed =
            std::uint32_t((next.stepIndex * 59) ^ (int(next.step.pitch) * -89)) & 0xFFu;
        phrase = ChooseBuiltinPhrase(e.vocal.vocalize, seed);
    }
    if (phrase < 0) {
        return;
    }
    const int slot = b.slotCursor % k.polyphony;
    VoiceEngine* voice = e.voices[std::size_t(slot)].load(std::memory_order_relaxed);
    if (voice == nullptr) {
        return;
    }
    const bool held =
        k.polyphony == 1 ? k.anyHeld : b.notes[std::size_t(slot)].gate.load(std::memory_order_relaxed);
    const float lead = held ? voice_phrase_lead_ms_legato(voice, std::uint32_t(phrase))
                            : voice_phrase_lead_ms(voice, std::uint32_t(phrase));
    VoiceSlotControl& c = b.control[std::size_t(slot)];
    c.pendingPhrase = phrase;
    c.pendingPitch = pool.data[index];
    c.pendingVelocity = next.step.velocity;
    // The phrase starts early by its lead. At 48000 Hz, a step 6000 samples away with a lead of
    // 100 ms (4800 samples) starts in 1200. A lead longer than the time left gives a negative
    // count, which starts the phrase in this same sub-block.
    c.startCountdown = std::max(0, m) - int(double(lead) * rate / 1000.0);
    // How long the phrase waits for its note: 80 ms past the step, after which DriveSlot drops it.
    c.deadline = std::max(0, m) + Samples(rate, kPendingDeadlineSeconds);
    c.started = false;
}

void Release(VoiceEngine* voice, VoiceSlotControl& c) {
    // Clearing currentPhrase makes a second release do nothing, and lets step f turn the sustained
    // vowel on for a held note.
    if (c.currentPhrase >= 0) {
        voice_release_phrase(voice, std::uint32_t(c.currentPhrase));
        c.currentPhrase = -1;
    }
}

// Moves a sent value towards its target by `amount`, jumping when close.
double Glide(double sent, double target, double amount, double snap) {
    // A negative sent value means nothing was sent yet. The snap ends the approach, which would
    // otherwise creep on and call the setter each sub-block. Sent 4, target 8 and amount 0.1 give
    // 4.4.
    if (sent < 0.0 || std::fabs(target - sent) <= snap) {
        return target;
    }
    return sent + (target - sent) * amount;
}

// Drives and renders one slot; returns true when the voice was rendered.
bool DriveSlot(Engine& e, int j, VoiceEngine* v, const StepConstants& k, int n) {
    // The steps below depend on their order: a due phrase starts (c) before note changes are
    // handled (e), the sing time is renewed (g) before it is tested, and the retiring countdown
    // moves last (o) because both fades read it.
    VoiceBridge& b = e.voiceBridge;
    VoiceSlotHandles& h = b.handles[std::size_t(j)];
    VoiceSlotControl& c = b.control[std::size_t(j)];
    VoiceNoteSlot& note = b.notes[std::size_t(j)];
    const double rate = e.sampleRate;
    float* scratch = e.voiceScratch.data();
    float* sum = e.voiceSum.data();
    // Kept outside the slot control, so a voice swap does not reset it and both sides of the
    // crossfade use the same gain.
    float& gainState = b.gainState[std::size_t(j)];
    const int retireSamples = std::max(1, Samples(rate, kRetireSeconds));

    // a. The replaced voice fades out over 50 ms.
    if (h.retiring != nullptr) {
        voice_render(h.retiring, scratch, n);
        // The division makes the weight countdown / fade length: 2400 / 2400 = 1 on the first
        // sample at 48000 Hz, 0.5 after 1200 samples.
        const float scale = k.gain * gainState / float(rate * kRetireSeconds);
        for (int i = 0; i < n; ++i) {
            sum[i] += scratch[i] * scale * float(std::max(0, h.retiringCountdown - i));
        }
    }

    // b. Held state.
    bool held = false;
    float slotNote = note.pitch.load(std::memory_order_relaxed);
    // Slots past the polyphony count as not held, so lowering the polyphony releases them and lets
    // their tails ring out.
    if (j < k.polyphony) {
        held = k.polyphony == 1 ? k.anyHeld : note.gate.load(std::memory_order_relaxed);
        if (k.polyphony == 1) {
            slotNote = e.drone.noteValue; // part A's last note-on pitch
        }
    }
    const std::uint32_t noteOns = note.noteOns.load(std::memory_order_relaxed);
    // Note-ons that came while the voices were not running must not open a hold when they start
    // again.
    if (!b.ranLastSubBlock) {
        b.holdCountdown[std::size_t(j)] = 0;
    } else if (noteOns != b.seenNoteOns[std::size_t(j)]) {
        b.holdCountdown[std::size_t(j)] = k.holdTime;
    }
    b.seenNoteOns[std::size_t(j)] = noteOns;
    // A note keeps counting as held for 0.16 s after its note-on, so one whose gate has already
    // closed again still gets sung.
    if (b.holdCountdown[std::size_t(j)] > 0) {
        b.holdCountdown[std::size_t(j)] = std::max(0, b.holdCountdown[std::size_t(j)] - n);
        held = held || j < k.polyphony;
    }

    // c. A phrase scheduled ahead of a clock note.
    if (c.pendingPhrase >= 0) {
        c.deadline -= n;
        if (!c.started) {
            // Subtracting first starts the phrase in the sub-block its start point falls in, at
            // that sub-block's beginning.
            c.startCountdown -= n;
            if (c.startCountdown <= 0) {
                if (held) {
                    voice_trigger_phrase_legato(v, std::uint32_t(c.pendingPhrase));
                } else {
                    voice_trigger_phrase(v, std::uint32_t(c.pendingPhrase));
                }
                c.currentPhrase = c.pendingPhrase;
                c.velocityGain = float(c.pendingVelocity) / 127.0f;
                c.started = true;
                b.reportedSlot = j;
                c.singCountdown = k.singTime;
                if (!held) {
                    c.attackCounter = 0;
                    c.rampCountdown = k.rampTime;
                }
            }
        }
        // No note took the phrase over in time: a started one is released, one not yet started is
        // just forgotten.
        if (c.deadline <= 0) {
            if (c.started) {
                Release(v, c);
            }
            c.pendingPhrase = -1;
            c.started = false;
        }
    }

    // d. Pitch source.
    const bool pendingSounds = c.pendingPhrase >= 0 && c.started;
    const float pitchNote = pendingSounds ? c.pendingPitch : slotNote;

    // e. Note changes.
    if (held) {
        if (noteOns != b.handledNoteOns[std::size_t(j)]) {
            b.handledNoteOns[std::size_t(j)] = noteOns;
            b.reportedSlot = j;
            c.velocityGain =
                float(std::clamp(note.velocity.load(std::memory_order_relaxed), 1, 127)) / 127.0f;
            // The phrase for this note is already sounding, so the note-on just updates the
            // velocity; triggering again would repeat the consonants.
            const bool anticipated = pendingSounds;
            c.pendingPhrase = -1;
            c.started = false;
            if (!anticipated) {
                // The state still holds the last sub-block's value here, so 1 means this note
                // follows a held one and is joined to it without a new attack.
                const bool sustaining = c.state == 1;
                if (!sustaining) {
                    c.rampCountdown = k.rampTime;
                    c.attackCounter = 0;
                }
                const int phrase = ResolvePhrase(e, note.phrase);
                if (phrase < 0) {
                    Release(v, c);
                } else {
                    if (sustaining) {
                        voice_trigger_phrase_legato(v, std::uint32_t(phrase));
                    } else {
                        voice_trigger_phrase(v, std::uint32_t(phrase));
                    }
                    c.currentPhrase = phrase;
                }
            }
        }
        c.state = 1;
    } else {
        // A phrase already started for the next note has to survive the end of the previous one.
        if (c.state == 1 && !(c.pendingPhrase >= 0 && c.started)) {
            Release(v, c);
        }
        c.state = 0;
    }

    // f. Sustain while a held note sings no phrase.
    const int sustain = held && c.currentPhrase < 0 ? 1 : 0;
    if (sustain != c.sentSustain) {
        voice_set_sustain(v, sustain != 0 ? 1.0 : 0.0);
        c.sentSustain = sustain;
    }

    // g. A released voice sings on for 0.75 s.
    if (held) {
        c.singCountdown = k.singTime;
    } else {
        c.singCountdown = c.singCountdown > n ? c.singCountdown - n : 0; // an idle count never wraps round
    }
    bool rendered = false;
    // Past the sing time the voice is neither updated nor rendered, which saves its cost while it
    // is silent.
    if (c.singCountdown > 0) {
        // h. Pitch folded into the sung range; i. glide.
        const double f = SungPitchHz(pitchNote);
        // During the first 12 ms of a new attack the pitch moves within 2 ms, so the note does not
        // slide in from the previous one.
        const double glide = c.rampCountdown > 0 ? kRampGlideSeconds : double(e.vocal.glideSeconds);
        if (glide != c.sentGlide) {
            voice_set_glide(v, glide);
            c.sentGlide = glide;
        }
        if (f != c.sentPitch) {
            voice_set_pitch(v, f);
            c.sentPitch = f;
        }
        c.rampCountdown -= n;

        // j. Vibrato rate and vowel.
        const double vibratoRate = 5.5 + 0.3 * j;
        if (vibratoRate != c.sentVibratoRate) {
            voice_set_vibrato_rate(v, vibratoRate);
            c.sentVibratoRate = vibratoRate;
        }
        if (k.vowel != c.sentVowel) {
            voice_set_sustained_vowel(v, k.vowel);
            c.sentVowel = k.vowel;
        }

        // k. Breath pressure.
        const double dynamics = e.vocal.dynamics;
        const double velocityGain = c.velocityGain;
        // Dynamics sets how strongly velocity counts: at 0 the pressure is 8 for any velocity.
        // With dynamics 1, a velocity gain of 0.5 gives 8 * 0.675 = 5.4.
        const double pressure = std::max(8.0 * std::pow(0.65 * velocityGain + 0.35, dynamics), 3.5);
        const double sentPressure = Glide(c.sentPressure, pressure, k.blockGlide, 0.02);
        if (sentPressure != c.sentPressure) {
            voice_set_pressure(v, sentPressure);
            c.sentPressure = sentPressure;
        }

        // l. Expression; the vibrato fades in between 0.18 s and 0.53 s after the attack.
        const double breathiness = k.breathinessBase;
        // Louder than velocity 100 tightens the voice and softer loosens it. Full velocity with
        // dynamics 1 adds about 0.064.
        const double tensionTarget = std::clamp(
            dynamics * 0.3 * (velocityGain - kNeutralVelocityGain) + double(e.vocal.tension), 0.0, 1.0);
        const double tension = Glide(c.sentTension, tensionTarget, k.blockGlide, 0.002);
        // At 48000 Hz the fade starts at 8640 samples and lasts 16800. At 17040, s is 0.5 and so
        // is the smooth curve below, so a vibrato of 1 gives 25 cents.
        const double s = std::clamp(
            (double(c.attackCounter) - kVibratoOnsetSeconds * rate) / (kVibratoFadeSeconds * rate), 0.0, 1.0);
        const double depth = double(e.vocal.vibrato) * kVibratoCentsPerAmount * s * s * (3.0 - 2.0 * s);
        if (breathiness != c.sentBreathiness || tension != c.sentTension || depth != c.sentVibratoDepth) {
            voice_set_expression(v, breathiness, tension, depth);
            c.sentBreathiness = breathiness;
            c.sentTension = tension;
            c.sentVibratoDepth = depth;
        }

        // m. Gain target: low notes of a voice are quieter, so they get a boost.
        const double d = 12.0 * std::log2(1.7 * double(b.naturalPitch) / std::max(f, 20.0));
        double boostDb = std::clamp(0.35 * d, 0.0, 8.0);
        // User phrases have no entry in the vowel table, so they fall back to the sustained vowel.
        const int row = c.currentPhrase >= 0 && c.currentPhrase < kUserPhraseBase ? c.currentPhrase : -1;
        const int vowelClass = row >= 0 ? BuiltinRowVowelClass(row) : k.vowel;
        if (vowelClass == 1 || vowelClass == 2) {
            // Rises from 0 dB at d = -30 to the full 4 dB at d = -12.
            boostDb += 4.0 * std::clamp((d + 30.0) / 18.0, 0.0, 1.0);
        }
        const float target = float(std::pow(velocityGain, 0.6 * dynamics) * std::pow(10.0, boostDb / 20.0));

        // n. Render and mix.
        c.attackCounter = std::min(c.attackCounter + n, kAttackCounterLimit);
        voice_render(v, scratch, n);
        const bool fadeIn = h.retiring != nullptr;
        for (int i = 0; i < n; ++i) {
            // Smoothed per sample, because a gain that jumped at sub-block borders would click.
            gainState += (target - gainState) * k.sampleGain;
            float x = k.gain * scratch[i] * gainState;
            if (fadeIn) {
                // The complement of the weight in step a, so the old and the new voice add up to
                // one on each sample.
                x *= 1.0f - float(std::max(0, h.retiringCountdown - i)) / float(retireSamples);
            }
            sum[i] += x;
        }
        rendered = true;
    }

    // o. The retiring voice's fade ends.
    if (h.retiring != nullptr) {
        h.retiringCountdown -= n;
        // If discard is still full the voice stays here with a spent countdown. Its weight is then
        // zero, and the move is tried again in the next sub-block.
        if (h.retiringCountdown <= 0 && MoveToDiscard(h, h.retiring)) {
            h.retiring = nullptr;
            h.retiringCountdown = 0;
        }
    }
    return rendered;
}

// Samples up to 0.8 pass unchanged. The curve above leaves the knee with slope 1, so there is no
// kink: 0.98 becomes 0.8 + 0.18 * tanh(1), about 0.937.
void SoftClip(float* x, int n) {
    for (int i = 0; i < n; ++i) {
        const float a = std::fabs(x[i]);
        if (a > kSoftClipKnee) {
            x[i] = std::copysign(
                kSoftClipKnee + kSoftClipWidth * std::tanh((a - kSoftClipKnee) / kSoftClipWidth), x[i]);
        }
    }
}

} // namespace

// Returns a built-in row from 0 to 15, or -1 for no phrase. The same seed and vocalize always give
// the same answer.
int ChooseBuiltinPhrase(float vocalize, std::uint32_t seed) {
    std::uint32_t a = seed * kGoldenWord + 0x9E3779B9u;
    a ^= a << 13;
    a ^= a >> 17;
    a ^= a << 5;
    std::uint32_t b = a ^ (a << 13);
    b ^= b >> 17;
    constexpr double kScale = 1.0 / 16777216.0;
    // The first draw decides whether to sing a phrase at all, with a chance of vocalize^0.7: about
    // 62% at 0.5, and certain at 1. The negated comparison also turns NaN away.
    if (!(vocalize > kVocalizeFloor) || double(a >> 8) * kScale >= std::pow(double(vocalize), 0.7)) {
        return -1;
    }
    const double u = double((((b >> 3) & 0xFFFFFFu) ^ (b >> 8))) * kScale;
    const int row = std::min(int(16.0 * u), 15);
    // Vocalize widens the choice from 2 rows to all 16. At 0.5 there are 9, so a drawn row 12
    // wraps to 12 % 9 = 3.
    const int choices = 2 + int(14.0f * vocalize);
    return row < choices ? row : row % choices;
}

int BuiltinRowVowelClass(int row) {
    return kRowVowelClass[std::size_t(std::clamp(row, 0, 15))];
}

double SungPitchHz(float note) {
    double f = 440.0 * std::pow(2.0, (double(note) - 69.0) / 12.0);
    // An infinite pitch would halve forever below, and a zero one would double forever.
    if (!std::isfinite(f) || f <= 0.0) {
        return 110.0;
    }
    // Whole octaves keep the note name: note 100, about 2637 Hz, is sung at about 1319 Hz. The
    // range spans more than one octave, so the two loops cannot undo each other.
    while (f > 1340.0) {
        f *= 0.5;
    }
    while (f < 54.0) {
        f *= 2.0;
    }
    return f;
}

void VoiceNoteOn(Engine& e, float pitch, int velocity) {
    VoiceBridge& b = e.voiceBridge;
    const int p = Polyphony(e);
    const int s = b.slotCursor;
    const int slot = s % p;
    const int users = b.userPhraseCount.load(std::memory_order_relaxed);
    int phrase;
    if (users > 0) {
        phrase = kUserPhraseBase + b.phraseCursor % users;
        b.phraseCursor = (b.phraseCursor + 1) % users;
    } else if (b.fixedPhrase >= 0) {
        phrase = b.fixedPhrase;
    } else {
        ++b.hashCounter;
        // A scrambled seed, so that consecutive notes get unrelated phrases; counter 1 gives 158.
        // ResolvePhrase turns it into a row later, with the vocalize setting of that moment.
        phrase = int((b.hashCounter * kGoldenWord) >> 24);
    }
    VoiceNoteSlot& n = b.notes[std::size_t(slot)];
    n.phrase = phrase;
    n.velocity.store(velocity, std::memory_order_relaxed);
    n.pitch.store(pitch, std::memory_order_relaxed);
    n.gate.store(true, std::memory_order_relaxed);
    // A count, not a flag, so DriveSlot sees a repeated note even when the gate never closed. It
    // goes up after the note's fields are written.
    n.noteOns.fetch_add(1, std::memory_order_relaxed);
    e.slotLevels[std::size_t(slot)] = 1.0f;
    // Slots are taken in turn, whether or not the next one is still held.
    b.slotCursor = (s + 1) % p;
}

void VoiceNoteOff(Engine& e, float pitch) {
    for (VoiceNoteSlot& n : e.voiceBridge.notes) {
        // Pitches are floats, so a quarter of a semitone counts as equal. The search does not stop
        // at the first match: a pitch held in two slots is released in both.
        if (n.gate.load(std::memory_order_relaxed) &&
            std::fabs(n.pitch.load(std::memory_order_relaxed) - pitch) <= 0.25f) {
            n.gate.store(false, std::memory_order_relaxed);
        }
    }
}

void VoiceAllNotesOff(Engine& e) {
    for (std::size_t i = 0; i < e.voiceBridge.notes.size(); ++i) {
        e.voiceBridge.notes[i].gate.store(false, std::memory_order_relaxed);
        e.slotLevels[i] = 0.0f;
    }
}

void engine_free_voices(Engine* e) {
    if (e == nullptr) {
        return;
    }
    // Covers the four places that can own a voice: playing, pending, discard and retiring. The
    // playing voice is freed too, so rendering has to be stopped.
    for (std::size_t i = 0; i < kVoiceSlotCount; ++i) {
        VoiceSlotHandles& h = e->voiceBridge.handles[i];
        voice_free(e->voices[i].exchange(nullptr));
        voice_free(h.pending.exchange(nullptr));
        voice_free(h.discard.exchange(nullptr));
        voice_free(h.retiring);
        h.retiring = nullptr;
        h.retiringCountdown = 0;
    }
}

void BuildVoicesForPrepare(Engine& e) {
    engine_free_voices(&e);
    VoiceBridge& b = e.voiceBridge;
    // The phrases are the freed voices' until a new first voice reads its own.
    b.userPhraseCount.store(0, std::memory_order_relaxed);
    b.userPhraseIdCount = 0;
    // At a lower rate the slots stay empty, but the control state below is still reset.
    if (e.sampleRate >= kMinVoiceRate) {
        for (std::size_t i = 0; i < kVoiceSlotCount; ++i) {
            VoiceEngine* v =
                voice_new(e.sampleRate, e.vocal.femaleness, e.vocal.childness, e.vocal.text.c_str());
            if (v == nullptr) {
                continue;
            }
            e.voices[i].store(v, std::memory_order_release);
            if (i == 0) {
                ReadPhraseIds(b, v);
                b.phraseCursor = 0;
            }
            b.naturalPitch = float(voice_natural_pitch(v));
        }
    }
    for (std::size_t i = 0; i < kVoiceSlotCount; ++i) {
        ResetControl(b.control[i]);
        // Note-ons from before the rebuild count as handled, so they do not trigger phrases in the
        // new voices.
        b.handledNoteOns[i] = b.notes[i].noteOns.load(std::memory_order_relaxed);
        b.seenNoteOns[i] = b.handledNoteOns[i];
        b.holdCountdown[i] = 0;
    }
    b.ranLastSubBlock = false;
    // A serial that stands for no step, so the first one the clock offers is taken as new.
    b.anticipatedStep = ~0ull;
}

void engine_rebuild_voices(Engine* e) {
    if (e == nullptr || !(e->sampleRate >= kMinVoiceRate)) {
        return;
    }
    VoiceBridge& b = e->voiceBridge;
    std::array<float, kPrerollPerSlot * kVoiceSlotCount> preroll{};
    for (int i = 0; i < kVoiceSlotCount; ++i) {
        VoiceEngine* v =
            voice_new(e->sampleRate, e->vocal.femaleness, e->vocal.childness, e->vocal.text.c_str());
        if (v == nullptr) {
            continue;
        }
        if (i == 0) {
            ReadPhraseIds(b, v);
        } else {
            // Slots 0 to 3 are advanced by 0, 16, 32 and 48 samples. This has to happen before the
            // exchange, since afterwards the audio thread may already be using the voice.
            voice_render(v, preroll.data(), kPrerollPerSlot * i); // the four voices do not start in step
        }
        VoiceSlotHandles& h = b.handles[std::size_t(i)];
        // Publishes the new voice. One still waiting from an earlier rebuild comes back here and
        // is freed on this thread.
        voice_free(h.pending.exchange(v, std::memory_order_acq_rel)); // never taken over
        voice_free(h.discard.exchange(nullptr, std::memory_order_acq_rel));
    }
}

void engine_publish_voice_telemetry(Engine* e, bool voicesRun, int voicesRendered, int vowel) {
    if (e == nullptr) {
        return;
    }
    // The slot that last started a phrase or took a note is the one shown.
    const int slot = std::clamp(e->voiceBridge.reportedSlot, 0, kVoiceSlotCount - 1);
    VoiceEngine* voice = e->voices[std::size_t(slot)].load(std::memory_order_relaxed);
    if (!voicesRun || voice == nullptr) {
        e->telemetry.PublishInactive(voicesRendered);
        return;
    }
    VoiceTelemetry snapshot;
    voice_telemetry(voice, &snapshot);
    EngineTelemetry::VoiceSnapshot s;
    s.count0 = snapshot.section_count;
    s.count1 = snapshot.pharynx_count;
    const float values[5] = {snapshot.pharynx_length_cm, snapshot.oral_length_cm, snapshot.f0_hz,
                             snapshot.voicing_gate, snapshot.output_rms};
    std::copy(values, values + 5, s.values);
    s.first = snapshot.areas;
    s.second = snapshot.levels;
    s.waveA = snapshot.flow_wave;
    s.waveB = snapshot.area_wave;
    const VoiceSlotControl& c = e->voiceBridge.control[std::size_t(slot)];
    EngineTelemetry::SlotState state;
    state.sustaining = c.state == 1;
    state.phraseSlot = c.currentPhrase;
    state.vowel = vowel;
    state.noteOnCount = e->voiceBridge.notes[std::size_t(slot)].noteOns.load(std::memory_order_relaxed);
    e->telemetry.Publish(voicesRendered, s, state);
}

// Returns true when voiceSum holds this sub-block's voices. On false the buffer is left as it was,
// so the caller must not mix it.
bool RenderVoices(Engine& e, int n) {
    VoiceBridge& b = e.voiceBridge;
    TakeOverVoices(e);
    VoiceEngine* first = e.voices[0].load(std::memory_order_relaxed);
    if (!e.vocal.synth || first == nullptr || !(e.sampleRate >= kMinVoiceRate)) {
        // The inactive state is sent once on stopping, not in each silent sub-block.
        if (b.ranLastSubBlock || !b.telemetryInactiveSent) {
            engine_publish_voice_telemetry(&e, false, 0, 0);
            b.telemetryInactiveSent = true;
        }
        // Makes the next active sub-block drop old holds, and lets TakeOverVoices swap without a
        // crossfade.
        b.ranLastSubBlock = false;
        EndRetiringVoices(b);
        return false;
    }
    b.telemetryInactiveSent = false;

    const double rate = e.sampleRate;
    StepConstants k;
    k.polyphony = Polyphony(e);
    k.holdTime = Samples(rate, kHoldSeconds);
    k.singTime = Samples(rate, kSingSeconds);
    k.rampTime = Samples(rate, kRampSeconds);
    if (e.exciter.vocalMapping) {
        // Spreads the friction knob over five vowels: 0.5 gives 2, and 1.0 gives 5, which the
        // clamp brings back to 4.
        k.vowel = std::clamp(int(e.exciter.friction * 5.0f), 0, 4);
        k.breathinessBase = e.exciter.impactHardness;
    } else {
        k.vowel = std::clamp(e.vocal.sustainedVowel, 0, 4);
        k.breathinessBase = e.vocal.breathiness;
    }
    // Four voices are each scaled by 1 / 2.83, which lies between equal power (1 / 2) and equal
    // peak (1 / 4).
    k.gain = float(double(e.vocal.voiceGain) / std::pow(double(k.polyphony), 0.75));
    k.sampleGain = float(1.0 - std::exp(-1.0 / (rate * kGainSmoothSeconds)));
    // Follows the sub-block length, so the controls settle at the same speed for any n. 64 samples
    // at 48000 Hz give about 0.065.
    k.blockGlide = 1.0 - std::exp(-double(n) / (rate * kControlSmoothSeconds));
    k.anyHeld = AnyNoteHeld(e);
    std::fill(e.voiceSum.begin(), e.voiceSum.begin() + n, 0.0f);

    // Before the slots are driven, because the countdowns it sets are measured from the start of
    // this sub-block and DriveSlot subtracts n from them.
    AnticipateClock(e, k);

    int rendered = 0;
    // Runs over all slots, not just the polyphony, so that released tails and fading voices can
    // finish.
    for (int j = 0; j < kVoiceSlotCount; ++j) {
        VoiceEngine* v = e.voices[std::size_t(j)].load(std::memory_order_relaxed);
        if (v != nullptr && DriveSlot(e, j, v, k, n)) {
            ++rendered;
        }
    }
    SoftClip(e.voiceSum.data(), n);
    b.ranLastSubBlock = true;

    b.telemetryCountdown -= n;
    if (b.telemetryCountdown <= 0) {
        // About 30 reports a second: one per 1600 samples at 48000 Hz.
        b.telemetryCountdown = std::max(1, int(rate / 30.0));
        engine_publish_voice_telemetry(&e, true, rendered, k.vowel);
    }
    return true;
}
