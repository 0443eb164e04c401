#pragma once

struct LimiterFollow;
struct Svf;

// A bank of up to 64 band-pass modes tuned to a stretched harmonic series (model 0 "Modal").
// Mode state is laid out as parallel arrays so the per-sample loop over modes vectorises.
class ModalResonator {
public:
    static constexpr int kMaxModes = 64;

    void Init();
    void SetResolution(int modes);
    // Audio thread: overwrites n samples of out (modes 0, 2, 4, ...) and aux (modes 1, 3, 5, ...). With an
    // excitation filter, the input goes through it first (blended by excitationMode, see SvfBlend): the
    // filter's serial recursion runs inside the mode loop, where the modes' work hides its latency.
    void Render(const float* in, float* out, float* aux, int n, float frequency, float structure,
                float brightness, float position, float damping, Svf* excitation = nullptr,
                float excitationMode = 0.0f);

    // One bank's input, outputs, pitch and excitation filter (may be null) for RenderTogether.
    struct Voice {
        const float* in;
        float* out;
        float* aux;
        float frequency;
        Svf* excitation;
    };
    static constexpr int kMaxTogether = 4;
    // Audio thread: renders up to kMaxTogether banks as Render would, one after another, with one
    // structure, brightness, position, damping and excitation mode. Banks with the same number of mode
    // vectors run their mode loops side by side, where the serial recursions of one hide the others'.
    // A lone bank that sounds also runs `follow` (may be null) over its outputs, in its mode loop;
    // returns whether it did (follow then holds each sample's follower).
    static bool RenderTogether(ModalResonator* const* banks, const Voice* voices, int count, int n,
                               float structure, float brightness, float position, float damping,
                               float excitationMode, LimiterFollow* follow = nullptr);

    int ActiveModes() const { return modeCount_; }

    // Four modes per vector; even modes feed out and odd modes aux, so lanes 0 and 2 of the weighted sum
    // are the out sample and lanes 1 and 3 the aux sample.
    typedef float Vec __attribute__((vector_size(16)));
    static constexpr int kLanes = 4;
    static constexpr int kVectors = kMaxModes / kLanes;
    // Samples whose pickup weights a moving position computes at once.
    static constexpr int kRampChunk = 24;

    // The mode loop is compiled for baseline x86-64 (SSE2), AVX2 and AVX-512 and chosen at load; every
    // kernel gives the same bits. Tests and benchmarks may force one the processor has. The reference is
    // the baseline summing each sample's modes in the plain loop's order, which the kernels' grouped
    // sums differ from by rounding only.
    enum class Kernel { kBest, kBaseline, kAvx2, kAvx512, kReference };
    static bool KernelAvailable(Kernel kernel);
    static void ForceKernel(Kernel kernel);

private:
    struct Pass;
    // Everything before the mode loop; false when the bank rests (its outputs are then written).
    bool Begin(const Voice& voice, int n, float structure, float brightness, float position, float damping,
               float excitationMode, Pass& pass);
    void End(const Pass& pass);
    void RefreshCoefficients();
    // The stretch and Q of the first `limit` modes, from structure, brightness and damping.
    void RefreshShape(int limit);
    void ComputeWeights(float position);
    // Weights of every sample of a ramp chunk, sample-major; returns the last sample's position.
    float ComputeRampWeights(float from, float step, int n, Vec* weights) const;
    // Whether a state of vectors [from, to) is not zero.
    bool Ringing(int from, int to) const;

    float frequency_ = 0.0f;
    float structure_ = 0.0f;
    float brightness_ = 0.0f;
    float damping_ = 0.0f;
    float position_ = 0.0f;
    float previousPosition_ = 0.0f;
    int resolution_ = kMaxModes;
    int modeCount_ = 0;   // modes below the 0.49 limit, rendered
    int vectorCount_ = 0; // vectors holding the counted modes
    bool coefficientsValid_ = false;
    bool ringing_ = false;     // a rendered state was not zero after the last block
    bool heldRinging_ = false; // a vector past vectorCount_ holds a state that is not zero
    float weightsPosition_ = -1.0f;
    int weightsModes_ = -1; // the mode count weight_ was computed for
    int shapeLimit_ = -1;   // -1: the shape series below are not computed
    float shapeStructure_ = 0.0f;
    float shapeBrightness_ = 0.0f;
    float shapeDamping_ = 0.0f;
    alignas(16) float stretches_[kMaxModes]{};
    alignas(16) float qs_[kMaxModes]{};

    // Pairs and quads of vectors are read as one eight- or sixteen-lane vector by the wider kernels.
    alignas(64) Vec g_[kVectors]{};
    alignas(64) Vec gr_[kVectors]{}; // g + r, the state feedback of the high-pass output
    alignas(64) Vec h_[kVectors]{};
    alignas(64) Vec g2_[kVectors]{}; // 2 g, the band-pass gain into the second state
    alignas(64) Vec s1_[kVectors]{};
    alignas(64) Vec s2_[kVectors]{};
    alignas(64) Vec weight_[kVectors]{}; // pickup amplitude of each mode
};
