#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "airway/decimator.h"
#include "control/score.h"
#include "lib/voice_arena.h"
#include "voice/articulator.h"
#include "voice/glottis.h"
#include "voice/human_airway.h"
#include "voice/human_preset.h"

namespace velodrae {

// An update of the voice's control values; absent fields keep the stored value.
struct VoiceControls {
    std::optional<double> pitch_hz;
    std::optional<double> glide_s;
    std::optional<double> pressure_cmh2o;
    std::optional<double> breathiness;
    std::optional<double> tension;
    std::optional<double> fry;
    std::optional<double> roughness;
    std::optional<double> vibrato_cents;
    std::optional<double> vibrato_hz;
    std::optional<double> drift_cents;
    std::optional<double> weight;
    std::optional<bool> voiced;
};

// The stored control values, with their defaults.
struct VoiceControlValues {
    double pitch_hz = 110.0;
    double glide_s = 0.06;
    double pressure_cmh2o = 8.0;
    double breathiness = 0.15;
    double tension = 0.5;
    double fry = 0.0;
    double roughness = 0.1;
    double vibrato_cents = 0.0;
    double vibrato_hz = 6.0;
    double drift_cents = 5.0;
    double weight = 0.25;
    bool voiced = true;
};

// Accumulators that the render loop fills and telemetry reads and resets.
struct VoiceTelemetryAccumulators {
    static constexpr int kRingSize = 4096;
    static constexpr int kCycleRing = 8;

    double output_energy = 0.0;
    std::uint64_t output_count = 0;
    ArenaVector<double> section_energy; // pharynx sections, then oral sections
    std::uint64_t section_count = 0;
    ArenaVector<float> area_ring = ArenaVector<float>(kRingSize, 0.0f);
    ArenaVector<float> flow_ring = ArenaVector<float>(kRingSize, 0.0f);
    int ring_position = 0;
    std::array<int, kCycleRing> cycle_starts{};
    std::uint64_t cycle_count = 0;
    double last_phase = 0.0;
};

// The human singer: anatomy, airway network, glottis, 17 articulators, breath and pitch, the decimator
// from the oversampled internal rate and the score it sings.
//
// Built off the audio thread; Render, ApplyControls and the score functions run on the thread that
// owns the voice and allocate nothing.
class HumanVoice {
public:
    static constexpr int kControlBlock = 64; // output samples per control step

    // rate: output rate; oversampling: internal samples per output sample (at least 1).
    HumanVoice(double rate, const HumanPreset& preset, int oversampling);

    void ApplyControls(const VoiceControls& controls);
    // Renders n output samples, every one overwritten.
    void Render(float* out, int n);

    // Articulators.
    struct ArticulatorState {
        std::array<double, kArticulatorCount> position{};
        std::array<double, kArticulatorCount> velocity{};
        std::array<double, kArticulatorCount> neutral{};
        std::array<double, kArticulatorCount> omega{}; // 2 pi x natural frequency
        std::array<double, kArticulatorCount> speed{};
        std::array<double, kArticulatorCount> last_target{};
        bool jaw_coupling = true;
    };
    ArticulatorState& articulators() { return articulators_; }
    const ArticulatorState& articulators() const { return articulators_; }
    void SetNeutral(int index, double value) {
        articulators_.neutral[std::size_t(index)] = ClampArticulator(index, value);
    }

    void SetSustainLevel(double level) { sustain_level_ = level; }
    double SustainLevel() const { return sustain_level_; }

    Score& score() { return score_; }
    double ScoreTime() const { return score_time_; }

    const VoiceControlValues& controls() const { return controls_; }
    const Glottis& glottis() const { return glottis_; }
    const HumanAirway& airway() const { return airway_; }
    HumanAirway& airway() { return airway_; }
    const HumanPreset& preset() const { return preset_; }
    const Decimator& decimator() const { return decimator_; }
    int Oversampling() const { return oversampling_; }
    double InternalRate() const { return internal_rate_; }
    double OutputGain() const { return output_gain_; }
    double BreathLevel() const { return breath_level_; }
    double CurrentF0() const { return f0_; }
    VoiceTelemetryAccumulators& telemetry() { return telemetry_; }

private:
    struct TargetEntry {
        double value = 0.0;
        double weight = 0.0;
        double rate = 1.0;
    };

    void DeriveGlottis();
    void ControlStep();
    void StepArticulators(double dt, const std::array<TargetEntry, kTargetCount>* targets, double blend);
    bool CorrectContacts();
    double OutputStage(double y);

    HumanPreset preset_;
    int oversampling_;
    double internal_rate_;
    int control_period_;
    int control_countdown_ = 0;
    double score_time_ = 0.0;

    HumanAirway airway_;
    Glottis glottis_;
    Decimator decimator_;
    Score score_;
    ArticulatorState articulators_;
    std::array<TargetEntry, kTargetCount> targets_{};
    VoiceControlValues controls_;

    double base_chink_area_ = 0.0;
    double base_closure_ = 0.0;
    double breath_level_ = 0.0;
    double breath_hold_ = 0.0;
    double lung_pressure_ = 0.0;
    double pressure_step_ = 0.0;
    double f0_ = 110.0;
    std::optional<double> score_pitch_;
    double sustain_level_ = 0.0;

    // Output stage.
    double output_gain_;
    double dc_previous_input_ = 0.0;
    double dc_previous_output_ = 0.0;
    double dc_coefficient_;
    double peak_ = 0.0;
    int peak_hold_ = 0;
    int peak_hold_length_;
    double peak_decay_;

    std::uint64_t internal_count_ = 0;
    double last_glottal_area_ = 0.0;
    VoiceTelemetryAccumulators telemetry_;
};

} // namespace velodrae
