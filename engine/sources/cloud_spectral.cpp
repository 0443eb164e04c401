/*
 * Runs a stereo spectral effect by short-time Fourier transform. Feed writes input into a ring,
 * plays finished output from the same position of a second ring and counts the hops; ProcessFrame
 * later takes a due frame through window, forward FFT, SpectralFrameTransform, inverse FFT, window
 * and overlap-add. The transform keeps magnitudes in a row of textures that position selects and
 * blends, reshapes them, and builds new phases to go with them. Left and right have their own
 * rings and transform state but share the work buffers, so their frames run one after the other.
 */
#include "engine/sources/cloud_spectral.h"

#include "engine/sources/cloud_tape.h"
#include "engine/sources/fast_math.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kN = SpectralFrameTransform::kFftSize;
constexpr int kHalf = kN / 2;
constexpr int kM = SpectralFrameTransform::kBins;
constexpr double kPiD = 3.14159265358979323846;
constexpr float kOverlapScale = 1.0f / 8192.0f; // 1 / ((N × N / hop) / 2)
constexpr float kInputScale = 32768.0f;
constexpr float kOutputScale = 1.0f / 16384.0f;
constexpr float kTurn = 65536.0f; // 16-bit phase units in one turn
// A bin's centre frequency advances its phase by this many turns per hop, times the bin index.
constexpr float kHopTurnsPerBin = float(CloudStft::kHop) / float(kN);
// The window's centre lies half a frame in, which turns bin k's phase by k half turns.
constexpr float kCentreTurns = 0.5f;

struct Tables {
    std::array<float, 4096> window{};
    std::array<std::int32_t, 513> arcsine{}; // asin(k / 512) in 16-bit turns
    std::array<float, 1024 + 256> sine{};    // a turn of 1024 entries, plus a quarter for the cosine
    Tables() {
        for (int n = 0; n < 4096; ++n) {
            const double s = std::sin(kPiD * n / 4096.0);
            // The squares of this window and of its copy half a frame away add up to 1. Applied
            // before and after the transform at a hop of a quarter frame, it therefore sums to a
            // constant 2.
            window[std::size_t(n)] = float(std::sin(kPiD * 0.5 * s * s));
        }
        for (int k = 0; k <= 512; ++k) {
            // Entry 256 is asin(0.5), a twelfth of a turn: 65536 / 12 = 5461. The last entry is
            // held just under the quarter turn of 16384.
            arcsine[std::size_t(k)] = std::min(16383, int(std::asin(k / 512.0) * 65536.0 / (2.0 * kPiD)));
        }
        for (int k = 0; k < 1024 + 256; ++k) {
            sine[std::size_t(k)] = float(std::sin(2.0 * kPiD * k / 1024.0));
        }
    }
};

// Filled during static initialisation, so no frame pays for the sines. A static object of another
// source file that calls Window() in its constructor may run earlier and see zeros.
const Tables kTables;

// Warp curves: cubic coefficients (a, b, c, d) at warp = row / 4; row 2 is the identity.
constexpr float kWarpRows[6][4] = {
    {10.5882f, -14.8824f, 5.29412f, 0.0f},
    {-7.3333f, 9.0f, -1.79167f, 0.125f},
    {0.0f, 0.0f, 1.0f, 0.0f},
    {0.0f, 0.5f, 0.5f, 0.0f},
    {-7.3333f, 9.5f, -2.41667f, 0.25f},
    {-7.3333f, 9.5f, -2.41667f, 0.25f},
};

// Saturates, since a plain cast would wrap a loud sum round to the opposite sign.
std::int16_t ClampToInt16(int v) {
    return std::int16_t(std::clamp(v, -32768, 32767));
}

} // namespace

const std::array<float, 4096>& cloud_spectral::Window() {
    return kTables.window;
}

void SpectralFrameTransform::Init() {
    for (auto& t : textures_) {
        t.fill(0.0f);
    }
    previousPhase_.fill(0);
    phaseDelta_.fill(0);
    outPhase_.fill(0);
    analysedPhase_.fill(0);
    trueAdvance_.fill(0.0f);
    shiftedPhase_.fill(0.0f);
    shifted_.fill(0.0f);
}

void SpectralFrameTransform::StoreMagnitudes(const float* mag, float position, float refresh,
                                             NoiseStream& noise) {
    // Position falls between textures k and k + 1, which take the new frame with weights e and f.
    // At position 1 both pointers name the last texture, but f is 0, so the second update changes
    // nothing.
    const float c = float(kTextures - 1) * std::clamp(position, 0.0f, 1.0f);
    const int k = std::min(int(c), kTextures - 1);
    const float f = c - float(k);
    const float e = 1.0f - f;
    float* a = textures_[std::size_t(k)].data();
    float* b = textures_[std::size_t(std::min(k + 1, kTextures - 1))].data();
    if (refresh >= 0.5f) {
        const float h = (refresh - 0.5f) * 2.0f;
        if (h < 0.5f) {
            for (int i = 0; i < kM; ++i) {
                a[i] += (mag[i] - a[i]) * e * (1.0f - h);
                b[i] += (mag[i] - b[i]) * f * (1.0f - h);
            }
        } else {
            // The textures accumulate.
            const float hp = (h - 0.5f) * 0.7f + 0.5f;
            // With e = 1, h = 0.5 gives 0.5 * mag + 0.5 * a, which meets the branch above without
            // a step. At h = 1, hp is 0.85 and add 0.745, so a steady input builds up to 0.745 /
            // 0.15, about five times its magnitude.
            const float z = (hp - 0.5f) * (hp - 0.5f);
            const float add = 2.0f * z + 0.5f;
            for (int i = 0; i < kM; ++i) {
                a[i] = mag[i] * add * e + a[i] * (1.0f - (1.0f - hp) * e);
                b[i] = b[i] * (1.0f - (1.0f - hp) * f) + mag[i] * add * f;
            }
        }
    } else {
        // A random share of the bins is refreshed each frame.
        const std::uint32_t threshold = std::uint32_t(int(4.0f * refresh * refresh * 65535.0f)) & 0xFFFFu;
        // A refresh of 0.25 gives a threshold of 16383, so about a quarter of the bins are
        // updated. A noise word is drawn for each bin whether or not it is updated.
        for (int i = 0; i < kM; ++i) {
            const std::uint32_t u = noise.NextWord() >> 16;
            if (threshold >= u) {
                a[i] += e * (mag[i] - a[i]);
                b[i] += f * (mag[i] - b[i]);
            }
        }
    }
}

// Bin 1 is the fixed point of the shift. The result is built in shifted_ and copied at the end, so
// in is read in full before out is written.
void SpectralFrameTransform::ShiftMagnitudes(const float* in, float* out, float ratio) {
    float* temp = shifted_.data();
    if (ratio == 1.0f) {
        std::copy(in, in + kM, temp);
    } else if (ratio > 1.0f) {
        temp[0] = in[0];
        for (int i = 1; i < kM; ++i) {
            // Upward, each output bin looks up its source: at ratio 2, bin 5 reads d = 1 + 4 / 2 =
            // 3.
            const float d = 1.0f + float(i - 1) / ratio;
            const int j = std::min(int(d), kM - 2);
            temp[i] = in[j] + (in[j + 1] - in[j]) * (d - float(j));
        }
    } else {
        std::fill(temp, temp + kM, 0.0f);
        for (int i = 1; i < kM; ++i) {
            // Downward, each input bin is shared out between two outputs, so none is skipped: at
            // ratio 0.5, bin 4 lands on 2.5 and gives half to bin 2 and half to bin 3.
            const float d = 1.0f + float(i - 1) * ratio;
            const int j = std::min(int(d), kM - 2);
            temp[j] += (1.0f - (d - float(j))) * in[i];
            temp[j + 1] += (d - float(j)) * in[i];
        }
    }
    std::copy(temp, temp + kM, out);
}

void SpectralFrameTransform::Process(const CloudParams& params, float* in, float* out, NoiseStream& noise) {
    // Real parts fill the first half of the array and imaginary parts the second. The loop below
    // starts at bin 1, so slot 0 has to be cleared here before it is stored as a magnitude.
    in[0] = 0.0f;
    in[kHalf] = 0.0f;
    const float ratio = cloud_tape::PitchRatio(params.pitch);

    // While frozen the input spectrum is ignored: textures, phaseDelta_ and trueAdvance_ keep
    // their last values and the sound is held.
    if (!params.freeze) {
        for (int i = 1; i < kM; ++i) {
            const float re = in[i];
            const float im = in[kHalf + i];
            const float g = re * re + im * im;
            float magnitude = 0.0f;
            int theta = 0;
            // A silent bin keeps magnitude and angle 0, which avoids an inverse root of 0 and the
            // divisions by magnitude.
            if (g > 0.0f) {
                magnitude = g * fast_math::InverseSqrt(g);
                const float ar = std::fabs(re);
                const float ai = std::fabs(im);
                int theta0;
                // The smaller component is looked up, because the arcsine is steep and coarse near
                // 1. For re = 1 and im = 1.732 the ratio 0.5 gives 5461, and 16384 - 5461 = 10923
                // is 60 degrees.
                if (ai > ar) {
                    const int idx = std::min(512, int(ar / magnitude * 512.0f + 0.5f));
                    theta0 = 16384 - kTables.arcsine[std::size_t(idx)];
                } else {
                    const int idx = std::min(512, int(ai / magnitude * 512.0f + 0.5f));
                    theta0 = kTables.arcsine[std::size_t(idx)];
                }
                // Unfolds the first-quadrant angle: with re < 0, im > 0 and theta0 = 8192, -8192 +
                // 32768 = 24576, or 135 degrees.
                theta = ((re >= 0.0f) == (im >= 0.0f) ? theta0 : -theta0) + (re < 0.0f ? 32768 : 0);
            }
            in[i] = magnitude;
            // The advance since the last analysis, unwrapped around the bin's own centre frequency
            // (a quarter turn per bin at a hop of a quarter frame).
            const float measured = float(std::int16_t(std::uint16_t(theta - analysedPhase_[std::size_t(i)]))) / kTurn;
            const float expected = float(i) * kHopTurnsPerBin;
            const float deviation = measured - expected;
            // Bin 6 expects 1.5 turns. If 0.4 is measured, the deviation of -1.1 loses its whole
            // turn and leaves -0.1, so the true advance is 1.4.
            trueAdvance_[std::size_t(i)] = expected + (deviation - std::round(deviation));
            // Kept apart from previousPhase_, which is moved on to a predicted phase at the end of
            // each frame and no longer holds the analysed one.
            analysedPhase_[std::size_t(i)] = std::int16_t(std::uint16_t(theta));
            phaseDelta_[std::size_t(i)] = std::int16_t(std::uint16_t(theta - previousPhase_[std::size_t(i)]));
            previousPhase_[std::size_t(i)] = std::int16_t(std::uint16_t(theta));
        }
        StoreMagnitudes(in, params.position, params.refreshRate, noise);
    }

    // Read the textures, blended by position.
    const float position = std::clamp(params.position, 0.0f, 1.0f);
    const float c = float(kTextures - 1) * position;
    const int k = std::min(int(c), kTextures - 1);
    const float f = c - float(k);
    const float* ta = textures_[std::size_t(k)].data();
    const float* tb = textures_[std::size_t(std::min(k + 1, kTextures - 1))].data();
    for (int i = 0; i < kM; ++i) {
        out[i] = ta[i] + (tb[i] - ta[i]) * f;
    }

    // Warp the spectrum along a cubic curve of the bin index.
    const float x = std::clamp(params.warp, 0.0f, 1.0f) * 4.0f;
    // Row is at most 4, so row + 1 stays inside the table; its last row repeats the one before for
    // this. A warp of 0.3 gives x = 1.2: row 1, blended 0.2 of the way to row 2.
    const int row = std::min(int(x), 4);
    const float blend = x - float(row);
    float coef[4];
    for (int q = 0; q < 4; ++q) {
        coef[q] = kWarpRows[row][q] + (kWarpRows[row + 1][q] - kWarpRows[row][q]) * blend;
    }
    float s = 0.0f;
    const float ds = 1.0f / float(kM);
    // The curve maps an output bin to the bin it reads, both as fractions of kM. At warp 0 the
    // middle bin, s = 0.5, reads from about 0.25. The result goes into in, since out is still
    // being read.
    for (int i = 1; i < kM; ++i) {
        s += ds;
        const float t = std::clamp((((coef[0] * s + coef[1]) * s + coef[2]) * s + coef[3]) * float(kM), 0.0f,
                                   float(kM - 1));
        const int j = std::min(int(t), kM - 2);
        in[i] = out[j] + (out[j + 1] - out[j]) * (t - float(j));
    }
    in[0] = 0.0f;

    ShiftMagnitudes(in, out, ratio);

    // Quantise: coarse magnitude steps below the middle of the control, a bent curve above it.
    const float qv = params.quantisation;
    if (qv <= 0.48f) {
        const float u = 128.0f - (1.0f - (2.0f * qv) * (2.0f * qv)) * 108.0f;
        // Magnitudes are cut down to multiples of 1 / step, and those below one multiple vanish.
        // The exponent climbs from -108 at qv = 0, so the grid gets finer as the control rises
        // towards 0.48.
        const float step = cloud_tape::PitchRatio(u - 128.0f) * 0.5f / float(kN);
        for (int i = 0; i < kM; ++i) {
            out[i] = float(int(step * out[i])) / step;
        }
    } else if (qv >= 0.52f) {
        float m = 0.0f;
        for (int i = 0; i < kM; ++i) {
            m = std::max(m, out[i]);
        }
        for (int i = 1; i < kM; ++i) {
            // Scaled by the loudest bin; the small constant covers a silent frame. At qv = 0.52
            // the bend is 0, so nothing jumps there. At qv = 1, v = 0.25 rises to about 0.41 while
            // the peak, v = 1, falls to 0.04.
            const float v = out[i] / (m + 0.0001f);
            const float w = 1.0f - v;
            out[i] = ((qv - 0.52f) * 2.0f * (4.0f * v * w * w * w - v) + v) * m;
        }
    }

    // Phases advance by the analysed deltas, scaled by the pitch ratio; frozen frames repeat the advance.
    for (int i = 0; i < kM; ++i) {
        const std::uint16_t prev = std::uint16_t(previousPhase_[std::size_t(i)]);
        outPhase_[std::size_t(i)] = prev;
        // The casts keep the low 16 bits, which drops whole turns: 60000 plus 10000 becomes 4464.
        const float delta = float(std::uint16_t(phaseDelta_[std::size_t(i)])) * ratio;
        previousPhase_[std::size_t(i)] =
            std::int16_t(std::uint16_t(prev + std::uint32_t(std::int64_t(delta))));
    }
    // Shifted, a bin's energy came from bin 1 + (i - 1) / ratio (ShiftMagnitudes), so its phase
    // advances as that bin's true frequency scaled by the ratio; a bin's own advance would make the
    // neighbours of a moved peak cancel. The phases accumulate relative to the frame's centre, where
    // the bins of one partial agree, and take the centre's half turn per bin back at the end.
    if (ratio != 1.0f) {
        for (int i = 1; i < kM; ++i) {
            // The nearest bin to the one the magnitude came from: at ratio 2, bin 5 follows bin 3.
            // For ratios below 1 the source can lie past the top bin, hence the limit.
            const int from = std::min(kM - 1, int(1.0f + float(i - 1) / ratio + 0.5f));
            float phase = shiftedPhase_[std::size_t(i)] + trueAdvance_[std::size_t(from)] * ratio;
            // Keeping only the fraction of a turn stops the float from growing and losing
            // precision over a long run.
            phase -= std::floor(phase);
            shiftedPhase_[std::size_t(i)] = phase;
            // Only the parity of i matters, because an even bin's half turns add up to whole ones.
            outPhase_[std::size_t(i)] = std::int32_t((phase + kCentreTurns * float(i & 1)) * kTurn) & 0xFFFF;
        }
    } else {
        // At ratio 1 the accumulator follows the phases actually used, with the centre's half turn
        // removed, so a later change of pitch carries on from them.
        for (int i = 1; i < kM; ++i) {
            float phase = float(std::uint16_t(outPhase_[std::size_t(i)])) / kTurn - kCentreTurns * float(i & 1);
            shiftedPhase_[std::size_t(i)] = phase - std::floor(phase);
        }
    }

    // Settings up to 0.05 add no randomness. At v = 1 the offset reaches a full turn either way,
    // at v = 0.5 a quarter turn: depth 8192 times 32768, shifted down by 14, is 16384.
    const float v = std::clamp((params.phaseRandomisation - 0.05f) * 1.06f, 0.0f, 1.0f);
    const int depth = int(v * v * 32768.0f);
    for (int i = 0; i < kM; ++i) {
        const std::int32_t r = std::int32_t(noise.NextWord());
        outPhase_[std::size_t(i)] += (depth * (r >> 16)) >> 14;
    }

    for (int i = 1; i < kM; ++i) {
        // Reduces the phase to 1024 steps. The cosine reads 256 entries further on, at most at
        // 1279, the end of the extended table.
        const int p = (outPhase_[std::size_t(i)] & 0xFFFF) >> 6;
        const float magnitude = out[i];
        out[i] = magnitude * kTables.sine[std::size_t(p + 256)];
        out[kHalf + i] = magnitude * kTables.sine[std::size_t(p)];
    }
    // out arrives as the buffer that held the windowed input, so slots not written above still
    // contain samples and have to be cleared before the inverse FFT.
    for (int i = kM; i < kHalf; ++i) {
        out[i] = 0.0f;
        out[kHalf + i] = 0.0f;
    }
    out[0] = 0.0f;
    out[kHalf] = 0.0f;
}

void CloudStft::Init() {
    analysisRing_.fill(0);
    synthesisRing_.fill(0);
    writePos_ = 0;
    hopCounter_ = 0;
    // The read position moves one hop per processed frame and the write position one hop per
    // counted frame, so this starting distance persists and sets the delay of the effect.
    readPos_ = (2 * kHop) % kRingSize;
    framesReady_ = framesDone_ = 0;
    params_ = CloudParams{};
    hasParams_ = false;
    transform_.Init();
}

void CloudStft::Feed(const CloudParams& params, const float* input, float* output, int frames) {
    // A frame is processed after Feed returns and uses the settings of the latest chunk, not those
    // in force when its samples came in.
    params_ = params;
    hasParams_ = true;
    for (int k = 0; k < frames; ++k) {
        const float x = input[k];
        analysisRing_[std::size_t(writePos_)] = cloud_tape::ToPcm(x, kInputScale);
        output[k] = float(synthesisRing_[std::size_t(writePos_)]) * kOutputScale;
        writePos_ = writePos_ + 1 == kRingSize ? 0 : writePos_ + 1;
        // Only counts the frame as due; the costly transform is left to ProcessFrame.
        if (++hopCounter_ == kHop) {
            framesReady_ += 1;
            hopCounter_ -= kHop;
        }
    }
}

void CloudStft::ProcessFrame(CloudSpectral& owner, float* bufferA, float* bufferB, NoiseStream& noise) {
    // At most one frame is done per call, so calls have to keep up with the hops or the rings move
    // on beneath the waiting frames.
    if (framesDone_ == framesReady_) {
        return;
    }
    const auto& window = cloud_spectral::Window();
    for (int i = 0; i < kFftSize; ++i) {
        bufferA[i] = float(analysisRing_[std::size_t((readPos_ + i) % kRingSize)]) * window[std::size_t(i)];
    }
    owner.ForwardFft4096(bufferA, bufferB);
    if (hasParams_) {
        transform_.Process(params_, bufferB, bufferA, noise);
    } else {
        std::copy(bufferB, bufferB + kFftSize, bufferA);
    }
    owner.InverseFft4096(bufferA, bufferB);
    for (int i = 0; i < kFftSize; ++i) {
        const int at = (readPos_ + i) % kRingSize;
        int v = int(bufferB[i] * window[std::size_t(i)] * kOverlapScale);
        // Earlier frames have already added to all but the last hop. That last hop still holds
        // output from the ring's previous round, so it is replaced instead of added to.
        if (i < kFftSize - kHop) {
            v += synthesisRing_[std::size_t(at)];
        }
        synthesisRing_[std::size_t(at)] = ClampToInt16(v);
    }
    readPos_ = (readPos_ + kHop) % kRingSize;
    framesDone_ += 1;
}

void CloudSpectral::Prepare() {
    // Sets up the FFT once; Init leaves it alone and can be called again just to clear the sound.
    fft_.Prepare(CloudStft::kFftSize);
    Init();
}

void CloudSpectral::Init() {
    bufferA_.fill(0.0f);
    bufferB_.fill(0.0f);
    ordered_.fill(0.0f);
    for (CloudStft& s : stft_) {
        s.Init();
    }
}

void CloudSpectral::Feed(const CloudParams& params, const float* inLeft, const float* inRight, float* outLeft,
                         float* outRight, int frames) {
    stft_[0].Feed(params, inLeft, outLeft, frames);
    stft_[1].Feed(params, inRight, outRight, frames);
}

// Each call overwrites bufferA_, bufferB_ and ordered_, so the two cannot run in parallel. They
// also draw from one noise stream, left first.
void CloudSpectral::ProcessFrames(NoiseStream& noise) {
    stft_[0].ProcessFrame(*this, bufferA_.data(), bufferB_.data(), noise);
    stft_[1].ProcessFrame(*this, bufferA_.data(), bufferB_.data(), noise);
}

// Splits the interleaved pairs into the two halves that the transform expects: bin 3 moves from
// ordered_[6] and [7] to output[3] and output[kHalf + 3].
void CloudSpectral::ForwardFft4096(const float* input, float* output) {
    fft_.Forward(input, ordered_.data());
    output[0] = ordered_[0];
    output[kHalf] = ordered_[1];
    for (int k = 1; k < kHalf; ++k) {
        output[k] = ordered_[std::size_t(2 * k)];
        output[kHalf + k] = ordered_[std::size_t(2 * k + 1)];
    }
}

// Exact reverse of the split in ForwardFft4096; a change to one layout needs the same change in
// the other.
void CloudSpectral::InverseFft4096(const float* input, float* output) {
    ordered_[0] = input[0];
    ordered_[1] = input[kHalf];
    for (int k = 1; k < kHalf; ++k) {
        ordered_[std::size_t(2 * k)] = input[k];
        ordered_[std::size_t(2 * k + 1)] = input[kHalf + k];
    }
    fft_.Inverse(ordered_.data(), output);
}
