#pragma once

#include <cstddef>

// Real FFT of a power-of-two size. Spectra use the ordered real layout: element 0 holds the DC term,
// element 1 the Nyquist term, then bin k as (re, im) at elements 2k and 2k + 1. Neither direction
// scales, so Inverse(Forward(x)) = size × x.
class RealFft {
public:
    RealFft() = default;
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    // Control thread: makes the plans and buffers (allocates). A size that is not a power of two of at
    // least 4, or a plan FFTW cannot make, leaves the transform unprepared with nothing held.
    // Preparing the size it already has keeps its plans.
    bool Prepare(int size);
    int Size() const { return size_; }
    bool Prepared() const { return size_ != 0; }

    // Audio thread: in and out hold Size() floats and may be the same array. Unprepared: does nothing.
    void Forward(const float* in, float* out);
    void Inverse(const float* in, float* out);

private:
    void Release();
    void ReleaseLocked(); // with the planner lock held

    int size_ = 0;
    float* real_ = nullptr;    // Size() floats
    float* complex_ = nullptr; // Size() / 2 + 1 complex values, interleaved
    void* forward_ = nullptr;
    void* inverse_ = nullptr;
};
