#pragma once

#include "engine/auto_play_settings.h"
#include "engine/bloom_detector.h"
#include "engine/delay.h"
#include "engine/display_event_ring.h"
#include "engine/engine_telemetry.h"
#include "engine/history_ring.h"
#include "engine/midi_cc_map.h"
#include "engine/modulation.h"
#include "engine/motor.h"
#include "engine/note_table.h"
#include "engine/particle_clock.h"
#include "engine/pitch_list.h"
#include "engine/relaxed.h"
#include "engine/reverb.h"
#include "engine/snap_table.h"
#include "engine/sources/granular_cloud.h"
#include "engine/sources/resonator_part.h"
#include "engine/tame_stage.h"
#include "engine/ui_note_ring.h"
#include "engine/voice_bridge.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

// Values the setters store for the exciter chain; both parts take them as one set.
struct ExciterSettings {
    int mode = 1;
    float friction = 0.5f;
    float impactHardness = 0.5f;
    float structureEnvelope = 0.0f;
    int slotAKind = 0;
    int slotBKind = 0;
    float slotBFriction = 0.5f;
    float slotBHardness = 0.5f;
    float attackSeconds = 0.002f;
    float decaySeconds = 0.1f;
    float sustain = 1.0f;
    float releaseSeconds = 0.01f;
    float delaySeconds = 0.0f;
    float spreadSeconds = 0.0f;
    float mix = 0.0f;
    bool vocalMapping = false;
    // Value in the low 32 bits (float), automatic flag in bit 32; changed by compare-and-swap.
    std::atomic<std::uint64_t> cutoffWord{1ull << 32};
    std::atomic<std::uint64_t> resonanceWord{1ull << 32}; // automatic until a value is given
    float cutoffHz = -1.0f;
    float resonance = -1.0f;
    float excitationMode = 0.0f;
    float keyTrack = 0.0f;
};

struct ResonatorSettings {
    int model = 1;
    bool modelSet = false;
    float structure = 0.5f;
    int chord = 0;
    int chordTable = 0;
    float damping = 0.5f;
    float brightnessBase = 0.5f;
    float position = 0.5f;
    int polyphony = 1;
    bool polyphonySet = false;
    float level = 1.0f;
    bool velocityBrightness = false;
};

// RES B as drone or strum partner, and the stereo width of the resonator mix.
struct DroneState {
    int parallelMode = 0;
    float noteValue = 48.0f;
    int strumCountdown = 0; // samples
    float strumLevel = 0.55f;
    float droneLevel = 1.0f;
    float levelState = 1.0f;
    float detune = 0.0f;
    int strumKind = 1;
    int resBModel = -1; // model last given to RES B, -1 none
    float widthTarget = 1.0f;
    float widthState = 1.0f;
    float dampingTarget = 0.5f;
    float dampingState = 0.5f;
};

// Written by the setters (on the audio thread when the host automates them), read by the editor.
struct HeadSettings {
    Relaxed<float> speed = 0.0f;
    Relaxed<float> pitch = 0.0f;
    Relaxed<float> position = 0.0f;
    Relaxed<float> pan = 0.0f;
    Relaxed<float> loopLength = -1.0f;
    Relaxed<float> div = 0.5f;
    Relaxed<float> divBeats = 0.0f;
    Relaxed<bool> enabled = true;
    Relaxed<bool> sync = false;
};

// What the audio thread takes from the mode setters as one consistent set.
// Relaxed because a reader holding the older index may still read a record being refilled.
struct CloudModeRecord {
    Relaxed<int> tapeMode = 0;
    Relaxed<int> targetLengthSamples = 0;
    Relaxed<int> engineMode = 0;
};

struct CloudSettings {
    float texture = 0.5f;
    float spread = 0.7f;
    float tone = 0.0f;
    float positionJitter = 0.2f;
    float size = 0.5f;
    float density = 0.6f;
    float position = 0.0f;
    float feedback = 0.0f;
    Relaxed<bool> freeze = false; // read by the editor, like the other Relaxed fields
    float pitch = 0.0f;
    bool seedDeterministic = false;
    Relaxed<bool> stretchHeadsLocked = true;
    bool syncEnabled = false;
    float loopSeconds = 6.0f;
    float loopBeats = 4.0f;
    int engineMode = 0;
    int tapeMode = 0;
    Relaxed<float> headSyncBeats = 0.0f;
    Relaxed<bool> telemetry = false;
    // Head 1 alone plays at first; the others wait a third of the tape apart, panned apart.
    std::array<HeadSettings, 3> heads{HeadSettings{0.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.5f, 0.0f, true, false},
                                      HeadSettings{0.0f, 0.0f, 1.0f / 3.0f, -0.6f, -1.0f, 0.5f, 0.0f, false, false},
                                      HeadSettings{0.0f, 0.0f, 2.0f / 3.0f, 0.6f, -1.0f, 0.5f, 0.0f, false, false}};
    Relaxed<float> tempoBpm = 120.0f;
    int targetLengthSamples = 0; // re-derived by the length setters
    // Double-buffered mode record: setters fill the inactive one and switch.
    std::array<CloudModeRecord, 2> modeRecords{};
    std::atomic<int> activeModeRecord{0};
    std::atomic<bool> headsResyncRequest{false};
    std::atomic<std::int32_t> telemetryGeneration{0};
    bool crossfadeJumps = true; // time-change mode 1: heads crossfade on jumps
    std::atomic<bool> timeChangeReset{false};
    // Active half of the engine's tuning pitch list, for pitch quantisation.
    const float* tuningPitches = nullptr;
    int tuningPitchCount = 0;
};

struct VocalSettings {
    bool synth = false;
    float femaleness = 0.0f;
    float childness = 0.0f;
    std::string text;
    float dynamics = 0.5f;
    float glideSeconds = 0.06f;
    float toResonator = 0.0f;
    float direct = 1.0f;
    float breathiness = 0.15f; // breathiness base
    float tension = 0.5f;
    float vibrato = 0.2f;
    float vocalize = 0.0f;
    float voiceWidth = 1.0f;
    float voiceGain = 1.0f;
    int sustainedVowel = 0; // 0..4
};

// What the note entry points remember between calls. Editor and strum fields belong to the UI thread.
struct NoteState {
    bool editorPress = false;
    std::uint32_t lastEditorId = 0;
    bool strumActive = false;
    float strumPitch = 0.0f; // pitch of the sounding strum, with the drone detune
    int strumNote = 48;      // note given to RES B
    int strumVelocity = 0;
};

inline constexpr int kMaxBlockSize = 4096;
inline constexpr int kEditorNoteEntries = 64;
inline constexpr int kStrumSlots = 4;
inline constexpr int kVoiceSlots = kVoiceSlotCount;

// The one DSP object of a plug-in instance. Constructed and prepared on the control path; rendered on
// the audio thread. Everything outside reaches it through the engine_* functions.
struct Engine {
    Engine(double sampleRate, int blockSize);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    // Its state (about 900 KB) is read all over every block: it lives on huge pages where the system
    // gives them, so those reads do not miss the TLB. Control thread; null when memory runs out.
    static void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept;
    static void operator delete(void* engine, const std::nothrow_t&) noexcept;
    static void operator delete(void* engine) noexcept;

    void Prepare(double sampleRate, int blockSize); // allocates
    // Audio thread.
    void Process(const float* exciterIn, const float* hostInL, const float* hostInR, float* outL, float* outR,
                 int frames);
    void RenderBlock(const float* exciterIn, const float* hostInL, const float* hostInR, float* outL,
                     float* outR, int frames);
    void StepParticleClock(int frames);
    // Derive part settings from the engine settings (setters, modulation, prepare).
    void ApplyBrightness();
    void ApplyExciterChain();
    void ApplySlotSettings(ResonatorPart& part, int slot, int kind, float friction, float hardness);
    void ApplyDroneModel();
    void ApplyChordSettings();
    void ApplyPartSettings();
    void ApplyExcitationCutoff(float hz);
    void ApplyExcitationCutoffWord(std::uint64_t word);
    void ApplyExciterEnvelope();
    // Drone note of RES B for the parallel modes that follow the drone note list.
    void RetuneDronePart();
    void UpdateCloudTargetLength();
    // Notes and display events.
    std::uint32_t NextNoteId(); // any thread
    // UI thread: the display-event ring; a full ring drops the event and counts it.
    void PostDisplayEvent(const DisplayEvent& event);
    // Audio thread: the side list (particle-clock notes); a full list drops the event and counts it.
    void AppendSideListEvent(const DisplayEvent& event);
    // Audio thread: side list first, then the ring; every event taken is also copied for the editor.
    int DrainEvents(DisplayEvent* out, int n);
    // Audio thread, at block start: carries out the UI thread's note changes in order.
    void DrainUiNotes();
    // Audio thread: the note-on and note-off paths shared by host, editor and clock notes.
    void NoteOnNow(float pitch, int velocity);
    void NoteOffNow(float pitch);
    void StrumNow(int note, int velocity);
    std::uint32_t ReleaseStrumSlot(int note); // UI thread
    int EventOverflowCount() const { return eventOverflow.load(std::memory_order_relaxed); }
    bool ReadTelemetry(float* out) const { return telemetry.Read(out); }
    void PublishCloudModes();

    // Run settings.
    double sampleRate = 48000.0;
    int blockSize = 512;
    bool prepared = false;

    // Display events: the ring (UI thread -> audio thread), the side list (audio thread only) and the
    // copy that the audio thread passes on to the editor's reader (audio thread -> UI thread).
    DisplayEventRing displayEvents;
    std::atomic<std::int32_t> eventOverflow{0};
    DisplayEventRing displayCopy;

    MidiCcMap ccMap;

    // Note bookkeeping.
    std::atomic<std::int32_t> noteSerial{0};
    NoteTable<kEditorNoteEntries> editorNotes; // UI thread
    NoteTable<kStrumSlots> strumSlots;         // UI thread
    DisplayEventList sideEvents;
    UiNoteRing uiNotes;
    NoteState notes;
    std::array<std::atomic<std::uint64_t>, 2> heldNotes{};

    ExciterSettings exciter;
    TameStage tame;

    std::array<float, 4> slotLevels{};
    float resonatorDampingForSlots = 0.5f;

    std::array<HistoryRing, history::kCount> rings{};

    ResonatorSettings resonator;
    ResonatorPart resA;
    ResonatorPart resB;
    DroneState drone;
    Motor motor;
    float levelFollower = 0.0f;

    CloudSettings cloudSettings;
    GranularCloud cloud;

    BloomDetector bloomDetector;
    float bloomAmount = 0.0f;
    float bloomMeanL = 0.0f;
    float bloomMeanR = 0.0f;
    bool bloomDetectorResting = false; // skipped while bloom is 0
    float bloomFollower = 0.0f;
    std::atomic<float> bloomLevel{0.0f}; // the follower at the end of a sub-block, for the editor

    DelaySettings delaySettings;
    Delay delay;
    ReverbSettings reverbSettings;
    Reverb reverb;

    ParticleClock clock;
    // Note pool of the auto-player, drone notes of RES B, tuning pitches of the parts and the cloud.
    PitchList notePool;
    PitchList droneNotes;
    PitchList tuningPitches;

    std::array<SnapTable, snap_slot::kCount> snapTables;

    float textureMix = 0.65f;
    // The texture mix last heard: each sub-block ramps from it to textureMix, so automation and
    // modulation move the mix without a step. The first sub-block after a prepare takes the value as is.
    float textureMixHeard = 0.65f;
    bool textureMixUnheard = true;
    // The same for the sung voice's direct level into the mix.
    float vocalDirectHeard = 1.0f;
    bool vocalDirectUnheard = true;
    float sourceLevel = 1.0f;

    // Block buffers, sized by Prepare.
    std::vector<float> mixL, mixR, sourceL, sourceR, exciterBuffer;
    std::vector<float> resBIn, resBOutL, resBOutR, preReverbL, preReverbR;
    std::vector<float> voiceScratch, voiceRender, voiceSum;

    // Sung voices: handles are built off the audio thread and swapped in.
    VocalSettings vocal;
    // Active voice of each slot: the audio thread swaps voices in; the UI thread only reads.
    std::array<std::atomic<VoiceEngine*>, kVoiceSlots> voices{};
    VoiceBridge voiceBridge;
    bool voiceStepRan = false;

    ModulationState modulation;

    EngineTelemetry telemetry;

    Relaxed<std::uint64_t> samplesProcessed = 0; // the audio thread counts; UI setters read it
};
