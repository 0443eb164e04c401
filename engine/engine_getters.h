#pragma once

// Read-back functions of the engine's control surface. They run on the UI thread while the audio
// thread writes the same fields: each reads plain values once, and the batch readers copy from the
// history rings and the cloud's published snapshots without a lock. A null engine gives 0, false
// or the stated default; a batch reader given no room returns 0.

#include <cstdint>

struct Engine;
struct CloudGrainRecord;
struct CloudLoopRecord;
struct CloudSpliceEvent;

// One sung-voice slot: slot index, trigger count, pitch, level and gate (0 or 1).
struct VoiceSlotRecord {
    std::int32_t slot = 0;
    std::int32_t triggers = 0;
    float pitch = 0.0f;
    float level = 0.0f;
    std::int32_t gate = 0;
};
static_assert(sizeof(VoiceSlotRecord) == 20);

inline constexpr std::uint32_t kNoUserPhrase = 0xFFFFFFFFu;

// Clock and auto-player.
float engine_get_clock_bpm(const Engine* engine); // 120 without an engine
std::uint32_t engine_get_clock_step_word(const Engine* engine);
std::uint32_t engine_get_clock_state_word(const Engine* engine);
std::uint32_t engine_get_clock_counter(const Engine* engine);
bool engine_get_auto_enabled(const Engine* engine);

// Freeze flags and the cloud.
bool engine_get_cloud_freeze(const Engine* engine);
bool engine_get_reverb_freeze(const Engine* engine);
bool engine_get_cloud_telemetry(const Engine* engine);
float engine_get_cloud_head_sync_time(const Engine* engine);
int engine_get_cloud_mode(const Engine* engine);
float engine_get_cloud_length_seconds(const Engine* engine);
// Seconds the cloud's tape holds in a tape mode 0..3; 0 for other modes or a non-positive rate.
float engine_cloud_buffer_seconds(const Engine* engine, int mode);
float engine_get_cloud_write_position(const Engine* engine);

// Playback heads 0..2; other heads give 0 (the loop length -1).
bool engine_get_head_enabled(const Engine* engine, int head);
float engine_get_head_loop_length(const Engine* engine, int head);
float engine_get_head_anchor(const Engine* engine, int head);
float engine_get_head_div(const Engine* engine, int head);
float engine_get_head_phase(const Engine* engine, int head);
float engine_get_head_rate(const Engine* engine, int head);

float engine_get_bloom_level(const Engine* engine);
int engine_event_overflow_count(const Engine* engine);
int engine_user_phrase_count(const Engine* engine);
std::uint32_t engine_user_phrase_id(const Engine* engine, int i); // kNoUserPhrase when out of range
// Displayed jitter depth 0.5 c^2 with c = x clamped to 0..1.
float cloud_jitter_depth(float x);

// History rings: the newest min(n, 2048) frames, oldest first, as (left, right) float pairs.
int engine_read_spectrum(const Engine* engine, float* out, int n); // cloud output
int engine_read_stage_0(const Engine* engine, float* out, int n);  // exciter input, mono twice
int engine_read_stage_1(const Engine* engine, float* out, int n);  // RES A
int engine_read_stage_2(const Engine* engine, float* out, int n);  // RES B
int engine_read_stage_4(const Engine* engine, float* out, int n);  // reverb wet
int engine_read_scope_a(const Engine* engine, float* out, int n);  // dry resonator mix
int engine_read_scope_b(const Engine* engine, float* out, int n);  // output
using EngineStageReader = int (*)(const Engine* engine, float* out, int n);

int engine_read_grains(Engine* engine, CloudGrainRecord* out, int n);
int engine_read_loops(Engine* engine, CloudLoopRecord* out, int n);
// Splice events of the stretch heads, while cloud telemetry is on; outside STRETCH the pending events
// are dropped and 0 is returned.
int engine_read_cloud_events(Engine* engine, CloudSpliceEvent* out, int n);
// n peak values of the recorded cloud tape.
int engine_read_cloud_waveform(const Engine* engine, float* out, int n);
// Up to min(n, 4) records of the sung-voice slots.
int engine_get_voice_slots(const Engine* engine, VoiceSlotRecord* out, int n);
// The sung voices' telemetry record (336 words); false when there is none to read.
bool engine_read_telemetry(const Engine* engine, float* out, int words);

// Division index of head 0..2; the engine keeps no index yet, so 0.
int engine_get_head_division_index(const Engine* engine, int head);
