#include "engine/sources/resonator_part.h"

void ResonatorPart::Prepare(float sampleRate) {
    sampleRate_ = sampleRate > 0.0f ? sampleRate : 48000.0f;
    Reset();
}

void ResonatorPart::Reset() {}

void ResonatorPart::Process(const float* in, float* outL, float* outR, int frames) {
    for (int i = 0; i < frames; ++i) {
        const float x = in[i] * level_;
        outL[i] = x;
        outR[i] = x;
    }
}

void ResonatorPart::NoteOn(float, float) {}
void ResonatorPart::NoteOff(float) {}
void ResonatorPart::AllNotesOff() {}
