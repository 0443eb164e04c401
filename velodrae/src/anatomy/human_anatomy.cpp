/*
 * Turns articulator settings into the cross-section areas of a vocal tract seen from the side.
 * AreaFunction runs the stages in a fixed order: BuildShapes draws the outlines, MeasureGrid casts
 * rays between them to get gaps from larynx to lips, RefineContacts adjusts the gaps where the
 * tongue nears the roof, and ComputeAreas converts gaps to areas and places them along the tract.
 * AreaAt and SectionAreas then read that profile, adding the larynx tube from settings stored by
 * the last AreaFunction call, so that call must come first. Scratch lists are members reused
 * between calls. With reference_ set, the plain queries and loops run in place of the fast ones.
 */
#include "anatomy/human_anatomy.h"

#include <algorithm>
#include <cmath>

#include "lib/voice_math.h"

namespace velodrae {
namespace {

constexpr double kDegrees = kPi / 180.0;
// FanDegrees, the velum loop and the front lines divide by the literals 30, 10 and 5, one less
// than their point counts, so that the last index lands on the end of its range. Changing a count
// means changing its divisor too.
constexpr int kVelumPoints = 11;
constexpr int kLipPoints = 7;
constexpr int kRootPoints = 9;
constexpr int kArcPoints = 32;
constexpr int kBladePoints = 7;
constexpr int kUndersidePoints = 6;
constexpr int kPharynxLines = 12;
constexpr int kFanLines = 31;
constexpr double kFanFirstDegrees = 180.0;
constexpr double kFanSpanDegrees = 144.0;
constexpr int kFrontLines = 6;
// An area at or below this closes its whole section: FinishSection then writes 0 for both the mean
// and the minimum, and no reciprocal of such an area enters a sum.
constexpr double kClosedArea = 1e-5;
constexpr int kSubPositions = 8;

// Sagittal-to-area coefficients A = alpha d^beta.
constexpr double kAreaExponent = 1.4;
// ComputeAreas picks the coefficient by sample kind: kind 1 takes the pharynx value, kind 2 goes
// from the back to the front mouth value across the tongue tip, and kind 3 starts from the incisor
// value and goes over to an ellipse.
constexpr double kPharynxAlpha = 2.0;
constexpr double kBackMouthAlpha = 2.6;
constexpr double kIncisorAlpha = 2.0;
constexpr double kSpikeLimit = 1.35; // a sample may exceed the smaller of its neighbours by this factor
constexpr double kFrontMouthAlpha = 1.6;

// Sets capacity only; the lists stay empty until they are filled.
template <typename T> void ReserveAll(std::initializer_list<ArenaVector<T>*> lists, std::size_t n) {
    for (auto* list : lists) {
        list->reserve(n);
    }
}

// Appends the points of `from` from index `first` on.
void AppendFrom(ArenaVector<Vec2>& out, const ArenaVector<Vec2>& from, std::size_t first) {
    // Passing 1 as `first` drops a curve's starting point where it repeats the end of the curve
    // before it, which keeps a zero-length segment out of the joined outline.
    for (std::size_t i = first; i < from.size(); ++i) {
        out.push_back(from[i]);
    }
}

} // namespace

// Lays the samples along the tract's midline: the first sits at the top of the larynx tube, and
// each later one is farther by the distance between neighbouring midpoints. With a tube of 2 and
// midpoints 0.5 apart the positions are 2, 2.5, 3. The midpoints, kinds and split_sample must be
// final before the call.
void place_profile_samples(AnatomyProfile& profile, double larynxTubeLength) {
    auto& samples = profile.samples;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        samples[k].position =
            k == 0 ? larynxTubeLength : samples[k - 1].position + Length(samples[k].mid - samples[k - 1].mid);
    }
    // With no samples the tract is the larynx tube alone, so the three landmarks fall together at
    // its end; returning here also keeps back() off an empty list.
    if (samples.empty()) {
        profile.split_position = profile.incisor_position = profile.total_length = larynxTubeLength;
        return;
    }
    const GridSample& last = samples.back();
    // Without a mouth sample the pharynx ends at sample 12; a tract with fewer samples ends it at the last.
    constexpr std::size_t kFallbackSplit = 12;
    // split_sample is -1 when no mouth sample was found, and the test for that comes before the
    // cast to an unsigned type, which would make it a huge index.
    if (profile.split_sample >= 0 && std::size_t(profile.split_sample) < samples.size()) {
        profile.split_position = samples[std::size_t(profile.split_sample)].position;
    } else {
        profile.split_position = samples[std::min(kFallbackSplit, samples.size() - 1)].position;
    }
    // The last position stands unless a sample of kind 3 exists; the first of those then marks the
    // incisors.
    profile.incisor_position = last.position;
    for (const GridSample& g : samples) {
        if (g.kind == 3) {
            profile.incisor_position = g.position;
            break;
        }
    }
    profile.total_length = last.position;
}

namespace {

using Lanes = double __attribute__((vector_size(4 * sizeof(double))));
using LaneBits = long long __attribute__((vector_size(4 * sizeof(double))));

constexpr double kLn2High = 6.93147180369123816490e-01; // ln 2 in two parts, the first with low bits 0
constexpr double kLn2Low = 1.90821492927058770002e-10;
constexpr double kRounder = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer
constexpr double kPlainLow = 1e-30;             // outside this range std::pow takes over
constexpr double kPlainHigh = 1e30;

// x^kAreaExponent as exp(kAreaExponent ln x) of four x in the plain range: ln by its atanh series on
// the mantissa, exp by its Taylor series after removing the nearest multiple of ln 2.
__attribute__((always_inline)) inline void PlainPowersOfFour(const double* __restrict x,
                                                             double* __restrict out) {
    Lanes v;
    for (int j = 0; j < 4; ++j) {
        v[j] = x[j];
    }
    // The split into exponent and mantissa holds for positive normal numbers only. Zeros,
    // negatives, infinities and NaN still pass through here, but sagittal_powers discards their
    // results.
    const LaneBits bits = (LaneBits)v;
    const LaneBits biased = (bits >> 52) & 0x7FF;
    // Keeping the mantissa bits and setting the exponent field to 1023 gives m in [1, 2), with x =
    // m * 2^e.
    Lanes m = (Lanes)((bits & 0x000FFFFFFFFFFFFFLL) | 0x3FF0000000000000LL);
    // The biased exponent as a double: placed in the low bits of 2^52, whose mantissa is 0.
    constexpr double kTwo52 = 4503599627370496.0;
    Lanes e = (Lanes)(biased | (LaneBits)(Lanes{} + kTwo52)) - kTwo52 - 1023.0;
    // Folding the upper part of the range down keeps m between about 0.707 and 1.414, so that |t|
    // stays below 0.172 and the series can stop early. For x = 3, m = 1.5 and e = 1 become m =
    // 0.75 and e = 2.
    const auto high = m > 1.4142135623730951;
    m = high ? m * 0.5 : m;
    e = high ? e + 1.0 : e;
    const Lanes t = (m - 1.0) / (m + 1.0);
    const Lanes t2 = t * t;
    // Horner form of 1 + t2/3 + t2^2/5 + ... + t2^11/23; ln m is 2t times this. With |t| below
    // 0.172 the first term left out is under 1e-19.
    Lanes series = t2 * (1.0 / 23.0) + 1.0 / 21.0;
    for (const double c : {1.0 / 19.0, 1.0 / 17.0, 1.0 / 15.0, 1.0 / 13.0, 1.0 / 11.0, 1.0 / 9.0, 1.0 / 7.0,
                           1.0 / 5.0, 1.0 / 3.0, 1.0}) {
        series = series * t2 + c;
    }
    const Lanes logM = 2.0 * t * series;
    // The large part e * kLn2High is exact, because the low bits of kLn2High are 0, and it is
    // added last, after the small parts have been summed among themselves. This keeps the rounding
    // error of the sum small.
    const Lanes y = kAreaExponent * (e * kLn2High + (e * kLn2Low + logM));
    // Adding and then subtracting kRounder leaves the nearest integer to y / ln 2. The two
    // operations must stay in this order: a build that lets the compiler regroup floating-point
    // sums could cancel them and lose the rounding.
    const Lanes k = (y * (1.0 / 0.6931471805599453) + kRounder) - kRounder;
    const Lanes r = (y - k * kLn2High) - k * kLn2Low;
    // Taylor series of exp to r^13 in Horner form. The remainder r is at most about 0.347 in size,
    // so the first term left out is near 4e-18.
    Lanes exp = r * (1.0 / 6227020800.0) + 1.0 / 479001600.0;
    for (const double c : {1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0,
                           1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0}) {
        exp = exp * r + c;
    }
    // In k + kRounder the integer sits in the lowest mantissa bits, so subtracting the bits of
    // kRounder gives it as a signed integer, negative values included. Shifted into the exponent
    // field with the bias added, it becomes 2^k. For x = 8, y / ln 2 is 4.2, so k = 4 and the
    // result is exp(0.2 ln 2) * 16, about 18.38. In the plain range k stays within about 140
    // either way, far from overflowing the exponent.
    const LaneBits whole = (LaneBits)(k + kRounder) - (LaneBits)(Lanes{} + kRounder);
    const Lanes scale = (Lanes)((whole + 1023) << 52);
    const Lanes result = exp * scale;
    for (int j = 0; j < 4; ++j) {
        out[j] = result[j];
    }
}

// All blocks in one loop, so that the processor overlaps their long chains of operations.
VELODRAE_SIMD_CLONES void PlainPowers(int blocks, const double* __restrict x, double* __restrict out) {
    for (int b = 0; b < blocks; ++b) {
        PlainPowersOfFour(x + 4 * b, out + 4 * b);
    }
}

} // namespace

// Raises each distance to kAreaExponent, 64 at a time in groups of four lanes. `out` must be at
// least as long as `distances`; empty input writes nothing.
void sagittal_powers(std::span<const double> distances, std::span<double> out) {
    constexpr std::size_t kBatch = 64;
    alignas(32) double x[kBatch];
    alignas(32) double y[kBatch];
    for (std::size_t first = 0; first < distances.size(); first += kBatch) {
        const std::size_t count = std::min(kBatch, distances.size() - first);
        // Rounded up to whole groups of four: 5 distances give 8 lanes. The buffers hold it, since
        // 64 is itself a multiple of four.
        const std::size_t padded = (count + 3) / 4 * 4;
        // Lanes past the distances repeat the last; their results are not read.
        for (std::size_t j = 0; j < padded; ++j) {
            x[j] = distances[first + std::min(j, count - 1)];
        }
        PlainPowers(int(padded / 4), x, y);
        for (std::size_t j = 0; j < count; ++j) {
            const double d = x[j];
            // Both comparisons are false for NaN, so it goes to std::pow along with values outside
            // the range. A closed gap of 0 takes that way too and gives 0.
            out[first + j] = d >= kPlainLow && d <= kPlainHigh ? y[j] : std::pow(d, kAreaExponent);
        }
    }
}

// Reserves the working lists once and computes whatever depends on the preset alone, so that
// BuildShapes only has to work out what the articulation moves.
HumanAnatomy::HumanAnatomy(const HumanPreset& preset)
    : size_(preset.size), pharynx_scale_(preset.pharynx_scale),
      tongue_radius_(preset.tongue_radius * preset.size), mouth_width_(preset.mouth_width) {
    ReserveAll<Vec2>({&pharynx_wall_, &hard_palate_, &velum_oral_, &velum_nasal_, &upper_lip_, &lower_lip_,
                      &root_, &arc_, &blade_, &underside_, &upper_outline_, &lower_outline_, &tongue_polygon_,
                      &contact_points_},
                     kListCapacity);
    roof_.Reserve(kListCapacity);
    upper_shape_.Reserve(kListCapacity);
    lower_shape_.Reserve(kListCapacity);
    tongue_shape_.Reserve(kListCapacity);
    // Room for the sub-positions of kMaxSections sections. SectionAreas checks this capacity and
    // hands longer requests to the plain version instead of growing the lists.
    for (auto* v : {&sub_position_, &sub_area_, &sub_reciprocal_}) {
        v->reserve(kMaxSections * kSubPositions);
    }
    // These capacities shape results, not just speed: ray_polyline_hits stops at the capacity of
    // its output list, and MeasureGridLine passes hits_.capacity() to the range query so that both
    // ways of measuring consider the same number of hits.
    hits_.reserve(kCrossingCapacity);
    crossings_.reserve(kCrossingCapacity);
    leaving_.reserve(kCrossingCapacity);

    const double s = size_;
    const double p = pharynx_scale_;
    // The four lowest points stretch with the pharynx scale about height 7, the same pivot
    // Transform uses; the points from 7.5 up depend on the size alone. The lowest is at -1.5 for a
    // scale of 1 and at 0.2 for a scale of 0.8.
    const Vec2 wall[] = {{-1.0, 7.0 - 8.5 * p}, {-1.1, 7.0 - 5.5 * p}, {-1.2, 7.0 - 3.4 * p},
                         {-1.3, 7.0 - 1.4 * p}, {-1.38, 7.5},          {-1.33, 8.9},
                         {-1.05, 10.1},         {-0.45, 10.9},         {0.4, 11.3}};
    Vec2 scaledWall[9];
    for (int i = 0; i < 9; ++i) {
        scaledWall[i] = wall[i] * s;
    }
    catmull_rom_points(scaledWall, 4, pharynx_wall_);
    const Vec2 palate[] = {{0.93, 9.6},    {1.618, 9.92},  {2.392, 10.18}, {3.166, 10.3},
                           {3.854, 10.25}, {4.456, 10.05}, {4.972, 9.72},  {5.359, 9.36},
                           {5.66, 9.05},   {5.9008, 8.7},  {6.0728, 8.3},  {6.1932, 7.95}};
    Vec2 scaledPalate[12];
    for (int i = 0; i < 12; ++i) {
        scaledPalate[i] = palate[i] * s;
    }
    catmull_rom_points(scaledPalate, 3, hard_palate_);
    velum_hinge_ = Vec2{0.93, 9.75} * s;
    jaw_pivot_ = Vec2{-2.5, 10.5} * s;
    // Distance from the pivot to the jaw point (6.047, 7.75) that BuildShapes puts into the lower
    // outline. Dividing a jaw displacement by it gives the angle that moves this point that far
    // along its arc.
    jaw_radius_ = Length(Vec2{6.047 * s, 7.75 * s} - jaw_pivot_);
    grid_origin_a_ = {2.306 * s, (7.0 - 0.05 * p) * s};
    grid_origin_b_ = {4.37 * s, (7.0 - 0.15 * p) * s};
    for (int k = 0; k < kVelumPoints; ++k) {
        // The bend is 0 at the hinge and at the free end and 1 halfway, so the sag curves the
        // velum without moving either end.
        velum_bend_[std::size_t(k)] = std::sin(kPi * (k / 10.0));
    }
    // Ties the class's own counts to the loop bounds used here, so that changing one without the
    // other stops the build.
    static_assert(kFanLineCount == kFanLines && kVelumPointCount == kVelumPoints);
    for (int k = 0; k < kFanLines; ++k) {
        // Stored from the same two functions the reference measurement calls for every line, so
        // both use equal rays.
        fan_origin_[std::size_t(k)] = FanOrigin(k);
        fan_direction_[std::size_t(k)] = FanDirection(k);
    }
}

double HumanAnatomy::FanDegrees(int k) {
    return kFanFirstDegrees - kFanSpanDegrees * k / 30.0;
}

Vec2 HumanAnatomy::FanOrigin(int k) const {
    return grid_origin_a_ +
           (grid_origin_b_ - grid_origin_a_) * Smoothstep(std::max(0.0, (k / 30.0 - 0.45) / 0.55));
}

Vec2 HumanAnatomy::FanDirection(int k) {
    const double angle = FanDegrees(k) * kDegrees;
    // A unit vector, so that ray parameters along it are lengths and can be compared with ranges
    // given in multiples of the size.
    return {std::cos(angle), std::sin(angle)};
}

// Maps articulator coordinates to the plane: x beyond 0.5 is shortened to 0.86 of its excess, y
// below 7 is stretched by the pharynx scale, and both are then scaled by the size. For x = 2.5 the
// result is 0.5 + 0.86 * 2 = 2.22 times the size. Both rules are continuous where they set in.
Vec2 HumanAnatomy::Transform(double x, double y) const {
    if (x > 0.5) {
        x = 0.5 + 0.86 * (x - 0.5);
    }
    if (y < 7.0) {
        y = 7.0 - (7.0 - y) * pharynx_scale_;
    }
    return {x * size_, y * size_};
}

Vec2 HumanAnatomy::JawRotated(double x, double y) const {
    // Reads jaw_cos_ and jaw_sin_, so BuildShapes must set the jaw before it builds anything
    // carried by it. The coordinates are scaled by the size only and do not go through Transform.
    const Vec2 d = Vec2{x * size_, y * size_} - jaw_pivot_;
    return jaw_pivot_ + Vec2{d.x * jaw_cos_ - d.y * jaw_sin_, d.x * jaw_sin_ + d.y * jaw_cos_};
}

void HumanAnatomy::BuildShapes(const Articulation& art) {
    // The order of the parts matters: the jaw's rotation is needed by the lower lip, the underside
    // and the mouth floor, the tongue tip by the blade and the contact points, and the joined
    // outlines and prepared shapes need every curve finished.
    const double s = size_;
    const double p = pharynx_scale_;
    const double R = tongue_radius_;

    // Velum.
    const double v = Clamp01(art[kVelum] / 1.2);
    const double phi = (194.0 + 46.0 * v) * kDegrees;
    const double sag = 0.3 * v - 0.12;
    velum_angle_deg_ = 194.0 + 46.0 * v;
    velum_sag_ = sag;
    velum_oral_.clear();
    velum_nasal_.clear();
    const Vec2 direction{std::cos(phi), std::sin(phi)};
    // For the angles used here this normal points downward, so adding it gives the oral side and
    // subtracting it the nasal side.
    const Vec2 normal{-std::sin(phi), std::cos(phi)};
    const Vec2 palateStart = hard_palate_.front();
    for (int k = 0; k < kVelumPoints; ++k) {
        const double o = k / 10.0;
        const Vec2 m =
            velum_hinge_ + direction * (2.8 * s * o) - Vec2{0.0, velum_bend_[std::size_t(k)] * sag * s};
        const double h = (0.48 - 0.2 * o) * s;
        Vec2 oral = m + normal * h;
        // The first part of the oral side is drawn toward the start of the hard palate, fully at k
        // = 0 and not at all from k = 4 on. The two curves therefore meet in one point, and the
        // upper outline can leave out the palate's first.
        if (o / 0.35 < 1.0) {
            const double pull = (1.0 - o / 0.35) * (1.0 - o / 0.35);
            oral = oral + (palateStart - oral) * pull;
        }
        velum_oral_.push_back(oral);
        velum_nasal_.push_back(m - normal * h);
    }
    // Taken from the setting without the upper limit, so the port keeps widening after the velum's
    // shape has reached its end.
    port_area_ = std::max(art[kVelum], 0.0) * s * s;

    // Jaw.
    const double theta = -std::clamp(art[kJaw], -0.2, 3.0) * s / jaw_radius_;
    jaw_cos_ = std::cos(theta);
    jaw_sin_ = std::sin(theta);

    // Lips.
    const double pr = std::clamp(art[kLipProt], -0.2, 1.6);
    const double ld = Clamp01(art[kLabiodental]);
    // Not clamped: a negative aperture means pressed lips, and ComputeAreas turns it into a closed
    // gap.
    const double ap = art[kLipAp] * s;
    const double w = Clamp01(art[kLipWidth]);
    labiodental_ = ld;
    lip_aperture_ = ap;
    lip_width_ = (1.1 + w * (mouth_width_ - 1.1)) * s;
    const double frontX = 0.95 * pr * s + Transform(8.15 + 0.12 * (1.0 - w), 7.0).x;
    const double midY = (7.85 - 0.3 * art[kJaw]) * s;
    // The aperture is shared 0.35 upward and 0.65 downward, so that without a labiodental setting
    // the edges are exactly the aperture apart in height.
    Vec2 upperEdge{frontX - 0.15 * s, midY + 0.35 * ap + 0.35 * ld * s};
    Vec2 lowerEdge{frontX - 0.25 * s, midY - 0.65 * ap};
    if (ld > 0.0) {
        const Vec2 incisor = hard_palate_.back();
        // A full labiodental setting brings the lower edge just under the end of the hard palate,
        // while the upper edge goes 0.7 of the way to a point in front of and above it, clearing
        // the lower lip. At most 0.1 of a negative aperture can push the lower edge above the
        // palate's end.
        lowerEdge = Lerp(lowerEdge, {incisor.x + 0.05 * s, incisor.y - std::max(ap, -0.1)}, ld);
        upperEdge = Lerp(upperEdge, {incisor.x + 0.55 * s, incisor.y + 0.45 * s}, 0.7 * ld);
    }
    upper_lip_edge_ = upperEdge;
    lower_lip_edge_ = lowerEdge;
    upper_lip_.clear();
    cubic_bezier_points({6.3652 * s, 8.35 * s}, {6.6652 * s + 0.4 * pr * s, 8.4 * s},
                        {upperEdge.x - 0.35 * s, upperEdge.y + 0.12 * s}, upperEdge, kLipPoints, upper_lip_);
    lower_lip_.clear();
    // The lower lip grows from a point that turns with the jaw; the upper lip's root is fixed.
    const Vec2 lipRoot = JawRotated(6.1932, 7.45);
    cubic_bezier_points(lipRoot, {lipRoot.x + 0.25 * s + 0.3 * pr * s, lipRoot.y - 0.05 * s},
                        {lowerEdge.x - 0.3 * s, lowerEdge.y - 0.12 * s}, lowerEdge, kLipPoints, lower_lip_);

    // Tongue.
    const Vec2 c = Transform(art[kTbX], art[kTbY]);
    tongue_centre_ = c;
    // The root follows the tongue body in part: 0.45 of its forward shift and 0.3 of its rise from
    // a rest place, and 0.55 of the larynx movement.
    const Vec2 rootPoint{art[kRoot] * s + 0.45 * (c.x - 2.564 * s) + 0.715 * s,
                         (7.0 - 3.7 * p) * s + 0.3 * (c.y - (7.0 - 0.15 * p) * s) + 0.55 * art[kLarynx] * s};
    const double back = 200.0 * kDegrees;
    // The root curve ends on the body circle at 200 degrees, and its last control point lies on
    // the circle's tangent there, so it runs into the arc without a corner.
    const Vec2 q = c + Vec2{std::cos(back), std::sin(back)} * R;
    const double dq = Length(q - rootPoint);
    root_.clear();
    cubic_bezier_points(rootPoint, rootPoint + Vec2{0.08 * s, dq / 3.0},
                        q + Vec2{-std::sin(back), std::cos(back)} * (dq / 3.0), q, kRootPoints, root_);
    Vec2 tip = Transform(art[kTtX], art[kTtY]);
    double reach = Length(tip - c);
    // The tip is kept at least 1.05 radii from the centre, because the blade leaves the circle
    // along a tangent and a point inside the circle has none. The divisor of 1 avoids dividing by
    // zero when tip and centre coincide.
    if (reach < 1.05 * R) {
        const double divisor = reach > 0.0 ? reach : 1.0;
        tip = c + (tip - c) * (1.05 * R / divisor);
        reach = Length(tip - c);
    }
    tongue_tip_ = tip;
    // Angle of the point where a line from the tip touches the circle: the tip's direction plus
    // acos(R / reach). At a reach of 2R that adds 60 degrees. The test before acos keeps its
    // argument below 1.
    double alpha = std::atan2(tip.y - c.y, tip.x - c.x);
    if (reach > 1.0001 * R) {
        alpha += std::acos(R / reach);
    }
    // The two loops bring the angle into (-160, 200] degrees, so that the arc runs clockwise from
    // 200 over the top by less than a full turn; 230 degrees becomes -130.
    while (alpha > back) {
        alpha -= 2.0 * kPi;
    }
    while (alpha <= -160.0 * kDegrees) {
        alpha += 2.0 * kPi;
    }
    // The arc's points turn by equal steps: one rotation each instead of a cosine and a sine. The
    // rounding that gathers over the steps stays near 1e-15 cm, far below the single precision the
    // airway network takes the areas in.
    arc_.clear();
    const double step = (alpha - back) / (kArcPoints - 1);
    const double stepCos = std::cos(step);
    const double stepSin = std::sin(step);
    Vec2 radial{std::cos(back), std::sin(back)};
    for (int k = 0; k < kArcPoints; ++k) {
        arc_.push_back(c + radial * R);
        radial = {radial.x * stepCos - radial.y * stepSin, radial.x * stepSin + radial.y * stepCos};
    }
    const Vec2 g = arc_.back();
    const double curl = Clamp01(art[kTtCurl]);
    blade_.clear();
    // Without the lift the middle control point would lie on the straight tangent from the circle
    // to the tip, and the blade would be flat. The lift, growing with the curl, arches it upward.
    quadratic_bezier_points(g,
                            g + Vec2{std::sin(alpha), -std::cos(alpha)} * (Length(g - tip) / 2.0) +
                                Vec2{0.0, (0.5 * curl + 0.18) * s},
                            tip, kBladePoints, blade_);
    const double dip = art[kBladeDip];
    if (dip > 0.0) {
        // The lower limit avoids a zero or negative span when the tip is not in front of the
        // centre.
        const double span = std::max(tip.x - c.x, 1e-6);
        const auto lower = [&](Vec2& pt) {
            const double u = (pt.x - c.x) / span;
            if (u > 0.0 && u < 1.0) {
                // The dip is 0 above the centre and at the tip, and deepest near u = 0.42, where
                // u^0.8 is one half; there it lowers the surface by 0.9 * dip * s.
                const double sn = std::sin(kPi * std::pow(u, 0.8));
                pt.y -= 0.9 * dip * s * sn * sn;
            }
        };
        for (Vec2& pt : arc_) {
            lower(pt);
        }
        // The tip stays where it is, as the underside starts from it. Index 0 repeats the arc's
        // last point, which the loop above has already treated; the outlines take the blade from
        // index 1 on.
        for (std::size_t i = 1; i + 1 < blade_.size(); ++i) {
            lower(blade_[i]);
        }
    }
    underside_.clear();
    quadratic_bezier_points(tip, {tip.x - 0.4 * curl * s - 0.3 * s, tip.y - 0.6 * s},
                            JawRotated(4.972, 7.0 - 0.85 * p), kUndersidePoints, underside_);

    // Upper outline: pharynx wall up to just below the velum, velum, hard palate, upper lip.
    upper_outline_.clear();
    // The wall is followed upward to 0.3 s below the velum's free end and cut there at an
    // interpolated point. The previous point is below the cut and this one is not, so the divisor
    // is positive.
    const double wallTop = velum_oral_.back().y - 0.3 * s;
    for (std::size_t i = 0; i < pharynx_wall_.size(); ++i) {
        const Vec2 pt = pharynx_wall_[i];
        if (pt.y < wallTop) {
            upper_outline_.push_back(pt);
            continue;
        }
        if (i > 0) {
            const Vec2 prev = pharynx_wall_[i - 1];
            upper_outline_.push_back(Lerp(prev, pt, (wallTop - prev.y) / (pt.y - prev.y)));
        }
        break;
    }
    // Remembers where the velum begins, since roof_ is the stretch of velum and hard palate
    // without the wall or the lip. The velum is appended backward, from free end to hinge, so that
    // the outline runs from back to front throughout. Points below the roof then lie on its right
    // and have positive signed distances.
    roof_first_ = int(upper_outline_.size());
    for (int k = kVelumPoints - 1; k >= 0; --k) {
        upper_outline_.push_back(velum_oral_[std::size_t(k)]);
    }
    AppendFrom(upper_outline_, hard_palate_, 1);
    const std::size_t roofEnd = upper_outline_.size();
    AppendFrom(upper_outline_, upper_lip_, 0);

    roof_.Assign(std::span<const Vec2>(upper_outline_)
                     .subspan(std::size_t(roof_first_), roofEnd - std::size_t(roof_first_)));

    // Lower outline: larynx, tongue contour from above L1, blade, underside, mouth floor, lower lip.
    lower_outline_.clear();
    const Vec2 l0{0.3 * s, (7.0 - 4.6 * p) * s + art[kLarynx] * s};
    const Vec2 l1{0.35 * (rootPoint.x - 0.75 * s),
                  (7.0 - 2.5 * p) * s + 0.15 * (c.y - (7.0 - 0.15 * p) * s) + 0.8 * art[kLarynx] * s};
    larynx_point_ = l0;
    lower_outline_.push_back(l0);
    lower_outline_.push_back(l1);
    // The tongue contour is cut just above the second larynx point, in the same way as the wall,
    // so that the outline does not double back below it.
    const double contourStart = l1.y + 0.05 * s;
    const std::size_t contourCount = root_.size() + arc_.size() - 1;
    const auto contour = [&](std::size_t i) {
        // Root and arc read as one list; the arc's first point is passed over because the root
        // already ends there.
        return i < root_.size() ? root_[i] : arc_[i - root_.size() + 1];
    };
    for (std::size_t i = 0; i < contourCount; ++i) {
        const Vec2 pt = contour(i);
        if (pt.y <= contourStart) {
            continue;
        }
        if (i > 0) {
            const Vec2 prev = contour(i - 1);
            lower_outline_.push_back(Lerp(prev, pt, (contourStart - prev.y) / (pt.y - prev.y)));
        }
        const std::size_t from = i >= root_.size() ? i + 1 : i;
        for (std::size_t j = from; j < contourCount; ++j) {
            lower_outline_.push_back(contour(j));
        }
        break;
    }
    AppendFrom(lower_outline_, blade_, 1);
    AppendFrom(lower_outline_, underside_, 1);
    lower_outline_.push_back(JawRotated(5.402, 7.0 - 0.75 * p));
    lower_outline_.push_back(JawRotated(5.617, 7.0 - 0.45 * p));
    lower_outline_.push_back(JawRotated(5.8492, 7.15));
    lower_outline_.push_back(JawRotated(6.047, 7.75));
    lower_outline_.push_back(JawRotated(6.1932, 7.45));
    AppendFrom(lower_outline_, lower_lip_, 0);

    // Contact of the tongue tip and body with the roof.
    contact_points_.clear();
    AppendFrom(contact_points_, blade_, 2);
    contact_points_.push_back(underside_[1]);
    contact_points_.push_back(underside_[2]);
    // Both clearances are signed and turn negative when the tongue is pushed through the roof;
    // ContactHalfWidth takes the smaller.
    tip_clearance_ = reference_ ? reference::polyline_clearance(roof_, contact_points_)
                                : polyline_clearance(roof_, contact_points_);
    body_clearance_ =
        reference_ ? reference::polyline_clearance(roof_, arc_) : polyline_clearance(roof_, arc_);

    tongue_polygon_.clear();
    AppendFrom(tongue_polygon_, root_, 0);
    AppendFrom(tongue_polygon_, arc_, 1);
    AppendFrom(tongue_polygon_, blade_, 1);
    AppendFrom(tongue_polygon_, underside_, 1);
    tongue_polygon_.push_back(JawRotated(5.402, 7.0 - 0.75 * p));
    tongue_polygon_.push_back(JawRotated(5.617, 7.0 - 0.45 * p));
    // The first point again, as the polygon queries expect a closed outline.
    tongue_polygon_.push_back(root_.front());
    tongue_shape_.Assign(tongue_polygon_);
    // Rays are the only queries made on these two, so their per-segment data is not prepared.
    upper_shape_.Assign(upper_outline_, false);
    lower_shape_.Assign(lower_outline_, false);
}

// Inlined into MeasureGrid, so that the measurement stays in registers.
__attribute__((always_inline)) inline HumanAnatomy::Measurement
HumanAnatomy::MeasureGridLine(Vec2 o, Vec2 u, double range, bool tongueAware) {
    // Measures the gap along the ray from o in direction u, from the lower outline to the nearest
    // point of the upper one. Without an upper hit within `range` nothing is found and the caller
    // adds no sample. `tongueAware` tells how the lower end is chosen: the last crossing of the
    // lower outline, or the sorted crossings with tongue material subtracted.
    const double s = size_;
    Measurement m;
    const auto upperHits = [&](Vec2 from, Vec2 along, double maximum, std::vector<double>& out) {
        if (reference_) {
            ray_polyline_hits(from, along, upper_outline_, maximum, out);
        } else {
            ray_polyline_hits(from, along, upper_shape_, maximum, out);
        }
    };
    const auto lowerHits = [&](Vec2 from, Vec2 along, double maximum, std::vector<double>& out,
                               std::vector<unsigned char>* leaving) {
        if (reference_) {
            ray_polyline_hits(from, along, lower_outline_, maximum, out, leaving);
        } else {
            ray_polyline_hits(from, along, lower_shape_, maximum, out, leaving);
        }
    };
    // The least or greatest hit where that is all that counts: the fast measurement keeps no list.
    const auto hitRange = [&](bool upper, Vec2 from, Vec2 along, double maximum, double& least,
                              double& greatest) {
        if (!reference_) {
            return ray_polyline_hit_range(from, along, upper ? upper_shape_ : lower_shape_, maximum,
                                          hits_.capacity(), least, greatest);
        }
        if (upper) {
            upperHits(from, along, maximum, hits_);
        } else {
            lowerHits(from, along, maximum, hits_, nullptr);
        }
        if (hits_.empty()) {
            return false;
        }
        least = *std::min_element(hits_.begin(), hits_.end());
        greatest = *std::max_element(hits_.begin(), hits_.end());
        return true;
    };
    double l;
    double farthest;
    if (!hitRange(true, o, u, range, l, farthest)) {
        return m;
    }
    // The lower outline is searched 1.5 s past the roof, so that a tongue pushed through it is
    // still hit and gives a gap of 0 instead of looking absent.
    const double reach = l + 1.5 * s;
    double lowerT = 0.0;
    if (!tongueAware) {
        double nearest;
        double greatest;
        // The lower crossing farthest along the ray bounds the air. If there is none, the gap is
        // taken as 3.5 s.
        lowerT = hitRange(false, o, u, reach, nearest, greatest) ? greatest : l - 3.5 * s;
    } else {
        lowerHits(o, u, reach, crossings_, &leaving_);
        // Stable insertion sort by parameter, carrying the leaving flags.
        for (std::size_t i = 1; i < crossings_.size(); ++i) {
            const double t = crossings_[i];
            const unsigned char f = leaving_[i];
            std::size_t j = i;
            for (; j > 0 && crossings_[j - 1] > t; --j) {
                crossings_[j] = crossings_[j - 1];
                leaving_[j] = leaving_[j - 1];
            }
            crossings_[j] = t;
            leaving_[j] = f;
        }
        std::size_t first = 0;
        // If the first crossing leads out of the tongue, the ray began inside it and the air
        // starts there. Otherwise it began in air, and the surface is sought behind the origin,
        // which makes lowerT negative, at most 2.5 s back. That search uses hits_, so the sorted
        // crossings are left intact.
        if (!crossings_.empty() && leaving_[0]) {
            lowerT = crossings_[0];
            first = 1;
        } else {
            double nearest;
            double greatest;
            lowerT = -(hitRange(false, o, u * -1.0, 2.5 * s, nearest, greatest) ? nearest : 2.5 * s);
        }
        // Tongue material that the ray re-enters before the roof does not count as air.
        for (std::size_t i = first; i < crossings_.size(); ++i) {
            const double t = crossings_[i];
            if (t >= l) {
                break;
            }
            // Moving the lower end up by the thickness re-entered leaves the sum of the air
            // stretches as the gap. With the roof at 3 and crossings out at 1, in at 1.5 and out
            // at 2, lowerT becomes 1.5 and the gap 1.5, that is 0.5 + 1. The lower end is then no
            // longer a point on the surface.
            if (!leaving_[i]) {
                const double close = i + 1 < crossings_.size() ? crossings_[i + 1] : reach;
                lowerT += std::min(close, l) - t;
            }
        }
    }
    m.found = true;
    m.distance = std::max(l - lowerT, 0.0);
    // With the tongue past the roof both ends fall on the roof, so the midpoint stays within the
    // tract.
    lowerT = std::min(lowerT, l);
    m.lower = o + u * lowerT;
    m.upper = o + u * l;
    return m;
}

// Adds samples from the larynx up to the lips in tract order, which place_profile_samples relies
// on to sum distances. Lines that find no roof add none, so the number of samples varies.
void HumanAnatomy::MeasureGrid(AnatomyProfile& profile) {
    const double s = size_;
    const double p = pharynx_scale_;
    auto& samples = profile.samples;
    // Filled in place: a sample built aside and copied over reads back halves just written.
    const auto add = [&](const Measurement& m, int kind) {
        GridSample& g = samples.emplace_back();
        g.lower = m.lower;
        g.upper = m.upper;
        g.mid = Lerp(m.lower, m.upper, 0.5);
        g.distance = m.distance;
        // Keeps the gap as the ray saw it; the later steps change `distance` alone.
        g.measured_distance = m.distance;
        g.kind = kind;
    };

    const double y0 = larynx_point_.y + 0.12 * s;
    const double y1 = (7.0 - 0.05 * p) * s;
    for (int k = 0; k < kPharynxLines; ++k) {
        const Measurement m = MeasureGridLine({4.6 * s, y0 + (double(k) / kPharynxLines) * (y1 - y0)},
                                              {-1.0, 0.0}, 9.0 * s, false);
        if (m.found) {
            add(m, 1);
        }
    }

    profile.split_sample = -1;
    for (int k = 0; k < kFanLines; ++k) {
        // The fan depends on the anatomy alone: the fast measurement takes its lines from construction.
        const double angleDeg = FanDegrees(k);
        const Vec2 origin = reference_ ? FanOrigin(k) : fan_origin_[std::size_t(k)];
        const Vec2 direction = reference_ ? FanDirection(k) : fan_direction_[std::size_t(k)];
        const Measurement m = MeasureGridLine(origin, direction, 8.0 * s, true);
        if (!m.found) {
            continue;
        }
        if (profile.split_sample < 0 && angleDeg <= 150.0) {
            profile.split_sample = int(samples.size());
        }
        add(m, profile.split_sample < 0 ? 1 : 2);
    }

    const Vec2 u = upper_lip_edge_;
    const Vec2 l = lower_lip_edge_;
    const double x0 = hard_palate_.back().x + 0.03 * s;
    // The lines end just behind the rearmost lip edge but span at least 0.3 s, even when the lips
    // are drawn far back.
    const double x1 = std::max(x0 + 0.3 * s, std::min(u.x, l.x) - 0.04 * s);
    for (int k = 0; k < kFrontLines; ++k) {
        const double x = x0 + (k / 5.0) * (x1 - x0);
        Measurement m = MeasureGridLine({x, 4.0 * s}, {0.0, 1.0}, 8.0 * s, false);
        if (!m.found) {
            continue;
        }
        // In front of the lower lip's edge no lip bounds the gap, so a lower end is made up that
        // falls 4 units for every 3 forward and never rises above the roof. For labiodental
        // settings above 0.7 it goes over, within 0.1 s, to a gap of 3.5 s, so that the tract
        // opens right after the constriction.
        if (x > l.x) {
            const double upperY = m.upper.y;
            double yl = std::min(l.y - (4.0 / 3.0) * (x - l.x), upperY);
            yl += Smoothstep((x - l.x) / (0.1 * s)) * Smoothstep((labiodental_ - 0.7) / 0.3) *
                  ((upperY - 3.5 * s) - yl);
            m.lower = {x, yl};
            m.distance = upperY - yl;
        }
        add(m, 3);
    }
}

namespace {

// The weight of a sample at roof distance e: 1 on the roof, 0 from 0.25 s off it.
double RoofWeight(double e, double s) {
    return 1.0 - Smoothstep((e - 0.15 * s) / (0.1 * s));
}

void ApplyContact(GridSample& g, double f, double weight, double s) {
    // f is the tongue's signed distance from the roof, negative when pushed into it. `gt` can only
    // narrow the gap, while `gu` draws it to f either way. Both are 0 from 0.6 s on. At s = 1 and
    // full weight, a gap of 0.8 with f = 0.1 becomes 0.1, a gap of 0.05 widens to 0.1, and a
    // negative f closes the gap.
    const double gu = (1.0 - Smoothstep((f - 0.15 * s) / (0.45 * s))) * weight;
    const double gt = (1.0 - Smoothstep((f - 0.45 * s) / (0.15 * s))) * weight;
    if (gu > 0.0 || gt > 0.0) {
        const double fp = std::max(f, 0.0);
        const double t = g.distance + gt * (std::min(fp, g.distance) - g.distance);
        g.distance = t + gu * (fp - t);
    }
}

// Places beside the sample, in half widths along the roof. There is no 0 because the sample's own
// upper point is measured first.
constexpr double kContactOffsets[] = {-1.0, -0.5, 0.5, 1.0};

} // namespace

double HumanAnatomy::ContactHalfWidth() const {
    const double s = size_;
    const double c = std::min(tip_clearance_.clearance, body_clearance_.clearance);
    // The half width is 0.1 s while the tongue just touches or stays clear, and grows to 0.2 s as
    // it presses 0.06 s or more into the roof, so a firmer contact covers more of the roof.
    const double k = Clamp01((c + 0.06 * s) / (0.06 * s));
    return (2.0 - Smoothstep(k)) * 0.1 * s;
}

void HumanAnatomy::RefineContactsReference(AnatomyProfile& profile) {
    const double s = size_;
    const double h = ContactHalfWidth();
    const double roofLength = roof_.arc.empty() ? 0.0 : roof_.arc.back();
    for (GridSample& g : profile.samples) {
        const ClosestPoint onRoof = reference::closest_point_on_polyline(roof_, g.upper);
        const double e = onRoof.distance;
        const double weight = RoofWeight(e, s);
        // Written as a negation so that a NaN weight is skipped as well.
        if (!(weight > 0.0)) {
            continue;
        }
        double f = reference::polygon_signed_distance(tongue_shape_, g.upper);
        // The places beside lie within h + e of the upper point, so the tongue's distance there
        // can be smaller by at most that much. If it would still exceed 0.6 s, ApplyContact would
        // change nothing and the queries are spared.
        if (f - h - e <= 0.6 * s) {
            for (const double offset : kContactOffsets) {
                const double at = std::clamp(onRoof.arc_position + h * offset, 0.0, roofLength);
                f = std::min(f,
                             reference::polygon_signed_distance(tongue_shape_, polyline_point_at(roof_, at)));
            }
        }
        ApplyContact(g, f, weight, s);
    }
}

void HumanAnatomy::RefineContacts(AnatomyProfile& profile) {
    // Both ways are meant to give the same gaps; a change to the rule in one must be made in the
    // other.
    if (reference_) {
        RefineContactsReference(profile);
        return;
    }
    const double s = size_;
    const double h = ContactHalfWidth();
    const double roofLength = roof_.arc.empty() ? 0.0 : roof_.arc.back();
    // Only distances that can still change a sample are measured exactly; the queries are told
    // where that ends. The roof weight is 0 from 0.25 s off the roof on, so points farther than
    // 0.26 s (a margin no rounding bridges) are left as they are: first those outside the roof's box
    // grown by that much, then those the roof query finds no nearer.
    const double roofReach = 0.26 * s;
    // A tongue at or beyond this distance moves no gap: both contact weights are exactly 0.
    const double untouched = 0.6 * s * (1.0 + 1e-9);
    double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
    for (const Vec2 p : roof_.points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // The tongue's signed distance where it is below `below` (inside always), infinity otherwise.
    const auto tongue = [&](Vec2 p, double below) -> double {
        if (polygon_beyond(tongue_shape_, p, below)) {
            return INFINITY;
        }
        // Inside the tongue the depth is measured without a limit, since any negative value
        // matters. Outside, a limit of 0 or less cannot be met by a positive distance, so the
        // outline is not measured.
        if (polygon_contains(tongue_shape_, p)) {
            return -polygon_outline_distance(tongue_shape_, p);
        }
        return below > 0.0 ? polygon_outline_distance(tongue_shape_, p, below) : INFINITY;
    };
    const auto refine = [&](GridSample& g, const ClosestPoint& onRoof) {
        if (onRoof.segment < 0) {
            return;
        }
        const double e = onRoof.distance;
        const double weight = RoofWeight(e, s);
        if (!(weight > 0.0)) {
            return;
        }
        // From 0.6 s + h + e on, the points beside are not measured and the gap stays.
        double f = tongue(g.upper, 0.6 * s + h + e);
        if (!(f < INFINITY)) {
            return;
        }
        if (f - h - e <= 0.6 * s) {
            for (const double offset : kContactOffsets) {
                const double at = std::clamp(onRoof.arc_position + h * offset, 0.0, roofLength);
                // Only a value below the least so far can change it, and one from `untouched` up
                // has no effect, so the smaller of the two is the limit. Once f is negative, only
                // points inside the tongue are still measured.
                f = std::min(f, tongue(polyline_point_at(roof_, at), std::min(f, untouched)));
            }
        }
        ApplyContact(g, f, weight, s);
    };
    // The samples' roof queries a few at a time, so that the roof's segments are loaded once for them;
    // each sample's refinement depends on its own alone.
    constexpr std::size_t kBatch = 4;
    // The pointers refer into profile.samples, which must not grow until the last flush.
    GridSample* pending[kBatch];
    Vec2 uppers[kBatch];
    ClosestPoint onRoof[kBatch];
    std::size_t count = 0;
    const auto flush = [&] {
        closest_points_on_polyline(roof_, std::span(uppers, count), std::span(onRoof, count), roofReach);
        for (std::size_t i = 0; i < count; ++i) {
            refine(*pending[i], onRoof[i]);
        }
        count = 0;
    };
    for (GridSample& g : profile.samples) {
        const Vec2 u = g.upper;
        if (u.x < minX - roofReach || u.x > maxX + roofReach || u.y < minY - roofReach ||
            u.y > maxY + roofReach) {
            continue;
        }
        pending[count] = &g;
        uppers[count] = u;
        if (++count == kBatch) {
            flush();
        }
    }
    // The last group may hold fewer than kBatch samples; flush passes just the filled part.
    if (count > 0) {
        flush();
    }
}

// Limits the lip gaps, turns gaps into areas, trims spikes, opens the lateral channel and places
// the samples, in that order. The split and the midpoints must already come from MeasureGrid.
void HumanAnatomy::ComputeAreas(AnatomyProfile& profile) {
    const double s = size_;
    auto& samples = profile.samples;
    const double incisorX = hard_palate_.back().x;
    const double lipFront = std::min(upper_lip_edge_.x, lower_lip_edge_.x);
    // Reaches 1 at a labiodental setting of 0.5, where the lip limit below stops applying; the
    // test z < 1 also guards the division by 1 - z.
    const double z = Smoothstep(2.0 * labiodental_);
    // The gaps' powers are taken a block at a time, in vector lanes.
    constexpr std::size_t kBlock = 64;
    double distance[kBlock];
    double powers[kBlock];
    for (std::size_t k = 0; k < samples.size(); ++k) {
        GridSample& g = samples[k];
        const double x = g.mid.x;
        // At the start of each block the lip limit is applied to all its gaps before their powers
        // are taken, so the areas below see limited gaps throughout.
        if (k % kBlock == 0) {
            const std::size_t count = std::min(kBlock, samples.size() - k);
            for (std::size_t j = 0; j < count; ++j) {
                GridSample& h = samples[k + j];
                if (h.kind == 3 && h.mid.x >= incisorX && z < 1.0) {
                    const double front = std::max(lipFront - h.mid.x, 0.0);
                    // The gap behind the lips may exceed the aperture by the square of the
                    // distance to the lip front. At s = 1, with an aperture of 0.2, no labiodental
                    // setting and a point 0.6 behind the front, the limit is 0.2 + 0.36 / 1.2 =
                    // 0.5.
                    const double limit = lip_aperture_ + 0.3 * s * z / (1.0 - z) + front * front / (1.2 * s);
                    // Pressed lips (a negative aperture) close the tract; they must not make the gap
                    // negative.
                    h.distance = std::max(0.0, std::min(h.distance, limit));
                }
                distance[j] = h.distance;
            }
            sagittal_powers(std::span<const double>(distance, count), std::span<double>(powers, count));
        }
        const double power = powers[k % kBlock];
        if (g.kind == 1) {
            g.area = kPharynxAlpha * power;
        } else if (g.kind == 2) {
            // The coefficient falls from 2.6 at the tongue tip to 1.6 at 0.4 s in front of it.
            const double blend = Smoothstep((x - tongue_tip_.x) / (0.4 * s));
            g.area = kBackMouthAlpha * power + (kFrontMouthAlpha * power - kBackMouthAlpha * power) * blend;
        } else {
            const double blend = Clamp01((x - incisorX) / (0.45 * s));
            // Between the lips the opening is taken as an ellipse with the gap and the lip width
            // as its axes; it takes over fully 0.45 s in front of the incisors.
            const double ellipse = (kPi / 4.0) * g.distance * lip_width_;
            g.area = kIncisorAlpha * power + (ellipse - kIncisorAlpha * power) * blend;
        }
    }
    // A spike is judged against its neighbours as measured: limiting in place would carry a closure's
    // zero area on through every later sample and shut the whole tract in front of a stop.
    if (!samples.empty()) {
        // `before` holds the left neighbour's area from before its own trimming, and the right one
        // is still untouched. Areas 1, 5, 2 become 1, 1.35, 2. The first and last samples are
        // kept, and fewer than three samples are left alone.
        double before = samples[0].area;
        for (std::size_t k = 0; k + 2 < samples.size(); ++k) {
            const double measured = samples[k + 1].area;
            samples[k + 1].area = std::min(measured, kSpikeLimit * std::min(before, samples[k + 2].area));
            before = measured;
        }
    }
    // Gives mouth samples near the tongue tip a least area, so that air passes beside the tongue
    // even where its middle touches the roof. Coming after the spike limit, the opening is not
    // trimmed away again.
    if (lateral_ > 0.0) {
        for (GridSample& g : samples) {
            if (g.kind >= 2 && Length(g.mid - tongue_tip_) <= 1.4 * s) {
                g.area = std::max(g.area, 0.35 * lateral_ * s * s);
            }
        }
    }
    profile.port_area = port_area_;
    place_profile_samples(profile, LarynxTubeLength());
}

// Computes the whole profile for one articulation and returns the velar port's area. It also
// stores the two larynx settings LarynxArea reads, so AreaAt and SectionAreas depend on the latest
// call here as well as on the profile they are given.
double HumanAnatomy::AreaFunction(const Articulation& articulation, AnatomyProfile& profile) {
    ventricular_ = Clamp01(articulation[kVentricular]);
    aryepiglottic_ = Clamp01(articulation[kAryepiglottic]);
    lateral_ = articulation[kLateral];
    BuildShapes(articulation);
    profile.samples.clear();
    MeasureGrid(profile);
    RefineContacts(profile);
    ComputeAreas(profile);
    // Called last, so that the observer sees areas and positions in their final state.
    if (observer_ != nullptr) {
        observer_(observer_context_, articulation, profile);
    }
    return port_area_;
}

double HumanAnatomy::LarynxArea(double h) const {
    // The area is set by the relative height m in the tube: 1.3 at the bottom, a narrowing `cv` in
    // the middle, and a slope of 2d above. Ramps over 0.27 to 0.33 and 0.47 to 0.53 join them; the
    // second ends at 1.2 + 0.06d, just where the slope takes over. The ventricular setting takes
    // `cv` from 0.95 to 0.2375, and the aryepiglottic one takes d from 0.7 to -0.85, so that the
    // tube narrows toward its top.
    const double m = h / LarynxTubeLength();
    const double cv = 0.95 * (1.0 - 0.75 * ventricular_);
    const double d = 0.7 - 1.55 * aryepiglottic_;
    double a;
    if (m < 0.27) {
        a = 1.3;
    } else if (std::abs(m - 0.3) < 0.03) {
        a = 1.3 + (cv - 1.3) * (m - 0.27) / 0.06;
    } else if (m <= 0.47) {
        a = cv;
    } else if (std::abs(m - 0.5) < 0.03) {
        a = cv + (1.2 + 0.06 * d - cv) * (m - 0.47) / 0.06;
    } else {
        a = 1.2 + 2.0 * d * (m - 0.5);
    }
    return a * size_ * size_;
}

double HumanAnatomy::AreaAt(const AnatomyProfile& profile, double h) const {
    // For single lookups: the search starts from the first sample every time.
    std::size_t cursor = 0;
    return AreaAt(profile, h, cursor);
}

double HumanAnatomy::AreaAt(const AnatomyProfile& profile, double h, std::size_t& cursor) const {
    const double b = LarynxTubeLength();
    const auto& samples = profile.samples;
    // The last tenth of the larynx tube blends from its own area into the first sample's, which
    // avoids a step where the tube meets the grid.
    if (h <= 0.9 * b) {
        return LarynxArea(h);
    }
    if (h <= b) {
        const double larynx = LarynxArea(h);
        const double first = samples.empty() ? larynx : samples.front().area;
        return larynx + (first - larynx) * (h - 0.9 * b) / (0.1 * b);
    }
    if (samples.empty()) {
        return LarynxArea(b);
    }
    if (h <= samples.front().position) {
        return samples.front().area;
    }
    if (h >= samples.back().position) {
        return samples.back().area;
    }
    // The last sample at or below h; positions only grow, so ascending queries walk forward.
    if (cursor >= samples.size() || samples[cursor].position > h) {
        cursor = 0;
    }
    while (cursor + 1 < samples.size() && samples[cursor + 1].position <= h) {
        ++cursor;
    }
    const GridSample& lo = samples[cursor];
    const GridSample& hi = samples[cursor + 1];
    // Two samples at the same place would otherwise divide by zero.
    const double gap = std::max(hi.position - lo.position, 1e-9);
    return lo.area + (hi.area - lo.area) * (h - lo.position) / gap;
}

namespace {

// Takes the samples of a section (those below `hi`) into its minimum and closure and writes its
// harmonic mean and minimum areas.
void FinishSection(const ArenaVector<GridSample>& samples, std::size_t& next, double hi, double runMin,
                   bool closed, double sum, double& mean, double& minimum) {
    // `next` carries on from section to section, so a sample counts in one section only. This
    // catches a narrow place that lies between two sub-positions.
    for (; next < samples.size() && samples[next].position < hi; ++next) {
        runMin = std::min(runMin, samples[next].area);
        closed = closed || samples[next].area <= kClosedArea;
    }
    // When closed, the sum may have been cut short and is not used. Seven areas of 1 and one of
    // 0.1 sum to 17 in reciprocals and give 8 / 17, about 0.47, so the narrow part dominates the
    // mean.
    const double harmonic = closed ? 0.0 : kSubPositions / sum;
    mean = harmonic;
    minimum = closed ? 0.0 : std::min(runMin, harmonic);
}

// Sub-positions of n sections: h[j * kSubPositions + i] at (i + 0.5) / kSubPositions into section j.
VELODRAE_SIMD_CLONES void SubPositions(int n, double x0, double delta, double* __restrict h) {
    for (int k = 0; k < n * kSubPositions; ++k) {
        const int j = k / kSubPositions;
        const int i = k % kSubPositions;
        // The same expression as in SectionAreasReference. The first sub-position of section 2
        // lies at x0 + 2.0625 delta.
        h[k] = x0 + (double(j) + (i + 0.5) / kSubPositions) * delta;
    }
}

// AreaAt's interpolation between two samples for the positions h[first..last).
VELODRAE_SIMD_CLONES void Interpolate(int first, int last, const double* __restrict h, double loArea,
                                      double rise, double loPosition, double gap, double* __restrict area) {
    for (int k = first; k < last; ++k) {
        area[k] = loArea + rise * (h[k] - loPosition) / gap;
    }
}

VELODRAE_SIMD_CLONES void Reciprocals(int count, const double* __restrict area,
                                      double* __restrict reciprocal) {
    for (int k = 0; k < count; ++k) {
        // A zero area gives infinity here, which does no harm: the section is closed before that
        // reciprocal would be added.
        reciprocal[k] = 1.0 / area[k];
    }
}

} // namespace

void HumanAnatomy::SectionAreas(const AnatomyProfile& profile, double x0, double x1, std::span<double> mean,
                                std::span<double> minimum) const {
    // Splits x0 to x1 into as many equal sections as `mean` has elements. The method is const but
    // writes the shared scratch lists, so one object must not be used for this by two threads at
    // once.
    const std::size_t n = mean.size();
    const double delta = n == 0 ? 0.0 : (x1 - x0) / double(n);
    const auto& samples = profile.samples;
    // The sub-positions are walked in order against the samples, which needs them rising.
    bool rising = delta > 0.0 && n * kSubPositions <= sub_position_.capacity();
    for (std::size_t k = 1; rising && k < samples.size(); ++k) {
        rising = samples[k - 1].position <= samples[k].position;
    }
    if (reference_ || !rising) {
        SectionAreasReference(profile, x0, x1, mean, minimum);
        return;
    }
    // AreaAt of every sub-position in order: the larynx tube and the ends one at a time (few), the
    // runs between two samples together, then all the reciprocals; the sections then take them as
    // SectionAreasReference does.
    const int count = int(n) * kSubPositions;
    for (auto* v : {&sub_position_, &sub_area_, &sub_reciprocal_}) {
        v->resize(std::size_t(count));
    }
    double* h = sub_position_.data();
    double* area = sub_area_.data();
    SubPositions(int(n), x0, delta, h);
    const double b = LarynxTubeLength();
    std::size_t cursor = 0;
    int k = 0;
    // Handles the larynx tube and everything up to the first sample. With fewer than two samples
    // there is no interval to interpolate in, and this loop takes all the positions.
    for (; k < count && (h[k] <= b || samples.size() < 2 || h[k] <= samples.front().position); ++k) {
        area[k] = AreaAt(profile, h[k], cursor);
    }
    const double back = samples.empty() ? 0.0 : samples.back().position;
    std::size_t m = 0; // the interval [position m, position m + 1) holding h[k]
    // As h[k] is below the last sample's position, a sample beyond it exists and the search for
    // the interval stays within the list.
    while (k < count && h[k] < back) {
        while (samples[m + 1].position <= h[k]) {
            ++m;
        }
        const double end = samples[m + 1].position;
        int last = k + 1;
        // Collects the sub-positions in the same interval, so that they share one start, rise and
        // gap and are interpolated together.
        while (last < count && h[last] < end) {
            ++last;
        }
        const GridSample& lo = samples[m];
        const GridSample& hi = samples[m + 1];
        Interpolate(k, last, h, lo.area, hi.area - lo.area, lo.position,
                    std::max(hi.position - lo.position, 1e-9), area);
        k = last;
    }
    // What remains lies at or beyond the last sample, where AreaAt returns the last area.
    for (; k < count; ++k) {
        area[k] = AreaAt(profile, h[k], cursor);
    }
    Reciprocals(count, area, sub_reciprocal_.data());
    std::size_t next = 0; // samples below x0 belong to no section
    while (next < samples.size() && samples[next].position < x0) {
        ++next;
    }
    for (std::size_t j = 0; j < n; ++j) {
        // The last section reaches 1e-6 farther, so that a sample lying at x1 still counts in it
        // despite rounding.
        const double hi = j + 1 == n ? x0 + (double(j) + 1.0) * delta + 1e-6 : x0 + (double(j) + 1.0) * delta;
        const double* a = sub_area_.data() + j * kSubPositions;
        const double* reciprocal = sub_reciprocal_.data() + j * kSubPositions;
        double runMin = INFINITY;
        double sum = 0.0;
        bool closed = false;
        for (int i = 0; i < kSubPositions; ++i) {
            runMin = std::min(runMin, a[i]);
            // One closed sub-position settles the result, so the remaining ones need not be read.
            if (a[i] <= kClosedArea) {
                closed = true;
                break;
            }
            sum += reciprocal[i];
        }
        // `minimum` may be shorter than `mean` but needs at least one element; sections past its
        // end overwrite its last one.
        FinishSection(samples, next, hi, runMin, closed, sum, mean[j],
                      minimum[std::min(j, minimum.size() - 1)]);
    }
}

void HumanAnatomy::SectionAreasReference(const AnatomyProfile& profile, double x0, double x1,
                                         std::span<double> mean, std::span<double> minimum) const {
    const std::size_t n = mean.size();
    // Returning before the division leaves both outputs untouched when no section is asked for.
    if (n == 0) {
        return;
    }
    const double delta = (x1 - x0) / double(n);
    const auto& samples = profile.samples;
    std::size_t cursor = 0;
    std::size_t next = 0; // samples below x0 belong to no section
    while (next < samples.size() && samples[next].position < x0) {
        ++next;
    }
    for (std::size_t j = 0; j < n; ++j) {
        const double hi = j + 1 == n ? x0 + (double(j) + 1.0) * delta + 1e-6 : x0 + (double(j) + 1.0) * delta;
        double runMin = INFINITY;
        double sum = 0.0;
        bool closed = false;
        for (int i = 0; i < kSubPositions; ++i) {
            // The cursor is kept across sections, since the positions ascend when x1 lies beyond
            // x0.
            const double a = AreaAt(profile, x0 + (double(j) + (i + 0.5) / kSubPositions) * delta, cursor);
            runMin = std::min(runMin, a);
            if (a <= kClosedArea) {
                closed = true;
                break;
            }
            sum += 1.0 / a;
        }
        FinishSection(samples, next, hi, runMin, closed, sum, mean[j],
                      minimum[std::min(j, minimum.size() - 1)]);
    }
}

} // namespace velodrae
