#pragma once

#include <memory>

#include "creatures/mammal.h"

namespace velodrae {

// The self-oscillating valve at the entrance of the elephant's trunk: a damped mass-spring opening
// driven by the pressure drop across it.
struct LipValve {
    double x = 0.0; // opening, cm
    double v = 0.0;
    double natural_hz = 400.0;
    double damping = 0.12;
    double rest_opening = -0.01;   // cm
    double area_per_opening = 1.2; // cm
    double pressure_gain = 0.08;
    double dt = 0.0;
    double area = 0.0;

    static constexpr double kMinOpening = -0.05;
    static constexpr double kMaxOpening = 0.8;

    void Step(double dp, double mode);
};

// African elephant: infrasonic rumbles from huge folds through a two-metre trunk, and trumpets from
// the buzzing valve at the trunk entrance. Parameters: mode, pitch, lipPitch, pressure, trunk, chaos.
class Elephant final : public Mammal {
public:
    explicit Elephant(double rate);
    static std::unique_ptr<Creature> New(double rate);

    void Update(std::span<const double> values, double level, double dt) override;
    double Process() override;
    double OutputScale() const override { return kOutputScale; }
    void SourceActivityLevels(std::vector<SourceActivity>& out) const override;

    const LipValve& Valve() const { return valve_; }
    int TrunkEntranceLink() const { return trunk_entrance_; }

    static constexpr int kParamCount = 6;
    static constexpr double kOutputScale = 1.8e-6;
    static constexpr double kOpenEntranceArea = 4.5;
    static constexpr double kValveModeThreshold = 0.02;

private:
    TubeRef trunk_;
    int trunk_entrance_ = 0;
    LipValve valve_;
    double mode_ = 0.0;
};

} // namespace velodrae
