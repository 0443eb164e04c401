#pragma once

#include "engine/sources/cloud_controls.h"
#include "engine/sources/cloud_grain_player.h"
#include "engine/sources/cloud_loop_head.h"
#include "engine/sources/cloud_params.h"
#include "engine/sources/cloud_spectral.h"
#include "engine/sources/cloud_stretch_player.h"
#include "engine/sources/cloud_tape.h"
#include "engine/sources/cloud_telemetry.h"
#include "platform/mapped_memory.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

// Playback modes and tape modes of the cloud.
enum CloudPlayback { kCloudGrains = 0, kCloudLoop = 1, kCloudStretch = 2, kCloudSpectral = 3 };
const char* CloudPlaybackLabel(int mode); // "GRAINS", "LOOP", "STRETCH", "SPECTRAL"

// The texture engine near the end of the sound path: records its input on a circular tape of 16-bit or
// 8-bit µ-law samples (up to 16 seconds) and plays it back through three heads in one of four modes,
// with freeze, a saturated feedback path and an output tone filter.
class GranularCloud {
public:
    static constexpr int kChunk = 32;
    static constexpr int kHeads = 3;
    static constexpr int kMinLength = 2048;
    static constexpr float kMaxSeconds = 16.0f;
    static constexpr int kSpectralHoldOff = 8192;

    GranularCloud();

    // Control thread, never during Process: allocates the tape when the rate changes (or the first time)
    // and resets the players, filters and feedback. The tape survives when rate and tape mode are unchanged.
    void Prepare(double sampleRate, double defaultLengthSeconds);

    // Audio thread: stereo in, stereo out (overwritten). Any frame count; work runs in chunks of 32.
    // When the output has not been heard (`heard` false) for half a second and the telemetry is off, the
    // players rest and the output is silence, unless the feedback or a mode switch needs them: the tape
    // keeps recording and the heads keep moving, and the players come back behind a short fade-in.
    void Process(const CloudControls& controls, const float* inLeft, const float* inRight, float* outLeft,
                 float* outRight, int frames, bool heard = true);
    bool PlayersResting() const { return playersResting_; }

    // Audio thread, before Process: heads 2 and 3 take head 1's phase (the stretch heads were unlocked).
    void RequestPhaseSync() { syncPhasesRequest_ = true; }
    // Audio thread, before Process: the delay-change behaviour was set again; running jump crossfades stop.
    void StopJumpCrossfades();

    // UI thread: the telemetry capture switch.
    void SetTelemetry(bool on) { telemetry_.SetCapture(on); }
    bool TelemetryOn() const { return telemetry_.CaptureOn(); }

    // UI-thread readers; each copies at most n records and returns the number copied.
    int ReadGrains(CloudGrainRecord* out, int n) { return telemetry_.ReadGrains(out, n); }
    int ReadLoops(CloudLoopRecord* out, int n) { return telemetry_.ReadLoops(out, n); }
    int ReadSpliceEvents(CloudSpliceEvent* out, int n);
    // n peak values over the recorded tape, 0..1.
    int ReadWaveform(float* out, int n) const;
    float LengthSeconds() const;
    float WritePosition() const;
    // The tape length tape mode `mode` would give, in seconds; 0 for other modes.
    float BufferSeconds(int mode) const;
    int PlaybackMode() const { return publishedPlayback_.load(std::memory_order_relaxed); }
    int TapeMode() const { return publishedTape_.load(std::memory_order_relaxed); }
    int PublishedLength() const { return publishedLength_.load(std::memory_order_relaxed); }
    // Phase 0..1 of head 0..2 at the end of the last Process call.
    float HeadPhase(int head) const {
        return publishedPhase_[std::size_t(head)].load(std::memory_order_relaxed);
    }
    // Where head 0..2 reads, 0..1 of the tape behind the write head, at the end of the last Process
    // call: the head's position, the cloud's and the head's phase together, as the playback mode has it.
    float HeadPlayPosition(int head) const {
        return publishedPlay_[std::size_t(head)].load(std::memory_order_relaxed);
    }

    // Inspection (tests, diagnostics; not synchronised with the audio thread).
    int Length() const { return length_; }
    int TargetLength() const { return targetLength_; }
    int MaxLengthForTapeMode(int mode) const;
    std::size_t StorageBytes() const { return std::size_t(storageBytes_); }
    std::size_t StorageSamples() const { return storage_.size(); }
    int SwitchState() const { return switchState_; }
    float FadeGain() const { return fadeGain_; }
    float FeedbackAmount() const { return feedbackAmount_; }
    bool FreezeHeld() const { return freeze_; }
    const TapeChannel16& View16(int mode, int channel) const;
    const TapeChannel8& View8(int mode, int channel) const;
    const std::vector<std::int16_t>& Tail(int channel) const { return channel == 0 ? tailLeft_ : tailRight_; }
    const GrainPlayer& Grains(int head) const { return grainPlayers_[std::size_t(head)]; }
    const LoopHead& Loop(int head) const { return loopHeads_[std::size_t(head)]; }
    const StretchPlayer& Stretch(int head) const { return stretchPlayers_[std::size_t(head)]; }

private:
    // The pan gains ramp across a block from those heard at its start to the pan's, so that automation
    // and modulation of a head's pan make no steps: gain* holds the value at the end of the chunk being
    // played, from* the value at its start.
    struct Head {
        float gainLeft = 1.0f;
        float gainRight = 1.0f;
        float fromLeft = 1.0f;
        float fromRight = 1.0f;
        float startLeft = 1.0f;
        float startRight = 1.0f;
        float targetLeft = 1.0f;
        float targetRight = 1.0f;
        bool trigger = false;
    };

    static int Channels(int tapeMode) { return tapeMode == 2 || tapeMode == 3 ? 1 : 2; }
    static int BytesPerSample(int tapeMode) { return tapeMode == 1 || tapeMode == 3 ? 1 : 2; }
    int CapacityFor(int tapeMode) const;
    // A wanted tape length as the current tape can hold it.
    int FittedLength(int wanted) const;

    void TakeControls(const CloudControls& c);
    int ComputeTargetLength(int tapeMode) const;
    void AttachBuffers();
    void FillSilence(int tapeMode, std::size_t fromByte, std::size_t bytes);
    void ResetChannelsAt(int n);
    void ClearChannelState();
    void ApplyTargetLength();
    void ResetPlayers(bool resetPhases);
    void ResetSpectral();
    void ClearFilters();
    void BeginTapeChange();
    void FillParams();
    void SetTone(float tone);
    void RefreshCallValues();
    // Decides whether the players rest in this call; a player that wakes fades in from silence.
    void UpdateResting(bool heard, int frames);

    void MoveHeads(int frames);
    void StepBeatTriggers(int frames);
    void WriteInput(const float* inLeft, const float* inRight, int frames);
    template <class Channel> void WriteChannel(Channel& view, const float* x, int frames);
    template <class Channel>
    void RunPlayers(const TapeViews<Channel>& views, const float* inLeft, const float* inRight, int frames,
                    NoiseStream& noise);
    void RunPlayersForTape(const float* inLeft, const float* inRight, int frames, NoiseStream& noise);
    void OutputStage(float* outLeft, float* outRight, int frames);
    void RecordSpliceEvents(int frames, bool stretch);
    void PublishGrainTelemetry();
    void PublishLoopTelemetry(int frames);
    void PublishState();
    float PlayPosition(int head) const;

    // Tape storage and views.
    float sampleRate_ = 48000.0f;
    std::vector<std::int16_t, HugePageAllocator<std::int16_t>> storage_; // read at scattered points
    std::int32_t storageBytes_ = 0;
    std::vector<std::int16_t> tailLeft_;
    std::vector<std::int16_t> tailRight_;
    std::array<TapeChannel16, 2> views16Stereo_{};
    std::array<TapeChannel16, 2> views16Mono_{};
    std::array<TapeChannel8, 2> views8Stereo_{};
    std::array<TapeChannel8, 2> views8Mono_{};
    std::int32_t length_ = 0;
    std::int32_t targetLength_ = kMinLength;
    bool initialised_ = false;

    // Mode state.
    std::int32_t requestedTape_ = 0;
    std::int32_t requestedPlayback_ = 0;
    std::int32_t currentTape_ = 0;
    std::int32_t currentPlayback_ = 0;
    std::int32_t switchState_ = 0; // 0 idle, 1 fading out, 2 clearing the tape, 3 fading in
    float fadeGain_ = 1.0f;
    float fadeStep_ = 1.0f / 480.0f;
    std::int32_t pendingTape_ = 0;
    std::int32_t pendingLength_ = 0;
    std::int32_t pendingPlayback_ = 0;
    bool pendingTapeChange_ = false;
    std::int64_t clearedBytes_ = 0;
    std::int64_t clearTotal_ = 0;

    // Controls of the current call.
    CloudControls controls_{};
    bool freeze_ = false;         // freeze in effect
    bool freezeReleased_ = false; // a tape change released the held freeze control
    bool lastCrossfadeJumps_ = true;
    bool syncPhasesRequest_ = false;
    float feedbackAmount_ = 0.0f;
    float normaliser_ = 1.0f;
    CloudParams params_{};
    std::array<Head, kHeads> heads_{};
    bool panUnheard_ = true; // the first block after a prepare takes the pans as they are
    std::array<float, kHeads> phase_{};
    std::array<float, kHeads> stretchPlay_{}; // the stretch players' read positions of the last block

    // Players.
    std::array<GrainPlayer, kHeads> grainPlayers_{};
    std::array<LoopHead, kHeads> loopHeads_{};
    std::array<StretchPlayer, kHeads> stretchPlayers_{};
    CloudSpectral spectral_;
    std::int32_t spectralHoldOff_ = kSpectralHoldOff;
    bool playersResting_ = false;
    std::int32_t unheardFrames_ = 0;
    static constexpr float kRestHoldOffSeconds = 0.5f;
    static constexpr std::int32_t kRestCap = 1 << 30;

    // Output and feedback.
    float toneTarget_ = 0.0f;
    float toneCurrent_ = 0.0f;
    float toneCoefficient_ = 0.0f;
    int toneSign_ = 0;
    std::array<float, 2> toneState_{};
    std::array<float, 2> highpassState_{};
    std::array<float, 2> lowpassState_{};
    float highpassCoefficient_ = 0.0f;
    float lowpassCoefficient_ = 0.0f;
    std::array<float, kChunk> feedbackLeft_{};
    std::array<float, kChunk> feedbackRight_{};
    std::array<float, kChunk> accumulatorLeft_{};
    std::array<float, kChunk> accumulatorRight_{};

    // Beat triggers (GRAINS).
    double beatAccumulator_ = 0.0;
    std::array<std::int64_t, kHeads> beatCounter_{};
    std::array<int, kHeads> beatSlot_{};
    bool beatStarted_ = false;

    // Telemetry and what the readers may see of the audio state.
    CloudTelemetry telemetry_;
    std::atomic<std::int32_t> publishedTape_{0};
    std::atomic<std::int32_t> publishedPlayback_{0};
    std::atomic<std::int32_t> publishedLength_{0};
    std::atomic<std::int32_t> publishedWriteHead_{0};
    std::array<std::atomic<float>, kHeads> publishedPhase_{};
    std::array<std::atomic<float>, kHeads> publishedPlay_{};
};
