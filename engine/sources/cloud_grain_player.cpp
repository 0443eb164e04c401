#include "engine/sources/cloud_grain_player.h"

#include "engine/instruction_sets.h"

#include "engine/sources/fast_math.h"

#include <algorithm>
#include <cmath>

#include <atomic>
#include <cstring>

#include <immintrin.h>

// Sixteen- and eight-lane vectors never cross a call: they live inside the wide entry points.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kBellTableSize = 4096;
constexpr float kMinSizeFraction = 0.0008f; // of the tape
constexpr float kSizeRange = 312.5f;        // 0.0008 × 312.5 = 0.25 of the tape
constexpr float kMaxUpSizeFraction = 0.25f;
constexpr float kSizeHintSmoothing = 0.1f;
constexpr float kGainSmoothing = 0.01f;

// (1 - cos(pi t)) / 2 at t = k / 4096: the raised-cosine bell of smooth grain windows.
struct BellTable {
    std::array<float, kBellTableSize + 1> values{};
    BellTable() {
        for (int k = 0; k <= kBellTableSize; ++k) {
            values[std::size_t(k)] =
                float((1.0 - std::cos(3.14159265358979323846 * k / kBellTableSize)) * 0.5);
        }
    }
    float At(float t) const {
        const float x = std::clamp(t, 0.0f, 1.0f) * float(kBellTableSize);
        const int i = std::min(int(x), kBellTableSize - 1);
        const float f = x - float(i);
        return values[std::size_t(i)] + (values[std::size_t(i) + 1] - values[std::size_t(i)]) * f;
    }
};

const BellTable kBell;

// Adds `frames` enveloped frames of a grain, one loop per channel layout and interpolation so the inner
// loop carries no per-sample branch. The frames are cut into stretches that read before the tape's end,
// so the wrap leaves the inner loop; a grain at unity pitch on whole samples reads its stretch as one
// contiguous run (the interpolators return their sample exactly at a zero fraction).
template <bool kStereo, bool kHermite, class Channel>
[[gnu::always_inline]] inline void AccumulateGrain(Grain& grain, const Channel& a, const Channel& b,
                                                   const float* envelope, float* left, float* right,
                                                   int frames) {
    const int size = a.size;
    const float gl = grain.gainLeft;
    const float gr = grain.gainRight;
    std::uint64_t phase = grain.phase;
    const auto step = std::uint64_t(std::int64_t(grain.increment));
    auto mix = [&](int k, float sl, float sr) {
        if constexpr (kStereo) {
            left[k] += gl * sl + (1.0f - gr) * sr;
            right[k] += (1.0f - gl) * sl + gr * sr;
        } else {
            (void)sr;
            left[k] += gl * sl;
            right[k] += gr * sl;
        }
    };
    for (int k = 0; k < frames;) {
        const int whole = int(phase >> 16);
        const int shift = cloud_tape::Wrap(grain.start + whole, size) - whole;
        // Frames left before the read index reaches the tape's end.
        const std::uint64_t limit = std::uint64_t(size - shift) << 16;
        int stretch = frames - k;
        if (phase + std::uint64_t(stretch - 1) * step >= limit) {
            stretch = int((limit - phase + step - 1) / step);
        }
        const int end = k + stretch;
        if (step == 65536u && (phase & 0xFFFFu) == 0) {
            const int first = shift + whole + (kHermite ? 1 : 0) - k;
            for (; k < end; ++k) {
                const float sl = a.Sample(first + k) * envelope[k];
                const float sr = kStereo ? b.Sample(first + k) * envelope[k] : 0.0f;
                mix(k, sl, sr);
            }
            phase += std::uint64_t(stretch) << 16;
            continue;
        }
        for (; k < end; ++k) {
            const int i = shift + int(phase >> 16);
            const float f = float(phase & 0xFFFF) * (1.0f / 65536.0f);
            const float sl =
                (kHermite ? cloud_tape::Hermite(a, i, f) : cloud_tape::Linear(a, i, f)) * envelope[k];
            float sr = 0.0f;
            if constexpr (kStereo) {
                sr = (kHermite ? cloud_tape::Hermite(b, i, f) : cloud_tape::Linear(b, i, f)) * envelope[k];
            }
            mix(k, sl, sr);
            phase += step;
        }
    }
    grain.phase = phase;
}

// The generator's next state as a uniform value in [0, 1).
float Uniform(NoiseStream& noise) {
    return float(double(noise.NextWord()) * (1.0 / 4294967296.0));
}

} // namespace

void GrainPlayer::Init(int channels, int maxGrains) {
    maxGrains_ = std::clamp(maxGrains, 1, kGrainRecords);
    softLimit_ = maxGrains_ * 3 / 4;
    channels_ = channels;
    activeEstimate_ = 0.0f;
    gain_ = 1.0f;
    sizeHint_ = 1024.0f;
    seedCounter_ = 0.0f;
    seedingSuppressed_ = false;
    for (Grain& g : grains_) {
        g = Grain{};
    }
}

int GrainPlayer::ActiveCount() const {
    int n = 0;
    for (int i = 0; i < maxGrains_; ++i) {
        n += grains_[std::size_t(i)].active ? 1 : 0;
    }
    return n;
}

void GrainPlayer::ScheduleGrain(Grain& grain, const CloudParams& params, int preDelay, int tapeLength,
                                int head, int quality, NoiseStream& noise) {
    const float length = float(tapeLength);
    const float u1 = Uniform(noise);
    const float pos = std::clamp(params.position + (u1 - 0.5f) * params.jitter, 0.0f, 1.0f);
    const float size0 = length * kMinSizeFraction * std::pow(kSizeRange, std::clamp(params.size, 0.0f, 1.0f));
    const float ratio = cloud_tape::PitchRatio(params.pitch);
    const float inverse = cloud_tape::PitchRatio(-params.pitch);
    // A transposed-up grain must never read past the newest audio.
    const float sizeF = ratio > 1.0f ? std::min(size0, kMaxUpSizeFraction * length * inverse) : size0;

    const float u2 = Uniform(noise);
    const float p = (u2 - 0.5f) * params.stereoSpread + 0.5f;
    if (channels_ == 1) {
        grain.gainLeft = std::sin(p * kPi * 0.5f);
        grain.gainRight = std::cos(p * kPi * 0.5f);
    } else if (p < 0.5f) {
        grain.gainLeft = 1.0f;
        grain.gainRight = 2.0f * p;
    } else {
        grain.gainLeft = 2.0f * (1.0f - p);
        grain.gainRight = 1.0f;
    }

    grain.size = int(sizeF) & ~1;
    const int back = int((length - ratio * sizeF - sizeF) * pos + ratio * sizeF);
    grain.start = cloud_tape::Wrap(tapeLength + head - back, tapeLength);
    grain.envelopeStep = grain.size > 0 ? 2.0f / float(grain.size) : 2.0f;
    grain.increment = int(ratio * 65536.0f);
    grain.phase = 0;
    grain.envelopePhase = 0.0f;
    if (params.windowShape >= 0.5f) {
        grain.smoothness = (params.windowShape - 0.5f) * 2.0f;
        grain.slope = 1.0f;
    } else {
        grain.smoothness = 0.0f;
        grain.slope = 0.5f / (params.windowShape + 0.01f);
    }
    grain.preDelay = preDelay;
    grain.tapeLength = tapeLength;
    grain.quality = quality;
    grain.active = true;
    sizeHint_ += (sizeF - sizeHint_) * kSizeHintSmoothing;
}

namespace {

// Spelled out per width: a vector_size that depends on a template parameter is not kept.
using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));
using F8 = float __attribute__((vector_size(32)));
using I8 = std::int32_t __attribute__((vector_size(32)));
using F16 = float __attribute__((vector_size(64)));
using I16 = std::int32_t __attribute__((vector_size(64)));

// By reference: a wide vector passed by value has no ABI outside its target's functions.
inline int SignBits(const I4& mask) {
    return _mm_movemask_ps(__m128(mask));
}
[[gnu::target("avx2")]] inline int SignBits(const I8& mask) {
    return _mm256_movemask_ps(__m256(mask));
}
[[gnu::target("avx512f")]] inline int SignBits(const I16& mask) {
    return _mm512_cmplt_epi32_mask(__m512i(mask), _mm512_setzero_si512());
}

template <class F, class I> [[gnu::always_inline]] inline F Select(const I& mask, const F& a, const F& b) {
    return F((mask & I(a)) | (~mask & I(b)));
}

// The windows of up to one vector of grains in SIMD lanes: each lane runs the serial envelope
// recursion of one grain (e += step until the window ends), the operations and their order those of
// one grain alone. Fills envelope[i][0..live[i]) and ends the grains whose window closes.
template <class F, class I>
[[gnu::always_inline]] inline void EnvelopeLanes(Grain* const* grains, int count, const int* counts,
                                                 float (*envelope)[GrainPlayer::kMaxChunk], int* live) {
    constexpr int kLanes = int(sizeof(F) / sizeof(float));
    constexpr int kBlock = 4; // the transpose's square
    F phase;
    F step;
    F smoothness;
    F slope;
    I frames;
    int most = 0;
    bool smooth = false;
    for (int i = 0; i < kLanes; ++i) {
        const Grain& g = *grains[i < count ? i : 0];
        phase[i] = g.envelopePhase;
        step[i] = g.envelopeStep;
        smoothness[i] = g.smoothness;
        slope[i] = g.slope;
        frames[i] = i < count ? counts[i] : 0;
        if (i < count) {
            live[i] = counts[i];
            most = std::max(most, counts[i]);
            smooth = smooth || g.smoothness > 0.0f;
        }
    }
    const I smoothLanes = smoothness > 0.0f;
    I running = I{} - 1;
    // The lanes' values frame by frame, one vector store each. Every lane's phase steps on each frame,
    // so the chain from frame to frame is one addition; a lane's own phase is the one of its last
    // live frame, read back at the end.
    alignas(64) float byFrame[GrainPlayer::kMaxChunk][kLanes];
    alignas(64) float phaseByFrame[GrainPlayer::kMaxChunk + 1][kLanes];
    for (int k = 0; k < most; ++k) {
        // Lanes past their frames stop as the serial loop does, without closing.
        running &= frames > k;
        std::memcpy(phaseByFrame[k], &phase, sizeof phase);
        const F next = phase + step;
        const I closes = running & (next >= 2.0f);
        const int closing = SignBits(closes);
        if (closing != 0) {
            for (int i = 0; i < count; ++i) {
                if ((closing >> i) & 1) {
                    live[i] = k;
                    grains[i]->active = false;
                }
            }
            running &= ~closes;
        }
        const F t = Select(phase < 1.0f, phase, 2.0f - phase);
        const F sloped = t * slope;
        // minps: the product where it is below 1, else 1.
        F value = Select(sloped < 1.0f, sloped, F{} + 1.0f);
        if (smooth) {
            F bell{};
            for (int i = 0; i < kLanes; ++i) {
                bell[i] = kBell.At(t[i]);
            }
            value = Select(smoothLanes, t + (bell - t) * smoothness, value);
        }
        std::memcpy(byFrame[k], &value, sizeof value);
        phase = next;
    }
    std::memcpy(phaseByFrame[most], &phase, sizeof phase);
    for (int i = 0; i < count; ++i) {
        grains[i]->envelopePhase = phaseByFrame[live[i]][i];
    }
    // Frame-major to grain-major in 4x4 squares; cells past a grain's live frames are unread.
    for (int k = most; k < GrainPlayer::kMaxChunk && (k & (kBlock - 1)) != 0; ++k) {
        std::fill(byFrame[k], byFrame[k] + kLanes, 0.0f);
    }
    for (int first = 0; first < count; first += kBlock) {
        for (int k = 0; k < most; k += kBlock) {
            __m128 r0 = _mm_load_ps(&byFrame[k][first]);
            __m128 r1 = _mm_load_ps(&byFrame[k + 1][first]);
            __m128 r2 = _mm_load_ps(&byFrame[k + 2][first]);
            __m128 r3 = _mm_load_ps(&byFrame[k + 3][first]);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            const __m128 rows[kBlock] = {r0, r1, r2, r3};
            for (int i = 0; i < kBlock && first + i < count; ++i) {
                _mm_storeu_ps(&envelope[first + i][k], rows[i]);
            }
        }
    }
}

// Up to one vector of grains: their windows together, then each grain's frames in turn (the
// contiguous reads vectorise at the caller's width).
template <class F, class I, class Channel>
[[gnu::always_inline]] inline void RenderBatch(Grain* const* grains, int count,
                                               const TapeViews<Channel>& views, float* left, float* right,
                                               int frames) {
    constexpr int kMaxBatch = GrainPlayer::kMaxBatch;
    constexpr int kMaxChunk = GrainPlayer::kMaxChunk;
    int skip[kMaxBatch] = {};
    int counts[kMaxBatch] = {};
    for (int i = 0; i < count; ++i) {
        skip[i] = std::min(grains[i]->preDelay, frames);
        grains[i]->preDelay -= skip[i];
        counts[i] = frames - skip[i];
    }
    float envelope[kMaxBatch][kMaxChunk];
    int live[kMaxBatch];
    EnvelopeLanes<F, I>(grains, count, counts, envelope, live);

    const Channel& a = *views.first;
    const Channel& b = *views.second;
    for (int i = 0; i < count; ++i) {
        Grain& grain = *grains[i];
        const bool hermite = grain.quality == 2;
        float* l = left + skip[i];
        float* r = right + skip[i];
        if (views.channels == 1) {
            if (hermite) {
                AccumulateGrain<false, true>(grain, a, b, envelope[i], l, r, live[i]);
            } else {
                AccumulateGrain<false, false>(grain, a, b, envelope[i], l, r, live[i]);
            }
        } else if (hermite) {
            AccumulateGrain<true, true>(grain, a, b, envelope[i], l, r, live[i]);
        } else {
            AccumulateGrain<true, false>(grain, a, b, envelope[i], l, r, live[i]);
        }
    }
}

template <class Channel>
void RenderBatch4(Grain* const* grains, int count, const TapeViews<Channel>& views, float* left, float* right,
                  int frames) {
    RenderBatch<F4, I4>(grains, count, views, left, right, frames);
}
template <class Channel>
[[gnu::target("avx2")]] void RenderBatch8(Grain* const* grains, int count, const TapeViews<Channel>& views,
                                          float* left, float* right, int frames) {
    RenderBatch<F8, I8>(grains, count, views, left, right, frames);
}
template <class Channel>
[[gnu::target("avx512f")]] void RenderBatch16(Grain* const* grains, int count,
                                              const TapeViews<Channel>& views, float* left, float* right,
                                              int frames) {
    RenderBatch<F16, I16>(grains, count, views, left, right, frames);
}

template <class Channel> void PrefetchGrain(const Grain& g, const TapeViews<Channel>& views, int frames) {
    constexpr int kLineBytes = 64;
    constexpr int kMaxLines = 6;
    const Channel& a = *views.first;
    const int whole = int(g.phase >> 16);
    const int first = cloud_tape::Wrap(g.start + whole, a.size);
    // This call's stretch and the next one's, which then arrives ahead of its reads.
    const std::uint64_t span = (std::uint64_t(2 * frames) * std::uint64_t(std::int64_t(g.increment))) >> 16;
    const int last = std::min(a.size - 1, first + int(std::min<std::uint64_t>(span, 1u << 20)) + 3);
    const auto* beginA = reinterpret_cast<const char*>(a.samples + first);
    const auto* endA = reinterpret_cast<const char*>(a.samples + last);
    const auto lines = std::min<std::ptrdiff_t>(kMaxLines, (endA - beginA) / kLineBytes + 1);
    for (std::ptrdiff_t k = 0; k <= lines; ++k) {
        const std::ptrdiff_t offset = std::min<std::ptrdiff_t>(k * kLineBytes, endA - beginA);
        _mm_prefetch(beginA + offset, _MM_HINT_T0);
        if (views.channels == 2) {
            _mm_prefetch(reinterpret_cast<const char*>(views.second->samples + first) + offset, _MM_HINT_T0);
        }
    }
}

// The widest lanes this processor runs.
int WidestLanes() {
    if (instruction_sets::RunsAvx512F()) {
        return 16;
    }
    return instruction_sets::RunsAvx2() ? 8 : 4;
}

std::atomic<int> gLanes{WidestLanes()};

template <class Channel>
void RenderBatch(int lanes, Grain* const* grains, int count, const TapeViews<Channel>& views, float* left,
                 float* right, int frames) {
    switch (lanes) {
    case 16:
        RenderBatch16(grains, count, views, left, right, frames);
        break;
    case 8:
        RenderBatch8(grains, count, views, left, right, frames);
        break;
    default:
        RenderBatch4(grains, count, views, left, right, frames);
        break;
    }
}

} // namespace

void GrainPlayer::ForceLanes(int lanes) {
    const int widest = WidestLanes();
    gLanes.store(lanes <= 0 || lanes > widest ? widest : lanes, std::memory_order_relaxed);
}

template <class Channel>
void GrainPlayer::Play(const TapeViews<Channel>& views, const CloudParams& params, float* left, float* right,
                       int frames, NoiseStream& noise) {
    frames = std::clamp(frames, 0, kMaxChunk);
    const float target = params.overlap * params.overlap * params.overlap * float(maxGrains_);
    const float spacing = target > 0.0f ? sizeHint_ / target : 1e30f;
    float probability = -1.0f;
    if (!params.deterministic) {
        probability = target / sizeHint_;
        seedCounter_ = -1000.0f; // regular seeding cannot fire within this call
    }

    int freeCount = 0;
    for (int i = 0; i < maxGrains_; ++i) {
        if (!grains_[std::size_t(i)].active) {
            freeList_[std::size_t(freeCount++)] = i;
        }
    }

    // The grains read scattered stretches of a tape far larger than the cache: ask for their lines now,
    // so the misses overlap the seeding below instead of stalling the reads.
    for (int i = 0; i < maxGrains_; ++i) {
        const Grain& g = grains_[std::size_t(i)];
        if (g.active) {
            PrefetchGrain(g, views, frames);
        }
    }

    const Channel& first = *views.first;
    bool trigger = params.trigger;
    for (int j = 0; j < frames; ++j) {
        seedCounter_ += 1.0f;
        bool random = false;
        bool regular = false;
        if (!seedingSuppressed_) {
            const float u = Uniform(noise);
            random = probability > u && target > activeEstimate_;
            regular = seedCounter_ >= spacing;
        }
        if ((random || regular || trigger) && freeCount > 0) {
            Grain& g = grains_[std::size_t(freeList_[std::size_t(--freeCount)])];
            const int head = first.writeHead + j - frames;
            ScheduleGrain(g, params, j, first.size, head, freeCount < softLimit_ ? 1 : 2, noise);
            seedCounter_ = 0.0f;
            trigger = false;
        }
    }

    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    // A vector of grains at a time, in pool order, so the sums keep their order.
    const int lanes = gLanes.load(std::memory_order_relaxed);
    Grain* batch[kMaxBatch];
    int batched = 0;
    for (int i = 0; i < maxGrains_; ++i) {
        Grain& g = grains_[std::size_t(i)];
        if (g.active) {
            batch[batched++] = &g;
            if (batched == lanes) {
                RenderBatch(lanes, batch, batched, views, left, right, frames);
                batched = 0;
            }
        }
    }
    if (batched > 0) {
        RenderBatch(lanes, batch, batched, views, left, right, frames);
    }

    const float active = float(maxGrains_ - freeCount);
    activeEstimate_ += (active - activeEstimate_) * (active > activeEstimate_ ? 0.9f : 0.2f);
    const float shape = std::clamp(2.0f * params.windowShape + 1.0f, 1.0f, 2.0f) - 1.0f;
    const float g = (activeEstimate_ > 2.0f ? fast_math::InverseSqrt(activeEstimate_ - 1.0f) : 1.0f) *
                    (1.0f + params.overlap * shape);
    float gain = gain_;
    for (int j = 0; j < frames; ++j) {
        gain += (g - gain) * kGainSmoothing;
        left[j] *= gain;
        right[j] *= gain;
    }
    gain_ = gain;
}

template void GrainPlayer::Play(const TapeViews<TapeChannel16>&, const CloudParams&, float*, float*, int,
                                NoiseStream&);
template void GrainPlayer::Play(const TapeViews<TapeChannel8>&, const CloudParams&, float*, float*, int,
                                NoiseStream&);
