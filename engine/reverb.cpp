#include "engine/reverb.h"

#include <cmath>

void Reverb::Prepare(double sampleRate) {
    sampleRate_ = std::isnan(sampleRate) ? 48000.0 : (sampleRate < 8000.0 ? 8000.0 : sampleRate);
}

void Reverb::Process(float*, float*, int) {}
