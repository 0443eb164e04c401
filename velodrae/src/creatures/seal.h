#pragma once

#include <memory>

#include "creatures/mammal.h"

namespace velodrae {

// Weddell seal: a small larynx with an extreme range; pulsed breath makes its trills.
// Parameters: pitch, pulseRate, pulse, duty, bright, rough, pressure, mouth.
class Seal final : public Mammal {
public:
    explicit Seal(double rate);
    static std::unique_ptr<Creature> New(double rate);

    void Update(std::span<const double> values, double level, double dt) override;
    double OutputScale() const override { return kOutputScale; }
    void SourceActivityLevels(std::vector<SourceActivity>& out) const override;

    double PulsePhase() const { return pulse_phase_; }
    double PulseEnvelope() const { return pulse_envelope_; }

    static constexpr int kParamCount = 8;
    static constexpr double kOutputScale = 6.4e-8;

private:
    double pulse_phase_ = 0.0;
    double pulse_envelope_ = 1.0;
};

} // namespace velodrae
