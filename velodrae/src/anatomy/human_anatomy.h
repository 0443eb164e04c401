#pragma once

#include <array>
#include <span>
#include <vector>

#include "anatomy/geom.h"
#include "voice/articulator.h"
#include "voice/human_preset.h"

namespace velodrae {

// One grid line measured across the tract.
struct GridSample {
    Vec2 lower;
    Vec2 upper;
    Vec2 mid;
    double distance = 0.0;          // sagittal air gap, cm
    double area = 0.0;              // cm2
    double position = 0.0;          // along the tract from the glottis, cm
    double measured_distance = 0.0; // the distance before contact refinement and the lip limit
    int kind = 1;                   // 1 pharynx, 2 mouth, 3 front of the mouth
};

// The tract profile that HumanAnatomy::AreaFunction fills; reserved once and reused.
struct AnatomyProfile {
    static constexpr int kCapacity = 256;

    AnatomyProfile() { samples.reserve(kCapacity); }

    ArenaVector<GridSample> samples; // in grid order
    int split_sample = -1;           // first mouth sample, -1 when there is none
    double split_position = 0.0;     // where the pharynx tube ends
    double incisor_position = 0.0;
    double total_length = 0.0;
    double port_area = 0.0; // velopharyngeal port, cm2
};

// Places the samples along the tract (the first at the top of the larynx tube, each further one at the
// distance between midpoints) and fills the split, incisor and total positions.
void place_profile_samples(AnatomyProfile& profile, double larynxTubeLength);

// Each distance to the power of the sagittal-to-area exponent (1.4): std::pow's value to within 3e-15
// of it for the gaps of a tract (1e-4 to 10 cm) and 3e-14 in 1e-30..1e30, exactly std::pow's outside
// (0, NaN and the negative among them). The airway network takes the areas in single precision.
void sagittal_powers(std::span<const double> distances, std::span<double> out);

// Turns the 17 articulator positions into the mid-sagittal shape of the vocal tract and its area
// function. All working lists are reserved at construction (in the arena current then, if any);
// AreaFunction only clears and refills them, so it runs on the audio thread once per control step
// without allocating.
class HumanAnatomy {
public:
    static constexpr int kListCapacity = 256;
    static constexpr int kCrossingCapacity = 64;
    static constexpr int kGridLineCount = 49;

    explicit HumanAnatomy(const HumanPreset& preset);

    // The plain measurement: every segment of every outline measured in order, with nothing kept from
    // one call to the next. The fast one (the default) must give the same results to the bit.
    void SetReference(bool reference) { reference_ = reference; }

    // Called at the end of every AreaFunction with its articulation and profile, on the calling
    // thread; for tests that follow each measurement of a singing voice.
    using Observer = void (*)(void* context, const Articulation& articulation, const AnatomyProfile& profile);
    void SetObserver(Observer observer, void* context) {
        observer_ = observer;
        observer_context_ = context;
    }

    // Rebuilds the outlines and the profile; returns the port area.
    double AreaFunction(const Articulation& articulation, AnatomyProfile& profile);

    // Mean (harmonic) and minimum areas of mean.size() equal sections covering positions x0..x1,
    // using the larynx tube of the last AreaFunction call below the first sample.
    void SectionAreas(const AnatomyProfile& profile, double x0, double x1, std::span<double> mean,
                      std::span<double> minimum) const;

    // Area at a position along the tract (larynx tube, then the samples).
    double AreaAt(const AnatomyProfile& profile, double position) const;
    double LarynxTubeLength() const { return 2.4 * pharynx_scale_ * size_; }

    // Contact outputs of the last AreaFunction call: positive clearance means below the roof.
    double TipClearance() const { return tip_clearance_.clearance; }
    double BodyClearance() const { return body_clearance_.clearance; }
    Vec2 TipNormal() const { return tip_clearance_.normal; }
    Vec2 BodyNormal() const { return body_clearance_.normal; }

    // Shapes of the last call, for inspection.
    double Size() const { return size_; }
    double VelumAngleDegrees() const { return velum_angle_deg_; }
    double VelumSag() const { return velum_sag_; }
    double LipWidth() const { return lip_width_; }
    Vec2 TongueCentre() const { return tongue_centre_; }
    Vec2 TongueTip() const { return tongue_tip_; }
    std::span<const Vec2> DorsumArc() const { return arc_; }
    std::span<const Vec2> UpperOutline() const { return upper_outline_; }
    std::span<const Vec2> LowerOutline() const { return lower_outline_; }
    std::span<const Vec2> PharynxWall() const { return pharynx_wall_; }
    std::span<const Vec2> HardPalate() const { return hard_palate_; }

private:
    struct Measurement {
        bool found = false;
        Vec2 lower;
        Vec2 upper;
        double distance = 0.0;
    };

    Vec2 Transform(double x, double y) const;
    Vec2 JawRotated(double x, double y) const;
    void BuildShapes(const Articulation& a);
    void MeasureGrid(AnatomyProfile& profile);
    Measurement MeasureGridLine(Vec2 origin, Vec2 direction, double range, bool tongueAware);
    void RefineContacts(AnatomyProfile& profile);
    void RefineContactsReference(AnatomyProfile& profile);
    double ContactHalfWidth() const;
    static double FanDegrees(int k);
    Vec2 FanOrigin(int k) const;
    static Vec2 FanDirection(int k);
    void ComputeAreas(AnatomyProfile& profile);
    double LarynxArea(double h) const;
    double AreaAt(const AnatomyProfile& profile, double position, std::size_t& cursor) const;
    void SectionAreasReference(const AnatomyProfile& profile, double x0, double x1, std::span<double> mean,
                               std::span<double> minimum) const;

    // Preset.
    double size_;
    double pharynx_scale_;
    double tongue_radius_;
    double mouth_width_;

    // Fixed anatomy.
    ArenaVector<Vec2> pharynx_wall_;
    ArenaVector<Vec2> hard_palate_;
    Vec2 velum_hinge_;
    Vec2 jaw_pivot_;
    double jaw_radius_;
    Vec2 grid_origin_a_;
    Vec2 grid_origin_b_;
    static constexpr int kFanLineCount = 31;
    std::array<Vec2, kFanLineCount> fan_origin_;
    std::array<Vec2, kFanLineCount> fan_direction_;
    static constexpr int kVelumPointCount = 11;
    std::array<double, kVelumPointCount> velum_bend_{}; // sin(pi o) along the velum, o = k / 10

    bool reference_ = false;
    Observer observer_ = nullptr;
    void* observer_context_ = nullptr;

    // Articulated state of the last call.
    double ventricular_ = 0.0;
    double aryepiglottic_ = 0.0;
    double lateral_ = 0.0;
    double labiodental_ = 0.0;
    double lip_aperture_ = 0.0; // scaled
    double lip_width_ = 0.0;
    double jaw_cos_ = 1.0;
    double jaw_sin_ = 0.0;
    double velum_angle_deg_ = 0.0;
    double velum_sag_ = 0.0;
    double port_area_ = 0.0;
    Vec2 upper_lip_edge_;
    Vec2 lower_lip_edge_;
    Vec2 tongue_centre_;
    Vec2 tongue_tip_;
    Vec2 larynx_point_;  // L0
    int roof_first_ = 0; // index of the velum's free end in the upper outline

    // Working lists, reserved once.
    ArenaVector<Vec2> velum_oral_, velum_nasal_, upper_lip_, lower_lip_, root_, arc_, blade_, underside_,
        upper_outline_, lower_outline_, tongue_polygon_, contact_points_;
    PreparedPolyline roof_;         // from the velum's free end to the incisor tip
    PreparedPolyline tongue_shape_; // the closed tongue polygon
    PreparedPolyline upper_shape_;  // the outlines, for the grid's ray hits
    PreparedPolyline lower_shape_;
    std::vector<double> hits_, crossings_;
    // SectionAreas' sub-positions of a tube; longer tubes take the reference path.
    static constexpr std::size_t kMaxSections = 128;
    mutable ArenaVector<double> sub_position_, sub_area_, sub_reciprocal_;
    std::vector<unsigned char> leaving_;
    Clearance tip_clearance_;
    Clearance body_clearance_;
};

} // namespace velodrae
