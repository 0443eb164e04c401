/*
 * Answers questions about a running engine by reading stored settings and published state, and
 * returns them as single numbers or filled arrays. Scalar getters test the engine pointer, and the
 * head index where there is one, before touching anything, and fall back to a fixed value. The
 * history readers differ just in the ring and mono flag they hand to one shared copy helper. The
 * head rate is worked out here from several settings, the published cloud length and the active
 * mode record.
 */
#include "engine/engine_getters.h"

#include "engine/engine.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kEngineModeStretch = 2;

// Tested before a head index is cast to size_t, because a negative index would turn into a huge
// one.
bool ValidHead(int head) {
    return head >= 0 && head <= 2;
}

// Reads the published mode record, not the requested mode that the setter stores first. Masking
// with 1 keeps the index at 0 or 1, and the acquire load keeps the record from being read ahead of
// its index.
int ActiveEngineMode(const Engine& e) {
    const int active = e.cloudSettings.activeModeRecord.load(std::memory_order_acquire) & 1;
    return e.cloudSettings.modeRecords[std::size_t(active)].engineMode;
}

// The newest frames of a history ring, oldest first.
int CopyHistory(const Engine* e, int ring, float* out, int n, bool mono) {
    // Checked here once, so the ring readers below can pass their arguments straight through.
    if (e == nullptr || out == nullptr || n < 1) {
        return 0;
    }
    return e->rings[std::size_t(ring)].Read(out, n, mono);
}

} // namespace

float engine_get_clock_bpm(const Engine* e) {
    return e != nullptr ? e->clock.tempoBpm.load() : 120.0f;
}

std::uint32_t engine_get_clock_step_word(const Engine* e) {
    return e != nullptr ? e->clock.StepWord() : 0;
}
std::uint32_t engine_get_clock_state_word(const Engine* e) {
    return e != nullptr ? e->clock.StateWord() : 0;
}
std::uint32_t engine_get_clock_counter(const Engine* e) {
    // The cast keeps the low 32 bits, so compare two readings for a difference instead of relying
    // on their order.
    return e != nullptr ? std::uint32_t(e->clock.playedNotes.load(std::memory_order_relaxed)) : 0;
}

bool engine_get_auto_enabled(const Engine* e) {
    // Turning the player off stores a stop request, so this reads false at once, even before the
    // clock has acted on the request.
    return e != nullptr && e->clock.runState.load() == ParticleClock::kPlaying;
}

bool engine_get_cloud_freeze(const Engine* e) {
    return e != nullptr && e->cloudSettings.freeze;
}
bool engine_get_reverb_freeze(const Engine* e) {
    return e != nullptr && e->reverbSettings.freeze;
}
bool engine_get_cloud_telemetry(const Engine* e) {
    return e != nullptr && e->cloudSettings.telemetry;
}

float engine_get_cloud_head_sync_time(const Engine* e) {
    return e != nullptr ? e->cloudSettings.headSyncBeats.load() : 0.0f;
}

int engine_get_cloud_mode(const Engine* e) {
    return e != nullptr ? ActiveEngineMode(*e) : 0;
}

float engine_get_cloud_length_seconds(const Engine* e) {
    return e != nullptr ? e->cloud.LengthSeconds() : 0.0f;
}

float engine_cloud_buffer_seconds(const Engine* engine, int mode) {
    // The negated comparison also rejects a NaN sample rate, which a test for <= 0 would let
    // through.
    if (engine == nullptr || mode < 0 || mode > 3 || !(engine->sampleRate > 0.0)) {
        return 0.0f;
    }
    return engine->cloud.BufferSeconds(mode);
}

float engine_get_cloud_write_position(const Engine* e) {
    return e != nullptr ? e->cloud.WritePosition() : 0.0f;
}

bool engine_get_head_enabled(const Engine* e, int head) {
    return e != nullptr && ValidHead(head) && e->cloudSettings.heads[std::size_t(head)].enabled;
}

float engine_get_head_loop_length(const Engine* e, int head) {
    return e != nullptr && ValidHead(head) ? e->cloudSettings.heads[std::size_t(head)].loopLength.load()
                                           : -1.0f;
}

float engine_get_head_anchor(const Engine* engine, int head) {
    if (engine == nullptr || !ValidHead(head)) {
        return 0.0f;
    }
    return engine->cloudSettings.heads[std::size_t(head)].position;
}

float engine_get_head_div(const Engine* e, int head) {
    return e != nullptr && ValidHead(head) ? e->cloudSettings.heads[std::size_t(head)].divBeats.load() : 0.0f;
}

float engine_get_head_phase(const Engine* engine, int head) {
    if (engine == nullptr || !ValidHead(head)) {
        return 0.0f;
    }
    return engine->cloud.HeadPlayPosition(head);
}

float engine_get_head_rate(const Engine* e, int head) {
    if (e == nullptr || !ValidHead(head)) {
        return 0.0f;
    }
    const int length = e->cloud.PublishedLength();
    // Buffer lengths played per second at normal speed: 48000 Hz over 96000 frames gives 0.5.
    // Without a published length it stays 0 instead of dividing by zero.
    const double b = length >= 1 ? e->sampleRate / double(length) : 0.0;
    const int mode = ActiveEngineMode(*e);
    // With the stretch heads locked, each head reports the rate of head 0.
    const int h = mode == kEngineModeStretch && e->cloudSettings.stretchHeadsLocked ? 0 : head;
    const HeadSettings& s = e->cloudSettings.heads[std::size_t(h)];
    if (!s.sync) {
        return float(s.speed * 0.01 * b);
    }
    const double d = s.divBeats;
    // A division of 0 beats is storable, so it has to be caught before it becomes a divisor.
    if (d == 0.0) {
        return 0.0f;
    }
    // With d = 2 and b = 0.5, STRETCH gives 4 / 2 * 0.5 = 1 per second. In the other modes, 120
    // bpm gives 120 / 60 / 2 = 1, whatever the buffer length.
    return float(mode == kEngineModeStretch ? 4.0 / d * b : e->cloudSettings.tempoBpm / 60.0 / d);
}

float engine_get_bloom_level(const Engine* e) {
    return e != nullptr ? e->bloomLevel.load(std::memory_order_relaxed) : 0.0f;
}

int engine_event_overflow_count(const Engine* e) { return e != nullptr ? e->EventOverflowCount() : 0; }
int engine_user_phrase_count(const Engine* e) {
    return e != nullptr ? e->voiceBridge.userPhraseCount.load(std::memory_order_acquire) : 0;
}
std::uint32_t engine_user_phrase_id(const Engine* e, int i) {
    // The count is capped at the array size, so a valid i stays inside userPhraseIds. A new voice
    // text sets the count to 0, after which lookups give kNoUserPhrase until ids are counted
    // again.
    if (e == nullptr || i < 0 || i >= std::min(e->voiceBridge.userPhraseIdCount.load(), kMaxUserPhrases)) {
        return kNoUserPhrase;
    }
    return e->voiceBridge.userPhraseIds[std::size_t(i)];
}

float cloud_jitter_depth(float x) {
    // std::clamp would hand a NaN on, so it is turned into 0 first. The square gives fine control
    // at the low end: 0.5 yields 0.125 and 1 yields 0.5.
    const float c = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
    return 0.5f * c * c;
}

int engine_read_spectrum(const Engine* e, float* out, int n) {
    return CopyHistory(e, history::kCloud, out, n, false);
}
int engine_read_stage_0(const Engine* e, float* out, int n) {
    return CopyHistory(e, history::kExciterInput, out, n, true);
}
int engine_read_stage_1(const Engine* e, float* out, int n) {
    return CopyHistory(e, history::kResA, out, n, false);
}
int engine_read_stage_2(const Engine* e, float* out, int n) {
    return CopyHistory(e, history::kResB, out, n, false);
}
int engine_read_stage_4(const Engine* e, float* out, int n) {
    return CopyHistory(e, history::kReverbWet, out, n, false);
}
int engine_read_scope_a(const Engine* e, float* out, int n) {
    return CopyHistory(e, history::kDryMix, out, n, false);
}
int engine_read_scope_b(const Engine* e, float* out, int n) {
    return CopyHistory(e, history::kOutput, out, n, false);
}

int engine_read_grains(Engine* e, CloudGrainRecord* out, int n) {
    return e != nullptr && out != nullptr && n >= 1 ? e->cloud.ReadGrains(out, n) : 0;
}

int engine_read_loops(Engine* e, CloudLoopRecord* out, int n) {
    if (e == nullptr || out == nullptr || n < 1 || !e->cloudSettings.telemetry) {
        return 0;
    }
    return e->cloud.ReadLoops(out, n);
}

int engine_read_cloud_events(Engine* e, CloudSpliceEvent* out, int n) {
    if (e == nullptr || out == nullptr || n < 1 || !e->cloudSettings.telemetry) {
        return 0;
    }
    return e->cloud.ReadSpliceEvents(out, n);
}

int engine_read_cloud_waveform(const Engine* e, float* out, int n) {
    return e != nullptr && out != nullptr && n >= 1 ? e->cloud.ReadWaveform(out, n) : 0;
}

int engine_get_voice_slots(const Engine* e, VoiceSlotRecord* out, int n) {
    if (e == nullptr || out == nullptr || n < 1) {
        return 0;
    }
    // Bounded by the caller's room and by the number of slots, so neither array is overrun.
    const int count = std::min(n, kVoiceSlots);
    for (int i = 0; i < count; ++i) {
        const VoiceNoteSlot& slot = e->voiceBridge.notes[std::size_t(i)];
        out[i].slot = i;
        out[i].triggers = std::int32_t(slot.noteOns.load(std::memory_order_relaxed));
        out[i].pitch = slot.pitch.load(std::memory_order_relaxed);
        // Velocity 127 becomes level 1.0, and 64 becomes about 0.504.
        out[i].level = float(slot.velocity.load(std::memory_order_relaxed)) / 127.0f;
        out[i].gate = slot.gate.load(std::memory_order_relaxed) ? 1 : 0;
    }
    return count;
}

bool engine_read_telemetry(const Engine* e, float* out, int words) {
    // ReadTelemetry is given no size, so the room in out must be proven before the call.
    return e != nullptr && out != nullptr && words >= EngineTelemetry::kWords && e->ReadTelemetry(out);
}

int engine_get_head_division_index(const Engine* e, int head) {
    (void)e;
    (void)head;
    return 0;
}
