#pragma once

#include <array>
#include <span>
#include <vector>

#include "airway/network.h"
#include "anatomy/human_anatomy.h"
#include "lib/voice_arena.h"
#include "voice/articulator.h"
#include "voice/human_preset.h"

namespace velodrae {

// Limits how fast section areas may change over dt seconds against their previous values: an opening
// by the new area, a closing by the old area, ever more slowly as it nears zero (square-root law).
void limit_area_rate(std::span<double> current, std::span<const double> previous, double dt, double size);

// The human voice's airway: owns the Network with its seven tubes, the HumanAnatomy and its profile,
// and turns articulator positions into network geometry once per control step.
//
// Construction (off the audio thread) builds and finalizes the network, reserves every working list and
// sizes the previous-area arrays, so that no update allocates. Update runs on the thread that renders.
class HumanAirway {
public:
    HumanAirway(double internalRate, const HumanPreset& preset);

    // Writes the geometry of the articulation as network targets. dt = 0 at creation (no rate
    // limit); the control period in seconds afterwards.
    void Update(const Articulation& articulation, double dt);

    // How far the glottis is held open beyond its resting chink, 0 (voicing) to 1 (a voiceless
    // consonant or /h/); the next Update sets the aspiration source from it.
    void SetGlottalAbduction(double share) { glottal_abduction_ = share; }
    // Share of the constrictions' noise gains, 0 to 1: the breath's drive (see HumanVoice).
    void SetFricationShare(double share) { frication_share_ = share; }

    // Keeps the current pharynx and oral areas as the previous ones, so that the following updates
    // limit how fast the areas change.
    void StorePreviousAreas();
    bool HasPreviousAreas() const { return has_previous_; }

    // Puts the network on its targets, at rest (creation).
    void Settle() { network_.JumpToTargets(); }

    Network& network() { return network_; }
    const Network& network() const { return network_; }
    const HumanAnatomy& anatomy() const { return anatomy_; }
    HumanAnatomy& anatomy() { return anatomy_; }
    const AnatomyProfile& profile() const { return profile_; }
    const HumanPreset& preset() const { return preset_; }

    const TubeRef& Trachea() const { return trachea_; }
    const TubeRef& Pharynx() const { return pharynx_; }
    const TubeRef& Oral() const { return oral_; }
    const TubeRef& Nasal() const { return nasal_; }
    const TubeRef& Piriform() const { return piriform_; }
    int LungSection() const { return lung_section_; }
    int SinusSection() const { return sinus_section_; }
    int GlottisLink() const { return glottis_link_; }
    int VelumLink() const { return velum_link_; }
    int MouthRadiator() const { return 0; }
    int NostrilRadiator() const { return 1; }
    int BelowGlottis() const { return trachea_.LastSection(); }
    int AboveGlottis() const { return pharynx_.first_section; }
    int PharynxCount() const { return pharynx_.section_count; }
    int OralCount() const { return oral_.section_count; }
    double PharynxLength() const { return pharynx_length_; }
    double OralLength() const { return oral_length_; }
    double ContactScale() const { return preset_.size; }

    const ArenaVector<double>& PharynxMeanAreas() const { return pharynx_mean_; }
    const ArenaVector<double>& PharynxMinAreas() const { return pharynx_min_; }
    const ArenaVector<double>& OralMeanAreas() const { return oral_mean_; }
    const ArenaVector<double>& OralMinAreas() const { return oral_min_; }

    // Turbulence sources (gain, band in Hz). The gains are those of the adult male; PlaceNoiseSources
    // divides them by s^2 (see there).
    static constexpr double kAspirationGain = 3.2e-6;
    static constexpr double kAspirationLowpassHz = 3500.0;
    static constexpr double kAspirationHighpassHz = 300.0;
    // An abducted glottis blows a steady jet: its breath noise is this much stronger and reaches up to
    // the lowpass below, where voicing's pulsed flow would only hiss under the vowel.
    static constexpr double kAbductedAspirationBoost = 3.0;
    static constexpr double kAbductedAspirationLowpassHz = 8000.0;
    // Held open, a smaller voice's noise gains grow by a further s^-3 (see PlaceNoiseSources).
    static constexpr double kAbductedSizeExponent = 3.0;
    static constexpr double kFricationGain = 8.25e-6;
    static constexpr double kFricationLowpassHz = 8000.0;
    static constexpr double kFricationHighpassHz = 350.0;
    static constexpr double kTeethGain = 1.125e-5;
    static constexpr double kTeethLowpassHz = 10000.0;
    static constexpr double kTeethHighpassHz = 1200.0;
    // A constriction at most this narrow (in s^2) is a fricative's channel, which goes on forward
    // while the sections stay within this ratio of its narrowest area.
    static constexpr double kFullFricationArea = 0.35;
    static constexpr double kChannelExitRatio = 3.0;

private:
    void WriteTube(const TubeRef& tube, const ArenaVector<double>& mean, const ArenaVector<double>& minimum,
                   double length);
    int TractLink(int j) const;
    double TractArea(int j) const; // mean area of tract section j (pharynx, then oral)
    void PlaceNoiseSources();

    HumanPreset preset_;
    double min_section_length_;
    Network network_;
    HumanAnatomy anatomy_;
    AnatomyProfile profile_;

    TubeRef trachea_, pharynx_, oral_, nasal_, piriform_;
    int lung_section_ = 0;
    int sinus_section_ = 0;
    int glottis_link_ = 0;
    int velum_link_ = 0;
    double pharynx_length_ = 8.8;
    double oral_length_ = 8.3;
    double glottal_abduction_ = 0.0;
    double frication_share_ = 1.0;

    ArenaVector<double> pharynx_mean_, pharynx_min_, oral_mean_, oral_min_;
    ArenaVector<double> pharynx_mean_prev_, pharynx_min_prev_, oral_mean_prev_, oral_min_prev_;
    bool has_previous_ = false;
    // The last computed articulation with its port area and section areas (before rate limiting),
    // reused while the articulators stay within a tolerance of it.
    bool has_last_geometry_ = false;
    Articulation last_articulation_{};
    double last_port_ = 0.0;
    ArenaVector<double> last_pharynx_mean_, last_pharynx_min_, last_oral_mean_, last_oral_min_;
    ArenaVector<NoiseSourceSpec> noise_sources_;
};

} // namespace velodrae
