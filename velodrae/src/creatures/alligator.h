#pragma once

#include <memory>

#include "creatures/mammal.h"

namespace velodrae {

// American alligator: a chaotic, very low roar through a long, nearly closed tract.
// Parameters: pitch, chaos, pressure, mouth, nostrils, hiss.
class Alligator final : public Mammal {
public:
    explicit Alligator(double rate);
    static std::unique_ptr<Creature> New(double rate);

    void Update(std::span<const double> values, double level, double dt) override;
    double OutputScale() const override { return kOutputScale; }
    void SourceActivityLevels(std::vector<SourceActivity>& out) const override;

    static constexpr int kParamCount = 6;
    static constexpr double kOutputScale = 2.8e-7;
};

} // namespace velodrae
