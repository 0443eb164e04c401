/*
 * Records incoming audio onto a circular tape and plays it back in one of four modes, with a tone
 * filter and a band-limited feedback path into the recording. Process takes the controls, then for
 * each chunk moves the heads, writes the input, runs the current mode's players and shapes the
 * output. Four tape formats share one storage block, so a format change must fade out, clear the
 * storage in slices and fade back in; switchState_ is 0 when steady, 1 fading out, 2 clearing, 3
 * fading in. Prepare must run first. Other threads read the published atomics and telemetry.
 */
#include "engine/sources/granular_cloud.h"

#include "engine/sources/snap_pitch_to_scale.h"
#include "engine/state_flush.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTwoPi = 6.28318530717959f;
constexpr float kFadeSeconds = 0.01f;
constexpr float kFeedbackDrive = 1.5f;
constexpr float kFeedbackMix = 0.6f;
constexpr float kFeedbackScaleTape = 1.1f;  // LOOP and STRETCH
constexpr float kFeedbackScaleGrain = 0.7f; // GRAINS and SPECTRAL
constexpr float kSpectralOutputScale = 0.125f;
constexpr float kToneOff = 1e-4f;
// Spreads a clear over many chunks to bound the work in each: 32 frames clear up to 131072 bytes.
// The factor is even, as FillSilence needs.
constexpr int kClearBytesPerFrame = 4096;

float Frac(float x) {
    return x - std::floor(x);
}

// The cloud is the last line before the players: a non-finite or out-of-range setting never reaches them.
float Sane(float x, float lo, float hi, float fallback) {
    // The finite test comes first because std::clamp passes NaN through; an infinity takes the
    // fallback, not the nearer limit.
    return std::isfinite(x) ? std::clamp(x, lo, hi) : fallback;
}

// The modes and flags pass through as they are; TakeControls range-checks the two modes.
// ComputeTargetLength divides by the tempo, which the lower limit of 20 keeps off zero.
CloudControls Sanitised(const CloudControls& in) {
    CloudControls c = in;
    c.size = Sane(c.size, 0.0f, 1.0f, 0.5f);
    c.density = Sane(c.density, 0.0f, 1.0f, 0.6f);
    c.texture = Sane(c.texture, 0.0f, 1.0f, 0.5f);
    c.spread = Sane(c.spread, 0.0f, 1.0f, 0.7f);
    c.position = Sane(c.position, 0.0f, 1.0f, 0.0f);
    c.positionJitter = Sane(c.positionJitter, 0.0f, 1.0f, 0.2f);
    c.feedback = Sane(c.feedback, 0.0f, 0.98f, 0.0f);
    c.tone = Sane(c.tone, -1.0f, 1.0f, 0.0f);
    c.grainSyncBeats = Sane(c.grainSyncBeats, 0.0f, 1e6f, 0.0f);
    c.lengthSeconds = Sane(c.lengthSeconds, 0.04f, 16.0f, 6.0f);
    c.syncBeats = Sane(c.syncBeats, 1.0f / 16.0f, 64.0f, 4.0f);
    c.tempo = Sane(c.tempo, 20.0f, 300.0f, 120.0f);
    for (CloudHeadControls& h : c.heads) {
        h.speedPercent = Sane(h.speedPercent, -200.0f, 200.0f, 0.0f);
        h.pitch = Sane(h.pitch, -48.0f, 48.0f, 0.0f);
        h.offset = Sane(h.offset, 0.0f, 1.0f, 0.0f);
        h.pan = Sane(h.pan, -1.0f, 1.0f, 0.0f);
        // Negative means the head has no loop length of its own: LOOP then uses the common size,
        // and for head 0 the STRETCH phase wraps over the whole tape.
        h.loopLength = Sane(h.loopLength, -1.0f, 1.0f, -1.0f);
        h.syncBeats = Sane(h.syncBeats, -1e6f, 1e6f, 0.0f);
    }
    c.scaleCount = c.scale != nullptr ? std::clamp(c.scaleCount, 0, 64) : 0;
    return c;
}

} // namespace

const char* CloudPlaybackLabel(int mode) {
    switch (mode) {
    case kCloudGrains:
        return "GRAINS";
    case kCloudLoop:
        return "LOOP";
    case kCloudStretch:
        return "STRETCH";
    case kCloudSpectral:
        return "SPECTRAL";
    default:
        return "";
    }
}

// No storage exists yet: until Prepare allocates it, Process writes silence and ReadWaveform
// returns 0.
GranularCloud::GranularCloud() {
    for (auto& lh : loopHeads_) {
        lh.Reset(true);
    }
    for (auto& sp : stretchPlayers_) {
        sp.Reset();
    }
}

// Samples per channel that fit the shared storage, less the guard samples kept behind the end as a
// copy of the tape's start. Of 400000 bytes, 16-bit stereo gets 100000 samples less the guard,
// 8-bit mono 400000 less the guard.
int GranularCloud::CapacityFor(int tapeMode) const {
    return storageBytes_ / Channels(tapeMode) / BytesPerSample(tapeMode) - cloud_tape::kGuardSamples;
}

// Measures against currentTape_, so a caller switching tapes must set that first, as Prepare and
// BeginTapeChange do.
int GranularCloud::FittedLength(int wanted) const {
    return std::max(kMinLength, std::min(CapacityFor(currentTape_), wanted));
}

int GranularCloud::MaxLengthForTapeMode(int mode) const {
    return std::max(kMinLength, std::min(int(kMaxSeconds * sampleRate_), CapacityFor(mode)));
}

float GranularCloud::BufferSeconds(int mode) const {
    if (mode < 0 || mode > 3 || !(sampleRate_ > 0.0f)) {
        return 0.0f;
    }
    return float(MaxLengthForTapeMode(mode)) / sampleRate_;
}

// Takes the mode as an argument because the target is worked out for the requested tape while the
// current one may still be playing. With sync on, 4 beats at 120 BPM give 2 s, or 96000 samples at
// 48 kHz.
int GranularCloud::ComputeTargetLength(int tapeMode) const {
    const CloudControls& c = controls_;
    const float seconds = (c.lengthSync && c.tempo > 0.0f) ? c.syncBeats * 60.0f / c.tempo : c.lengthSeconds;
    const float samples = std::isfinite(seconds) ? seconds * sampleRate_ : float(kMinLength);
    // The limit is applied while the value is still a float, since converting a float beyond the
    // int range is undefined.
    const int wanted = int(std::clamp(samples, float(kMinLength), float(1 << 30)));
    return std::min(std::max(kMinLength, wanted), MaxLengthForTapeMode(tapeMode));
}

// Lays the views of the four formats over the same bytes, so only those of currentTape_ describe
// real audio. They hold raw pointers into storage_ and the tails, so this must run after each
// reallocation. The two mono views point at the same samples.
void GranularCloud::AttachBuffers() {
    auto* bytes = reinterpret_cast<std::uint8_t*>(storage_.data());
    const int half = storageBytes_ / 2;
    auto attach8 = [&](std::array<TapeChannel8, 2>& v, std::uint8_t* a, std::uint8_t* b, int capacity) {
        v[0] = TapeChannel8{a, capacity - cloud_tape::kGuardSamples, 0, tailLeft_.data(), 0};
        v[1] = TapeChannel8{b, capacity - cloud_tape::kGuardSamples, 0, tailRight_.data(), 0};
    };
    auto attach16 = [&](std::array<TapeChannel16, 2>& v, std::int16_t* a, std::int16_t* b, int capacity) {
        v[0] = TapeChannel16{a, capacity - cloud_tape::kGuardSamples, 0, tailLeft_.data(), 0};
        v[1] = TapeChannel16{b, capacity - cloud_tape::kGuardSamples, 0, tailRight_.data(), 0};
    };
    attach8(views8Mono_, bytes, bytes, storageBytes_);
    attach16(views16Mono_, storage_.data(), storage_.data(), storageBytes_ / 2);
    attach8(views8Stereo_, bytes, bytes + half, half);
    attach16(views16Stereo_, storage_.data(), storage_.data() + half / 2, half / 2);
    std::fill(storage_.begin(), storage_.end(), std::int16_t(0));
}

// Silence is 0 in 16-bit but a code of its own in mu-law, so tapeMode must be the format in which
// the range will be read.
void GranularCloud::FillSilence(int tapeMode, std::size_t fromByte, std::size_t bytes) {
    // Sample by sample in the tape's own type: the editor's waveform may be reading the tape being
    // cleared. Byte offsets and counts are even (whole 16-bit storage words).
    if (BytesPerSample(tapeMode) == 2) {
        std::int16_t* at = storage_.data() + fromByte / 2;
        for (std::size_t i = 0; i < bytes / 2; ++i) {
            cloud_tape::StoreShared(at[i], std::int16_t(0));
        }
        return;
    }
    std::uint8_t* at = reinterpret_cast<std::uint8_t*>(storage_.data()) + fromByte;
    for (std::size_t i = 0; i < bytes; ++i) {
        cloud_tape::StoreShared(at[i], cloud_tape::kMuLawSilence);
    }
}

const TapeChannel16& GranularCloud::View16(int mode, int channel) const {
    return mode == 2 ? views16Mono_[std::size_t(channel)] : views16Stereo_[std::size_t(channel)];
}

const TapeChannel8& GranularCloud::View8(int mode, int channel) const {
    return mode == 3 ? views8Mono_[std::size_t(channel)] : views8Stereo_[std::size_t(channel)];
}

// Gives the current tape's views a new length and keeps the recording within it. A write head
// beyond the new end restarts at 0 and a pending seam fade is dropped. The guard is copied again
// because the end has moved: with size 1000, sample 1000 repeats sample 0, so a read running past
// the end continues at the start.
void GranularCloud::ResetChannelsAt(int n) {
    auto reset = [n](auto& view) {
        view.size = std::max(9, n);
        if (view.writeHead >= view.size) {
            view.writeHead = 0;
        }
        view.fadeCounter = 0;
        for (int i = 0; i < cloud_tape::kGuardSamples; ++i) {
            cloud_tape::StoreShared(view.samples[view.size + i], view.samples[i]);
        }
    };
    switch (currentTape_) {
    case 0:
        reset(views16Stereo_[0]);
        reset(views16Stereo_[1]);
        break;
    case 1:
        reset(views8Stereo_[0]);
        reset(views8Stereo_[1]);
        break;
    case 2:
        reset(views16Mono_[0]);
        views16Mono_[1] = views16Mono_[0];
        break;
    default:
        reset(views8Mono_[0]);
        views8Mono_[1] = views8Mono_[0];
        break;
    }
}

// Rewinds the current tape; callers run it only once the storage has been filled with silence.
void GranularCloud::ClearChannelState() {
    auto clear = [](auto& pair) {
        for (auto& v : pair) {
            v.writeHead = 0;
            v.fadeCounter = 0;
        }
    };
    switch (currentTape_) {
    case 0:
        clear(views16Stereo_);
        break;
    case 1:
        clear(views8Stereo_);
        break;
    case 2:
        clear(views16Mono_);
        break;
    default:
        clear(views8Mono_);
        break;
    }
}

void GranularCloud::ApplyTargetLength() {
    const int n = FittedLength(targetLength_);
    if (n == length_) {
        return;
    }
    ResetChannelsAt(n);
    if (telemetry_.CaptureOn() && length_ > 0) {
        // Positions are fractions of the tape, so they are rescaled to the new length; otherwise
        // the next velocity would show a jump. 0.25 of 48000 samples becomes 0.5 of 24000. length_
        // must still hold the old value here.
        for (float& p : telemetry_.previousLoopPosition) {
            p = std::clamp(p * float(length_) / float(n), 0.0f, 1.0f);
        }
    }
    length_ = n;
}

// A change of playback mode keeps the phases, so the heads stay where they were; a new or cleared
// tape zeroes them. The grain players need the channel count, so currentTape_ must be set before
// the call.
void GranularCloud::ResetPlayers(bool resetPhases) {
    const int channels = Channels(currentTape_);
    for (int h = 0; h < kHeads; ++h) {
        grainPlayers_[std::size_t(h)].Init(channels, 32);
        loopHeads_[std::size_t(h)].Reset(lastCrossfadeJumps_);
        stretchPlayers_[std::size_t(h)].Reset();
        if (resetPhases) {
            phase_[std::size_t(h)] = 0.0f;
        }
    }
    telemetry_.loops.WriteSlot().count = 0;
    telemetry_.previousLoopPosition.fill(0.0f);
    telemetry_.spliceStarted = false;
    telemetry_.spliceClock = 0;
}

// The hold-off withholds freeze from the spectral player until kSpectralHoldOff frames have been
// fed, so a freeze cannot catch it freshly initialised.
void GranularCloud::ResetSpectral() {
    spectral_.Init();
    spectralHoldOff_ = kSpectralHoldOff;
}

// Also drops the stored feedback, so sound from before a switch or a rest is not written to the
// tape afterwards.
void GranularCloud::ClearFilters() {
    toneState_.fill(0.0f);
    highpassState_.fill(0.0f);
    lowpassState_.fill(0.0f);
    feedbackLeft_.fill(0.0f);
    feedbackRight_.fill(0.0f);
}

// Negative tone is a low-pass sliding from 18000 Hz down to 700 Hz at -1, positive a high-pass
// from 20 Hz up to 2200 Hz at 1; -0.5 gives 9350 Hz. Within kToneOff of zero the sign is 0 and
// OutputStage bypasses the filter. sampleRate_ must be set before.
void GranularCloud::SetTone(float tone) {
    toneCurrent_ = tone;
    if (std::fabs(tone) < kToneOff) {
        toneSign_ = 0;
        return;
    }
    toneSign_ = tone < 0.0f ? -1 : 1;
    const float cutoff = tone < 0.0f ? 18000.0f - 17300.0f * std::fabs(tone) : 20.0f + 2180.0f * tone;
    toneCoefficient_ = 1.0f - std::exp(-kTwoPi * cutoff / sampleRate_);
}

// Allocates memory, so it does not belong on the audio thread. Called again at the same rate it
// keeps the recording, unless a tape change was still waiting or a clear was cut short. The
// control values survive either way.
void GranularCloud::Prepare(double sampleRate, double defaultLengthSeconds) {
    const float rate = float(sampleRate > 0.0 ? sampleRate : 48000.0);
    const bool reallocate = storage_.empty() || rate != sampleRate_;
    if (reallocate) {
        sampleRate_ = rate;
        storage_.assign(std::size_t(std::max(int(kMaxSeconds * rate), kMinLength)) * 2 + 16, 0);
        storageBytes_ = std::int32_t(storage_.size() * sizeof(std::int16_t));
        tailLeft_.assign(cloud_tape::kTailSamples, 0);
        tailRight_.assign(cloud_tape::kTailSamples, 0);
        AttachBuffers();
    }
    if (!initialised_) {
        controls_ = CloudControls{};
        controls_.lengthSeconds = float(defaultLengthSeconds);
        requestedTape_ = requestedPlayback_ = 0;
        lastCrossfadeJumps_ = controls_.crossfadeJumps;
        initialised_ = true;
    }

    const bool tapeChanged = currentTape_ != requestedTape_;
    const bool clearing = switchState_ == 2;
    currentTape_ = requestedTape_;
    currentPlayback_ = requestedPlayback_;
    const bool cleared = reallocate || tapeChanged || clearing;
    if (cleared) {
        FillSilence(currentTape_, 0, std::size_t(storageBytes_));
        freeze_ = false;
        // A freeze held now is ignored until it is let go; taking it at once would hold a silent
        // tape.
        freezeReleased_ = controls_.freeze;
    }

    switchState_ = 0;
    // Makes the next Process jump to the pan targets instead of ramping from old gains.
    panUnheard_ = true;
    fadeGain_ = 1.0f;
    playersResting_ = false;
    unheardFrames_ = 0;
    pendingTape_ = pendingLength_ = 0;
    pendingPlayback_ = currentPlayback_;
    pendingTapeChange_ = false;
    fadeStep_ = 1.0f / std::max(1.0f, kFadeSeconds * sampleRate_);

    // The order matters: the fitted length needs currentTape_ and the target, and the views take
    // their size from it.
    targetLength_ = ComputeTargetLength(requestedTape_);
    length_ = FittedLength(targetLength_);
    ResetChannelsAt(length_);
    if (cleared) {
        ClearChannelState();
    }

    ResetPlayers(cleared);
    telemetry_.NextGeneration();
    spectral_.Prepare();
    ResetSpectral();

    // One-pole coefficients, 2 pi f / rate, for 30 Hz and 7 kHz. The caps hold them below 1 at low
    // rates; at 48 kHz the second would be 0.916 and is held at 0.9.
    highpassCoefficient_ = std::min(188.4956f / sampleRate_, 0.5f);
    lowpassCoefficient_ = std::min(43982.3f / sampleRate_, 0.9f);
    ClearFilters();
    SetTone(controls_.tone);
    beatStarted_ = false;
    PublishState();
}

void GranularCloud::TakeControls(const CloudControls& controls) {
    const CloudControls c = Sanitised(controls);
    controls_ = c;
    // An unknown mode leaves the last valid request standing.
    if (c.tapeMode >= 0 && c.tapeMode <= 3) {
        requestedTape_ = c.tapeMode;
    }
    if (c.playbackMode >= 0 && c.playbackMode <= 3) {
        requestedPlayback_ = c.playbackMode;
    }
    if (c.crossfadeJumps != lastCrossfadeJumps_) {
        lastCrossfadeJumps_ = c.crossfadeJumps;
        for (auto& lh : loopHeads_) {
            lh.SetCrossfadeJumps(c.crossfadeJumps);
        }
    }
    // Grain sync suppresses automatic seeding for as long as it is set, also across mode switches.
    for (auto& gp : grainPlayers_) {
        gp.SetSeedingSuppressed(c.grainSyncBeats > 0.0f);
    }
    // A freeze released by a tape change stays released until the control is let go.
    if (!c.freeze) {
        freezeReleased_ = false;
    }
    targetLength_ = ComputeTargetLength(requestedTape_);
}

void GranularCloud::StopJumpCrossfades() {
    for (auto& lh : loopHeads_) {
        lh.SetCrossfadeJumps(lastCrossfadeJumps_);
    }
}

void GranularCloud::FillParams() {
    const CloudControls& c = controls_;
    CloudParams p;
    p.position = c.position;
    p.size = c.size;
    p.freeze = freeze_;
    p.overlap = c.density;
    p.windowShape = c.texture;
    p.stereoSpread = c.spread;
    p.deterministic = c.deterministic;
    const float seconds = float(length_) / sampleRate_;
    // Squaring gives fine control near zero, and dividing by the tape's seconds keeps the range
    // constant in time: a control of 0.2 means 0.04 s, which is 0.02 of a 2 s tape.
    p.jitter = (sampleRate_ > 0.0f && length_ > 0)
                   ? std::min(1.0f, 2.0f * (0.5f * c.positionJitter * c.positionJitter) / seconds)
                   : 0.0f;
    params_ = p;
}

// Derives freeze, feedback and the player parameters from the controls and the current mode, so it
// must run again when a switch happens inside a call. A frozen tape takes no input and so gets no
// feedback.
void GranularCloud::RefreshCallValues() {
    freeze_ = controls_.freeze && !freezeReleased_;
    const float fb = controls_.feedback;
    if (freeze_) {
        feedbackAmount_ = 0.0f;
    } else if (currentPlayback_ == kCloudLoop || currentPlayback_ == kCloudStretch) {
        feedbackAmount_ = fb * kFeedbackScaleTape;
    } else {
        feedbackAmount_ = fb * kFeedbackScaleGrain;
    }
    FillParams();
}

// Runs once the fade-out has reached zero. currentTape_ is set first because the fitted length and
// the players' channel count depend on it. The output then stays silent until the clear is
// complete.
void GranularCloud::BeginTapeChange() {
    currentTape_ = pendingTape_;
    clearedBytes_ = 0;
    clearTotal_ = storageBytes_;
    length_ = FittedLength(pendingLength_);
    ResetPlayers(true);
    ResetSpectral();
    currentPlayback_ = pendingPlayback_;
    if (freeze_ || controls_.freeze) {
        // The new tape starts empty, so a held freeze is released until the control is let go.
        freezeReleased_ = true;
    }
    freeze_ = false;
    ClearFilters();
    switchState_ = 2;
}

// Rests the players while nobody hears them, no telemetry is captured, no switch is running and
// there is no feedback, which would need their output for the recording. Recording and head
// movement go on during a rest, so the tape is current on waking.
void GranularCloud::UpdateResting(bool heard, int frames) {
    const bool idle = !heard && !telemetry_.CaptureOn() && switchState_ == 0 && feedbackAmount_ == 0.0f;
    // A mix that only touches 0 (a modulated one) keeps the players going; they rest after a while.
    unheardFrames_ = idle ? std::min(unheardFrames_ + frames, kRestCap) : 0;
    const bool rest = idle && float(unheardFrames_) >= kRestHoldOffSeconds * sampleRate_;
    if (rest == playersResting_) {
        return;
    }
    playersResting_ = rest;
    if (rest) {
        ClearFilters();
        return;
    }
    // The players' state is from before the rest: start them afresh and fade their output in.
    ResetPlayers(false);
    ResetSpectral();
    ClearFilters();
    // If a fade-out has just begun (state 1), gain 0 lets Process make the switch in its first
    // chunk.
    fadeGain_ = 0.0f;
    if (switchState_ == 0) {
        switchState_ = 3;
    }
}

// Each chunk's input is read before its output is written, so both may use the same buffers.
void GranularCloud::Process(const CloudControls& controls, const float* inLeft, const float* inRight,
                            float* outLeft, float* outRight, int frames, bool heard) {
    if (frames <= 0) {
        return;
    }
    if (storage_.empty()) {
        std::fill(outLeft, outLeft + frames, 0.0f);
        std::fill(outRight, outRight + frames, 0.0f);
        return;
    }
    TakeControls(controls);
    NoiseStream noise;

    // A new request is taken up only in states 0 and 3. One arriving during a fade-out or a clear
    // waits for the fade-in, which then turns round from its present gain.
    if ((requestedTape_ != currentTape_ || requestedPlayback_ != currentPlayback_) &&
        (switchState_ == 0 || switchState_ == 3)) {
        pendingTape_ = requestedTape_;
        pendingLength_ = targetLength_;
        pendingPlayback_ = requestedPlayback_;
        pendingTapeChange_ = requestedTape_ != currentTape_;
        switchState_ = 1;
    }
    // During a clear the length chosen by BeginTapeChange must stand, because the views are sized
    // with it when the clear ends.
    if (switchState_ != 2) {
        ApplyTargetLength();
    }

    // Comes after the length, which the jitter depends on, and before the rest check, which reads
    // the feedback amount.
    RefreshCallValues();
    UpdateResting(heard, frames);
    int enabled = 0;
    for (int h = 0; h < kHeads; ++h) {
        const float pan = controls_.heads[std::size_t(h)].pan;
        Head& head = heads_[std::size_t(h)];
        // A balance law: the near side stays at 1 and the far side falls linearly, so pan 0.5
        // gives left 0.5 and right 1.
        head.targetLeft = pan <= 0.0f ? 1.0f : 1.0f - pan;
        head.targetRight = pan >= 0.0f ? 1.0f : 1.0f + pan;
        if (panUnheard_) {
            head.gainLeft = head.targetLeft;
            head.gainRight = head.targetRight;
        }
        head.startLeft = head.gainLeft;
        head.startRight = head.gainRight;
        enabled += controls_.heads[std::size_t(h)].enabled ? 1 : 0;
    }
    panUnheard_ = false;
    // Keeps the level about even for unrelated signals: two heads are scaled by 0.707. The minimum
    // of 1 avoids a division by zero when no head is enabled.
    normaliser_ = 1.0f / std::sqrt(float(std::max(1, enabled)));

    for (int done = 0; done < frames;) {
        const int n = std::min(kChunk, frames - done);
        const float* inL = inLeft + done;
        const float* inR = inRight + done;
        float* outL = outLeft + done;
        float* outR = outRight + done;
        done += n;
        // Share of the call finished after this chunk: 96 frames in chunks of 32 give 1/3, 2/3 and
        // 1, so the gains meet their targets at the end of the call.
        const float reach = float(done) / float(frames);
        for (Head& head : heads_) {
            head.fromLeft = head.gainLeft;
            head.fromRight = head.gainRight;
            head.gainLeft = head.startLeft + (head.targetLeft - head.startLeft) * reach;
            head.gainRight = head.startRight + (head.targetRight - head.startRight) * reach;
        }

        // The switch waits for the first chunk boundary after the fade reaches zero, so no chunk
        // mixes two modes.
        if (switchState_ == 1 && fadeGain_ <= 0.0f) {
            if (pendingTapeChange_) {
                BeginTapeChange();
            } else {
                currentPlayback_ = pendingPlayback_;
                ResetPlayers(false);
                ResetSpectral();
                ClearFilters();
                switchState_ = 3;
            }
            RefreshCallValues();
        }

        if (switchState_ == 2) {
            const std::int64_t bytes =
                std::min<std::int64_t>(std::int64_t(n) * kClearBytesPerFrame, clearTotal_ - clearedBytes_);
            FillSilence(currentTape_, std::size_t(clearedBytes_), std::size_t(bytes));
            clearedBytes_ += bytes;
            if (clearedBytes_ >= clearTotal_) {
                // Until now only length_ was set for the new tape; here its views get their size
                // and guard, and then their write heads go to 0.
                ResetChannelsAt(length_);
                ClearChannelState();
                switchState_ = 3;
            }
            std::fill(outL, outL + n, 0.0f);
            std::fill(outR, outR + n, 0.0f);
            feedbackLeft_.fill(0.0f);
            feedbackRight_.fill(0.0f);
            // Skips recording too, since a later slice could wipe input written now.
            continue;
        }

        // Writing comes before playing, so the players can reach the newest input and a resting
        // cloud still records.
        MoveHeads(n);
        StepBeatTriggers(n);
        WriteInput(inL, inR, n);
        if (playersResting_) {
            std::fill(outL, outL + n, 0.0f);
            std::fill(outR, outR + n, 0.0f);
            continue;
        }
        RunPlayersForTape(inL, inR, n, noise);
        OutputStage(outL, outR, n);
        RecordSpliceEvents(n, currentPlayback_ == kCloudStretch);
    }
    // In silence the filter states decay into the denormal range and would stay there.
    for (int c = 0; c < 2; ++c) {
        FlushState(toneState_[std::size_t(c)]);
        FlushState(highpassState_[std::size_t(c)]);
        FlushState(lowpassState_[std::size_t(c)]);
    }

    PublishGrainTelemetry();
    if (telemetry_.CaptureOn()) {
        PublishLoopTelemetry(frames);
    }
    PublishState();
}

// Advances the phases, measured in tape lengths. Unfrozen, base moves a phase by one tape in the
// time the write head takes to go round once; a head at 100 % speed cancels this and holds its
// phase. Frozen, base is 0, so speed 0 stands still.
void GranularCloud::MoveHeads(int frames) {
    const float dt = float(frames) / sampleRate_;
    const float tapeRate = length_ >= 1 ? sampleRate_ / float(length_) : 0.0f;
    const float base = freeze_ ? 0.0f : tapeRate;
    if (syncPhasesRequest_) {
        syncPhasesRequest_ = false;
        // Served before the mode check, so a request does not stay pending in LOOP or SPECTRAL.
        phase_[1] = phase_[2] = phase_[0];
    }
    const int mode = currentPlayback_;
    if (mode != kCloudGrains && mode != kCloudStretch) {
        return;
    }
    const float loop0 = controls_.heads[0].loopLength;
    // The cube gives fine control of short loops: 0.5 yields 0.13375 of the tape and 1 the whole
    // of it, as does a negative value.
    const float wrap = loop0 < 0.0f ? 1.0f : std::max(0.01f, 0.01f + 0.99f * loop0 * loop0 * loop0);
    for (int h = 0; h < kHeads; ++h) {
        const CloudHeadControls& hc = controls_.heads[std::size_t(h)];
        // In STRETCH head 0 moves even when disabled, because locked heads play from its phase.
        const bool moves =
            mode == kCloudGrains ? hc.enabled : (h == 0 || (hc.enabled && !controls_.headsLocked));
        if (!moves) {
            continue;
        }
        float u;
        if (hc.sync) {
            if (hc.syncBeats == 0.0f) {
                u = 0.0f;
            } else if (mode == kCloudGrains) {
                // Tape passes per second: 4 beats at 120 BPM give 0.5.
                u = controls_.tempo / 60.0f / hc.syncBeats;
            } else {
                // Here 4 beats equal 100 % speed, so 8 beats run at half speed.
                u = 4.0f / hc.syncBeats * tapeRate;
            }
        } else {
            u = hc.speedPercent * 0.01f * tapeRate;
        }
        float& phase = phase_[std::size_t(h)];
        if (mode == kCloudGrains) {
            phase = Frac(phase + (base - u) * dt);
        } else {
            phase = std::fmod(phase + (base - u) * dt, wrap);
            if (phase < 0.0f) {
                phase += wrap;
            }
        }
        // A minute syncBeats can overflow u to infinity and turn the phase into NaN, which would
        // then persist.
        if (!std::isfinite(phase)) {
            phase = 0.0f;
        }
    }
}

// Spreads the enabled heads evenly over the period: with two, the second fires half a period after
// the first. A head fires when its whole number of elapsed periods changes, at most once per
// chunk. A new tempo only alters how fast beats add up, while a new period changes the count
// itself and may fire at once.
void GranularCloud::StepBeatTriggers(int frames) {
    for (Head& h : heads_) {
        h.trigger = false;
    }
    const float period = controls_.grainSyncBeats;
    if (currentPlayback_ != kCloudGrains || !(period > 0.0f)) {
        beatStarted_ = false;
        return;
    }
    int enabled = 0;
    for (int h = 0; h < kHeads; ++h) {
        if (controls_.heads[std::size_t(h)].enabled) {
            beatSlot_[std::size_t(h)] = enabled++;
        }
    }
    const double slots = double(enabled);
    auto slotOffset = [&](int h) { return enabled > 1 ? double(beatSlot_[std::size_t(h)]) / slots : 0.0; };
    if (!beatStarted_) {
        beatAccumulator_ = 0.0;
        beatStarted_ = true;
        for (int h = 0; h < kHeads; ++h) {
            // The counts start at their values for time 0, so nothing fires at the start. With two
            // heads they are 0 and -1: the second first fires after half a period, the first after
            // a whole one.
            beatCounter_[std::size_t(h)] = std::int64_t(std::floor(0.0 - slotOffset(h)));
        }
    }
    beatAccumulator_ += double(controls_.tempo) / 60.0 * double(frames) / double(sampleRate_);
    for (int h = 0; h < kHeads; ++h) {
        if (!controls_.heads[std::size_t(h)].enabled) {
            continue;
        }
        const auto c = std::int64_t(std::floor(beatAccumulator_ / double(period) - slotOffset(h)));
        if (c != beatCounter_[std::size_t(h)]) {
            beatCounter_[std::size_t(h)] = c;
            heads_[std::size_t(h)].trigger = true;
        }
    }
}

// While frozen the tape stays untouched, and the first kSeamFadeSamples of input after the freeze
// go into the tail, counted by fadeCounter. After the release the counter runs back down as the
// tail fades into the live input.
template <class Channel> void GranularCloud::WriteChannel(Channel& view, const float* x, int frames) {
    if (freeze_) {
        for (int k = 0; k < frames && view.fadeCounter < cloud_tape::kSeamFadeSamples; ++k) {
            view.tail[view.fadeCounter] = cloud_tape::ToPcm(x[k], 32767.0f);
            view.fadeCounter += 1;
        }
        return;
    }
    constexpr bool kEightBit = sizeof(*view.samples) == 1;
    // The per-sample path serves 8-bit tapes, a running seam fade, the first samples, which the
    // guard repeats, and a chunk that may reach the end. With size 1000 and 32 frames, write heads
    // from 968 on come here.
    if (kEightBit || view.fadeCounter > 0 || view.writeHead < cloud_tape::kGuardSamples ||
        view.writeHead >= view.size - frames) {
        for (int k = 0; k < frames; ++k) {
            float v = x[k];
            if (view.fadeCounter > 0) {
                view.fadeCounter -= 1;
                // Fade from the audio held at the freeze into the live input across the seam.
                const float held = float(view.tail[cloud_tape::kSeamFadeSamples - view.fadeCounter]) *
                                   cloud_tape::kSampleScale;
                v += (float(view.fadeCounter) / float(cloud_tape::kSeamFadeSamples)) * (held - v);
            }
            const std::int16_t pcm = cloud_tape::ToPcm(v, 32768.0f);
            view.Store(view.writeHead, pcm);
            if (view.writeHead < cloud_tape::kGuardSamples) {
                // The guard must follow each write to the tape's first samples, or reads across
                // the end would get old audio.
                view.Store(view.size + view.writeHead, pcm);
            }
            view.writeHead = view.writeHead + 1 >= view.size ? 0 : view.writeHead + 1;
        }
        return;
    }
    for (int k = 0; k < frames; ++k) {
        view.Store(view.writeHead + k, cloud_tape::ToPcm(x[k], 32767.0f));
    }
    // No wrap is needed: the test above left writeHead + frames below size.
    view.writeHead += frames;
}

// The feedback comes from the previous chunk's output, so the loop runs one chunk late. tanh
// limits what it adds to kFeedbackMix in either direction. Mono tapes average the two channels
// after the feedback is added.
void GranularCloud::WriteInput(const float* inLeft, const float* inRight, int frames) {
    float left[kChunk];
    float right[kChunk];
    const float fb = feedbackAmount_;
    for (int k = 0; k < frames; ++k) {
        left[k] = inLeft[k];
        right[k] = inRight[k];
        if (fb != 0.0f) {
            left[k] += kFeedbackMix * std::tanh(kFeedbackDrive * fb * feedbackLeft_[std::size_t(k)]);
            right[k] += kFeedbackMix * std::tanh(kFeedbackDrive * fb * feedbackRight_[std::size_t(k)]);
        }
    }
    if (Channels(currentTape_) == 1) {
        for (int k = 0; k < frames; ++k) {
            left[k] = (left[k] + right[k]) * 0.5f;
        }
    }
    switch (currentTape_) {
    case 0:
        WriteChannel(views16Stereo_[0], left, frames);
        WriteChannel(views16Stereo_[1], right, frames);
        break;
    case 1:
        WriteChannel(views8Stereo_[0], left, frames);
        WriteChannel(views8Stereo_[1], right, frames);
        break;
    case 2:
        WriteChannel(views16Mono_[0], left, frames);
        break;
    default:
        WriteChannel(views8Mono_[0], left, frames);
        break;
    }
}

// Picks the sample type once per chunk, so RunPlayers is compiled for each format. On mono tapes
// both views are the same object and the channel count is 1.
void GranularCloud::RunPlayersForTape(const float* inLeft, const float* inRight, int frames,
                                      NoiseStream& noise) {
    switch (currentTape_) {
    case 0:
        RunPlayers(TapeViews<TapeChannel16>{&views16Stereo_[0], &views16Stereo_[1], 2}, inLeft, inRight,
                   frames, noise);
        break;
    case 1:
        RunPlayers(TapeViews<TapeChannel8>{&views8Stereo_[0], &views8Stereo_[1], 2}, inLeft, inRight, frames,
                   noise);
        break;
    case 2:
        RunPlayers(TapeViews<TapeChannel16>{&views16Mono_[0], &views16Mono_[0], 1}, inLeft, inRight, frames,
                   noise);
        break;
    default:
        RunPlayers(TapeViews<TapeChannel8>{&views8Mono_[0], &views8Mono_[0], 1}, inLeft, inRight, frames,
                   noise);
        break;
    }
}

// Renders the enabled heads one by one into left and right and adds them to the accumulators,
// which must start at zero. Each head gets its own copy of params_, so its position, pitch and
// size do not leak into the next.
template <class Channel>
void GranularCloud::RunPlayers(const TapeViews<Channel>& views, const float* inLeft, const float* inRight,
                               int frames, NoiseStream& noise) {
    std::fill(accumulatorLeft_.begin(), accumulatorLeft_.begin() + frames, 0.0f);
    std::fill(accumulatorRight_.begin(), accumulatorRight_.begin() + frames, 0.0f);
    float left[kChunk];
    float right[kChunk];
    auto mix = [&](int h) {
        const Head& head = heads_[std::size_t(h)];
        if (head.fromLeft == head.gainLeft && head.fromRight == head.gainRight) {
            for (int k = 0; k < frames; ++k) {
                accumulatorLeft_[std::size_t(k)] += left[k] * head.gainLeft;
                accumulatorRight_[std::size_t(k)] += right[k] * head.gainRight;
            }
            return;
        }
        // The ramp lands on the chunk's end gain at the last frame, where k + 1 equals frames, and
        // the next chunk starts from there.
        const float stepLeft = (head.gainLeft - head.fromLeft) / float(frames);
        const float stepRight = (head.gainRight - head.fromRight) / float(frames);
        for (int k = 0; k < frames; ++k) {
            accumulatorLeft_[std::size_t(k)] += left[k] * (head.fromLeft + stepLeft * float(k + 1));
            accumulatorRight_[std::size_t(k)] += right[k] * (head.fromRight + stepRight * float(k + 1));
        }
    };
    auto pitchOf = [&](int h) {
        const float raw = controls_.heads[std::size_t(h)].pitch;
        const float snapped = SnapPitchToScale(raw, controls_.scale, controls_.scaleCount);
        return std::isfinite(snapped) ? std::clamp(snapped, -64.0f, 64.0f) : raw;
    };

    switch (currentPlayback_) {
    case kCloudGrains:
        for (int h = 0; h < kHeads; ++h) {
            const CloudHeadControls& hc = controls_.heads[std::size_t(h)];
            if (!hc.enabled) {
                continue;
            }
            CloudParams p = params_;
            p.position = Frac(hc.offset + controls_.position + phase_[std::size_t(h)]);
            p.trigger = heads_[std::size_t(h)].trigger;
            p.pitch = pitchOf(h);
            grainPlayers_[std::size_t(h)].Play(views, p, left, right, frames, noise);
            mix(h);
        }
        break;
    case kCloudLoop:
        for (int h = 0; h < kHeads; ++h) {
            const CloudHeadControls& hc = controls_.heads[std::size_t(h)];
            if (!hc.enabled) {
                continue;
            }
            CloudParams p = params_;
            p.position = Frac(hc.offset + controls_.position);
            p.pitch = pitchOf(h);
            if (hc.loopLength >= 0.0f) {
                p.size = hc.loopLength;
            }
            loopHeads_[std::size_t(h)].Play(views, p, left, right, frames);
            mix(h);
        }
        break;
    case kCloudStretch:
        for (int h = 0; h < kHeads; ++h) {
            const CloudHeadControls& hc = controls_.heads[std::size_t(h)];
            if (!hc.enabled) {
                continue;
            }
            StretchPlayer& player = stretchPlayers_[std::size_t(h)];
            const int window = player.WindowSize();
            float a = 1.0f;
            if (player.Span() >= 1 && length_ - 4 * window > 0) {
                // Fits the phase travel to the tape less four windows: length 48000, window 2048
                // and span 20000 give 39808 / 20000 = 1.99. Without a span, or on a tape too
                // short, the factor stays 1.
                a = std::clamp(float(length_ - 4 * window) / float(player.Span()), 0.25f, 4.0f);
            }
            const float phase = controls_.headsLocked ? phase_[0] : phase_[std::size_t(h)];
            CloudParams p = params_;
            p.position = Frac(controls_.heads[0].offset + controls_.position + a * phase);
            stretchPlay_[std::size_t(h)] = p.position;
            p.pitch = pitchOf(h);
            player.Advance(views, p, left, right, frames);
            mix(h);
        }
        break;
    default:
        // This mode has one player, driven by head 0 and fed with the live input rather than the
        // tape.
        if (controls_.heads[0].enabled) {
            CloudParams p = params_;
            const float size = std::clamp(controls_.size, 0.0f, 1.0f);
            const float centred = size - 0.5f;
            p.position = std::clamp(controls_.position, 0.0f, 1.0f);
            p.pitch = pitchOf(0);
            p.size = size;
            // Flat around the middle: sizes 0, 0.5 and 1 map to themselves, while 0.75 gives
            // 0.5625.
            p.warp = 4.0f * centred * centred * centred + 0.5f;
            p.quantisation = controls_.texture;
            p.refreshRate = 0.01f + 0.99f * controls_.density;
            const float d = controls_.density - 0.5f;
            // Zero for densities of about 0.39 to 0.61, rising to 1 at either end.
            p.phaseRandomisation = std::clamp(4.2f * d * d - 0.05f, 0.0f, 1.0f);
            p.freeze = freeze_ && spectralHoldOff_ <= 0;
            spectral_.Feed(p, inLeft, inRight, left, right, frames);
            spectral_.ProcessFrames(noise);
            spectralHoldOff_ = std::max(0, spectralHoldOff_ - frames);
            mix(0);
        }
        break;
    }
}

// Applies level, fade and tone, and stores the feedback for the next chunk. The fade moves sample
// by sample: state 3 ends itself at gain 1, while state 1 waits at 0 until Process makes the
// switch.
void GranularCloud::OutputStage(float* outLeft, float* outRight, int frames) {
    // One state serves the low-pass (output = state) and the high-pass (output = input - state). Taking
    // over the state the other side left would drop the output out (for the high-pass's time constant,
    // 8 ms near the middle) or step it; so a change of side seeds the state from the chunk's first sample.
    bool reseed = false;
    if (controls_.tone != toneCurrent_) {
        const int sign = toneSign_;
        SetTone(controls_.tone);
        reseed = toneSign_ != sign && toneSign_ != 0 && (toneState_[0] != 0.0f || toneState_[1] != 0.0f);
    }
    const float scale = currentPlayback_ == kCloudSpectral ? kSpectralOutputScale : normaliser_;
    for (int k = 0; k < frames; ++k) {
        if (switchState_ == 1) {
            fadeGain_ = std::max(0.0f, fadeGain_ - fadeStep_);
        } else if (switchState_ == 3) {
            fadeGain_ += fadeStep_;
            if (fadeGain_ >= 1.0f) {
                fadeGain_ = 1.0f;
                switchState_ = 0;
            }
        }
        const float g = scale * fadeGain_;
        const float y[2] = {accumulatorLeft_[std::size_t(k)] * g, accumulatorRight_[std::size_t(k)] * g};
        float out[2];
        if (reseed) {
            for (int c = 0; c < 2; ++c) {
                // Either seed makes the first output close to the input: the high-pass subtracts a
                // state near 0, and the low-pass starts at the input itself.
                toneState_[std::size_t(c)] = toneSign_ > 0 ? 0.0f : y[c];
            }
            reseed = false;
        }
        for (int c = 0; c < 2; ++c) {
            if (toneSign_ != 0) {
                toneState_[std::size_t(c)] += (y[c] - toneState_[std::size_t(c)]) * toneCoefficient_;
                out[c] = toneSign_ > 0 ? y[c] - toneState_[std::size_t(c)] : toneState_[std::size_t(c)];
            } else {
                out[c] = y[c];
            }
            // The feedback path takes the pre-tone output, band-limited to 30 Hz..7 kHz.
            highpassState_[std::size_t(c)] += (y[c] - highpassState_[std::size_t(c)]) * highpassCoefficient_;
            const float band = y[c] - highpassState_[std::size_t(c)];
            lowpassState_[std::size_t(c)] += (band - lowpassState_[std::size_t(c)]) * lowpassCoefficient_;
        }
        outLeft[k] = out[0];
        outRight[k] = out[1];
        feedbackLeft_[std::size_t(k)] = lowpassState_[0];
        feedbackRight_[std::size_t(k)] = lowpassState_[1];
    }
    // A short last chunk would otherwise leave older samples behind it for a longer next chunk to
    // feed back.
    std::fill(feedbackLeft_.begin() + frames, feedbackLeft_.end(), 0.0f);
    std::fill(feedbackRight_.begin() + frames, feedbackRight_.end(), 0.0f);
}

// While STRETCH plays and capture is on, reports each change of a player's next source. The clock
// counts frames and advances after the events, so they carry the time at which their chunk began.
void GranularCloud::RecordSpliceEvents(int frames, bool stretch) {
    CloudTelemetry& t = telemetry_;
    if (!t.CaptureOn() || !stretch) {
        if (t.spliceStarted) {
            t.spliceStarted = false;
        }
        t.spliceClock = 0;
        return;
    }
    if (length_ > 0) {
        if (t.SpliceRingEmpty()) {
            t.spliceClock = 0;
        }
        for (int h = 0; h < kHeads; ++h) {
            const int source = stretchPlayers_[std::size_t(h)].NextSource();
            if (source == t.lastSource[std::size_t(h)]) {
                continue;
            }
            t.lastSource[std::size_t(h)] = source;
            // The first pass after a start only notes the sources, which may have changed
            // unobserved.
            if (!t.spliceStarted) {
                continue;
            }
            // The remainder keeps the sign of source, so a negative one is lifted: -10 on a
            // 1000-sample tape becomes 990.
            int wrapped = source % length_;
            if (wrapped < 0) {
                wrapped += length_;
            }
            CloudSpliceEvent e;
            e.time = std::uint32_t(std::min<std::uint64_t>(t.spliceClock, 4294967295u));
            e.position = std::clamp(float(wrapped) / float(length_), 0.0f, 1.0f);
            e.windowSize =
                std::clamp(float(stretchPlayers_[std::size_t(h)].WindowSize()) / 4096.0f, 0.0f, 1.0f);
            e.head = h;
            t.PushSplice(e);
        }
        t.PublishSplices();
    }
    t.spliceClock += std::uint64_t(frames);
    t.spliceStarted = true;
}

// Publishes a slot on each call, an empty one outside GRAINS and during a clear, so that old
// grains do not linger for readers.
void GranularCloud::PublishGrainTelemetry() {
    CloudGrainSlot& slot = telemetry_.grains.WriteSlot();
    int count = 0;
    if (currentPlayback_ == kCloudGrains && switchState_ != 2) {
        for (int h = 0; h < kHeads && count < CloudGrainSlot::kCapacity; ++h) {
            if (!controls_.heads[std::size_t(h)].enabled) {
                continue;
            }
            const GrainPlayer& player = grainPlayers_[std::size_t(h)];
            for (int i = 0; i < player.MaxGrains() && count < CloudGrainSlot::kCapacity; ++i) {
                const Grain& g = player.GrainAt(i);
                if (!g.active || g.tapeLength <= 0) {
                    continue;
                }
                const float length = float(g.tapeLength);
                const float progress = g.envelopePhase * 0.5f;
                CloudGrainRecord& r = slot.records[std::size_t(count++)];
                r.start = float(g.start) / length;
                r.progress = progress;
                r.triangle = progress < 0.5f ? 2.0f * progress : 2.0f * (1.0f - progress);
                // Rebuilds a signed pan from the two gains: left 1 and right 0.4 give -0.6, and
                // left 0.3 gives 0.7.
                r.pan = g.gainLeft >= 0.999f ? g.gainRight - 1.0f : 1.0f - g.gainLeft;
                // The increment is 16.16 fixed point: 98304 is a ratio of 1.5.
                r.pitchRatio = float(g.increment) / 65536.0f;
                r.size = float(g.size) / length;
                r.head = float(h);
            }
        }
    }
    slot.count = count;
    telemetry_.grains.Publish();
}

// Velocity is in tape lengths per second: moving from 0.50 to 0.51 in 10 ms gives 1. After a reset
// it is 0, because the previous position is no valid starting point.
void GranularCloud::PublishLoopTelemetry(int frames) {
    const float dt = sampleRate_ > 0.0f ? float(frames) / sampleRate_ : 0.0f;
    const bool reset = telemetry_.TakeReset();
    CloudLoopSlot& slot = telemetry_.loops.WriteSlot();
    int count = 0;
    if (currentPlayback_ == kCloudLoop && length_ > 0) {
        for (int h = 0; h < kHeads; ++h) {
            if (!controls_.heads[std::size_t(h)].enabled) {
                continue;
            }
            float& previous = telemetry_.previousLoopPosition[std::size_t(h)];
            const float position =
                std::clamp(loopHeads_[std::size_t(h)].Delay() / float(length_), 0.0f, 1.0f);
            CloudLoopRecord& r = slot.records[std::size_t(count++)];
            r.position = position;
            r.velocity = (reset || dt <= 0.0f) ? 0.0f : (position - previous) / dt;
            r.one = 1.0f;
            r.head = h;
            previous = position;
        }
    }
    slot.count = count;
    slot.generation = telemetry_.Generation();
    telemetry_.loops.Publish();
}

// Relaxed stores keep each value whole but not the set consistent: a reader can see a new tape
// mode with an old length, which ReadWaveform allows for.
void GranularCloud::PublishState() {
    publishedTape_.store(currentTape_, std::memory_order_relaxed);
    publishedPlayback_.store(currentPlayback_, std::memory_order_relaxed);
    publishedLength_.store(length_, std::memory_order_relaxed);
    const int head = BytesPerSample(currentTape_) == 2 ? View16(currentTape_, 0).writeHead
                                                       : View8(currentTape_, 0).writeHead;
    publishedWriteHead_.store(head, std::memory_order_relaxed);
    for (int h = 0; h < kHeads; ++h) {
        publishedPhase_[std::size_t(h)].store(phase_[std::size_t(h)], std::memory_order_relaxed);
        publishedPlay_[std::size_t(h)].store(PlayPosition(h), std::memory_order_relaxed);
    }
}

// Mirrors the position RunPlayers hands out: LOOP ignores the phase, and STRETCH returns the value
// stored while rendering.
float GranularCloud::PlayPosition(int head) const {
    const std::size_t h = std::size_t(head);
    const float anchor = controls_.heads[h].offset + controls_.position;
    switch (currentPlayback_) {
    case kCloudLoop:
        return Frac(anchor);
    case kCloudStretch:
        return stretchPlay_[h];
    default:
        return Frac(anchor + phase_[h]);
    }
}

int GranularCloud::ReadSpliceEvents(CloudSpliceEvent* out, int n) {
    return telemetry_.ReadSplices(out, n, PlaybackMode() == kCloudStretch);
}

float GranularCloud::LengthSeconds() const {
    const int length = publishedLength_.load(std::memory_order_relaxed);
    return sampleRate_ > 0.0f ? float(length) / sampleRate_ : 0.0f;
}

float GranularCloud::WritePosition() const {
    const int length = publishedLength_.load(std::memory_order_relaxed);
    return length > 0 ? float(publishedWriteHead_.load(std::memory_order_relaxed)) / float(length) : 0.0f;
}

// Fills n columns with peak levels and returns the count written. The audio thread may be
// recording meanwhile, so a picture can mix old and new audio.
int GranularCloud::ReadWaveform(float* out, int n) const {
    if (out == nullptr || n <= 0 || storage_.empty()) {
        return 0;
    }
    const int mode = TapeMode();
    // Capped by the capacity of the mode just read, since the length may date from another mode;
    // the reads then stay inside the storage.
    const int span = std::min(publishedLength_.load(std::memory_order_relaxed), CapacityFor(mode));
    if (span <= 0) {
        std::fill(out, out + n, 0.0f);
        return n;
    }
    const bool eightBit = BytesPerSample(mode) == 1;
    const int channels = Channels(mode);
    for (int i = 0; i < n; ++i) {
        // The product is 64-bit because i * span can exceed an int. Ten samples in 4 columns split
        // at 0, 2, 5, 7 and 10. With more columns than samples, some are empty and come out as 0.
        const int from = int(std::int64_t(i) * span / n);
        const int to = std::min(span, int(std::int64_t(i + 1) * span / n));
        const int width = to - from;
        // Wide columns are read at intervals, which bounds a column to 383 reads per channel; a
        // brief peak between two reads can be missed.
        const int step = width < 193 ? 1 : width / 192;
        int peak = 0;
        for (int s = from; s < to; s += step) {
            for (int c = 0; c < channels; ++c) {
                const int v = eightBit ? View8(mode, c).Raw(s) : View16(mode, c).Raw(s);
                peak = std::max(peak, std::abs(v));
            }
        }
        out[i] = float(peak) * cloud_tape::kSampleScale;
    }
    return n;
}
