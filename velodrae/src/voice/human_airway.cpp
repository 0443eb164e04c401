#include "voice/human_airway.h"

#include <algorithm>
#include <cmath>

#include "lib/voice_math.h"

namespace velodrae {
namespace {

constexpr double kSectionLengthFactor = 0.93;
constexpr double kMinSectionLengthFactor = 0.97;
constexpr int kNoiseCapacity = 8;
constexpr double kGeometryTolerance = 1e-7; // cm, or the amount for articulators of 0 to 1

// True when no articulator differs from the other articulation by more than the tolerance (a NaN
// always differs).
bool SameGeometry(const Articulation& a, const Articulation& b) {
    bool same = true;
    for (std::size_t i = 0; i < a.size(); ++i) {
        same = same && std::abs(a[i] - b[i]) <= kGeometryTolerance;
    }
    return same;
}

// Area rate limits, areas in units of s^2.
constexpr double kOpeningBase = 45.0;
constexpr double kProportionalRate = 40.0;
constexpr double kClosingBase = 5.0;
constexpr double kClosingKnee = 0.03;
constexpr double kClosingFull = 0.4;

int RoundHalfUp(double x) {
    return int(std::floor(x + 0.5));
}

TubeDesc Tube(const char* name, int count, double length, double area, std::optional<WallParams> wall,
              double perimeter, double lossMultiplier, double radiationWeight) {
    TubeDesc d;
    d.name = name;
    d.section_count = count;
    d.length = length;
    d.areas = {area};
    d.wall = wall;
    d.perimeter_factor = perimeter;
    d.loss_multiplier = lossMultiplier;
    d.wall_radiation_weight = radiationWeight;
    return d;
}

} // namespace

void limit_area_rate(std::span<double> current, std::span<const double> previous, double dt, double size) {
    const double S = size * size;
    for (std::size_t i = 0; i < current.size() && i < previous.size(); ++i) {
        const double o = previous[i];
        double& a = current[i];
        if (a > o) {
            a = std::min(a, o + (kProportionalRate * a + kOpeningBase * S) * dt);
            continue;
        }
        double e;
        if (o < kClosingKnee * S) {
            e = kClosingBase * S * std::sqrt(std::max(o, 0.0) / (kClosingKnee * S));
        } else {
            e = kClosingBase * S +
                (kOpeningBase * S - kClosingBase * S) *
                    Smoothstep((o - kClosingKnee * S) / (kClosingFull * S - kClosingKnee * S));
        }
        a = std::max(a, o - (kProportionalRate * o + e) * dt);
    }
}

HumanAirway::HumanAirway(double internalRate, const HumanPreset& preset)
    : preset_(preset), min_section_length_(kSoundSpeed / (internalRate * kMinSectionLengthFactor)),
      network_(internalRate), anatomy_(preset) {
    const double s = preset.size;
    const double p = preset.pharynx_scale;
    const double s2 = s * s;
    const double nominal = kSoundSpeed / (internalRate * kSectionLengthFactor);

    const int tracheaCount = std::max(6, int(std::floor(12.0 * s / std::max(nominal, 0.9 * s))));
    const int pharynxCount = std::max(8, int(std::floor(((0.45 * p + 0.55) * 8.7 * s - 1.6 * s) / nominal)));
    const int oralCount = std::max(8, int(std::floor(7.3 * s / nominal)));
    const int nasalCount = std::max(8, int(std::floor(11.4 * s / std::max(nominal, 0.5 * s))));
    const int piriformCount = std::clamp(int(std::floor(2.0 * s / nominal)), 1, 3);

    trachea_ =
        network_.PushTube(Tube("trachea", tracheaCount, 12.0 * s, 2.5 * s2, kTracheaWall, 1.0, 1.0, 0.0));
    pharynx_ =
        network_.PushTube(Tube("pharynx", pharynxCount, 8.8 * s, 3.0 * s2, kSoftTissueWall, 1.25, 1.0, 0.25));
    oral_ = network_.PushTube(Tube("oral", oralCount, 8.3 * s, 3.0 * s2, kSoftTissueWall, 1.5, 1.0, 0.25));
    TubeDesc nasal = Tube("nasal", nasalCount, 11.4 * s, 0.0, kNasalWall, 3.2, 2.5, 0.0);
    nasal.areas.resize(std::size_t(nasalCount));
    for (int i = 0; i < nasalCount; ++i) {
        const double t = (i + 0.5) / nasalCount;
        const double a = t < 0.18 ? 2.6 : t < 0.75 ? 2.0 - 0.6 * (t - 0.18) : t < 0.9 ? 1.4 : 1.0;
        nasal.areas[std::size_t(i)] = s2 * a;
    }
    piriform_ =
        network_.PushTube(Tube("piriform", piriformCount, 2.0 * s, 0.9 * s2, kSoftTissueWall, 1.3, 1.0, 0.0));
    lung_section_ =
        network_.PushTube(Tube("lungs", 1, 1.0, 100.0, std::nullopt, 1.0, 1.0, 0.0)).first_section;
    network_.FixPressure(lung_section_);
    const double sinusVolume = 14.0 * s2 * s;
    const TubeDesc sinus = Tube("sinus", 1, std::cbrt(sinusVolume), std::pow(sinusVolume, 2.0 / 3.0),
                                std::nullopt, 1.2, 1.0, 0.0);
    sinus_section_ = network_.PushTube(sinus).first_section;
    // The nose last: while its branch is held, the section loops run over the sections before it in
    // one piece.
    nasal_ = network_.PushTube(nasal);

    const int lastTrachea = trachea_.LastSection();
    const int lastPharynx = pharynx_.LastSection();
    network_.AddLink(lung_section_, trachea_.first_section, 1,
                     LinkParams{2.5 * s2, 1.0, 0.0, 0.0, 0.0, 19.95 / (2.5 * s2), true});
    glottis_link_ = network_.AddLink(lastTrachea, pharynx_.first_section, 1,
                                     LinkParams{0.0, 0.3 * s, 0.37, 1.0, 1.4 * s, 0.0, true});
    network_.AddLink(lastPharynx, oral_.first_section, 0);
    velum_link_ =
        network_.AddLink(lastPharynx, nasal_.first_section, 1, LinkParams{0.0, s, 0.3, 0.8, 0.0, 0.0, true});
    const int piriformAt = std::min(RoundHalfUp(0.2954545454545454 * pharynxCount), pharynxCount - 1);
    network_.AddLink(pharynx_.first_section + piriformAt, piriform_.first_section, 0);
    network_.AddLink(nasal_.first_section + RoundHalfUp(0.45 * nasalCount), sinus_section_, 1,
                     LinkParams{0.12 * s2, 0.5 * s, 0.0, 0.0, 0.0, 0.0, false});
    network_.AddRadiator(oral_.LastSection());
    network_.AddRadiator(nasal_.LastSection());
    network_.Finalize();

    for (auto* v : {&pharynx_mean_, &pharynx_min_, &pharynx_mean_prev_, &pharynx_min_prev_,
                    &last_pharynx_mean_, &last_pharynx_min_}) {
        v->assign(std::size_t(pharynxCount), 0.0);
    }
    for (auto* v :
         {&oral_mean_, &oral_min_, &oral_mean_prev_, &oral_min_prev_, &last_oral_mean_, &last_oral_min_}) {
        v->assign(std::size_t(oralCount), 0.0);
    }
    noise_sources_.reserve(kNoiseCapacity);
}

void HumanAirway::StorePreviousAreas() {
    std::copy(pharynx_mean_.begin(), pharynx_mean_.end(), pharynx_mean_prev_.begin());
    std::copy(pharynx_min_.begin(), pharynx_min_.end(), pharynx_min_prev_.begin());
    std::copy(oral_mean_.begin(), oral_mean_.end(), oral_mean_prev_.begin());
    std::copy(oral_min_.begin(), oral_min_.end(), oral_min_prev_.begin());
    has_previous_ = true;
}

void HumanAirway::WriteTube(const TubeRef& tube, const ArenaVector<double>& mean,
                            const ArenaVector<double>& minimum, double length) {
    network_.SetTubeLength(tube.tube, length);
    const double sectionLength = length / tube.section_count;
    for (int i = 0; i < tube.section_count; ++i) {
        const int s = tube.first_section + i;
        const double m = mean[std::size_t(i)];
        network_.SetTargetArea(s, std::max(m, 0.0));
        network_.SetTargetEndArea(s, std::max(std::min(m, minimum[std::size_t(i)]), 0.0));
        network_.SetTargetLength(s, sectionLength);
    }
}

void HumanAirway::Update(const Articulation& articulation, double dt) {
    double port;
    // The geometry of an articulation that has moved by less than a tenth of a micrometre since the
    // last computation is that computation's: settled articulators approach their goals without end,
    // and re-measuring the tract for such steps costs a large share of a sustained vowel.
    if (has_last_geometry_ && SameGeometry(articulation, last_articulation_)) {
        port = last_port_;
        std::copy(last_pharynx_mean_.begin(), last_pharynx_mean_.end(), pharynx_mean_.begin());
        std::copy(last_pharynx_min_.begin(), last_pharynx_min_.end(), pharynx_min_.begin());
        std::copy(last_oral_mean_.begin(), last_oral_mean_.end(), oral_mean_.begin());
        std::copy(last_oral_min_.begin(), last_oral_min_.end(), oral_min_.begin());
    } else {
        port = anatomy_.AreaFunction(articulation, profile_);
        anatomy_.SectionAreas(profile_, 0.0, profile_.split_position, pharynx_mean_, pharynx_min_);
        anatomy_.SectionAreas(profile_, profile_.split_position, profile_.total_length, oral_mean_,
                              oral_min_);
        has_last_geometry_ = true;
        last_articulation_ = articulation;
        last_port_ = port;
        std::copy(pharynx_mean_.begin(), pharynx_mean_.end(), last_pharynx_mean_.begin());
        std::copy(pharynx_min_.begin(), pharynx_min_.end(), last_pharynx_min_.begin());
        std::copy(oral_mean_.begin(), oral_mean_.end(), last_oral_mean_.begin());
        std::copy(oral_min_.begin(), oral_min_.end(), last_oral_min_.begin());
    }
    if (dt > 0.0 && has_previous_) {
        const double s = preset_.size;
        limit_area_rate(pharynx_mean_, pharynx_mean_prev_, dt, s);
        limit_area_rate(pharynx_min_, pharynx_min_prev_, dt, s);
        limit_area_rate(oral_mean_, oral_mean_prev_, dt, s);
        limit_area_rate(oral_min_, oral_min_prev_, dt, s);
        for (std::size_t i = 0; i < pharynx_min_.size(); ++i) {
            pharynx_min_[i] = std::clamp(pharynx_min_[i], 0.0, std::max(pharynx_mean_[i], 0.0));
        }
        for (std::size_t i = 0; i < oral_min_.size(); ++i) {
            oral_min_[i] = std::clamp(oral_min_[i], 0.0, std::max(oral_mean_[i], 0.0));
        }
    }
    pharynx_length_ = profile_.split_position;
    oral_length_ = profile_.total_length - profile_.split_position;
    const int P = pharynx_.section_count;
    const int O = oral_.section_count;
    WriteTube(pharynx_, pharynx_mean_, pharynx_min_, std::max(pharynx_length_, P * min_section_length_));
    WriteTube(oral_, oral_mean_, oral_min_, std::max(oral_length_, O * min_section_length_));
    network_.SetLinkTargetArea(velum_link_, std::max(port, 0.0));
    PlaceNoiseSources();
}

double HumanAirway::TractArea(int j) const {
    const int P = pharynx_.section_count;
    return j < P ? pharynx_mean_[std::size_t(j)] : oral_mean_[std::size_t(j - P)];
}

int HumanAirway::TractLink(int j) const {
    const int P = pharynx_.section_count;
    const int O = oral_.section_count;
    if (j < P) {
        return pharynx_.first_internal_link + std::min(std::max(j, 0), P - 2);
    }
    if (j == P) {
        return -1;
    }
    return oral_.first_internal_link + std::min(j - P, O - 2);
}

void HumanAirway::PlaceNoiseSources() {
    const double s = preset_.size;
    const double s2 = s * s;
    const int P = pharynx_.section_count;
    const int O = oral_.section_count;
    noise_sources_.clear();
    // The noise grows with the square of the Reynolds number, which for the flow of a tract scaled by
    // s through a constriction scaled by s falls as s^2: without this a child's /s/ at the same air
    // speed would hiss 5 dB weaker than a man's. A smaller voice's consonants also lose against its
    // higher, stronger vowels and drive less flow from the same noise pressure; with the glottis held
    // open (voiceless consonants, /h/) the gain grows by s^-kAbductedSizeExponent more, so that the
    // hiss under its vowels stays as it was.
    const double a = Clamp01(glottal_abduction_);
    const double sizeGain = (1.0 + (std::pow(s, -kAbductedSizeExponent) - 1.0) * a) / s2;

    const int aspirationTo = pharynx_.first_internal_link + (P == 2 ? 0 : 1);
    const int aspirationBack = trachea_.first_internal_link + trachea_.section_count - 2;
    noise_sources_.push_back(
        {glottis_link_, aspirationTo, aspirationBack,
         kAspirationGain * (1.0 + (kAbductedAspirationBoost * sizeGain - 1.0) * a),
         kAspirationLowpassHz + (kAbductedAspirationLowpassHz - kAspirationLowpassHz) * a,
         kAspirationHighpassHz});

    int narrowest = -1;
    double narrowestArea = INFINITY;
    for (int j = 0; j < P + O; ++j) {
        const double a = TractArea(j);
        if (a > 0.0 && a < narrowestArea) {
            narrowestArea = a;
            narrowest = j;
        }
    }
    if (narrowest >= 0) {
        const double A = narrowestArea;
        const double g = 1.0 - Smoothstep((A - kFullFricationArea * s2) / (0.55 * s2));
        if (g > 0.0) {
            const bool inPharynx = narrowest < P;
            const int tube = inPharynx ? pharynx_.tube : oral_.tube;
            const double sectionLength = network_.TubeLength(tube) / (inPharynx ? P : O);
            const int h = std::max(1, RoundHalfUp(0.9 * s / sectionLength));
            const int last = P + O - 2;
            const int source = TractLink(std::min(narrowest, last));
            // A fricative's channel may run on past its narrowest section; the jet strikes h sections
            // past the channel's end, so that a short tract does not put its noise inside the channel,
            // where the small section behind the source shunts all but the highest frequencies.
            int exit = narrowest;
            if (A <= kFullFricationArea * s2) {
                while (exit + 1 < P + O && TractArea(exit + 1) <= kChannelExitRatio * A) {
                    ++exit;
                }
            }
            const int forward = TractLink(std::min(exit + h, last));
            const int backward = TractLink(std::max(narrowest - h, 0));
            if (source >= 0 && forward >= 0 && backward >= 0) {
                // A channel whose jet strikes past the lips (/f/, /ɸ/) radiates its noise straight out:
                // on the last link it would drive only the small section behind the opening, a loss
                // that grows as the tract shrinks (the child's /f/ was 14 dB under the man's).
                const bool atLips = A <= kFullFricationArea * s2 && exit + h > last;
                noise_sources_.push_back(
                    {source, forward, backward, sizeGain * kFricationGain * g * frication_share_,
                     kFricationLowpassHz, kFricationHighpassHz, atLips ? MouthRadiator() : -1});

                const double oralSection = oral_length_ / O;
                const double centre = inPharynx ? (narrowest + 0.5) * pharynx_length_ / P
                                                : pharynx_length_ + (narrowest - P + 0.5) * oralSection;
                const double incisor = profile_.incisor_position;
                const double r = (incisor - centre) / s;
                const double o = Smoothstep((r - 0.15) / 0.35) * (1.0 - Smoothstep((r - 2.6) / 1.4)) *
                                 (1.0 - Smoothstep((A - 0.2 * s2) / (0.3 * s2)));
                if (o > 0.001) {
                    const double at = (incisor - pharynx_length_) / oralSection;
                    const int e = at > 0.0 ? std::clamp(RoundHalfUp(at), 0, O - 2) : 0;
                    if (e > 0) {
                        noise_sources_.push_back({source, oral_.first_internal_link + e, backward,
                                                  sizeGain * kTeethGain * o * frication_share_,
                                                  kTeethLowpassHz, kTeethHighpassHz});
                    }
                }
            }
        }
    }
    network_.SetNoiseSources(noise_sources_.data(), int(noise_sources_.size()));
}

} // namespace velodrae
