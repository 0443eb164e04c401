#pragma once

// A bank of up to 64 band-pass modes tuned to a stretched harmonic series (model 0 "Modal").
// Mode state is laid out as parallel arrays so the per-sample loop over modes vectorises.
class ModalResonator {
public:
    static constexpr int kMaxModes = 64;

    void Init();
    void SetResolution(int modes);
    // Audio thread: adds nothing, writes n samples of out (odd modes) and aux (even modes).
    void Render(const float* in, float* out, float* aux, int n, float frequency, float structure,
                float brightness, float position, float damping);

    int ActiveModes() const { return modeCount_; }

private:
    static constexpr int kLanes = 8;

    void RefreshCoefficients();
    void ComputeWeights(float position);
    void FlushTiny();

    float frequency_ = 0.0f;
    float structure_ = 0.0f;
    float brightness_ = 0.0f;
    float damping_ = 0.0f;
    float position_ = 0.0f;
    float previousPosition_ = 0.0f;
    int resolution_ = kMaxModes;
    int modeCount_ = 0; // modes below the 0.49 limit, rendered
    int laneCount_ = 0; // modeCount_ rounded up to whole lanes
    bool coefficientsValid_ = false;
    float weightsPosition_ = -1.0f;

    alignas(32) float g_[kMaxModes]{};
    alignas(32) float gr_[kMaxModes]{}; // g + r, the state feedback of the high-pass output
    alignas(32) float h_[kMaxModes]{};
    alignas(32) float s1_[kMaxModes]{};
    alignas(32) float s2_[kMaxModes]{};
    alignas(32) float weightOut_[kMaxModes]{};
    alignas(32) float weightAux_[kMaxModes]{};
};
