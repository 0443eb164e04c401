#pragma once

#include <vector>

// Tempo-synced stereo delay with tone and ping-pong.
class Delay {
public:
    static constexpr double kMaxSeconds = 8.3;

    void Prepare(double sampleRate); // control thread; allocates the lines
    void SetTime(double milliseconds);
    // Audio thread, in place.
    void Process(float* left, float* right, int frames);

    int LineLength() const { return int(lineL_.size()); }

private:
    double sampleRate_ = 48000.0;
    double timeMs_ = 500.0;
    double timeSamples_ = 0.0;
    std::vector<float> lineL_;
    std::vector<float> lineR_;
    int writeIndex_ = 0;
};
