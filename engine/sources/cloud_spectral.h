#pragma once

#include "engine/fft.h"
#include "engine/sources/cloud_params.h"
#include "engine/sources/shared_noise.h"

#include <array>
#include <cstdint>

// The spectral frame transformation between analysis and resynthesis: magnitude textures refreshed
// from the input (or held while frozen), blended by position, warped, pitch-shifted and quantised, and
// resynthesised with accumulated phases. Spectra use the split layout: element k (1..N/2 - 1) holds the
// real part of bin k, element N/2 + k its imaginary part; elements 0 and N/2 are DC and Nyquist.
class SpectralFrameTransform {
public:
    static constexpr int kFftSize = 4096;
    static constexpr int kBins = kFftSize / 2 - 16; // 2032 bins used
    static constexpr int kTextures = 6;

    void Init();

    // Audio thread: in is the analysis spectrum (overwritten as scratch), out the spectrum to resynthesise.
    void Process(const CloudParams& params, float* in, float* out, NoiseStream& noise);
    void StoreMagnitudes(const float* magnitudes, float position, float refresh, NoiseStream& noise);
    void ShiftMagnitudes(const float* in, float* out, float ratio);

    const float* Texture(int k) const { return textures_[std::size_t(k)].data(); }

private:
    std::array<std::array<float, kBins>, kTextures> textures_{};
    std::array<std::int16_t, kBins> previousPhase_{};
    std::array<std::int16_t, kBins> phaseDelta_{};
    std::array<std::int32_t, kBins> outPhase_{};
    // A shifted spectrum's phases: each bin's true advance per hop (turns), from the last analysis,
    // and the output bins' accumulated phases (turns, 0..1), advanced by the advance of the bin their
    // energy came from times the pitch ratio.
    std::array<std::int16_t, kBins> analysedPhase_{};
    std::array<float, kBins> trueAdvance_{};
    std::array<float, kBins> shiftedPhase_{};
    std::array<float, kBins> shifted_{};
};

class CloudSpectral;

// Short-time Fourier transform of one channel: 4096 points, hop 1024, int16 rings.
class CloudStft {
public:
    static constexpr int kFftSize = 4096;
    static constexpr int kHop = 1024;
    static constexpr int kRingSize = kFftSize + kHop;

    void Init();
    // Audio thread: takes frames samples of input and gives as many of output.
    void Feed(const CloudParams& params, const float* input, float* output, int frames);
    bool FrameReady() const { return framesDone_ != framesReady_; }
    // Audio thread: processes at most one frame. bufferA and bufferB hold kFftSize floats each.
    void ProcessFrame(CloudSpectral& owner, float* bufferA, float* bufferB, NoiseStream& noise);

    SpectralFrameTransform& Transform() { return transform_; }

private:
    std::array<std::int16_t, kRingSize> analysisRing_{};
    std::array<std::int16_t, kRingSize> synthesisRing_{};
    std::int32_t writePos_ = 0;
    std::int32_t hopCounter_ = 0;
    std::int32_t readPos_ = 0;
    std::uint32_t framesReady_ = 0;
    std::uint32_t framesDone_ = 0;
    CloudParams params_{};
    bool hasParams_ = false;
    SpectralFrameTransform transform_;
};

// The cloud's SPECTRAL mode: one STFT per channel on the live input, sharing two FFT buffers.
class CloudSpectral {
public:
    // Control thread: makes the FFT plans (allocates). Then Init.
    void Prepare();
    // Audio or control thread: clears every ring, texture and counter.
    void Init();

    // Audio thread.
    void Feed(const CloudParams& params, const float* inLeft, const float* inRight, float* outLeft,
              float* outRight, int frames);
    void ProcessFrames(NoiseStream& noise);

    // Unnormalised 4096-point real transforms in the split layout.
    void ForwardFft4096(const float* input, float* output);
    void InverseFft4096(const float* input, float* output);

    CloudStft& Channel(int c) { return stft_[std::size_t(c)]; }

private:
    RealFft fft_;
    std::array<float, CloudStft::kFftSize> bufferA_{};
    std::array<float, CloudStft::kFftSize> bufferB_{};
    std::array<float, CloudStft::kFftSize> ordered_{};
    std::array<CloudStft, 2> stft_{};
};

namespace cloud_spectral {
// The 4096-point analysis and synthesis window: symmetric about 2048 and power-complementary,
// w[n]^2 + w[n + 2048]^2 = 1.
const std::array<float, 4096>& Window();
} // namespace cloud_spectral
