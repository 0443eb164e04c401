/*
 * A flat record of fixed-size arrays, scalars and byte flags without pointers, so plain assignment
 * copies it whole and the copy depends on nothing that filled it. Arrays whose filled length
 * varies sit beside a signed count, and several blocks carry a valid flag to check before reading
 * them. The capacities are shared with the analysis scratch and the bench state, so a changed
 * constant resizes all of them together. Reset restores the member defaults, and the inline
 * helpers at the end make floats finite.
 */
#pragma once
// The one record through which the Signal Bench and the modulation panel's live scope see the whole
// instrument. A plain value: the plug-in overwrites all of it on every fill (UI thread), the editor
// owns one and draws from it. Texts are zero-terminated byte arrays; floats are sanitised on entry.
#include <cmath>
#include <cstdint>

// Has to equal the number of BenchStage enumerators. Raised without a new label, it still compiles
// but leaves a null pointer at the end of kBenchStageLabels.
inline constexpr int kBenchStageCount = 10;
inline constexpr int kBenchModSlots = 8;
inline constexpr int kBenchModTargets = 52;
inline constexpr int kBenchVoices = 4;
inline constexpr int kBenchGrains = 96;
inline constexpr int kBenchHeads = 3;
inline constexpr int kBenchTapePoints = 220;
inline constexpr int kBenchSplices = 64;
inline constexpr int kBenchSpectrumBands = 64;
inline constexpr int kBenchStereoPoints = 128;
inline constexpr int kBenchHistogramBins = 40;
inline constexpr int kBenchMidiHistory = 40;
inline constexpr int kBenchWaveformPoints = 128;
inline constexpr int kBenchScopePoints = 192;

// Stage order of the taps, the meters and the pages.
enum BenchStage : int {
    // Values run from 0 to 9 without gaps because they serve as array positions; reordering them
    // means reordering kBenchStageLabels as well.
    kStageInput = 0, kStageExcIn, kStageResA, kStageResB, kStageVoices, kStageCloud, kStageDelay,
    kStageReverb, kStageLimiter, kStageOutput
};
inline constexpr const char* kBenchStageLabels[kBenchStageCount] = {
    "INPUT", "EXC IN", "RES A", "RES B / DRONE", "VOICES / DRY", "CLOUD", "DELAY", "REVERB WET", "LIMITER",
    "OUTPUT"};

// The -120 dB defaults equal an amplitude of 10^(-120 / 20) = 0.000001, so an unfilled meter reads
// as near silence, whereas 0 dB would read as full scale.
struct StageTapMeter {
    std::uint8_t tapPresent = 0;
    std::uint8_t hasSamples = 0;
    std::uint8_t mirrorsOutput = 0;
    std::uint8_t rmsAvailable = 1;
    float peakDb = -120.0f;
    float rmsDb = -120.0f;
    float waveform[kBenchWaveformPoints] = {};
    std::int32_t waveformCount = 0;
    char summary[64] = {};
    float scope[kBenchScopePoints] = {};
    float scopeScale = 0.05f;
    std::uint8_t scopeValid = 0;
    std::uint8_t scopeSilent = 1;
};

struct ModRouteView {
    // -1 can't be an array position, so a default route isn't mistaken for one to target 0.
    std::int32_t target = -1;
    float depth = 0.0f;
};

struct ModSlotView {
    std::int32_t type = 0; // 0 off, 1 LFO, 2 Euclidean
    std::int32_t shape = 0;
    std::uint8_t bipolar = 1;
    float value = 0.0f;
    float phase = 0.0f;
    std::int32_t euHits = 0;
    std::int32_t euSteps = 0;
    std::int32_t routeCount = 0;
    char rateLabel[24] = {};
    ModRouteView routes[8];
};

struct ModTargetView {
    float value = 0.0f;
    std::uint8_t valid = 0;
    std::uint8_t flags = 0;
    char label[48] = {};
};

struct VoiceView {
    std::uint8_t active = 0;
    std::uint8_t gate = 0;
    std::uint8_t autoSource = 0;
    std::uint8_t hostMidi = 0;
    std::int32_t generation = 0;
    // Taken as a MIDI note, 60 is C4: 60 mod 12 = 0 and 60 / 12 - 1 = 4.
    float pitch = 60.0f;
    float energy = 0.0f;
    float velocity = 0.0f;
    double startTime = 0.0;
};

struct GrainView {
    float position = 0.0f;
    float phase = 0.0f;
    float amplitude = 0.0f;
    float pitchRatio = 1.0f;
    float extra = 0.0f;
    // Heads count from 0, so -1 stands for none.
    std::int32_t head = -1;
};

struct HeadView {
    std::uint8_t enabled = 0;
    float position = 0.0f;
    float rate = 0.0f;
    float pan = 0.0f;
    std::int32_t grainCount = 0;
};

struct SpliceView {
    double time = 0.0;
    float position = 0.0f;
    float strength = 0.0f;
    std::int32_t head = 0;
    std::uint32_t extra = 0;
};

struct MidiHistoryEntry {
    double time = 0.0;
    std::uint64_t serial = 0;
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint8_t ignored = 0;
    char text[80] = {};
};

// The stage meters alone hold 10 x (128 + 192) = 3,200 floats, about 12.8 kB, so pass this record
// by reference and keep copies off the stack.
struct DiagnosticsSnapshot {
    double time = 0.0;
    std::uint8_t valid = 0;
    StageTapMeter stages[kBenchStageCount];
    float bloomFeedback = 0.0f;
    float clockBpm = 0.0f;
    std::uint8_t midiActive = 0;
    std::uint8_t cloudFreeze = 0;
    ModSlotView modSlots[kBenchModSlots];
    ModTargetView modTargets[kBenchModTargets];
    VoiceView voices[kBenchVoices];
    std::uint8_t voicesValid = 0;
    GrainView grains[kBenchGrains];
    std::int32_t grainCount = 0;
    std::uint8_t grainsValid = 0;
    HeadView heads[kBenchHeads];
    float tapeWaveform[kBenchTapePoints] = {};
    std::int32_t tapeWaveformCount = 0;
    float cloudLengthSeconds = 0.0f;
    float cloudWritePosition = 0.0f;
    std::uint8_t tapeWaveformValid = 0;
    std::uint8_t cloudTelemetryOn = 0;
    SpliceView splices[kBenchSplices];
    std::int32_t spliceCount = 0;
    char cloudModeName[24] = {};
    // The zeros are placeholders, not levels: as decibels they would draw a loud, flat spectrum.
    // Read just the first spectrumBandCount entries, none by default.
    float spectrumDb[kBenchSpectrumBands] = {};
    std::int32_t spectrumBandCount = 0;
    float spectrumMinHz = 20.0f;
    float spectrumMaxHz = 20000.0f;
    float stereoLeft[kBenchStereoPoints] = {};
    float stereoRight[kBenchStereoPoints] = {};
    std::int32_t stereoPointCount = 0;
    std::uint8_t stereoValid = 0;
    float correlation = 0.0f;
    float width = 0.0f;
    std::uint8_t analysisValid = 0;
    std::uint8_t spectralValid = 0;
    float centroid = 0.0f;
    float flatness = 0.0f;
    float rolloff = 0.0f;
    float transient = 0.0f;
    float harmonic = 0.0f;
    std::uint8_t sequencerValid = 0;
    std::uint8_t sequencerRunning = 0;
    // Sixteen bits give one bit per step for 16 steps, the default patternLength.
    std::uint16_t stepMask = 0;
    std::uint8_t patternValid = 0;
    std::uint8_t driftValid = 0;
    std::int32_t patternLength = 16;
    float autoMode = 0.0f;
    std::int32_t driftDegree = 0;
    std::int32_t driftDegreeCount = 0;
    std::int32_t currentStep = 0;
    std::uint64_t stepCounter = 0;
    double sampleRate = 0.0;
    std::uint32_t blockFrames = 0;
    std::uint8_t timingValid = 0;
    std::uint8_t midiValid = 0;
    float loadPercent = 0.0f;
    float blockP50Us = 0.0f;
    float blockP95Us = 0.0f;
    float blockP99Us = 0.0f;
    float blockMaxUs = 0.0f;
    float costHistogram[kBenchHistogramBins] = {};
    std::uint64_t blocksRendered = 0;
    std::uint64_t blocksOverBudget = 0;
    std::uint64_t midiDropped = 0;
    char lastMidiLine[96] = {};
    MidiHistoryEntry midiHistory[kBenchMidiHistory];
    std::int32_t midiHistoryCount = 0;
    std::uint64_t midiSerial = 0;

    // The defaults, copied from one constant record (no large temporary per call).
    void Reset();
};

// x when finite, else fallback.
inline float FiniteOr(float x, float fallback) {
    // std::isfinite rejects NaN and both infinities. A build with finite-only maths may let the
    // compiler drop this test.
    return std::isfinite(x) ? x : fallback;
}
// Telemetry values as they enter the snapshot: non-finite as 0, and the same clamped to 0..1.
inline float Sanitised(float x) {
    // Finite values pass unchanged, negative ones and those above 1 included.
    return FiniteOr(x, 0.0f);
}
inline float SanitisedUnit(float x) {
    const float v = Sanitised(x);
    // NaN has to be gone by now, since it fails both comparisons and would pass through. 1.7 gives
    // 1 and -0.2 gives 0, but positive infinity gives 0, not 1, as it was replaced first.
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

inline void DiagnosticsSnapshot::Reset() {
    // Built on the first call and kept for the program's life. A newly added member is reset too,
    // without a change here.
    static const DiagnosticsSnapshot kDefaults{};
    *this = kDefaults;
}
