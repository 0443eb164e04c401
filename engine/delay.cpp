#include "engine/delay.h"

#include <algorithm>

void Delay::Prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    const int length = 4 + int(kMaxSeconds * std::max(0.0, sampleRate));
    lineL_.assign(std::size_t(length), 0.0f);
    lineR_.assign(std::size_t(length), 0.0f);
    writeIndex_ = 0;
    SetTime(timeMs_);
}

void Delay::SetTime(double milliseconds) {
    timeMs_ = milliseconds;
    timeSamples_ = milliseconds * 0.001 * sampleRate_;
}

void Delay::Process(float*, float*, int) {}
