#pragma once

#include "engine/auto_play_settings.h"
#include "engine/bloom_detector.h"
#include "engine/delay.h"
#include "engine/history_ring.h"
#include "engine/midi_cc_map.h"
#include "engine/modulation.h"
#include "engine/motor.h"
#include "engine/pitch_list.h"
#include "engine/reverb.h"
#include "engine/snap_table.h"
#include "engine/sources/granular_cloud.h"
#include "engine/sources/resonator_part.h"
#include "engine/tame_stage.h"

#include <array>
#include <atomic>
#include <cstdint>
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
    int note = 48;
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

struct HeadSettings {
    float speed = 0.0f;
    float pitch = 0.0f;
    float position = 0.0f;
    float pan = 0.0f;
    float loopLength = -1.0f;
    float div = 0.5f;
    float divBeats = 0.0f;
    bool enabled = true;
    bool sync = false;
};

// What the audio thread takes from the mode setters as one consistent set.
struct CloudModeRecord {
    int tapeMode = 0;
    int targetLengthSamples = 0;
    int engineMode = 0;
};

struct CloudSettings {
    float texture = 0.5f;
    float spread = 0.7f;
    float tone = 0.0f;
    float positionJitter = 0.0f;
    float size = 0.85f;
    float density = 0.7f;
    float position = 0.0f;
    float feedback = 0.0f;
    bool freeze = false;
    float pitch = 0.0f;
    bool seedDeterministic = false;
    bool stretchHeadsLocked = false;
    bool syncEnabled = false;
    float loopSeconds = 6.0f;
    float loopBeats = 4.0f;
    int engineMode = 0;
    int tapeMode = 0;
    float headSyncBeats = 0.0f;
    bool telemetry = false;
    std::array<HeadSettings, 3> heads{};
    float tempoBpm = 120.0f;
    int targetLengthSamples = 0; // re-derived by the length setters
    // Double-buffered mode record: setters fill the inactive one and switch.
    std::array<CloudModeRecord, 2> modeRecords{};
    std::atomic<int> activeModeRecord{0};
    std::atomic<bool> headsResyncRequest{false};
    std::atomic<bool> telemetryResetRequest{false};
    std::atomic<std::int32_t> telemetryGeneration{0};
    bool crossfadeJumps = false; // time-change mode 1: heads crossfade on jumps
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
    float breathiness = 0.2f;
    float tension = 0.5f;
    float vibrato = 0.3f;
    float vocalize = 0.0f;
    float voiceWidth = 1.0f;
};

// Tempo, host transport and the auto-player's settings, read once a block by the particle clock.
struct ClockState {
    float tempoBpm = 120.0f;
    double hostPpq = -1.0;
    bool hostPpqFresh = false;
    bool hostPlaying = false;
    AutoPlaySettings autoPlay{};
    bool autoSync = true;
    float autoDivisionBeats = 1.0f;
    std::atomic<int> runState{2}; // 0 playing, 1 stop requested, 2 stopped
    std::uint64_t randomState = 0;
};

inline constexpr int kMaxBlockSize = 4096;
inline constexpr int kVoiceSlots = 4;

// The one DSP object of a plug-in instance. Constructed and prepared on the control path; rendered on
// the audio thread. Everything outside reaches it through the engine_* functions.
struct Engine {
    Engine(double sampleRate, int blockSize);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void Prepare(double sampleRate, int blockSize); // allocates
    // Audio thread.
    void Process(const float* exciterIn, const float* hostInL, const float* hostInR, float* outL, float* outR,
                 int frames);
    void RenderBlock(const float* exciterIn, const float* hostInL, const float* hostInR, float* outL,
                     float* outR, int frames);
    void StepParticleClock(int frames);
    void StepModulation(int frames);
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
    void PublishCloudModes();

    // Run settings.
    double sampleRate = 48000.0;
    int blockSize = 512;
    bool prepared = false;

    MidiCcMap ccMap;

    // Note bookkeeping.
    std::atomic<std::int32_t> noteSerial{0};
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
    float bloomFollower = 0.0f;

    DelaySettings delaySettings;
    Delay delay;
    ReverbSettings reverbSettings;
    Reverb reverb;

    ClockState clock;
    // Note pool of the auto-player, drone notes of RES B, tuning pitches of the parts and the cloud.
    PitchList notePool;
    PitchList droneNotes;
    PitchList tuningPitches;

    std::array<SnapTable, snap_slot::kCount> snapTables;

    float textureMix = 0.65f;
    float sourceLevel = 1.0f;

    // Block buffers, sized by Prepare.
    std::vector<float> mixL, mixR, sourceL, sourceR, exciterBuffer;
    std::vector<float> resBIn, resBOutL, resBOutR, preReverbL, preReverbR;
    std::vector<float> voiceScratch, voiceRender, voiceSum;

    // Sung voices: handles are built off the audio thread and swapped in.
    VocalSettings vocal;
    std::array<std::atomic<void*>, kVoiceSlots> voices{};
    bool voiceStepRan = false;

    ModulationState modulation;

    std::uint64_t samplesProcessed = 0;
};
