#pragma once

#include <memory>

#include "creatures/creature.h"
#include "sources/syrinx_source.h"

namespace velodrae {

// Songbird: two labial pairs of the syrinx, one at the end of each bronchus, each with its own pitch,
// into a trachea, a throat cavity (the OEC) that can track the note, and the beak.
// Parameters: pitch, interval, voices, drive, tension, pressure, purity, oec, gape.
//
// Its bronchi get at least three sections, each shorter than the distance sound travels in one sample
// below about 130 kHz, where the network turns unstable: build it at a rate above that (the creature voice
// runs it at 176.4 kHz or more).
class Songbird final : public Creature {
public:
    explicit Songbird(double rate);
    static std::unique_ptr<Creature> New(double rate);

    const Network* network() const override { return &network_; }
    Network* network_mut() override { return &network_; }
    const std::vector<ProbeTube>& ProbeTubes() const override { return probes_; }
    void Update(std::span<const double> values, double level, double dt) override;
    double Process() override;
    double OutputScale() const override { return kOutputScale; }
    void SourceActivityLevels(std::vector<SourceActivity>& out) const override;

    const SyrinxSource& Left() const { return left_; }
    const SyrinxSource& Right() const { return right_; }
    int OecSection() const { return oec_; }
    int AirSacSection() const { return air_sac_; }
    double OecEdge() const { return oec_edge_; }

    static constexpr int kParamCount = 9;
    static constexpr double kOutputScale = 4.8e-7;
    static constexpr double kLabialAreaPerOpening = 0.03; // cm2 of labial gap at full opening

private:
    Network network_;
    std::vector<ProbeTube> probes_;
    std::vector<double> beak_targets_;
    SyrinxSource left_;
    SyrinxSource right_;
    TubeRef beak_;
    int air_sac_ = 0;
    int left_link_ = 0;
    int right_link_ = 0;
    int oec_ = 0;
    double oec_edge_;
};

} // namespace velodrae
