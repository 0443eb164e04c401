#include "engine/sources/granular_cloud.h"

void GranularCloud::Prepare(double sampleRate, double defaultLengthSeconds) {
    sampleRate_ = sampleRate;
    lengthSeconds_ = defaultLengthSeconds;
    Reset();
}

void GranularCloud::Reset() {}

void GranularCloud::Process(const float* inL, const float* inR, float* outL, float* outR, int frames) {
    for (int i = 0; i < frames; ++i) {
        outL[i] = inL[i];
        outR[i] = inR[i];
    }
}
