#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "airway/decimator.h"
#include "creatures/creature.h"
#include "creatures/creature_spec.h"

namespace velodrae {

// One animal model with the state that plays its catalogue parameters and gestures into it: smoothing
// toward targets, the gate level follower, gesture playback, oversampled rendering, decimation and the
// output stage (DC blocker and soft clip).
//
// Construction allocates everything (off the audio thread); Render, StartGesture, SetSustain and
// SetParam run on the rendering thread and allocate nothing.
class CreatureVoice {
public:
    CreatureVoice(const CreatureSpec& spec, double outputRate);

    // Audio thread. Writes len output samples; the render loop calls it once per sub-block.
    void Render(float* out, int len);

    // Audio thread. 0..1.5; NaN is kept (and then ignored by the level follower).
    void SetSustain(double sustain);
    // Audio thread. Plays gesture `index` from now on. Gesture values of pitch-following parameters are
    // multiplied by pitchRatio; gate values by intensity. False (and nothing changes) for an unknown
    // gesture, an empty one, or a ratio or intensity that is not a finite positive (non-negative) number.
    bool StartGesture(int index, double pitchRatio, double intensity);
    // The same with the ratio pitchHz / the gesture's reference pitch (1 when it has none).
    bool StartGestureAtPitch(int index, double pitchHz, double intensity);
    // Audio thread. Sets a parameter's resting value (base and target), clamped to its range; a playing
    // gesture that drives the parameter keeps driving it and returns it here when it ends.
    void SetParam(int index, double value);

    // The soft clip of the output stage: linear up to 0.7, then a tanh knee toward 1.
    static double SoftClip(double x);

    bool Playing() const { return playing_; }
    int PlayingGesture() const { return playing_ ? gesture_ : -1; }
    double Current(int k) const { return current_[std::size_t(k)]; }
    double Target(int k) const { return target_[std::size_t(k)]; }
    double Base(int k) const { return base_[std::size_t(k)]; }
    double Level() const { return level_; }
    double GestureLevel() const { return gesture_level_; }
    double Sustain() const { return sustain_; }
    double Time() const { return time_; }
    double Rate() const { return rate_; }
    int Oversampling() const { return factor_; }
    int ControlPeriod() const { return control_period_; }
    double Gain() const { return gain_; }
    const CreatureSpec& Spec() const { return *spec_; }
    const Creature& Model() const { return *model_; }
    Creature& Model() { return *model_; }
    double OutputEnergy() const { return energy_sum_; }
    std::uint64_t OutputCount() const { return energy_count_; }
    std::uint64_t ProbeCount() const { return probe_count_; }
    const std::vector<std::vector<double>>& ProbeSquareSums() const { return probe_square_sums_; }

    static constexpr int kControlOutputSamples = 64; // output samples per control step, like the human voice
    static constexpr double kDefaultSmoothing = 0.03;
    static constexpr double kMinSmoothing = 0.001;
    static constexpr double kDefaultAttack = 0.012;
    static constexpr double kDefaultRelease = 0.06;
    static constexpr double kGestureTail = 0.05; // seconds after the last keyframe before a gesture ends
    static constexpr double kMaxSustain = 1.5;
    static constexpr double kDcCutoffHz = 5.0; // low enough to pass the elephant's infrasonic rumble
    static constexpr int kProbeInterval = 8;   // internal samples between telemetry probes

private:
    void ControlStep();
    void PlayGesture();
    double OutputStage(double y, double scale);

    const CreatureSpec* spec_;
    int factor_;
    double rate_;
    std::unique_ptr<Creature> model_;
    Decimator decimator_;
    // Gesture state.
    bool playing_ = false;
    int gesture_ = 0;
    double start_time_ = 0.0;
    double pitch_ratio_ = 1.0;
    double intensity_ = 1.0;
    std::vector<std::uint8_t> fired_;
    std::vector<double> base_;
    std::vector<double> target_;
    std::vector<double> current_;
    std::vector<double> smoothing_keep_; // exp(-dt / tau) per parameter
    std::vector<std::uint8_t> logarithmic_;
    std::vector<std::vector<double>> probe_square_sums_;
    std::vector<std::vector<double>> probe_sums_;
    double level_ = 0.0;
    double sustain_ = 0.0;
    double gesture_level_ = 0.0;
    double attack_keep_;
    double release_keep_;
    double time_ = 0.0;
    double dt_;
    int control_period_;
    int countdown_ = 0;
    double dc_r_;
    double dc_in_ = 0.0;
    double dc_out_ = 0.0;
    double energy_sum_ = 0.0;
    std::uint64_t energy_count_ = 0;
    std::uint64_t probe_count_ = 0;
    double gain_ = 1.0;
    std::uint32_t internal_count_ = 0;
};

} // namespace velodrae
