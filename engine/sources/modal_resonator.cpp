#include "engine/sources/modal_resonator.h"

#include "engine/instruction_sets.h"

#include "engine/sources/cosine_lfo.h"
#include "engine/sources/output_limiter.h"
#include "engine/sources/resonator_tables.h"
#include "engine/sources/svf.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <utility>

// The wide vector helpers below are always inlined into kernels built for their instruction set, so no
// wide vector ever crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

constexpr float kMaxModeFrequency = 0.49f;
constexpr float kBaseQ = 500.0f;
constexpr float kInputGain = 0.125f;
constexpr float kTiny = 1e-20f;

using Vec = ModalResonator::Vec;
typedef float Vec8 __attribute__((vector_size(32)));
typedef float Vec16 __attribute__((vector_size(64)));
using Kernel = ModalResonator::Kernel;

// One block of the bank as the kernels see it. `weightStride` is 0 for steady weights, else the vectors
// per sample of sample-major ramp weights.
struct ModeBank {
    const Vec* g;
    const Vec* gr;
    const Vec* h;
    const Vec* g2;
    Vec* s1;
    Vec* s2;
    const Vec* weights;
    int weightStride;
};

// The bank's input, and the excitation filter it goes through first (none if filter is null).
struct Excitation {
    const float* in;
    Svf* filter;
    SvfBlend blend;
};

template <class T> [[gnu::always_inline]] inline T Load(const Vec* p) {
    T v;
    __builtin_memcpy(&v, p, sizeof v); // ramp rows are only 16-byte aligned
    return v;
}

template <class T> [[gnu::always_inline]] inline void Store(Vec* p, const T& v) {
    __builtin_memcpy(p, &v, sizeof v);
}

// Broadcasts. Inside the mode loop GCC 12 builds a wide initialiser list a lane at a time, so the wide
// kernels (`Vex`: AVX2 or better) broadcast by instruction.
template <class T, bool Vex> [[gnu::always_inline]] inline T Splat(float x) {
    if constexpr (Vex && sizeof(T) > sizeof(Vec)) {
        T v;
        asm("vbroadcastss %1, %0" : "=v"(v) : "v"(x));
        return v;
    } else if constexpr (sizeof(T) == sizeof(Vec8)) {
        const Vec v = {x, x, x, x};
        return __builtin_shufflevector(v, v, 0, 1, 2, 3, 0, 1, 2, 3);
    } else {
        return T{x, x, x, x};
    }
}

// Halves of a wide vector.
[[gnu::always_inline]] inline Vec8 Low(const Vec16& v) {
    return __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7);
}
[[gnu::always_inline]] inline Vec8 High(const Vec16& v) {
    return __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
}
[[gnu::always_inline]] inline Vec Low(const Vec8& v) {
    return __builtin_shufflevector(v, v, 0, 1, 2, 3);
}
[[gnu::always_inline]] inline Vec High(const Vec8& v) {
    return __builtin_shufflevector(v, v, 4, 5, 6, 7);
}

// One sample of a group of modes; returns the weighted band-pass output.
template <class T>
[[gnu::always_inline]] inline T StepModes(T& s1, T& s2, const T& x, const ModeBank& bank, const Vec* weights,
                                          int k) {
    const T g = Load<T>(bank.g + k);
    const T hp = (x - Load<T>(bank.gr + k) * s1 - s2) * Load<T>(bank.h + k);
    const T ghp = g * hp;
    const T bp = ghp + s1;
    s1 = ghp + bp;
    s2 += Load<T>(bank.g2 + k) * bp;
    return Load<T>(weights + k) * bp;
}

// States below audibility become zero, so tails never run on denormals; lanes left ringing add to live.
template <class T> [[gnu::always_inline]] inline T Flush(const T& s, Vec& live) {
    const T magnitude = s < 0.0f ? -s : s;
    const T flushed = magnitude < kTiny ? T{} : s;
    const T ringing = flushed != 0.0f ? T{} + 1.0f : T{};
    for (int i = 0; i < int(sizeof(T) / sizeof(Vec)); ++i) {
        live += Vec{ringing[4 * i], ringing[4 * i + 1], ringing[4 * i + 2], ringing[4 * i + 3]};
    }
    return flushed;
}

// Four-lane transpose: out[q][j] = in[j][q].
[[gnu::always_inline]] inline void Transpose(const Vec (&m)[4], Vec (&out)[4]) {
    const Vec t0 = __builtin_shufflevector(m[0], m[1], 0, 4, 1, 5);
    const Vec t1 = __builtin_shufflevector(m[0], m[1], 2, 6, 3, 7);
    const Vec t2 = __builtin_shufflevector(m[2], m[3], 0, 4, 1, 5);
    const Vec t3 = __builtin_shufflevector(m[2], m[3], 2, 6, 3, 7);
    out[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    out[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    out[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    out[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// Four samples' quarter sums (two out lanes, two aux lanes each) reduced to their out and aux samples.
[[gnu::always_inline]] inline void StoreQuarters(const Vec (&quarters)[4], float* out, float* aux, int count,
                                                 Vec& outs, Vec& auxes) {
    // Float-typed stores: the bank's pointers stay in registers across them.
    typedef float Unaligned __attribute__((vector_size(16), aligned(4)));
    Vec lanes[4];
    Transpose(quarters, lanes);
    outs = lanes[0] + lanes[2];
    auxes = lanes[1] + lanes[3];
    if (count == 4) {
        *reinterpret_cast<Unaligned*>(out) = outs;
        *reinterpret_cast<Unaligned*>(aux) = auxes;
    } else {
        for (int q = 0; q < count; ++q) {
            out[q] = outs[q];
            aux[q] = auxes[q];
        }
    }
}

// The limiter's follower over `count` samples of a lone bank's outputs, as the resonator's output stage
// takes them: added to the cleared channels (which turns -0 into +0, a sign the peaks drop anyway), then
// scaled.
[[gnu::always_inline]] inline void FollowOutputs(const Vec& outs, const Vec& auxes, int count, float preGain,
                                                 Vec& follower, float* followers) {
    const Vec peaks = OutputLimiter::Peaks(outs * preGain, auxes * preGain);
    for (int q = 0; q < count; ++q) {
        follower = OutputLimiter::Follow(follower, Vec{peaks[q]});
        followers[q] = follower[0];
    }
}

// The pickup weights of a ramp chunk (`Groups` groups of four samples): the cosine recursion over the
// modes runs for four samples a vector (CosineLfo::Next per lane), the groups side by side so their serial
// recursions overlap; each block of four modes by four samples is transposed into the sample-major rows.
template <int Groups>
[[gnu::always_inline]] inline void RampRows(const float* coefficient, const float* initial, int n,
                                            int vectors, int modeCount, Vec* weights) {
    typedef int Mask __attribute__((vector_size(16)));
    constexpr int kLanes = ModalResonator::kLanes;
    const int firstOfLast = (vectors - 1) * kLanes;
    const Mask lanes = {firstOfLast, firstOfLast + 1, firstOfLast + 2, firstOfLast + 3};
    const Mask lastMask = lanes < modeCount;
    Vec k[Groups];
    Vec y0[Groups];
    Vec y1[Groups];
    for (int j = 0; j < Groups; ++j) {
        __builtin_memcpy(&k[j], coefficient + j * kLanes, sizeof k[j]);
        __builtin_memcpy(&y1[j], initial + j * kLanes, sizeof y1[j]);
        y0[j] = Vec{0.5f, 0.5f, 0.5f, 0.5f};
    }
    for (int v = 0; v < vectors; ++v) {
        // Unrolled, so every group's recursion stays in registers.
#pragma GCC unroll 8
        for (int j = 0; j < Groups; ++j) {
            Vec modes[kLanes];
            for (Vec& m : modes) {
                const Vec next = k[j] * y0[j] - y1[j];
                m = y0[j] + 0.5f;
                y1[j] = y0[j];
                y0[j] = next;
            }
            Vec rows[kLanes];
            Transpose(modes, rows);
            if (v == vectors - 1) {
                // Modes past the counted ones weigh nothing.
                for (Vec& row : rows) {
                    row = lastMask ? row : Vec{};
                }
            }
            const int t0 = j * kLanes;
            const int count = j + 1 < Groups ? kLanes : n - t0;
            Vec* row = weights + t0 * vectors + v;
#pragma GCC unroll 4
            for (int q = 0; q < count; ++q) {
                row[q * vectors] = rows[q];
            }
        }
    }
}

// One bank's block (or ramp chunk) as the mode loop sees it.
struct ModePass {
    ModeBank bank;
    Excitation excitation;
    float* out;
    float* aux;
    LimiterFollow* follow; // null, or the limiter's follower run over this bank's outputs
    bool ringing;          // written: a state still rings after the block
};

// The mode loop of n samples for Voices banks side by side, each with Quads sixteen-lane, Pairs eight-lane
// and Tail four-lane groups and its states in registers. Per sample a bank's weighted outputs go into
// one eight-lane sum in vector-pair order (the low half takes the even vectors, the high half the odd
// ones, the tail joins the low half): the order of the plain four-lane loop with two sums, so every
// width gives the same bits. `last`: flush the states, which a ramp's earlier chunks leave to the end.
template <bool Vex, bool InMemory, bool Reference, int Voices, int Quads, int Pairs, bool Tail>
[[gnu::always_inline]] inline void RenderModes(ModePass* passes, int n, bool last) {
    constexpr int kQuadSlots = Quads > 0 ? Quads : 1;
    // Without sixteen-lane groups, pairs of pairs take the quads' slots.
    constexpr int kSlotPairs = Quads > 0 ? 0 : Pairs / 2 * 2;
    constexpr bool kHalfSum = Quads > 0 || kSlotPairs > 0;
    Vec quarters[4] = {}; // see the end of the sample loop
    constexpr int kPairSlots = Pairs > 0 ? Pairs : 1;
    constexpr int kPairBase = 4 * Quads;
    constexpr int kTail = kPairBase + 2 * Pairs;
    Vec16 q1[Voices][kQuadSlots];
    Vec16 q2[Voices][kQuadSlots];
    Vec8 p1Local[Voices][kPairSlots];
    Vec8 p2Local[Voices][kPairSlots];
    Vec8* p1[Voices];
    Vec8* p2[Voices];
    Vec t1[Voices] = {};
    Vec t2[Voices] = {};
    // Local filters keep their states in registers: the output stores could alias them.
    Svf filter[Voices];
    float next[Voices];
    for (int j = 0; j < Voices; ++j) {
        const ModeBank& bank = passes[j].bank;
        // With sixteen registers the pairs' states cannot all stay in registers: leave them in the bank.
        p1[j] = InMemory ? reinterpret_cast<Vec8*>(bank.s1 + kPairBase) : p1Local[j];
        p2[j] = InMemory ? reinterpret_cast<Vec8*>(bank.s2 + kPairBase) : p2Local[j];
        for (int r = 0; r < Quads; ++r) {
            q1[j][r] = Load<Vec16>(bank.s1 + 4 * r);
            q2[j][r] = Load<Vec16>(bank.s2 + 4 * r);
        }
        for (int r = 0; r < Pairs && !InMemory; ++r) {
            p1[j][r] = Load<Vec8>(bank.s1 + kPairBase + 2 * r);
            p2[j][r] = Load<Vec8>(bank.s2 + kPairBase + 2 * r);
        }
        if (Tail) {
            t1[j] = bank.s1[kTail];
            t2[j] = bank.s2[kTail];
        }
        if (passes[j].excitation.filter != nullptr) {
            filter[j] = *passes[j].excitation.filter;
        }
    }
    // The filters run a sample ahead: their serial recursions then stay ahead of the modes that wait on
    // them, where the processor would otherwise dispatch them behind.
    const auto excite = [&](int j, int t) {
        const Excitation& e = passes[j].excitation;
        return e.filter != nullptr ? e.blend.Step(filter[j], e.in[t]) : e.in[t];
    };
    for (int j = 0; j < Voices; ++j) {
        next[j] = n > 0 ? excite(j, 0) : 0.0f;
    }
    // Locals, which the float stores cannot alias.
    LimiterFollow* const follow = Voices == 1 ? passes[0].follow : nullptr;
    Vec follower = {follow != nullptr ? follow->follower : 0.0f};
    const float preGain = follow != nullptr ? follow->preGain : 0.0f;
    float* const followers = follow != nullptr ? follow->followers : nullptr;
    for (int t = 0; t < n; ++t) {
        float xs[Voices];
        for (int j = 0; j < Voices; ++j) {
            xs[j] = next[j] * kInputGain;
            if (t + 1 < n) {
                next[j] = excite(j, t + 1);
            }
        }
        for (int j = 0; j < Voices; ++j) {
            const ModeBank& bank = passes[j].bank;
            const Vec* w = bank.weights + t * bank.weightStride;
            if constexpr (Reference) {
                Vec8 acc{};
                if constexpr (Quads > 0) {
                    const Vec16 x = Splat<Vec16, Vex>(xs[j]);
                    for (int r = 0; r < Quads; ++r) {
                        const Vec16 y = StepModes(q1[j][r], q2[j][r], x, bank, w, 4 * r);
                        acc += Low(y);
                        acc += High(y);
                    }
                }
                if (Pairs > 0) {
                    const Vec8 x = Splat<Vec8, Vex>(xs[j]);
                    for (int r = 0; r < Pairs; ++r) {
                        acc += StepModes(p1[j][r], p2[j][r], x, bank, w, kPairBase + 2 * r);
                    }
                }
                Vec accA = Low(acc);
                if (Tail) {
                    accA += StepModes(t1[j], t2[j], Splat<Vec, Vex>(xs[j]), bank, w, kTail);
                }
                const Vec sum = accA + High(acc);
                passes[j].out[t] = sum[0] + sum[2];
                passes[j].aux[t] = sum[1] + sum[3];
                if (follow != nullptr) {
                    FollowOutputs(Vec{sum[0] + sum[2]}, Vec{sum[1] + sum[3]}, 1, preGain, follower, followers + t);
                }
                continue;
            }
            // Four slot sums (vector k into slot k % 4, over the whole quads), folded to eight lanes, the
            // pair past the quads, folded to four, the tail; each sum starts from its first term.
            Vec8 half{};
            // One broadcast; the narrower groups take its low lanes.
            const Vec16 x16 = Quads > 0 ? Splat<Vec16, Vex>(xs[j]) : Vec16{};
            const Vec8 x8 = Quads > 0 ? Low(x16) : Splat<Vec8, Vex>(xs[j]);
            const Vec x4 = Low(x8);
            if constexpr (Quads > 0) {
                const Vec16 x = x16;
                Vec16 slots = StepModes(q1[j][0], q2[j][0], x, bank, w, 0);
                for (int r = 1; r < Quads; ++r) {
                    slots += StepModes(q1[j][r], q2[j][r], x, bank, w, 4 * r);
                }
                half = Low(slots) + High(slots);
            }
            if constexpr (Pairs > 0) {
                const Vec8 x = x8;
                if constexpr (kSlotPairs > 0) {
                    Vec8 low = StepModes(p1[j][0], p2[j][0], x, bank, w, kPairBase);
                    Vec8 high = StepModes(p1[j][1], p2[j][1], x, bank, w, kPairBase + 2);
                    for (int r = 2; r < kSlotPairs; r += 2) {
                        low += StepModes(p1[j][r], p2[j][r], x, bank, w, kPairBase + 2 * r);
                        high += StepModes(p1[j][r + 1], p2[j][r + 1], x, bank, w, kPairBase + 2 * r + 2);
                    }
                    half = low + high;
                }
                if constexpr (Pairs > kSlotPairs) {
                    const Vec8 y = StepModes(p1[j][Pairs - 1], p2[j][Pairs - 1], x, bank, w, kTail - 2);
                    if constexpr (kHalfSum) {
                        half += y;
                    } else {
                        half = y;
                    }
                }
            }
            Vec quarter{};
            if constexpr (Quads > 0 || Pairs > 0) {
                quarter = Low(half) + High(half);
            }
            if constexpr (Tail) {
                const Vec y = StepModes(t1[j], t2[j], x4, bank, w, kTail);
                if constexpr (Quads > 0 || Pairs > 0) {
                    quarter += y;
                } else {
                    quarter = y;
                }
            }
            // Out takes a quarter's lanes 0 + 2 and aux lanes 1 + 3, four quarters transposed at once: a lone
            // bank's last four samples (oldest first), or the banks side by side at each sample.
            if constexpr (Voices == 1) {
                quarters[0] = quarters[1];
                quarters[1] = quarters[2];
                quarters[2] = quarters[3];
                quarters[3] = quarter;
                if (t % 4 == 3) {
                    Vec outs;
                    Vec auxes;
                    StoreQuarters(quarters, passes[0].out + t - 3, passes[0].aux + t - 3, 4, outs, auxes);
                    if (follow != nullptr) {
                        FollowOutputs(outs, auxes, 4, preGain, follower, followers + t - 3);
                    }
                }
            } else {
                quarters[j] = quarter;
            }
        }
        if constexpr (!Reference && Voices > 1) {
            Vec lanes[4];
            Transpose(quarters, lanes);
            const Vec outs = lanes[0] + lanes[2];
            const Vec auxes = lanes[1] + lanes[3];
            for (int j = 0; j < Voices; ++j) {
                passes[j].out[t] = outs[j];
                passes[j].aux[t] = auxes[j];
            }
        }
    }
    if (!Reference && Voices == 1 && n % 4 != 0) {
        for (int q = n % 4; q < 4; ++q) {
            quarters[0] = quarters[1];
            quarters[1] = quarters[2];
            quarters[2] = quarters[3];
            quarters[3] = Vec{};
        }
        Vec outs;
        Vec auxes;
        StoreQuarters(quarters, passes[0].out + n - n % 4, passes[0].aux + n - n % 4, n % 4, outs, auxes);
        if (follow != nullptr) {
            FollowOutputs(outs, auxes, n % 4, preGain, follower, followers + n - n % 4);
        }
    }
    if (follow != nullptr) {
        follow->follower = follower[0];
    }
    for (int j = 0; j < Voices; ++j) {
        const ModeBank& bank = passes[j].bank;
        if (passes[j].excitation.filter != nullptr) {
            *passes[j].excitation.filter = filter[j];
        }
        // The states go back flushed while they are in registers; `live` counts the lanes still ringing.
        Vec live{};
        for (int r = 0; r < Quads; ++r) {
            Store(bank.s1 + 4 * r, last ? Flush(q1[j][r], live) : q1[j][r]);
            Store(bank.s2 + 4 * r, last ? Flush(q2[j][r], live) : q2[j][r]);
        }
        for (int r = 0; r < Pairs; ++r) {
            const Vec8 s1 = p1[j][r];
            const Vec8 s2 = p2[j][r];
            Store(bank.s1 + kPairBase + 2 * r, last ? Flush(s1, live) : s1);
            Store(bank.s2 + kPairBase + 2 * r, last ? Flush(s2, live) : s2);
        }
        if (Tail) {
            bank.s1[kTail] = last ? Flush(t1[j], live) : t1[j];
            bank.s2[kTail] = last ? Flush(t2[j], live) : t2[j];
        }
        passes[j].ringing = !last || live[0] + live[1] + live[2] + live[3] != 0.0f;
    }
}

using ModesKernel = void (*)(ModePass*, int, bool);
using RampKernel = void (*)(const float*, const float*, int, int, int, Vec*);
constexpr int kMaxTogether = ModalResonator::kMaxTogether;
constexpr int kVectors = ModalResonator::kVectors;
constexpr int kRampGroups = ModalResonator::kRampChunk / ModalResonator::kLanes;
// The mode loops indexed by the number of banks side by side and their vector count (banks go side by
// side while their vectors together are no more than one full bank's), and the ramp weights by the
// number of sample groups.
using ModeTable = std::array<std::array<ModesKernel, kVectors + 1>, kMaxTogether + 1>;
struct KernelTable {
    ModeTable modes;
    std::array<RampKernel, kRampGroups + 1> ramps;
};

// One kernel per vector count, so each keeps its states in registers. The baseline renders one bank at
// a time: side by side, its two-register pairs would only spill.
template <int Voices, int V> struct BaselineModes {
    static constexpr bool kTogether = false;
    static void Render(ModePass* p, int n, bool last) {
        RenderModes<false, true, false, Voices, 0, V / 2, V % 2 != 0>(p, n, last);
    }
    template <int Groups>
    static void Ramp(const float* k, const float* y, int n, int vectors, int modes, Vec* w) {
        if constexpr (Groups > 0) {
            RampRows<Groups>(k, y, n, vectors, modes, w);
        }
    }
};

// The reference: the baseline with the per-sample sum of the plain four-lane loop (two sums, the even
// vectors and the odd ones), as the bank summed before the kernels' sum order.
template <int Voices, int V> struct ReferenceModes : BaselineModes<Voices, V> {
    // Cold, so built for size: only tests run it.
    [[gnu::cold]] static void Render(ModePass* p, int n, bool last) {
        RenderModes<false, true, true, Voices, 0, V / 2, V % 2 != 0>(p, n, last);
    }
};

template <template <int, int> class Isa, int Voices, int V> constexpr ModesKernel Entry() {
    if constexpr (Voices == 1 || (Voices > 1 && Voices * V <= kVectors && Isa<Voices, V>::kTogether)) {
        return &Isa<Voices, V>::Render;
    } else {
        return nullptr;
    }
}
template <template <int, int> class Isa, int Voices, std::size_t... V>
constexpr std::array<ModesKernel, kVectors + 1> Row(std::index_sequence<V...>) {
    return {Entry<Isa, Voices, int(V)>()...};
}
template <template <int, int> class Isa, std::size_t... Voices>
constexpr ModeTable Table(std::index_sequence<Voices...>) {
    return {Row<Isa, int(Voices)>(std::make_index_sequence<kVectors + 1>())...};
}
template <template <int, int> class Isa, std::size_t... Groups>
constexpr std::array<RampKernel, kRampGroups + 1> Ramps(std::index_sequence<Groups...>) {
    return {&Isa<1, 0>::template Ramp<int(Groups)>...};
}
template <template <int, int> class Isa> constexpr KernelTable MakeTable() {
    return {Table<Isa>(std::make_index_sequence<kMaxTogether + 1>()),
            Ramps<Isa>(std::make_index_sequence<kRampGroups + 1>())};
}
constexpr KernelTable kBaselineKernels = MakeTable<BaselineModes>();
constexpr KernelTable kReferenceKernels = MakeTable<ReferenceModes>();

#if defined(__GNUC__) && defined(__x86_64__) && !defined(QV_NO_SIMD_CLONES)
// Built without contraction (see CMakeLists.txt): a fused multiply-add would round differently from
// the baseline.
template <int Voices, int V> struct Avx2Modes {
    static constexpr bool kTogether = true;
    [[gnu::target("avx2")]] static void Render(ModePass* p, int n, bool last) {
        RenderModes<true, true, false, Voices, 0, V / 2, V % 2 != 0>(p, n, last);
    }
    template <int Groups>
    [[gnu::target("avx2")]] static void Ramp(const float* k, const float* y, int n, int vectors, int modes,
                                             Vec* w) {
        if constexpr (Groups > 0) {
            RampRows<Groups>(k, y, n, vectors, modes, w);
        }
    }
};
template <int Voices, int V> struct Avx512Modes {
    static constexpr bool kTogether = true;
    [[gnu::target("avx512f,avx512vl")]] static void Render(ModePass* p, int n, bool last) {
        RenderModes<true, false, false, Voices, V / 4, V % 4 / 2, V % 2 != 0>(p, n, last);
    }
    // Thirty-two registers hold every group's recursion.
    template <int Groups>
    [[gnu::target("avx512f,avx512vl")]] static void Ramp(const float* k, const float* y, int n, int vectors,
                                                         int modes, Vec* w) {
        if constexpr (Groups > 0) {
            RampRows<Groups>(k, y, n, vectors, modes, w);
        }
    }
};
constexpr KernelTable kAvx2Kernels = MakeTable<Avx2Modes>();
constexpr KernelTable kAvx512Kernels = MakeTable<Avx512Modes>();

bool Supports(Kernel kernel) {
    switch (kernel) {
    case Kernel::kAvx512:
        return instruction_sets::RunsAvx512Vl();
    case Kernel::kAvx2:
        return instruction_sets::RunsAvx2();
    default:
        return true;
    }
}
const KernelTable* TableOf(Kernel kernel) {
    if (kernel == Kernel::kBest) {
        kernel = Supports(Kernel::kAvx512) ? Kernel::kAvx512
                 : Supports(Kernel::kAvx2) ? Kernel::kAvx2
                                           : Kernel::kBaseline;
    }
    if (!Supports(kernel)) {
        return nullptr;
    }
    return kernel == Kernel::kAvx512      ? &kAvx512Kernels
           : kernel == Kernel::kAvx2      ? &kAvx2Kernels
           : kernel == Kernel::kReference ? &kReferenceKernels
                                          : &kBaselineKernels;
}
#else
bool Supports(Kernel kernel) {
    return kernel == Kernel::kBest || kernel == Kernel::kBaseline || kernel == Kernel::kReference;
}
const KernelTable* TableOf(Kernel kernel) {
    return !Supports(kernel)                ? nullptr
           : kernel == Kernel::kReference ? &kReferenceKernels
                                          : &kBaselineKernels;
}
#endif

// Chosen once at load; tests may force another.
std::atomic<const KernelTable*> gModesKernels{TableOf(Kernel::kBest)};

} // namespace

bool ModalResonator::KernelAvailable(Kernel kernel) {
    return Supports(kernel);
}

void ModalResonator::ForceKernel(Kernel kernel) {
    const KernelTable* table = TableOf(kernel);
    gModesKernels.store(table != nullptr ? table : TableOf(Kernel::kBest), std::memory_order_relaxed);
}

void ModalResonator::Init() {
    frequency_ = 220.0f / resonator_tables::kNominalRate;
    structure_ = 0.25f;
    brightness_ = 0.5f;
    damping_ = 0.3f;
    position_ = 0.999f;
    previousPosition_ = 0.0f;
    resolution_ = kMaxModes;
    coefficientsValid_ = false;
    shapeLimit_ = -1;
    weightsPosition_ = -1.0f;
    weightsModes_ = -1;
    for (int k = 0; k < kVectors; ++k) {
        s1_[k] = Vec{};
        s2_[k] = Vec{};
    }
    ringing_ = false;
    RefreshCoefficients();
}

void ModalResonator::SetResolution(int modes) {
    const int clamped = std::clamp(modes, 0, kMaxModes);
    if (clamped != resolution_) {
        resolution_ = clamped;
        coefficientsValid_ = false;
    }
}

void ModalResonator::RefreshShape(int limit) {
    float stiffness = resonator_tables::Stiffness(structure_);
    float q = kBaseQ * resonator_tables::FourDecades(damping_);
    const float a = std::pow(1.0f - structure_, 8.0f);
    const float b = brightness_ * (1.0f - 0.2f * a);
    float qLoss = b * (2.0f - b) * 0.85f + 0.15f;
    const float qLossRate = structure_ * (2.0f - structure_) * 0.1f;
    float stretch = 1.0f;
    for (int i = 0; i < limit; ++i) {
        stretches_[i] = stretch;
        qs_[i] = q;
        stretch += stiffness;
        stiffness *= stiffness < 0.0f ? 0.93f : 0.98f;
        qLoss += qLossRate * (1.0f - qLoss);
        q *= qLoss;
    }
    shapeStructure_ = structure_;
    shapeBrightness_ = brightness_;
    shapeDamping_ = damping_;
    shapeLimit_ = limit;
}

void ModalResonator::RefreshCoefficients() {
    const int limit = std::min(kMaxModes, resolution_);
    // The stretch and Q series do not depend on the frequency: a moving pitch keeps them.
    if (limit != shapeLimit_ || structure_ != shapeStructure_ || brightness_ != shapeBrightness_ ||
        damping_ != shapeDamping_) {
        RefreshShape(limit);
    }
    float harmonic = frequency_;
    int modes = 0;
    // The serial harmonic series runs first; the filter laws then run four modes at a time.
    alignas(16) float frequencies[kMaxModes] = {};
    for (int i = 0; i < limit; ++i) {
        float p = harmonic * stretches_[i];
        if (p >= kMaxModeFrequency) {
            p = kMaxModeFrequency;
        } else {
            modes = i + 1;
        }
        frequencies[i] = p;
        harmonic += frequency_;
    }
    const float* qs = qs_;
    for (int k = 0; k < kVectors; ++k) {
        Vec p;
        Vec qv;
        __builtin_memcpy(&p, frequencies + k * kLanes, sizeof p);
        __builtin_memcpy(&qv, qs + k * kLanes, sizeof qv);
        const Vec p2 = p * p;
        Vec g = p * (3.14159265f + p2 * (10.108047f + 55.787388f * p2)); // resonator_tables::TanFast
        Vec r = 1.0f / (1.0f + p * qv);
        // Modes past the resolution keep g = 0: they hold their state and are weighted out.
        for (int j = 0; j < kLanes; ++j) {
            if (k * kLanes + j >= limit) {
                g[j] = 0.0f;
                r[j] = 1.0f;
            }
        }
        g_[k] = g;
        g2_[k] = 2.0f * g;
        gr_[k] = g + r;
        h_[k] = 1.0f / (1.0f + r * g + g * g);
    }
    // Vectors past the count hold their states until they come back.
    const int previousCount = vectorCount_;
    modeCount_ = modes;
    vectorCount_ = (modes + kLanes - 1) / kLanes;
    ringing_ = ringing_ || Ringing(previousCount, vectorCount_);
    heldRinging_ = Ringing(vectorCount_, kVectors);
    coefficientsValid_ = true;
    // The weights depend on the position and the mode count only.
    if (modes != weightsModes_) {
        weightsPosition_ = -1.0f;
    }
}

// Amplitude of each mode for a pickup position: a cosine over the mode index.
void ModalResonator::ComputeWeights(float position) {
    CosineLfo lfo;
    lfo.Init(position);
    for (int i = 0; i < vectorCount_ * kLanes; ++i) {
        weight_[i / kLanes][i % kLanes] = i < modeCount_ ? lfo.Next() : 0.0f;
    }
    weightsPosition_ = position;
    weightsModes_ = modeCount_;
}

float ModalResonator::ComputeRampWeights(float from, float step, int n, Vec* weights) const {
    const int vectors = vectorCount_;
    alignas(16) float coefficient[kRampChunk + 3] = {};
    alignas(16) float initial[kRampChunk + 3] = {};
    float position = from;
    for (int t = 0; t < n; ++t) {
        position += step;
        CosineLfo lfo;
        lfo.Init(position);
        coefficient[t] = lfo.k;
        initial[t] = lfo.initial;
    }
    const int groups = (n + kLanes - 1) / kLanes;
    gModesKernels.load(std::memory_order_relaxed)
        ->ramps[std::size_t(groups)](coefficient, initial, n, vectors, modeCount_, weights);
    return position;
}

bool ModalResonator::Ringing(int from, int to) const {
    Vec any{};
    for (int k = from; k < to; ++k) {
        any = any + (s1_[k] != 0.0f ? 1.0f : 0.0f) + (s2_[k] != 0.0f ? 1.0f : 0.0f);
    }
    return any[0] + any[1] + any[2] + any[3] != 0.0f;
}

// One bank's block between its preparation and its end.
struct ModalResonator::Pass {
    ModePass modes;
    bool ramping;
    float positionStep;
    float position; // along the ramp
    Vec* weights;   // the ramp chunk's rows
};

bool ModalResonator::Begin(const Voice& voice, int n, float structure, float brightness, float position,
                           float damping, float excitationMode, Pass& pass) {
    if (!coefficientsValid_ || voice.frequency != frequency_ || structure != structure_ ||
        brightness != brightness_ || damping != damping_) {
        frequency_ = voice.frequency;
        structure_ = structure;
        brightness_ = brightness;
        damping_ = damping;
        RefreshCoefficients();
    }
    position_ = position;
    pass.ramping = previousPosition_ != position_;
    pass.positionStep = n > 0 ? (position_ - previousPosition_) / float(n) : 0.0f;
    pass.position = previousPosition_;
    if (!pass.ramping && weightsPosition_ != position_) {
        ComputeWeights(position_);
    }

    // A silent input into a settled filter passes as it is; a filter that sounds runs in the mode loop.
    Svf* excitation = voice.excitation;
    if (excitation != nullptr && excitation->Settled()) {
        bool silent = true;
        for (int t = 0; t < n; ++t) {
            silent = silent && voice.in[t] == 0.0f;
        }
        if (silent) {
            excitation = nullptr;
        }
    }
    bool idle = excitation == nullptr && !ringing_ && !heldRinging_;
    for (int t = 0; idle && t < n; ++t) {
        idle = voice.in[t] == 0.0f;
    }
    if (idle) {
        // A bank that has rung out and gets no input stays silent: skip the mode loop. A kernel run over
        // zero states and a zero input would give exactly these zeros.
        std::fill(voice.out, voice.out + n, 0.0f);
        std::fill(voice.aux, voice.aux + n, 0.0f);
        previousPosition_ = position_;
        return false;
    }
    const SvfBlend blend = excitation != nullptr ? SvfBlend(excitationMode) : SvfBlend();
    pass.modes = {
        {g_, gr_, h_, g2_, s1_, s2_, weight_, 0}, {voice.in, excitation, blend}, voice.out, voice.aux, nullptr, true};
    return true;
}

void ModalResonator::End(const Pass& pass) {
    ringing_ = pass.modes.ringing;
    if (pass.ramping) {
        weightsPosition_ = pass.position;
        weightsModes_ = modeCount_;
    }
    previousPosition_ = position_;
    if (pass.modes.excitation.filter != nullptr) {
        pass.modes.excitation.filter->FlushTiny();
    }
}

void ModalResonator::Render(const float* in, float* out, float* aux, int n, float frequency, float structure,
                            float brightness, float position, float damping, Svf* excitation,
                            float excitationMode) {
    ModalResonator* self = this;
    const Voice voice = {in, out, aux, frequency, excitation};
    RenderTogether(&self, &voice, 1, n, structure, brightness, position, damping, excitationMode, nullptr);
}

bool ModalResonator::RenderTogether(ModalResonator* const* banks, const Voice* voices, int count, int n,
                                    float structure, float brightness, float position, float damping,
                                    float excitationMode, LimiterFollow* follow) {
    count = std::clamp(count, 0, kMaxTogether);
    Pass passes[kMaxTogether];
    ModalResonator* rendering[kMaxTogether];
    int active = 0;
    for (int i = 0; i < count; ++i) {
        if (banks[i]->Begin(voices[i], n, structure, brightness, position, damping, excitationMode,
                            passes[active])) {
            rendering[active++] = banks[i];
        }
    }
    // The follower runs in the mode loop of a lone bank that sounds; otherwise the caller runs it.
    const bool following = follow != nullptr && count == 1 && active == 1;
    const ModeTable& kernels = gModesKernels.load(std::memory_order_relaxed)->modes;
    // Banks with the same vector count go side by side, while their vectors fill no more than one bank.
    bool done[kMaxTogether] = {};
    for (int first = 0; first < active; ++first) {
        if (done[first]) {
            continue;
        }
        const int vectors = rendering[first]->vectorCount_;
        int group[kMaxTogether];
        int size = 0;
        for (int i = first; i < active; ++i) {
            if (!done[i] && rendering[i]->vectorCount_ == vectors && (size + 1) * vectors <= kVectors) {
                group[size++] = i;
                done[i] = true;
            }
        }
        // A kernel set without side-by-side loops renders the group one bank at a time.
        const ModesKernel together = kernels[std::size_t(size)][std::size_t(vectors)];
        const ModesKernel alone = kernels[1][std::size_t(vectors)];
        // A moving pickup weighs every sample at its own position along the ramp; each ramping bank takes
        // its rows from one buffer, whose size the side-by-side limit bounds.
        alignas(64) Vec weights[kRampChunk * kVectors];
        for (int start = 0; start < n; start += kRampChunk) {
            const int m = std::min(kRampChunk, n - start);
            ModePass modes[kMaxTogether];
            float ramp[kMaxTogether]; // where each bank's ramp chunk starts
            for (int j = 0; j < size; ++j) {
                Pass& pass = passes[group[j]];
                modes[j] = pass.modes;
                // Not rewritten in the first chunk: reading back the copy just stored stalls its loads.
                if (start > 0) {
                    modes[j].excitation.in += start;
                    modes[j].out += start;
                    modes[j].aux += start;
                }
                if (pass.ramping) {
                    // Weights depend on the ramp and the mode count only: banks that share both share rows.
                    const ModalResonator& bank = *rendering[group[j]];
                    int same = 0;
                    while (same < j && !(passes[group[same]].ramping && ramp[same] == pass.position &&
                                         passes[group[same]].positionStep == pass.positionStep &&
                                         rendering[group[same]]->modeCount_ == bank.modeCount_)) {
                        ++same;
                    }
                    ramp[j] = pass.position;
                    if (same < j) {
                        pass.weights = passes[group[same]].weights;
                        pass.position = passes[group[same]].position;
                    } else {
                        pass.weights = weights + j * kRampChunk * vectors;
                        pass.position =
                            bank.ComputeRampWeights(pass.position, pass.positionStep, m, pass.weights);
                    }
                    modes[j].bank.weights = pass.weights;
                    modes[j].bank.weightStride = vectors;
                }
            }
            LimiterFollow chunkFollow;
            if (following) {
                chunkFollow = {follow->preGain, follow->follower, follow->followers + start};
                modes[0].follow = &chunkFollow;
            }
            if (together != nullptr) {
                together(modes, m, start + m >= n);
            } else {
                for (int j = 0; j < size; ++j) {
                    alone(&modes[j], m, start + m >= n);
                }
            }
            if (following) {
                follow->follower = chunkFollow.follower;
            }
            for (int j = 0; j < size; ++j) {
                Pass& pass = passes[group[j]];
                pass.modes.ringing = modes[j].ringing;
                if (pass.ramping) {
                    ModalResonator& bank = *rendering[group[j]];
                    std::copy(pass.weights + (m - 1) * vectors, pass.weights + m * vectors, bank.weight_);
                }
            }
        }
    }
    for (int i = 0; i < active; ++i) {
        rendering[i]->End(passes[i]);
    }
    return following;
}
