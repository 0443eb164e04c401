/* Velodrae: the physically modelled singing voice.
 *
 * A flat C interface on an opaque VoiceEngine handle. voice_new and voice_free run off the audio
 * thread; every other function runs on the thread that owns the handle (the audio thread once it is
 * published) and neither allocates nor locks. Out-of-range slots clamp or wrap; a null handle is
 * accepted only by voice_free. */
#ifndef VELODRAE_H
#define VELODRAE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Number of articulators of the human voice, in the index order of articulation vectors and of
 * Segment targets 0..16. */
#define VELODRAE_ARTICULATOR_COUNT 17
#define VELODRAE_TELEMETRY_SECTIONS 64
#define VELODRAE_TELEMETRY_WAVE 96

typedef struct VoiceEngine VoiceEngine;

/* One voice's snapshot for the editor's visuals; levels and output_rms average over the time since
 * the previous call. */
typedef struct VoiceTelemetry {
    uint32_t section_count; /* valid entries of areas and levels: pharynx sections, then oral */
    uint32_t pharynx_count;
    float pharynx_length_cm;
    float oral_length_cm;
    float f0_hz;
    float voicing_gate;
    float output_rms;
    float areas[VELODRAE_TELEMETRY_SECTIONS];  /* cm2 */
    float levels[VELODRAE_TELEMETRY_SECTIONS]; /* RMS pressure, dyn/cm2 */
    float flow_wave[VELODRAE_TELEMETRY_WAVE];  /* glottal flow over one or two cycles */
    float area_wave[VELODRAE_TELEMETRY_WAVE];  /* glottal area over the same window */
} VoiceTelemetry;

/* Off the audio thread. Returns null for a sample rate that is not finite, not above 0 or absurd. */
VoiceEngine* voice_new(double sample_rate, double femaleness, double childness, const char* lyric_utf8);
void voice_free(VoiceEngine* voice);

double voice_natural_pitch(const VoiceEngine* voice);
void voice_render(VoiceEngine* voice, float* out, int32_t count);

void voice_set_pitch(VoiceEngine* voice, double hz);
void voice_set_glide(VoiceEngine* voice, double seconds);
void voice_set_pressure(VoiceEngine* voice, double cm_h2o);
void voice_set_expression(VoiceEngine* voice, double breathiness, double tension, double vibrato_cents);
void voice_set_vibrato_rate(VoiceEngine* voice, double hz);
void voice_set_sustain(VoiceEngine* voice, double level);
void voice_set_sustained_vowel(VoiceEngine* voice, int32_t vowel);

/* Slots below 1000 address the 16 built-in syllables (clamped); 1000 and above lyric syllables
 * (wrapped). */
void voice_trigger_phrase(VoiceEngine* voice, uint32_t slot);
void voice_trigger_phrase_legato(VoiceEngine* voice, uint32_t slot);
void voice_release_phrase(VoiceEngine* voice, uint32_t slot);
void voice_trigger_row(VoiceEngine* voice, uint32_t row);
float voice_phrase_lead_ms(const VoiceEngine* voice, uint32_t slot);
float voice_phrase_lead_ms_legato(const VoiceEngine* voice, uint32_t slot);

void voice_telemetry(VoiceEngine* voice, VoiceTelemetry* out);
int32_t voice_phrase_count(const VoiceEngine* voice);
uint32_t voice_phrase_id(const VoiceEngine* voice, int32_t index);

#ifdef __cplusplus
}
#endif

#endif /* VELODRAE_H */
