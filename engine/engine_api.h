#pragma once

// The engine's control surface: free functions that take the engine first and return at once when
// it is null. Setters may run on any thread unless noted; the render runs on the audio thread.

#include <cstdint>

struct Engine;
struct AutoPlaySettings;
struct DisplayEvent;

// (context, parameter id, plain value) -> 0 when taken, negative when the id is unknown.
using EngineParamCallback = int (*)(void* context, int paramId, double plainValue);
// (context, row) -> current plain value of another parameter row, for paired dispatch.
using EngineParamGetter = double (*)(void* context, int row);

// Lifecycle and render.
Engine* engine_create(double sampleRate, int blockSize); // null on allocation failure
void engine_destroy(Engine* engine);
void engine_prepare(Engine* engine, double sampleRate, int blockSize); // never concurrent with a render
// Audio thread. Inputs may be null; the host inputs are used only when both are given.
void engine_process(Engine* engine, const float* exciterIn, const float* hostInL, const float* hostInR,
                    float* outL, float* outR, int frames);

// Parameter dispatch from a plain host value to one setter.
void engine_apply_param(Engine* engine, int index, double x, EngineParamGetter getParam, void* context);

// Resonator.
void engine_set_resonator_model(Engine* engine, int model);
void engine_set_resonator_structure(Engine* engine, float x);
void engine_set_resonator_brightness(Engine* engine, float x);
void engine_set_resonator_damping(Engine* engine, float x);
void engine_set_resonator_position(Engine* engine, float x);
void engine_set_resonator_polyphony(Engine* engine, int n);
void engine_set_resonator_chord(Engine* engine, int chord);
void engine_set_chord_table(Engine* engine, int table);
void engine_set_resonator_level(Engine* engine, float x);
void engine_set_structure_envelope(Engine* engine, float x);
void engine_set_velocity_brightness(Engine* engine, bool on);
void engine_set_internal_exciter(Engine* engine, bool on);

// Exciter.
void engine_set_exciter_mode(Engine* engine, int mode);
void engine_set_exciter_slot_a_kind(Engine* engine, int kind);
void engine_set_exciter_slot_b_kind(Engine* engine, int kind);
void engine_set_friction(Engine* engine, float x);
void engine_set_impact_hardness(Engine* engine, float x);
void engine_set_exciter_slot_b_friction(Engine* engine, float x);
void engine_set_exciter_slot_b_hardness(Engine* engine, float x);
void engine_set_exciter_mix(Engine* engine, float x);
void engine_set_exciter_delay(Engine* engine, float seconds);
void engine_set_exciter_attack(Engine* engine, float seconds);
void engine_set_exciter_decay(Engine* engine, float seconds);
void engine_set_exciter_sustain(Engine* engine, float x);
void engine_set_exciter_release(Engine* engine, float seconds);
void engine_set_exciter_spread(Engine* engine, float seconds);

// Excitation filter.
void engine_set_excitation_cutoff_hz(Engine* engine, float hz); // negative: automatic
void engine_set_excitation_resonance(Engine* engine, float x);  // negative: automatic
void engine_set_excitation_mode(Engine* engine, float x);
void engine_set_excitation_key_track(Engine* engine, float x);

// Drone part (RES B).
void engine_set_parallel_mode(Engine* engine, int mode);
void engine_set_drone_detune(Engine* engine, float semitones);
void engine_set_drone_level(Engine* engine, float x);
void engine_set_strum_exciter(Engine* engine, int kind);

// Granular cloud.
void engine_set_cloud_texture(Engine* engine, float x);
void engine_set_cloud_spread(Engine* engine, float x);
void engine_set_cloud_tone(Engine* engine, float x);
void engine_set_cloud_position_jitter(Engine* engine, float x);
void engine_set_cloud_size(Engine* engine, float x);
void engine_set_cloud_density(Engine* engine, float x);
void engine_set_cloud_position(Engine* engine, float x);
void engine_set_cloud_feedback(Engine* engine, float x);
void engine_set_cloud_freeze(Engine* engine, bool on);
void engine_set_cloud_pitch(Engine* engine, float semitones);
void engine_set_cloud_seed_deterministic(Engine* engine, bool on);
void engine_set_stretch_heads_locked(Engine* engine, bool on);
void engine_set_cloud_sync_enabled(Engine* engine, bool on);
void engine_set_cloud_loop_seconds(Engine* engine, float seconds);
void engine_set_cloud_loop_beats(Engine* engine, float beats);
void engine_set_cloud_engine_mode(Engine* engine, int mode);
void engine_set_cloud_tape_mode(Engine* engine, int mode);
void engine_set_cloud_head_sync_time(Engine* engine, float beats);
void engine_set_cloud_telemetry(Engine* engine, bool on);

// Playback heads of the cloud (head 0..2).
void engine_set_head_speed(Engine* engine, int head, float percent);
void engine_set_head_pitch(Engine* engine, int head, float semitones);
void engine_set_head_position(Engine* engine, int head, float x);
void engine_set_head_pan(Engine* engine, int head, float x);
void engine_set_head_loop_length(Engine* engine, int head, float x);
void engine_set_head_div(Engine* engine, int head, float x);
void engine_notify_head_div(Engine* engine, int head, float x);
void engine_set_head_div_beats(Engine* engine, int head, float beats);
void engine_set_head_enabled(Engine* engine, int head, bool on);
void engine_set_head_sync(Engine* engine, int head, bool on);

// Delay.
void engine_set_delay_mix(Engine* engine, float x);
void engine_set_delay_feedback(Engine* engine, float x);
void engine_set_delay_time(Engine* engine, float knob);
void engine_set_delay_tone(Engine* engine, float x);
void engine_set_delay_sync(Engine* engine, bool on);
void engine_set_delay_ping_pong(Engine* engine, bool on);
void engine_set_delay_time_change(Engine* engine, int mode);

// Reverb.
void engine_set_reverb_mix(Engine* engine, float x);
void engine_set_reverb_size(Engine* engine, float x);
void engine_set_reverb_damping(Engine* engine, float x);
void engine_set_reverb_freeze(Engine* engine, bool on);
void engine_set_reverb_shimmer(Engine* engine, float x);
void engine_set_reverb_predelay_ms(Engine* engine, float ms); // accepted, no effect

// Levels, stages and motion.
void engine_set_bloom(Engine* engine, float x);
void engine_set_texture_mix(Engine* engine, float x);
void engine_set_source_level(Engine* engine, float x);
void engine_set_voice_width(Engine* engine, float x);
void engine_set_tame_multiband(Engine* engine, bool on);
void engine_set_tame_spectral(Engine* engine, bool on);
void engine_set_motor_rate(Engine* engine, float hz);
void engine_set_motor_speed(Engine* engine, int speed);
void engine_set_motor_depth(Engine* engine, float x);
void engine_set_movement(Engine* engine, bool on, float depth);

// Sung voices.
void engine_set_vocal_synth(Engine* engine, bool on);
void engine_mark_exciter_loaded(Engine* engine, bool on);
void engine_set_vocal_body(Engine* engine, float femaleness, float childness);
void engine_set_voice_text(Engine* engine, const char* text);
void engine_set_vocal_dynamics(Engine* engine, float x);
void engine_set_vocal_glide(Engine* engine, float seconds);
void engine_set_vocal_mix(Engine* engine, float toResonator, float direct);
void engine_set_vocal_expression(Engine* engine, float a, float tension, float vibrato);
void engine_set_vocal_vocalize(Engine* engine, float x);
bool engine_voice_available(const Engine* engine);
// UI thread: builds four voices from the current body and text and hands them to the audio thread.
void engine_rebuild_voices(Engine* engine);
// Frees every voice handle; only while no render runs (prepare, destruction).
void engine_free_voices(Engine* engine);
// Audio thread: the sung voices' telemetry record (the reported slot's snapshot when voices run).
void engine_publish_voice_telemetry(Engine* engine, bool voicesRun, int voicesRendered, int vowel);

// Clock and host.
void engine_set_tempo(Engine* engine, float bpm);
void engine_set_host_ppq_position(Engine* engine, double quarterNotes);
void engine_set_host_playing(Engine* engine, bool playing);

// Auto-player.
void engine_apply_auto_settings(Engine* engine, const AutoPlaySettings& settings);
void engine_set_auto_enabled(Engine* engine, bool on);
void engine_set_auto_pattern(Engine* engine, int pattern);
void engine_set_auto_sync(Engine* engine, bool on);
void engine_set_auto_division(Engine* engine, float beats);
void engine_set_auto_rate_seconds(Engine* engine, float seconds);
void engine_set_auto_turing_length(Engine* engine, int steps);
void engine_set_auto_turing_lock(Engine* engine, float x);
void engine_set_auto_turing_gate_lock(Engine* engine, float x);
void engine_set_auto_turing_range(Engine* engine, float x);
void engine_set_auto_rest_probability(Engine* engine, float x);
void engine_set_auto_probability(Engine* engine, float x);
void engine_set_auto_gate(Engine* engine, float fraction);
void engine_set_auto_velocity(Engine* engine, int velocity, int jitter);
void engine_set_auto_octaves(Engine* engine, int octaves);
// Any thread: the next clock step restarts every pattern from this seed (repeatable note sequences).
void engine_reseed_auto(Engine* engine, std::uint64_t seed);

// Notes. Host and clock notes run on the audio thread; the editor's notes, the ribbon and the visual
// strum on the UI thread (they reach the parts through the engine's UI note ring).
void engine_note_on(Engine* engine, float pitch, int velocity); // audio thread
void engine_note_off(Engine* engine, float pitch);              // audio thread
void engine_all_notes_off(Engine* engine);                      // audio thread (controller 123)
void engine_ui_note_on(Engine* engine, float pitch, int velocity); // UI thread
void engine_ui_note_off(Engine* engine, float pitch);             // UI thread
// UI thread: the pitch ribbon: part A takes the pitch as its note without a new strike.
void engine_set_ribbon_pitch(Engine* engine, float pitch);
// UI thread: pluck RES B at a position 0..1 of the drone notes, and release it.
void engine_visual_strum(Engine* engine, float intensity, float position);
void engine_visual_release(Engine* engine);

// Display events. The audio thread drains them once a block (MPE output); whatever it takes is also
// copied for one reader on the UI thread (the editor's visuals), which drains the copy.
int engine_drain_events(Engine* engine, DisplayEvent* out, int n);       // audio thread
int engine_drain_display_copy(Engine* engine, DisplayEvent* out, int n); // UI thread

// MIDI CC map.
void engine_set_param_callback(Engine* engine, EngineParamCallback callback, void* context);
void engine_load_cc_map(Engine* engine, const char* text);
bool engine_midi_cc(Engine* engine, int channel, int cc, int value); // audio thread

// Snap tables (slot 0..11) and pitch lists. Snap points come from the design worker or the UI thread;
// the pitch lists from the UI thread (one writer at a time).
void engine_set_snap_points(Engine* engine, int slot, const float* points, const float* values, int n);
void engine_set_auto_notes(Engine* engine, const float* notes, int n);                // n 1..64
void engine_set_auto_notes_from_bytes(Engine* engine, const std::uint8_t* bytes, int n); // n 1..64
void engine_set_drone_notes(Engine* engine, const float* notes, int n);               // n 0..64
void engine_set_tuning_pitches(Engine* engine, const float* pitches, int n);          // n 0..64

// Modulation: a setter reports the normalised base value of its target.
void engine_notify_mod_base(Engine* engine, int target, float normalised);

// Read-back used by tests and the plug-in.
int engine_get_block_size(const Engine* engine);
double engine_get_sample_rate(const Engine* engine);
