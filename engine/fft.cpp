#include "engine/fft.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>

namespace {

// FFTW's planner is not thread-safe; engines of several plug-in instances may prepare at once.
std::mutex& PlannerMutex() {
    static std::mutex mutex;
    return mutex;
}

// Prepared transforms in the process, under the planner mutex. When the last one goes, FFTW's
// planner memory goes with it, so a host that loads and unloads the plug-in keeps nothing of it.
int gPreparedTransforms = 0;

fftwf_complex* AsComplex(float* p) {
    return reinterpret_cast<fftwf_complex*>(p);
}

} // namespace

RealFft::~RealFft() {
    Release();
}

void RealFft::Release() {
    std::lock_guard<std::mutex> lock(PlannerMutex());
    ReleaseLocked();
}

void RealFft::ReleaseLocked() {
    const bool held = size_ != 0;
    if (forward_ != nullptr) {
        fftwf_destroy_plan(static_cast<fftwf_plan>(forward_));
    }
    if (inverse_ != nullptr) {
        fftwf_destroy_plan(static_cast<fftwf_plan>(inverse_));
    }
    fftwf_free(real_);
    fftwf_free(complex_);
    forward_ = inverse_ = nullptr;
    real_ = complex_ = nullptr;
    size_ = 0;
    if (held) {
        --gPreparedTransforms;
    }
    if (gPreparedTransforms == 0) {
        fftwf_cleanup();
    }
}

bool RealFft::Prepare(int size) {
    if (size == size_ && Prepared()) {
        return true;
    }
    Release();
    if (size < 4 || (size & (size - 1)) != 0) {
        return false;
    }
    std::lock_guard<std::mutex> lock(PlannerMutex());
    real_ = fftwf_alloc_real(std::size_t(size));
    complex_ = reinterpret_cast<float*>(fftwf_alloc_complex(std::size_t(size / 2 + 1)));
    if (real_ == nullptr || complex_ == nullptr) {
        ReleaseLocked();
        return false;
    }
    // FFTW_ESTIMATE plans without timing runs, so preparing stays quick and leaves the buffers alone.
    forward_ = fftwf_plan_dft_r2c_1d(size, real_, AsComplex(complex_), FFTW_ESTIMATE);
    inverse_ = fftwf_plan_dft_c2r_1d(size, AsComplex(complex_), real_, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    if (forward_ == nullptr || inverse_ == nullptr) {
        // Half a transform is no transform: Prepared() must not report the forward plan alone.
        ReleaseLocked();
        return false;
    }
    size_ = size;
    ++gPreparedTransforms;
    return true;
}

void RealFft::Forward(const float* in, float* out) {
    if (!Prepared()) {
        return;
    }
    std::copy(in, in + size_, real_);
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(forward_), real_, AsComplex(complex_));
    const int half = size_ / 2;
    out[0] = complex_[0];
    out[1] = complex_[2 * half];
    std::copy(complex_ + 2, complex_ + 2 * half, out + 2);
}

void RealFft::Inverse(const float* in, float* out) {
    if (!Prepared()) {
        return;
    }
    const int half = size_ / 2;
    complex_[0] = in[0];
    complex_[1] = 0.0f;
    std::copy(in + 2, in + 2 * half, complex_ + 2);
    complex_[2 * half] = in[1];
    complex_[2 * half + 1] = 0.0f;
    fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inverse_), AsComplex(complex_), real_);
    std::copy(real_, real_ + size_, out);
}
