#pragma once

#include "engine/sources/svf.h"

#include <cstdint>

class NoiseStream;

// One plucked/bowed string: a delay line with a brightness-dependent damping filter, optional
// dispersion (an all-pass stretch line and noise on the read point) and linear resampling for notes
// below the shortest period the line can hold.
class KarplusString {
public:
    static constexpr int kLineSize = 2048;
    static constexpr int kStretchSize = 1024;
    static constexpr int kMaxLanes = 4;
    static constexpr int kMaxLaneBlock = 64;

    void Init(bool dispersionOn);
    void SetFrequency(float f) { frequency_ = f; }
    float Frequency() const { return frequency_; }
    void SetDispersion(float x) { dispersion_ = x; }
    void SetBrightness(float x) { brightness_ = x; }
    void SetDamping(float x) { damping_ = x; }
    void SetPosition(float x) { position_ = x; }
    // Every cell and state of the loop is zero: zeros in give zeros out, so a render only moves
    // the controls and the noise.
    bool Silent() const;
    // For tests: the lanes and groups built for any x86-64 in place of the AVX-512 build picked at load.
    static void ForceBaselineLanes(bool on);
    // For tests: a string rendered alone steps its line one sample at a time, as its groups of four
    // samples must match.
    static void ForceSampleBySample(bool on);
    // For tests: a string that never rests, to compare with.
    void SetRestAllowed(bool allowed) { restAllowed_ = allowed; }
    // Audio thread: draws from the shared noise, in order, the values the next Render of n samples
    // uses (one per line step while dispersion is on) into white, so several strings can render
    // together and still take the noise in the order they would have taken it one after the other.
    void DrawNoise(NoiseStream& noise, float* white, int n) const;
    // Audio thread: adds n samples into out and aux; white holds what DrawNoise gave for this block.
    void Render(const float* in, float* out, float* aux, const float* white, int n);
    // Audio thread: renders up to kMaxLanes strings in SIMD lanes, bit for bit as Render on each in turn.
    static void RenderTogether(KarplusString* const* strings, int count, const float* const* in,
                               float* const* out, float* const* aux, const float* const* white, int n);

private:
    // Per-sample steps of the controls towards this block's targets.
    struct Ramp {
        float src;
        float brightness, decay, compensation, delay, position, dispersion;
        float noiseFilter;
    };
    // The controls as they ramp through a block (what even a resting string moves).
    struct Controls {
        float brightness, decay, compensation, delay, position, dispersion;
        void Step(const Ramp& ramp) {
            brightness += ramp.brightness;
            decay += ramp.decay;
            compensation += ramp.compensation;
            delay += ramp.delay;
            position += ramp.position;
            dispersion += ramp.dispersion;
        }
    };
    // The loop's state while a render runs, kept in locals: the line and output stores would otherwise
    // alias every float member and force a reload and store of each one per sample.
    struct Loop {
        float dispersionNoise, curvedBridge;
        float outSample, outPrevious, auxSample, auxPrevious;
        float x1, x2, acState, acPrevious;
        Svf lowPass;
        int writeIndex, stretchWriteIndex, lineZeroRun, stretchZeroRun;
    };
    // What a block's controls ramp towards, derived from frequency, damping, brightness and position.
    // They stay the same, bit for bit, through most of a held note, so the tables, the tangent and the
    // divisions run only when one of them changes.
    struct Targets {
        std::uint32_t key[4];
        bool valid;
        float delay, src, decay, brightness, g, h, position, compensation, noiseFilter;
    };
    const Targets& TargetsNow();
    Controls LoadControls() const;
    Loop LoadLoop() const;
    void StoreLoop(const Loop& loop);
    void StoreControls(const Controls& controls);
    float ReadRate() const;
    // The phase's walk through n samples at rate src from phase_: where it ends and how many line
    // steps it takes. The draws and a resting render of one block both need it; the last one is kept.
    struct PhaseWalk {
        std::uint32_t start = 0, src = 0;
        int n = -1;
        float end = 0.0f;
        int steps = 0;
    };
    const PhaseWalk& WalkPhase(float src, int n) const;
    bool CanRest(const float* in, int n) const;
    void Rest(const Ramp& ramp, const float* white, int n);
    // Sets the block's filter and targets; n > 0.
    Ramp BeginBlock(int n);
    // One step of the line: read, dispersion, loop filter, write and the pickup's read. The caller has
    // stepped the controls and the dispersion noise.
    template <bool kDispersion> void StepLine(Loop& loop, const Controls& controls, float in);
    template <bool kDispersion>
    void RenderSamples(const Ramp& ramp, const float* in, float* out, float* aux, const float* white, int n);
    template <bool kDispersion>
    void RenderGroups(const Ramp& ramp, const float* in, float* out, float* aux, const float* white, int n);
    template <bool kDispersion>
    void RenderGroupsBody(const Ramp& ramp, const float* in, float* out, float* aux, const float* white,
                          int n);
    template <bool kDispersion>
    void RenderGroupsWide(const Ramp& ramp, const float* in, float* out, float* aux, const float* white,
                          int n);
    template <bool kDispersion>
    static void RenderLanesBody(KarplusString* const* strings, int count, const Ramp* ramps,
                                const float* const* in, float* const* out, float* const* aux,
                                const float* const* white, int n);
    template <bool kDispersion>
    static void RenderLanesWide(KarplusString* const* strings, int count, const Ramp* ramps, const float* const* in,
                                float* const* out, float* const* aux, const float* const* white, int n);
    template <bool kDispersion>
    static void RenderLanes(KarplusString* const* strings, int count, const Ramp* ramps, const float* const* in,
                            float* const* out, float* const* aux, const float* const* white, int n);
    void Write(int index, float x) {
        line_[index] = x;
        if (index < kGuard) {
            line_[kLineSize + index] = x;
        }
    }
    void FlushTiny();

    bool dispersionOn_ = false;
    bool restAllowed_ = true;
    float frequency_ = 0.0f;
    float dispersion_ = 0.0f;
    float brightness_ = 0.0f;
    float damping_ = 0.0f;
    float position_ = 0.0f;

    float delay_ = 0.0f;
    float clampedPosition_ = 0.0f;
    float dispersionState_ = 0.0f;
    float compensation_ = 1.0f;
    float phase_ = 0.0f;
    float dispersionNoise_ = 0.0f;
    float curvedBridge_ = 0.0f;
    float outSample_ = 0.0f;
    float outPrevious_ = 0.0f;
    float auxSample_ = 0.0f;
    float auxPrevious_ = 0.0f;
    float filterBrightness_ = 0.0f;
    float filterDecay_ = 0.0f;
    float x1_ = 0.0f;
    float x2_ = 0.0f;
    float acState_ = 0.0f;
    float acPrevious_ = 0.0f;
    Svf lowPass_;
    int writeIndex_ = 0;
    int stretchWriteIndex_ = 0;
    // Zeros written in a row (capped at the line's length): the line holds only zeros at the cap.
    int lineZeroRun_ = kLineSize;
    int stretchZeroRun_ = kStretchSize;
    // The first kGuard cells are repeated past the end, so a four-tap read is contiguous in memory.
    static constexpr int kGuard = 3;
    float line_[kLineSize + kGuard]{};
    float stretch_[kStretchSize]{};
    Targets targets_{};
    mutable PhaseWalk walk_{};
};
