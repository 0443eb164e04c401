#pragma once

#include "engine/relaxed.h"

#include <array>
#include <atomic>
#include <cstdint>

struct Engine;
struct VoiceEngine;

inline constexpr int kVoiceSlotCount = 4;
inline constexpr int kMaxUserPhrases = 256;

// What the note path hands to one voice slot. The note entry points run on the audio thread; the
// fields the editor reads for its status (engine_get_voice_slots) are relaxed atomics.
struct VoiceNoteSlot {
    std::atomic<std::uint32_t> noteOns{0};
    std::atomic<float> pitch{60.0f};
    std::atomic<int> velocity{0};
    int phrase = -1; // phrase slot requested by the last note: built-in request 0..255 or 1000 + i
    std::atomic<bool> gate{false};
};

// Control state of one voice slot, driven once per sub-block by the voice step. Audio thread.
struct VoiceSlotControl {
    int currentPhrase = -1;
    int pendingPhrase = -1;
    float pendingPitch = 0.0f;
    int pendingVelocity = 0;
    int startCountdown = 0;
    int deadline = 0;
    bool started = false;
    int singCountdown = 0;
    float velocityGain = 0.0f;
    int rampCountdown = 0;
    int attackCounter = 0;
    int state = -1; // 1 sustaining a held note, anything else idle
    // Last values sent to the voice; -1 means not sent yet.
    double sentPitch = -1.0;
    double sentGlide = -1.0;
    double sentPressure = -1.0;
    double sentVibratoRate = -1.0;
    int sentVowel = -1;
    int sentSustain = -1;
    double sentBreathiness = -1.0;
    double sentTension = -1.0;
    double sentVibratoDepth = -1.0;
};

// One voice slot's handle places. Each place has one thread that stores non-null values into it:
// active and retiring the audio thread, pending the UI thread, discard the audio thread (emptied by
// the UI thread).
struct VoiceSlotHandles {
    std::atomic<VoiceEngine*> pending{nullptr};
    std::atomic<VoiceEngine*> discard{nullptr};
    VoiceEngine* retiring = nullptr;
    int retiringCountdown = 0; // samples of the retiring voice's fade-out
};

// The sung-voice bridge: up to four voices built off the audio thread, handed over by atomic
// exchange, driven from notes and from the particle clock's next step, rendered and mixed.
struct VoiceBridge {
    std::array<VoiceSlotHandles, kVoiceSlotCount> handles{};
    std::array<VoiceSlotControl, kVoiceSlotCount> control{};
    std::array<VoiceNoteSlot, kVoiceSlotCount> notes{};
    // Survive a take-over.
    std::array<std::uint32_t, kVoiceSlotCount> handledNoteOns{};
    std::array<std::uint32_t, kVoiceSlotCount> seenNoteOns{};
    std::array<int, kVoiceSlotCount> holdCountdown{};
    std::array<float, kVoiceSlotCount> gainState{};

    // Note routing (audio thread).
    int slotCursor = 0;
    int phraseCursor = 0;
    std::uint32_t hashCounter = 0;
    int fixedPhrase = -1; // set by the particle clock for the duration of one note-on

    // Voice configuration.
    float naturalPitch = 110.0f;
    std::atomic<int> userPhraseCount{0};
    std::array<Relaxed<std::uint32_t>, kMaxUserPhrases> userPhraseIds{}; // read by the UI thread
    Relaxed<int> userPhraseIdCount = 0;

    // Render state (audio thread).
    bool ranLastSubBlock = false;
    bool telemetryInactiveSent = false;
    int telemetryCountdown = 0;
    int reportedSlot = 0;
    std::uint64_t anticipatedStep = ~0ull;
};

// The phrase a built-in request sings at a vocalize amount x: a row 0..15, or -1 for the sustained
// vowel alone. Fixed integer recipe, so a seed always gives the same row.
int ChooseBuiltinPhrase(float vocalize, std::uint32_t seed);

// Vowel class of the 16 built-in rows.
int BuiltinRowVowelClass(int row);

// Folds a MIDI note's frequency by octaves into the sung range 54..1340 Hz.
double SungPitchHz(float note);

// The slot parts of the note paths (audio thread).
void VoiceNoteOn(Engine& e, float pitch, int velocity);
void VoiceNoteOff(Engine& e, float pitch);
void VoiceAllNotesOff(Engine& e);

// Prepare: frees every voice and, at 32 kHz or more, builds one a slot (control path, no render).
void BuildVoicesForPrepare(Engine& e);
// Audio thread, step 3 of every sub-block: takes over pending voices and, when the vocal synth is on
// and slot 0 has a voice, drives and renders them into the voice sum. True when the voice step ran.
bool RenderVoices(Engine& e, int frames);
