// The tract measurement's fast path (rays against whole outlines in vector lanes, points measured
// together, the fan of grid lines taken from construction, samples far from the roof left
// unmeasured) against its plain reference in the same build: every measurement a singing voice makes,
// and a table of articulations across the articulators' ranges, must give the same profile, section
// areas and contacts to the bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "anatomy/human_anatomy.h"
#include "tests/velodrae/sung_lines.h"
#include "velodrae.h"
#include "voice/human_voice.h"
#include "voice/voice_engine.h"

namespace velodrae {
namespace {

using testing_support::SingLine;
using testing_support::SungLine;
using testing_support::SungLines;

constexpr double kRate = 48000.0;

bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Measures each articulation with a fast and a reference anatomy of one preset, in the same order, and
// records the first difference.
class MeasurementPair {
public:
    MeasurementPair(const HumanPreset& preset, int pharynxSections, int oralSections)
        : reference_(preset), own_fast_(preset), fast_(&own_fast_), pharynx_(std::size_t(pharynxSections)),
          oral_(std::size_t(oralSections)) {
        reference_.SetReference(true);
    }

    // Follows another (fast) anatomy instead of the pair's own.
    void Follow(HumanAnatomy& fast) {
        fast_ = &fast;
        fast.SetObserver(
            [](void* self, const Articulation& a, const AnatomyProfile& profile) {
                static_cast<MeasurementPair*>(self)->Check(a, profile);
            },
            this);
    }

    void Measure(const Articulation& a) {
        const double port = own_fast_.AreaFunction(a, own_profile_);
        Check(a, own_profile_);
        Expect("port", port, reference_port_);
    }

    // The measurement of `a` that the fast anatomy just made into `fast`.
    void Check(const Articulation& a, const AnatomyProfile& fast) {
        ++measurements_;
        reference_port_ = reference_.AreaFunction(a, profile_);
        Expect("sample count", double(fast.samples.size()), double(profile_.samples.size()));
        for (std::size_t k = 0; k < std::min(fast.samples.size(), profile_.samples.size()); ++k) {
            const GridSample& f = fast.samples[k];
            const GridSample& r = profile_.samples[k];
            Expect("lower", f.lower.x, r.lower.x, k);
            Expect("lower", f.lower.y, r.lower.y, k);
            Expect("upper", f.upper.x, r.upper.x, k);
            Expect("upper", f.upper.y, r.upper.y, k);
            Expect("mid", f.mid.x, r.mid.x, k);
            Expect("mid", f.mid.y, r.mid.y, k);
            Expect("distance", f.distance, r.distance, k);
            Expect("area", f.area, r.area, k);
            Expect("position", f.position, r.position, k);
            Expect("measured distance", f.measured_distance, r.measured_distance, k);
            Expect("kind", f.kind, r.kind, k);
        }
        Expect("split sample", fast.split_sample, profile_.split_sample);
        Expect("split position", fast.split_position, profile_.split_position);
        Expect("incisor position", fast.incisor_position, profile_.incisor_position);
        Expect("total length", fast.total_length, profile_.total_length);
        Expect("port area", fast.port_area, profile_.port_area);
        Expect("tip clearance", fast_->TipClearance(), reference_.TipClearance());
        Expect("body clearance", fast_->BodyClearance(), reference_.BodyClearance());
        Expect("tip normal", fast_->TipNormal().x, reference_.TipNormal().x);
        Expect("tip normal", fast_->TipNormal().y, reference_.TipNormal().y);
        Expect("body normal", fast_->BodyNormal().x, reference_.BodyNormal().x);
        Expect("body normal", fast_->BodyNormal().y, reference_.BodyNormal().y);
        // Both tubes' sections as the airway takes them, and a span across the larynx tube.
        const double b = reference_.LarynxTubeLength();
        const double spans[][2] = {{0.0, profile_.split_position},
                                   {profile_.split_position, profile_.total_length},
                                   {0.5 * b, 1.5 * b}};
        for (const auto& span : spans) {
            for (auto* sections : {&pharynx_, &oral_}) {
                SectionsOf(*fast_, fast, span[0], span[1], *sections);
                const Sections fastSections = *sections;
                SectionsOf(reference_, profile_, span[0], span[1], *sections);
                for (std::size_t j = 0; j < sections->mean.size(); ++j) {
                    Expect("section mean", fastSections.mean[j], sections->mean[j], j);
                    Expect("section minimum", fastSections.minimum[j], sections->minimum[j], j);
                }
            }
        }
    }

    int Measurements() const { return measurements_; }
    const std::string& FirstDifference() const { return first_difference_; }

private:
    struct Sections {
        explicit Sections(std::size_t n) : mean(n), minimum(n) {}
        std::vector<double> mean, minimum;
    };

    static void SectionsOf(const HumanAnatomy& anatomy, const AnatomyProfile& profile, double x0, double x1,
                           Sections& out) {
        anatomy.SectionAreas(profile, x0, x1, out.mean, out.minimum);
    }

    void Expect(const char* what, double fast, double reference, std::size_t index = 0) {
        if (first_difference_.empty() && !SameBits(fast, reference)) {
            first_difference_ = std::string(what) + " [" + std::to_string(index) + "] of measurement " +
                                std::to_string(measurements_) + ": fast " + std::to_string(fast) +
                                ", reference " + std::to_string(reference);
        }
    }

    HumanAnatomy reference_;
    HumanAnatomy own_fast_;
    HumanAnatomy* fast_;
    AnatomyProfile profile_, own_profile_;
    double reference_port_ = 0.0;
    Sections pharynx_, oral_;
    int measurements_ = 0;
    std::string first_difference_;
};

struct VoiceDeleter {
    void operator()(VoiceEngine* v) const { voice_free(v); }
};

TEST(AnatomyMeasurement, EverySungMeasurementMatchesTheReferenceBitForBit) {
    for (const SungLine& line : SungLines()) {
        SCOPED_TRACE(line.name);
        std::unique_ptr<VoiceEngine, VoiceDeleter> v(voice_new(kRate, line.femaleness, line.childness, line.text));
        ASSERT_NE(v, nullptr);
        HumanAirway& airway = v->voice->airway();
        MeasurementPair pair(v->voice->preset(), airway.PharynxCount(), airway.OralCount());
        pair.Follow(airway.anatomy());
        int blocks = 0;
        SingLine(v.get(), line, [&](const float*) { ++blocks; });
        airway.anatomy().SetObserver(nullptr, nullptr);
        EXPECT_GT(pair.Measurements(), blocks / 2);
        EXPECT_EQ(pair.FirstDifference(), "");
    }
}

TEST(AnatomyMeasurement, ArticulationsAcrossTheRangesMatchTheReferenceBitForBit) {
    const auto& table = ArticulatorTable();
    for (const HumanPreset& preset : {BuiltinHumanPresets()[0], BuiltinHumanPresets()[1],
                                      BuiltinHumanPresets()[2], BlendHumanPreset(0.5, 0.3)}) {
        SCOPED_TRACE(preset.size);
        MeasurementPair pair(preset, 29, 37);
        // Each articulator at its ends with the others at rest, then random postures (a seeded
        // draw: tongue against the roof, closed and pressed lips, lowered velum among them).
        Articulation rest = RestArticulation();
        pair.Measure(rest);
        for (int c = 0; c < kArticulatorCount; ++c) {
            for (const double value : {table[std::size_t(c)].min, table[std::size_t(c)].max}) {
                Articulation a = rest;
                a[std::size_t(c)] = value;
                pair.Measure(a);
            }
        }
        std::mt19937 random(22);
        for (int n = 0; n < 400; ++n) {
            Articulation a;
            for (int c = 0; c < kArticulatorCount; ++c) {
                std::uniform_real_distribution<double> within(table[std::size_t(c)].min, table[std::size_t(c)].max);
                a[std::size_t(c)] = within(random);
            }
            pair.Measure(a);
        }
        EXPECT_EQ(pair.FirstDifference(), "");
    }
}

} // namespace
} // namespace velodrae
