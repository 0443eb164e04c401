#pragma once

// Stereo reverb of the output.
class Reverb {
public:
    void Prepare(double sampleRate); // control thread; may allocate
    // Audio thread, in place.
    void Process(float* left, float* right, int frames);

private:
    double sampleRate_ = 48000.0;
};
