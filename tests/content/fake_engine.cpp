/*
 * Records what the patch code asks of the engine, so tests can compare calls, arguments and order
 * without any sound processing. The setters go through Log, which adds one text line to the
 * engine's log; those that take lists, slots or clock settings also keep the data in the Engine,
 * since the line does not carry it. Tests read the log back through Calls and Names. The clock,
 * shape and pattern functions compute real results, because the code under test uses what they
 * return.
 */
#include "tests/content/fake_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Nine significant digits are enough to tell any two floats apart. The float 0.1 widened to double
// therefore prints as 0.100000001, while whole numbers print without a decimal point, as in 1.
std::string Num(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.9g", v);
    return buffer;
}

// Builds a line such as "engine_set_head_pan 1 0.5". A null engine has no log to write to, so the
// call is ignored.
void Log(Engine* e, const char* name, std::initializer_list<double> args) {
    if (e == nullptr) {
        return;
    }
    std::string line = name;
    for (const double a : args) {
        line += ' ';
        line += Num(a);
    }
    e->log.push_back(std::move(line));
}

// The member pointer chooses which of the engine's lists to replace. A negative count stores an
// empty list but is logged as given; for a positive count, values must point to at least that many
// floats. The log holds just the count, so tests read the contents from the list itself.
void Store(Engine* e, const char* name, std::vector<float> Engine::*list, const float* values, int count) {
    if (e == nullptr) {
        return;
    }
    (e->*list).assign(values, values + std::max(count, 0));
    Log(e, name, {double(count)});
}

} // namespace

std::vector<std::string> Engine::Calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : log) {
        // The comparison covers the whole line, arguments included, so "engine_set_head_pan 1"
        // picks out one head. A short prefix can catch more than one function:
        // "engine_set_auto_notes" also matches engine_set_auto_notes_from_bytes.
        if (line.compare(0, prefix.size(), prefix) == 0) {
            out.push_back(line);
        }
    }
    return out;
}

std::vector<std::string> Engine::Names() const {
    std::vector<std::string> out;
    for (const std::string& line : log) {
        // A line without arguments has no space, so find returns npos and substr keeps the whole
        // line.
        out.push_back(line.substr(0, line.find(' ')));
    }
    return out;
}

// Setters that only log their name and arguments.
#define QV_LOGGED_SETTER(name, T)                                                                            \
    void name(Engine* e, T x) {                                                                              \
        Log(e, #name, {double(x)});                                                                          \
    }
// The head index is logged first and without a range check, so a wrong index from the caller shows
// up in the log.
#define QV_LOGGED_HEAD_SETTER(name, T)                                                                       \
    void name(Engine* e, int h, T x) {                                                                       \
        Log(e, #name, {double(h), double(x)});                                                               \
    }

bool engine_voice_available(const Engine* e) {
    return e != nullptr && e->voiceAvailable;
}
// Returns the value a test placed in headAnchor, or 0 for a null engine or a head outside 0 to 2.
float engine_get_head_anchor(const Engine* e, int head) {
    return e && head >= 0 && head < 3 ? e->headAnchor[head] : 0.0f;
}
float engine_get_head_phase(const Engine* e, int head) {
    return e && head >= 0 && head < 3 ? e->headPhase[head] : 0.0f;
}
void engine_set_tuning_pitches(Engine* e, const float* p, int n) {
    Store(e, "engine_set_tuning_pitches", &Engine::tuningPitches, p, n);
}
void engine_set_auto_notes(Engine* e, const float* p, int n) {
    Store(e, "engine_set_auto_notes", &Engine::autoNotes, p, n);
}
// Widens the bytes to floats and replaces the same list as engine_set_auto_notes, so the later of
// the two calls wins. Null bytes give an empty list and a logged count of 0, whatever n says.
void engine_set_auto_notes_from_bytes(Engine* e, const std::uint8_t* bytes, int n) {
    std::vector<float> notes;
    for (int i = 0; bytes != nullptr && i < n; ++i) {
        notes.push_back(float(bytes[i]));
    }
    Store(e, "engine_set_auto_notes_from_bytes", &Engine::autoNotes, notes.data(), int(notes.size()));
}
void engine_set_drone_notes(Engine* e, const float* p, int n) {
    Store(e, "engine_set_drone_notes", &Engine::droneNotes, p, n);
}
// A null pointer or a slot outside 0 to 7 stores nothing, yet the call is still logged. The line
// names only the slot, so tests look in modSlots for the settings.
void engine_set_mod_slot(Engine* e, int slot, const ModSlotSettings* s) {
    if (e != nullptr && s != nullptr && slot >= 0 && slot < 8) {
        e->modSlots[slot] = *s;
    }
    Log(e, "engine_set_mod_slot", {double(slot)});
}
void engine_set_vocal_body(Engine* e, float a, float b) {
    Log(e, "engine_set_vocal_body", {a, b});
}
void engine_set_vocal_mix(Engine* e, float a, float b) {
    Log(e, "engine_set_vocal_mix", {a, b});
}
void engine_set_vocal_expression(Engine* e, float a, float b, float c) {
    Log(e, "engine_set_vocal_expression", {a, b, c});
}
// The macro turns each function's name into its log text, so the two cannot drift apart. Arguments
// are converted to double, which makes a bool appear as 1 or 0.
QV_LOGGED_SETTER(engine_mark_exciter_loaded, bool)
QV_LOGGED_SETTER(engine_set_bloom, float)
QV_LOGGED_SETTER(engine_set_chord_table, int)
QV_LOGGED_SETTER(engine_set_cloud_engine_mode, int)
QV_LOGGED_SETTER(engine_set_cloud_feedback, float)
QV_LOGGED_SETTER(engine_set_cloud_pitch, float)
QV_LOGGED_SETTER(engine_set_cloud_position_jitter, float)
QV_LOGGED_SETTER(engine_set_cloud_seed_deterministic, bool)
QV_LOGGED_SETTER(engine_set_cloud_spread, float)
QV_LOGGED_SETTER(engine_set_cloud_tape_mode, int)
QV_LOGGED_SETTER(engine_set_cloud_texture, float)
QV_LOGGED_SETTER(engine_set_cloud_tone, float)
QV_LOGGED_SETTER(engine_set_delay_feedback, float)
QV_LOGGED_SETTER(engine_set_delay_mix, float)
QV_LOGGED_SETTER(engine_set_delay_ping_pong, bool)
QV_LOGGED_SETTER(engine_set_delay_sync, bool)
QV_LOGGED_SETTER(engine_set_delay_time, float)
QV_LOGGED_SETTER(engine_set_delay_tone, float)
QV_LOGGED_SETTER(engine_set_drone_detune, float)
QV_LOGGED_SETTER(engine_set_drone_level, float)
QV_LOGGED_SETTER(engine_set_excitation_cutoff_hz, float)
QV_LOGGED_SETTER(engine_set_excitation_key_track, float)
QV_LOGGED_SETTER(engine_set_excitation_mode, float)
QV_LOGGED_SETTER(engine_set_excitation_resonance, float)
QV_LOGGED_SETTER(engine_set_exciter_attack, float)
QV_LOGGED_SETTER(engine_set_exciter_decay, float)
QV_LOGGED_SETTER(engine_set_exciter_delay, float)
QV_LOGGED_SETTER(engine_set_exciter_mix, float)
QV_LOGGED_SETTER(engine_set_exciter_mode, int)
QV_LOGGED_SETTER(engine_set_exciter_release, float)
QV_LOGGED_SETTER(engine_set_exciter_slot_a_kind, int)
QV_LOGGED_SETTER(engine_set_exciter_slot_b_friction, float)
QV_LOGGED_SETTER(engine_set_exciter_slot_b_hardness, float)
QV_LOGGED_SETTER(engine_set_exciter_slot_b_kind, int)
QV_LOGGED_SETTER(engine_set_exciter_spread, float)
QV_LOGGED_SETTER(engine_set_exciter_sustain, float)
QV_LOGGED_SETTER(engine_set_friction, float)
QV_LOGGED_HEAD_SETTER(engine_set_head_enabled, bool)
QV_LOGGED_HEAD_SETTER(engine_set_head_pan, float)
QV_LOGGED_HEAD_SETTER(engine_set_head_pitch, float)
QV_LOGGED_HEAD_SETTER(engine_set_head_speed, float)
QV_LOGGED_SETTER(engine_set_impact_hardness, float)
QV_LOGGED_SETTER(engine_set_internal_exciter, bool)
QV_LOGGED_SETTER(engine_set_motor_depth, float)
QV_LOGGED_SETTER(engine_set_motor_rate, float)
QV_LOGGED_SETTER(engine_set_motor_speed, int)
QV_LOGGED_SETTER(engine_set_parallel_mode, int)
QV_LOGGED_SETTER(engine_set_resonator_brightness, float)
QV_LOGGED_SETTER(engine_set_resonator_chord, int)
QV_LOGGED_SETTER(engine_set_resonator_damping, float)
QV_LOGGED_SETTER(engine_set_resonator_level, float)
QV_LOGGED_SETTER(engine_set_resonator_model, int)
QV_LOGGED_SETTER(engine_set_resonator_polyphony, int)
QV_LOGGED_SETTER(engine_set_resonator_position, float)
QV_LOGGED_SETTER(engine_set_resonator_structure, float)
QV_LOGGED_SETTER(engine_set_reverb_damping, float)
QV_LOGGED_SETTER(engine_set_reverb_mix, float)
QV_LOGGED_SETTER(engine_set_reverb_predelay_ms, float)
QV_LOGGED_SETTER(engine_set_reverb_shimmer, float)
QV_LOGGED_SETTER(engine_set_reverb_size, float)
QV_LOGGED_SETTER(engine_set_ribbon_pitch, float)
QV_LOGGED_SETTER(engine_set_stretch_heads_locked, bool)
QV_LOGGED_SETTER(engine_set_structure_envelope, float)
QV_LOGGED_SETTER(engine_set_texture_mix, float)
QV_LOGGED_SETTER(engine_set_vocal_dynamics, float)
QV_LOGGED_SETTER(engine_set_vocal_glide, float)
QV_LOGGED_SETTER(engine_set_vocal_synth, bool)
QV_LOGGED_SETTER(engine_set_vocal_vocalize, float)
QV_LOGGED_SETTER(engine_set_voice_width, float)

// The plug-in core's clock functions, reduced to what the patch code needs to be checked.
ClockContext BuildClockContext(const ClockSettings& s, const Engine* e, double hostTempo, double sampleRate) {
    ClockContext c;
    // The host's tempo counts only when it is finite and above zero; otherwise the tempo from the
    // settings is used. The limits of 20 to 300 apply to either source.
    double t = std::isfinite(hostTempo) && hostTempo > 0.0 ? hostTempo : s.tempoBpm;
    c.bpm = std::clamp(t, 20.0, 300.0);
    c.synced = s.particlesClock == 1.0f;
    // Uses the clamped tempo, so c.bpm must be set first: 4 beats at a host tempo of 500 are
    // reckoned at 300 BPM and give 0.8 s. The buffer's own sync switch selects beats even when the
    // clock is not synced.
    double d = c.synced || s.bufferSync != 0.0f ? s.bufferSyncBeats * 60.0 / c.bpm : s.bufferLengthSeconds;
    // The engine's capacity can only shorten the buffer, and a capacity of 0 sets no limit. A NaN
    // length fails this comparison and is replaced by 6 seconds below.
    if (e != nullptr && e->cloudCapacitySeconds > 0.0 && e->cloudCapacitySeconds < d) {
        d = e->cloudCapacitySeconds;
    }
    c.bufferSeconds = std::isfinite(d) && d > 0.0 ? d : 6.0;
    // The fraction is cut off, so 2.9 is mode 2. Checking the range before the cast matters,
    // because converting NaN or a huge float to int is undefined; such values give mode 0.
    const float m = std::trunc(s.cloudEngineMode);
    c.mode = m >= 0.0f && m <= 3.0f ? int(m) : 0;
    c.cloudPosition = s.cloudPosition;
    c.sampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    return c;
}
// Logs the tempo only and computes no tables; the settings are ignored.
void ComputeClockDesign(Engine* e, const ClockContext& c, const ClockSettings&) {
    Log(e, "ComputeClockDesign", {c.bpm});
}
void ApplyClockSyncToEngine(Engine* e, const ClockContext& c, const ClockSettings& s,
                            const ClockParamSnapshot& p) {
    // Copies of the settings and snapshot are kept because the log line carries just the tempo.
    // Each call overwrites the previous copies.
    if (e != nullptr) {
        e->lastClockSettings = s;
        e->lastClockSnapshot = p;
    }
    Log(e, "ApplyClockSyncToEngine", {c.bpm});
}
float SpeedRatioToNormalized(float x) {
    static const float ratios[10] = {0, 64, 32, 16, 8, 4, 2, 1, 0.5f, 0.25f};
    const float a = std::fabs(x);
    int best = 0;
    for (int i = 1; i < 10; ++i) {
        if (std::fabs(ratios[i] - a) < std::fabs(ratios[best] - a)) {
            best = i;
        }
    }
    return x < 0.0f ? 0.5f - best / 18.0f : 0.5f + best / 18.0f;
}

// The engine's shape drawing and Euclidean pattern, as the modulation preview uses them.
void mod_shape_render(int shape, float amount, double phaseStart, double phaseEnd, float* out, int count) {
    if (out == nullptr || count < 1) {
        return;
    }
    // Shape numbers above 5 become 5, which draws a flat zero line like shape 4, and negative ones
    // become 0, the sine.
    shape = std::clamp(shape, 0, 5);
    amount = std::clamp(amount, 0.0f, 1.0f);
    for (int i = 0; i < count; ++i) {
        // Both ends are included: five samples from 0 to 1 fall at 0, 0.25, 0.5, 0.75 and 1. The
        // max avoids dividing by zero when count is 1, and that single sample sits at phaseStart.
        const double phase = phaseStart + (phaseEnd - phaseStart) * i / std::max(count - 1, 1);
        // Taking off the floor wraps the phase into one cycle, also below zero: -0.25 becomes
        // 0.75. A phase of exactly 1 wraps to 0, so it draws the start of the next cycle.
        const double f = phase - std::floor(phase);
        double v = 0.0;
        switch (shape) {
        case 0:
            v = std::sin(2.0 * M_PI * f);
            break;
        case 1:
            // The triangle starts at -1, crosses 0 at a quarter and peaks at 1 halfway, where both
            // formulas agree.
            v = f < 0.5 ? 4.0 * f - 1.0 : 3.0 - 4.0 * f;
            break;
        case 2:
            v = 2.0 * f - 1.0;
            break;
        case 3:
            v = f < 0.5 ? 1.0 : -1.0;
            break;
        default:
            v = 0.0;
            break;
        }
        out[i] = float(amount * v);
    }
}
// Passes the value through unchanged, whatever the target.
float NormalizeModTargetValue(int, float x) {
    return x;
}
// Spreads the hits evenly: 3 hits in 8 steps fall on 0, 3 and 6, where i * 3 % 8 gives 0, 1 and 2,
// all below 3. No hits means no step is on, and as many hits as steps turns every step on.
bool euclid_step_on(int hits, int steps, int rotation, int position) {
    const int n = std::clamp(steps, 1, 64);
    const int k = std::clamp(hits, 0, n);
    // Positions do not wrap: one outside the pattern is off, so a caller running past the end must
    // reduce it first.
    if (position < 0 || position >= n) {
        return false;
    }
    // The remainder in C++ keeps the sign, so n is added and the remainder taken again: a rotation
    // of -1 in 8 steps becomes 7. A rotation of 1 moves hits on 0, 3 and 6 to 1, 4 and 7.
    const int r = ((rotation % n) + n) % n;
    const int i = ((position - r) % n + n) % n;
    return (i * k) % n < k;
}
