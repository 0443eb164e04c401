#pragma once

#include <vector>

#include "creatures/creature.h"
#include "voice/glottis.h"

namespace velodrae {

// The body plan of a mammal model: tube sizes and the tube options that differ between animals.
struct MammalRecipe {
    double trachea_length, trachea_area;
    double pharynx_length, pharynx_area;
    double oral_length, oral_area;
    double nasal_length, nasal_area;
    double vocal_scale;           // section-length scale of pharynx and oral tubes
    double wall_radiation_weight; // of pharynx and oral walls
    double nasal_scale;
    double lung_link_resistance;
    double glottis_slit_length;
    bool nasal_radiates;
    // Glottis character.
    double jitter, shimmer, drift_cents, onset_pressure;
};

// What seal, alligator and elephant share: trachea, glottis, pharynx, oral and nasal tubes with the
// lungs as a fixed-pressure section, and the larynx step that drives the glottis link every sample.
class Mammal : public Creature {
public:
    const Network* network() const override { return &network_; }
    Network* network_mut() override { return &network_; }
    const std::vector<ProbeTube>& ProbeTubes() const override { return probes_; }
    // Seal and alligator: the larynx, then the airway.
    double Process() override {
        LarynxStep();
        return network_.Process();
    }

    int LungsSection() const { return lungs_; }
    int GlottisLink() const { return glottis_link_; }
    int VelumLink() const { return velum_link_; }
    const TubeRef& Oral() const { return oral_; }
    const Glottis& glottis() const { return glottis_; }

protected:
    // Builds the shared tubes and links; the caller adds its own parts, then calls FinishBuild.
    Mammal(double rate, const MammalRecipe& recipe);
    void FinishBuild(std::vector<ProbeTube> probes);

    // Every sample, before Network::Process: the glottis sees the transglottal pressure and sets the
    // glottis link's area.
    void LarynxStep() {
        const double dp =
            network_.Pressure(trachea_.LastSection()) - network_.Pressure(pharynx_.first_section);
        const double area = glottis_.Step(dp);
        const double open = area > 0.0 ? area : 0.0;
        network_.SetLinkArea(glottis_link_, open, open, 0.0);
    }

    void SetLungPressure(double pressure) { network_.SetPressure(lungs_, pressure); }
    // Pharynx targets all `pharynxArea`; oral sections `oralArea`, except those whose relative position
    // (i + 0.5) / n lies beyond `mouthStart`, which get `mouthArea`.
    void SetTractTargets(double pharynxArea, double oralArea, double mouthStart, double mouthArea);
    // The glottal turbulence source; `extra` (may be null) is appended after it.
    void SetNoise(double glottalGain, const NoiseSourceSpec* extra);

    TubeRef nasal_;
    int velum_link_ = 0;
    Network network_;
    std::vector<double> pharynx_targets_;
    std::vector<double> oral_targets_;
    TubeRef trachea_;
    TubeRef pharynx_;
    TubeRef oral_;
    int lungs_ = 0;
    int glottis_link_ = 0;
    Glottis glottis_;
    std::vector<ProbeTube> probes_;
};

} // namespace velodrae
