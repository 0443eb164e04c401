#pragma once

// The granular cloud: records its input on a tape and plays it with three heads. The tape and heads
// arrive with the cloud itself; until then the cloud passes its input through.
class GranularCloud {
public:
    void Prepare(double sampleRate, double defaultLengthSeconds); // control thread; may allocate
    void Reset();
    // Audio thread: stereo in, stereo out (overwritten).
    void Process(const float* inL, const float* inR, float* outL, float* outR, int frames);

private:
    double sampleRate_ = 48000.0;
    double lengthSeconds_ = 6.0;
};
