/*
 * Turns a parameter row and its value into one engine setter call, converting the value to what
 * that setter takes: a rounded integer, a switch, a rescaled or inverted amount, or a time or
 * division from the curve helpers. Where a setter takes two parameters at once, the other one is
 * fetched through the caller's getter. Rows 38 to 55 have no case of their own and are split into
 * head and parameter by arithmetic.
 */
#include "engine/engine_api.h"
#include "engine/param_table.h"
#include "engine/time_curve.h"

#include <algorithm>
#include <cmath>

namespace {

// Halves round away from zero, so 2.5 becomes 3.
int Nearest(double x) { return int(std::round(x)); }

// Reads the current value of the parameter that shares a setter with the one being changed.
// Without a getter, or when it returns a non-finite value, the fallback is used, so the setter
// receives a finite number unless the value is too large for a float.
float Partner(EngineParamGetter getParam, void* context, int row, float fallback) {
    if (getParam == nullptr) {
        return fallback;
    }
    const double v = getParam(context, row);
    return std::isfinite(v) ? float(v) : fallback;
}

} // namespace

void engine_apply_param(Engine* e, int index, double x, EngineParamGetter getParam, void* context) {
    // Checked before any conversion, because turning NaN or infinity into an int is undefined. An
    // unknown row is ignored.
    if (!std::isfinite(x) || index < 0 || index >= kParamCount) {
        return;
    }
    const float xf = float(x);
    // Switch rows turn on from 0.5 upwards.
    const bool on = x >= 0.5;
    switch (index) {
    case 0: engine_set_resonator_model(e, Nearest(x)); break;
    case 1: engine_set_resonator_structure(e, xf); break;
    case 2: engine_set_resonator_brightness(e, xf); break;
    case 3: engine_set_resonator_damping(e, xf); break;
    case 4: engine_set_resonator_position(e, xf); break;
    case 5: engine_set_resonator_polyphony(e, Nearest(x)); break;
    case 6: engine_set_resonator_chord(e, Nearest(x)); break;
    case 7: engine_set_bloom(e, xf); break;
    case 8: engine_set_cloud_texture(e, xf); break;
    case 9: engine_set_cloud_size(e, xf); break;
    case 10: engine_set_cloud_density(e, xf); break;
    case 11: engine_set_cloud_spread(e, xf); break;
    case 12: engine_set_reverb_mix(e, xf); break;
    case 13: engine_set_reverb_size(e, xf); break;
    case 14: engine_set_reverb_damping(e, xf); break;
    case 15: engine_set_reverb_shimmer(e, xf); break;
    case 16: engine_set_texture_mix(e, xf); break;
    // Maps 0..1 to -1..1, so 0.5 is the neutral middle at 0. The delay tone below is mapped the
    // same way.
    case 17: engine_set_cloud_tone(e, 2.0f * xf - 1.0f); break;
    case 18: engine_set_auto_sync(e, on); break;
    case 19: engine_set_auto_division(e, auto_division_beats(x)); break;
    case 20: engine_set_auto_rate_seconds(e, xf); break;
    case 21: engine_set_delay_mix(e, xf); break;
    // Stretches the range so that 0.8 gives a feedback of 1.0 and the top of the range gives 1.25.
    case 22: engine_set_delay_feedback(e, 1.25f * xf); break;
    case 23: engine_set_delay_time(e, xf); break;
    case 24: engine_set_delay_sync(e, on); break;
    case 25: engine_set_delay_ping_pong(e, on); break;
    case 26: engine_set_delay_tone(e, 2.0f * xf - 1.0f); break;
    case 27: engine_set_exciter_delay(e, ExciterTimeSeconds(xf, 2.0f, true)); break;
    case 28: engine_set_exciter_attack(e, ExciterTimeSeconds(xf, 4.0f, false)); break;
    case 29: engine_set_exciter_decay(e, ExciterTimeSeconds(xf, 8.0f, false)); break;
    case 30: engine_set_exciter_sustain(e, xf); break;
    case 31: engine_set_exciter_release(e, ExciterTimeSeconds(xf, 8.0f, false)); break;
    case 32: engine_set_exciter_spread(e, ExciterTimeSeconds(xf, 0.5f, true)); break;
    case 33: engine_set_exciter_mix(e, xf); break;
    case 34: engine_set_friction(e, xf); break;
    case 35: engine_set_impact_hardness(e, xf); break;
    case 36: engine_set_exciter_slot_b_friction(e, xf); break;
    case 37: engine_set_exciter_slot_b_hardness(e, xf); break;
    case 56: engine_set_voice_width(e, xf); break;
    case 57: engine_set_auto_turing_length(e, auto_turing_length_steps(x)); break;
    case 58: engine_set_auto_turing_lock(e, xf); break;
    case 59: engine_set_auto_turing_gate_lock(e, xf); break;
    case 60: engine_set_auto_turing_range(e, xf); break;
    // The row runs opposite to the setter: 0.25 becomes a rest probability of 0.75.
    case 61: engine_set_auto_rest_probability(e, 1.0f - xf); break;
    case 62: engine_set_tame_multiband(e, on); break;
    case 63: engine_set_tame_spectral(e, on); break;
    case 64:
        // Tension and vibrato go through one setter, so changing either must pass the other's
        // current value or it would be overwritten. The first argument is the same 0.2 in both
        // cases, so neither row changes it.
        engine_set_vocal_expression(e, 0.2f, xf, Partner(getParam, context, param::kVocalVibrato, 0.3f));
        break;
    case 65:
        engine_set_vocal_expression(e, 0.2f, Partner(getParam, context, param::kVocalTension, 0.5f), xf);
        break;
    case 66: engine_set_vocal_glide(e, xf); break;
    case 67: engine_set_vocal_dynamics(e, xf); break;
    case 68: engine_set_vocal_vocalize(e, xf); break;
    // The same pairing holds for the two vocal mix levels: this row supplies the first argument
    // and the next row the second, each fetching its partner.
    case 69: engine_set_vocal_mix(e, xf, Partner(getParam, context, param::kVocalDirect, 1.0f)); break;
    case 70: engine_set_vocal_mix(e, Partner(getParam, context, param::kVocalToResonator, 0.0f), xf); break;
    default: {
        // Rows 38..55: six parameters for each of the three cloud heads.
        const int head = (index - 38) / 6;
        switch ((index - 38) % 6) {
        case 0: engine_set_head_speed(e, head, xf); break;
        case 1: engine_set_head_pitch(e, head, xf); break;
        // Inverted, so 0 on the row sends position 1 to the head.
        case 2: engine_set_head_position(e, head, 1.0f - xf); break;
        case 3: engine_set_head_pan(e, head, xf); break;
        case 4: engine_set_head_loop_length(e, head, xf); break;
        case 5: engine_set_head_div(e, head, xf); break;
        }
        break;
    }
    }
}
