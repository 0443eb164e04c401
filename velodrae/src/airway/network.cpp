#include "airway/network.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "lib/voice_math.h"

namespace velodrae {
namespace {

constexpr double kHalfRho = 0.5 * kAirDensity;
constexpr double kReciprocalFloor = 1e-6;
constexpr double kRadiatorMinArea = 1e-4;
constexpr double kCriticalReynolds = 1800.0;
constexpr double kNoiseSaturation = 1.4076e8;
constexpr double kJunctionFloorDivisor = 2.4;
constexpr double kClosedRelax = 0.02;
constexpr double kClosedRadiatorPressureDecay = 0.98;
constexpr double kClosedRadiatorFlowDecay = 0.995;
// The constants of the per-sample vector loops, in their precision.
constexpr Real kHalfRhoReal = Real(kHalfRho);
constexpr Real kReciprocalFloorReal = Real(kReciprocalFloor);
constexpr Real kSqrtMinVolumeArea = Real(0.1414213562373095); // sqrt of the minimum volume area

// Viscous resistance of a slit of the channel width between two sections: 12 mu w^2 / u^3 over the
// mean of their lengths (given as their sum), with iu = 1 / u.
template <typename T> inline T ChannelLoss(T lengthSum, T iu) {
    constexpr T kScale = T(6.0 * kAirViscosity * Network::kChannelWidth * Network::kChannelWidth);
    return kScale * lengthSum * iu * iu * iu;
}

// Widens [lo, hi) within [0, limit) to whole cache lines of eight entries, so that the geometry
// loops run in aligned vectors without scalar tails. Entries that do not move recompute to the values
// they hold, so the extra ones change nothing.
void WidenToVectors(int& lo, int& hi, int limit) {
    constexpr int kLanes = 8;
    lo = lo / kLanes * kLanes; // on a cache line of the line-aligned arrays
    hi = std::min((hi + kLanes - 1) / kLanes * kLanes, limit);
}

} // namespace

Network::Network(double rate)
    : rate_(rate), dt_(1.0 / rate),
      wall_loss_w_(std::sqrt(2.0 * kPi * kWallLossHz * kAirDensity * kAirViscosity / 2.0)),
      noise_scale_(std::sqrt(96000.0 / rate) * kNoiseGain) {
    kernels_ = KernelsSupported(Kernels::kAvx512) ? Kernels::kAvx512
               : KernelsSupported(Kernels::kAvx2) ? Kernels::kAvx2
                                                  : Kernels::kBaseline;
    noise_a_.reserve(kMaxNoiseSources);
    noise_b_.reserve(kMaxNoiseSources);
}

bool Network::KernelsSupported(Kernels kernels) {
#if VELODRAE_KERNEL_DISPATCH
    __builtin_cpu_init();
    switch (kernels) {
    case Kernels::kAvx512:
        return __builtin_cpu_supports("avx512f");
    case Kernels::kAvx2:
        return __builtin_cpu_supports("avx2");
    case Kernels::kBaseline:
        return true;
    }
    return false;
#else
    return kernels == Kernels::kBaseline;
#endif
}

void Network::SetKernels(Kernels kernels) {
    if (KernelsSupported(kernels)) {
        kernels_ = kernels;
    }
}

void Network::SetReference(bool on) {
    reference_ = on;
    if (on) {
        kernels_ = Kernels::kBaseline;
    }
}

TubeRef Network::PushTube(const TubeDesc& desc) {
    assert(!finalized_ && "network finalized");
    if (finalized_) {
        return {};
    }
    TubeInfo info;
    info.ref.tube = int(tubes_.size());
    info.ref.section_count = std::max(desc.section_count, 1);
    info.ref.first_section = section_total_;
    info.ref.first_internal_link = int(build_link_a_.size());
    info.length = desc.length;
    info.desc = desc;
    info.desc.section_count = info.ref.section_count;
    section_total_ += info.ref.section_count;
    for (int i = 0; i + 1 < info.ref.section_count; ++i) {
        AddLink(info.ref.first_section + i, info.ref.first_section + i + 1, 0);
    }
    tubes_.push_back(std::move(info));
    return tubes_.back().ref;
}

TubeRef Network::AddTube(const std::string& name, double length, const std::function<double(double)>& area,
                         const TubeOptions& options) {
    const double dx = kSoundSpeed / rate_ / 0.93 * options.scale;
    const int count =
        std::max(options.min_sections, std::min(options.max_sections, int(std::floor(length / dx))));
    TubeDesc desc;
    desc.wall = options.wall;
    desc.name = name;
    desc.section_count = count;
    desc.length = length;
    desc.perimeter_factor = options.perimeter_factor;
    desc.loss_multiplier = options.loss_multiplier;
    desc.wall_radiation_weight = options.wall_radiation_weight;
    desc.areas.resize(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        desc.areas[std::size_t(i)] = area((i + 0.5) / count);
    }
    return PushTube(desc);
}

TubeRef Network::AddTube(const std::string& name, double length, double area, const TubeOptions& options) {
    return AddTube(
        name, length, [area](double) { return area; }, options);
}

int Network::AddLink(int a, int b, int kind, const std::optional<LinkParams>& params) {
    assert(!finalized_ && "network finalized");
    if (finalized_) {
        return -1;
    }
    build_link_a_.push_back(a);
    build_link_b_.push_back(b);
    build_link_kind_.push_back(kind);
    build_link_params_.push_back(kind != 0 ? params : std::nullopt);
    return int(build_link_a_.size()) - 1;
}

void Network::FixPressure(int section) {
    assert(!finalized_ && "network finalized");
    if (!finalized_) {
        fixed_.push_back(section);
    }
}

void Network::AddRadiator(int section) {
    assert(!finalized_ && "network finalized");
    if (!finalized_) {
        radiators_.push_back(section);
    }
}

void Network::Finalize() {
    if (finalized_) {
        return;
    }
    finalized_ = true;
    const std::size_t n = std::size_t(section_total_);
    for (auto* v : {&target_area_, &target_end_area_, &target_length_}) {
        v->assign(n, 0.0);
    }
    for (auto* v : {&area_,
                    &area_origin_,
                    &area_step_,
                    &end_area_,
                    &end_area_origin_,
                    &end_area_step_,
                    &length_,
                    &length_origin_,
                    &length_step_,
                    &pressure_,
                    &volume_,
                    &inv_area_,
                    &inv_end_area_,
                    &inertance_factor_,
                    &loss_factor_,
                    &perimeter_,
                    &loss_multiplier_,
                    &wall_keep_,
                    &wall_drive_,
                    &wall_stiffness_,
                    &wall_velocity_,
                    &wall_displacement_,
                    &wall_radiation_,
                    &wall_surface_,
                    &wall_flow_,
                    &net_inflow_,
                    &source1_,
                    &source2_,
                    &source3_,
                    &spread_rest_,
                    &volume_change_,
                    &open_,
                    &regular_,
                    &pressure_gain_,
                    &pressure_old_}) {
        v->assign(n, 0.0);
    }
    fixed_flag_.assign(n, 0);
    junction_.assign(n, 0);
    radiator_index_.assign(n, -1);

    for (const TubeInfo& tube : tubes_) {
        const TubeDesc& d = tube.desc;
        const int count = tube.ref.section_count;
        const WallParams wall = d.wall.value_or(WallParams{});
        const double denominator = wall.resistance / 2.0 + wall.mass * rate_;
        for (int i = 0; i < count; ++i) {
            const std::size_t s = std::size_t(tube.ref.first_section + i);
            const double a = d.areas.empty()       ? 0.0
                             : d.areas.size() == 1 ? d.areas[0]
                                                   : d.areas[std::size_t(i)];
            area_[s] = target_area_[s] = end_area_[s] = target_end_area_[s] = a;
            length_[s] = target_length_[s] = tube.length / count;
            loss_multiplier_[s] = d.loss_multiplier;
            perimeter_[s] = 2.0 * std::sqrt(kPi) * d.perimeter_factor;
            wall_radiation_[s] = d.wall_radiation_weight;
            if (d.wall && denominator > 0.0) {
                wall_keep_[s] = (wall.mass * rate_ - wall.resistance / 2.0) / denominator;
                wall_drive_[s] = 1.0 / denominator;
                wall_stiffness_[s] = wall.stiffness;
            }
        }
    }
    for (int s : fixed_) {
        fixed_flag_[std::size_t(s)] = 1;
    }

    const std::size_t links = build_link_a_.size();
    std::vector<int> ends(n, 0);
    for (std::size_t l = 0; l < links; ++l) {
        ++ends[std::size_t(build_link_a_[l])];
        ++ends[std::size_t(build_link_b_[l])];
    }
    neighbour_offset_.assign(n + 1, 0);
    for (std::size_t s = 0; s < n; ++s) {
        junction_[s] = ends[s] > 2 ? 1 : 0;
        neighbour_offset_[s + 1] = neighbour_offset_[s] + ends[s];
    }
    // Link storage: the internal links of all tubes form one chain indexed by their first section
    // (slot a joins sections a and a + 1), so one vector loop solves them all; positions between two
    // tubes are unused and stay closed. Every other link takes a slot after the chain.
    const std::size_t chain = n > 0 ? n - 1 : 0;
    std::vector<std::uint8_t> inTube(links, 0);
    for (const TubeInfo& tube : tubes_) {
        const int count = tube.ref.section_count - 1;
        if (count > 0) {
            std::fill_n(inTube.begin() + tube.ref.first_internal_link, count, std::uint8_t(1));
        }
    }
    slot_.assign(links, 0);
    std::size_t slots = chain;
    for (std::size_t l = 0; l < links; ++l) {
        slot_[l] = inTube[l] ? build_link_a_[l] : int(slots++);
    }
    chain_count_ = int(chain);
    chain_valid_.assign(chain, 0.0);

    neighbour_.assign(std::size_t(neighbour_offset_[n]), 0);
    section_link_offset_ = neighbour_offset_;
    section_link_.assign(neighbour_.size(), 0);
    std::vector<int> fill(neighbour_offset_.begin(), neighbour_offset_.end() - 1);
    for (std::size_t l = 0; l < links; ++l) {
        const int a = build_link_a_[l];
        const int b = build_link_b_[l];
        neighbour_[std::size_t(fill[std::size_t(a)])] = b;
        section_link_[std::size_t(fill[std::size_t(a)]++)] = slot_[l];
        neighbour_[std::size_t(fill[std::size_t(b)])] = a;
        section_link_[std::size_t(fill[std::size_t(b)]++)] = slot_[l];
    }

    link_a_.assign(slots, 0);
    link_b_.assign(slots, 0);
    link_kind_.assign(slots, 0);
    flow_.assign(slots, 0.0);
    momentum_.assign(slots, 0.0);
    for (auto* v : {&last_inertance_, &noise_pressure_, &link_area_, &link_target_area_, &link_area_step_,
                    &used_area_, &link_open_, &param_length_, &param_bernoulli_, &param_expansion_,
                    &param_slit_, &param_extra_r_, &link_inertance_, &inverse_inertance_, &link_r_, &link_d_,
                    &link_d2_, &link_k4_plus_, &link_k4_minus_}) {
        v->assign(slots, 0.0);
    }
    param_half_.assign(slots, 0);
    own_coefficients_.assign(slots - chain, OwnLinkCoefficients{});
    for (std::size_t l = 0; l < links; ++l) {
        const std::size_t k = std::size_t(slot_[l]);
        link_a_[k] = build_link_a_[l];
        link_b_[k] = build_link_b_[l];
        link_kind_[k] = build_link_kind_[l];
        const auto& p = build_link_params_[l];
        if (inTube[l]) {
            chain_valid_[k] = 1.0;
        } else if (link_kind_[k] != 0) {
            own_links_.push_back(int(k));
            const LinkParams params = p.value_or(LinkParams{});
            link_area_[k] = link_target_area_[k] = params.area;
            param_length_[k] = params.length;
            param_bernoulli_[k] = params.bernoulli;
            param_expansion_[k] = params.expansion_loss;
            param_slit_[k] = params.slit_length;
            param_extra_r_[k] = params.extra_resistance;
            param_half_[k] = params.half_inertances ? 1 : 0;
        } else {
            junction_links_.push_back(int(k));
        }
    }
    other_links_ = junction_links_;
    other_links_.insert(other_links_.end(), own_links_.begin(), own_links_.end());
    // Unused chain positions join two tubes' end sections: keep them well defined and closed.
    for (std::size_t k = 0; k < chain; ++k) {
        if (chain_valid_[k] == 0.0) {
            link_a_[k] = int(k);
            link_b_[k] = int(k) + 1;
        }
    }

    FindSideBranch();

    compliance_.assign(n, SectionCompliance{});
    for (std::size_t s = 0; s < n; ++s) {
        if (!junction_[s]) {
            continue;
        }
        for (int k = section_link_offset_[s]; k < section_link_offset_[s + 1]; ++k) {
            const int l = section_link_[std::size_t(k)];
            if (l < chain_count_) {
                junction_chain_links_.push_back(l);
            }
        }
    }
    radiator_coefficients_.assign(radiators_.size(), RadiatorCoefficients{});
    radiator_flow_.assign(radiators_.size(), 0.0);
    radiator_noise_.assign(radiators_.size(), 0.0);
    radiator_inverse_inductance_.assign(radiators_.size(), 0.0);
    for (std::size_t r = 0; r < radiators_.size(); ++r) {
        radiator_index_[std::size_t(radiators_[r])] = int(r);
    }
    radiating_lo_ = int(n);
    radiating_hi_ = 0;
    for (std::size_t s = 0; s < n; ++s) {
        if (wall_radiation_[s] != Real(0.0)) {
            radiating_lo_ = std::min(radiating_lo_, int(s));
            radiating_hi_ = int(s) + 1;
        }
    }
    for (std::size_t s = 0; s < n; ++s) {
        const bool special = fixed_flag_[s] || junction_[s] || radiator_index_[s] >= 0;
        regular_[s] = special ? 0.0 : 1.0;
        if (!fixed_flag_[s] && (junction_[s] || radiator_index_[s] >= 0)) {
            special_sections_.push_back(int(s));
        }
        volume_[s] = std::max(area_[s], kMinVolumeArea) * length_[s];
    }
    area_origin_ = area_;
    end_area_origin_ = end_area_;
    length_origin_ = length_;
    wall_smoothing_ = 1.0 - std::exp(-2.0 * kPi * kWallSmoothingHz / rate_);
    pressure_list_.reserve(n);
    MarkAllMoving();
}

// The side branch a closed link can cut off: of the own links that are the only way into the tubes
// beyond them (no fixed pressure there), the one with the fewest sections beyond it, whose first tube
// beyond is long enough for holding it to pay. Its first tube is left out of the section loops while
// held; the other tubes beyond are few sections and stay in them, still and with their links held.
void Network::FindSideBranch() {
    const std::size_t n = area_.size();
    const std::size_t links = link_a_.size();
    std::vector<int> tubeOf(n, 0);
    for (const TubeInfo& tube : tubes_) {
        std::fill_n(tubeOf.begin() + tube.ref.first_section, tube.ref.section_count, tube.ref.tube);
    }
    constexpr int kShortestHeldTube = 8;
    int best = -1;
    std::vector<std::uint8_t> bestTubes;
    std::size_t bestSections = n;
    for (const int gate : own_links_) {
        const std::size_t g = std::size_t(gate);
        if (link_kind_[g] != 1) {
            continue;
        }
        const int near = tubeOf[std::size_t(link_a_[g])];
        const int far = tubeOf[std::size_t(link_b_[g])];
        std::vector<std::uint8_t> reached(tubes_.size(), 0);
        std::vector<int> stack{far};
        reached[std::size_t(far)] = 1;
        while (!stack.empty()) {
            const int t = stack.back();
            stack.pop_back();
            for (std::size_t k = std::size_t(chain_count_); k < links; ++k) {
                if (k == g) {
                    continue;
                }
                const int ta = tubeOf[std::size_t(link_a_[k])];
                const int tb = tubeOf[std::size_t(link_b_[k])];
                const int other = ta == t ? tb : tb == t ? ta : -1;
                if (other >= 0 && !reached[std::size_t(other)]) {
                    reached[std::size_t(other)] = 1;
                    stack.push_back(other);
                }
            }
        }
        if (reached[std::size_t(near)]) {
            continue;
        }
        std::size_t sections = 0;
        bool fixed = false;
        for (std::size_t s = 0; s < n; ++s) {
            if (reached[std::size_t(tubeOf[s])]) {
                ++sections;
                fixed = fixed || fixed_flag_[s];
            }
        }
        const TubeRef& first = tubes_[std::size_t(far)].ref;
        if (!fixed && first.section_count >= kShortestHeldTube && first.first_section > 0 &&
            link_b_[g] == first.first_section && sections < bestSections) {
            best = gate;
            bestTubes = reached;
            bestSections = sections;
        }
    }
    branch_flag_.assign(n, 0);
    link_in_branch_.assign(links, 0);
    unheld_links_ = other_links_;
    if (best < 0) {
        return;
    }
    const TubeRef& first = tubes_[std::size_t(tubeOf[std::size_t(link_b_[std::size_t(best)])])].ref;
    branch_gate_ = best;
    branch_lo_ = first.first_section;
    branch_hi_ = first.first_section + first.section_count;
    // Past the last real chain link the slots join tubes and carry nothing.
    branch_chain_end_ = branch_hi_;
    for (int k = branch_hi_; k < chain_count_; ++k) {
        if (chain_valid_[std::size_t(k)] != 0.0) {
            branch_chain_end_ = k + 1;
        }
    }
    for (std::size_t s = 0; s < n; ++s) {
        if (bestTubes[std::size_t(tubeOf[s])]) {
            branch_flag_[s] = 1;
            branch_sections_.push_back(int(s));
        }
    }
    unheld_links_.clear();
    for (std::size_t k = 0; k < links; ++k) {
        const bool inside = branch_flag_[std::size_t(link_a_[k])] || branch_flag_[std::size_t(link_b_[k])];
        if (inside && (k >= std::size_t(chain_count_) || chain_valid_[k] != 0.0)) {
            link_in_branch_[k] = 1;
            branch_links_.push_back(int(k));
        }
    }
    for (const int l : other_links_) {
        if (l == best || !link_in_branch_[std::size_t(l)]) {
            unheld_links_.push_back(l);
        }
    }
}

void Network::MarkAllMoving() {
    recompute_all_ = true;
}

void Network::JumpToTargets() {
    const std::size_t n = area_.size();
    for (std::size_t s = 0; s < n; ++s) {
        area_origin_[s] = area_[s] = std::max(Real(0.0), target_area_[s]);
        end_area_origin_[s] = end_area_[s] = std::min(area_[s], std::max(Real(0.0), target_end_area_[s]));
        length_origin_[s] = length_[s] = target_length_[s];
        area_step_[s] = end_area_step_[s] = length_step_[s] = Real(0.0);
        volume_[s] = std::max(area_[s], kMinVolumeArea) * length_[s];
        if (!fixed_flag_[s]) {
            pressure_[s] = Real(0.0);
        }
        wall_velocity_[s] = wall_displacement_[s] = Real(0.0);
        source1_[s] = source2_[s] = source3_[s] = Real(0.0);
    }
    for (std::size_t l = 0; l < flow_.size(); ++l) {
        if (link_kind_[l] == 1) {
            link_area_[l] = link_target_area_[l];
        }
        link_area_step_[l] = Real(0.0);
        flow_[l] = momentum_[l] = Real(0.0);
    }
    std::fill(radiator_flow_.begin(), radiator_flow_.end(), Real(0.0));
    radiated_ = previous_radiated_ = Real(0.0);
    moving_lo_ = moving_hi_ = 0;
    ramp_sample_ = ramp_length_ = 0;
    branch_held_ = false;
    UpdateGeometry(0, SectionCount(), true);
    std::fill(source1_.begin(), source1_.end(), Real(0.0));
    recompute_all_ = false;
}

void Network::SetNoiseSources(const NoiseSourceSpec* sources, int count) {
    std::vector<ActiveNoise>& current = *active_noise_;
    std::vector<ActiveNoise>& next = active_noise_ == &noise_a_ ? noise_b_ : noise_a_;
    next.clear();
    count = std::min(count, kMaxNoiseSources);
    for (int i = 0; i < count; ++i) {
        ActiveNoise src;
        src.spec = sources[i];
        for (const ActiveNoise& old : current) {
            if (old.spec.link == src.spec.link && old.spec.positive_link == src.spec.positive_link &&
                old.spec.positive_radiator == src.spec.positive_radiator) {
                src.h = old.h;
                src.l1 = old.l1;
                src.l2 = old.l2;
                src.l3 = old.l3;
                break;
            }
        }
        src.link = Slot(src.spec.link);
        src.positive = Slot(src.spec.positive_link);
        src.negative = Slot(src.spec.negative_link);
        src.lowpass_coeff = 1.0 - std::exp(-2.0 * kPi * src.spec.lowpass_hz / rate_);
        src.highpass_coeff = std::exp(-2.0 * kPi * src.spec.highpass_hz / rate_);
        next.push_back(src);
    }
    active_noise_ = &next;
    branch_held_ = branch_held_ && !NoiseInBranch();
}

bool Network::NoiseInBranch() const {
    for (const ActiveNoise& src : *active_noise_) {
        if (link_in_branch_[src.link] || link_in_branch_[src.positive] || link_in_branch_[src.negative] ||
            (src.spec.positive_radiator >= 0 &&
             branch_flag_[std::size_t(radiators_[std::size_t(src.spec.positive_radiator)])])) {
            return true;
        }
    }
    return false;
}

void Network::BeginRamp(int samples) {
    const double e = samples > 1 ? 1.0 / samples : 1.0;
    const int n = SectionCount();
    int lo = n;
    int hi = 0;
    ramp_sample_ = 0;
    ramp_length_ = samples;
    for (int s = 0; s < n; ++s) {
        const std::size_t i = std::size_t(s);
        area_origin_[i] = area_[i];
        end_area_origin_[i] = end_area_[i];
        length_origin_[i] = length_[i];
        Real& areaStep = area_step_[i];
        Real& endStep = end_area_step_[i];
        Real& lengthStep = length_step_[i];
        areaStep = Real((double(target_area_[i]) - double(area_[i])) * e);
        endStep = Real((double(target_end_area_[i]) - double(end_area_[i])) * e);
        lengthStep = Real((double(target_length_[i]) - double(length_[i])) * e);
        // A ramp that ends where it starts in single precision stays there throughout (rounding is
        // monotone), so the section does not move.
        const Real k = Real(std::min(samples, kLongestRamp));
        const Real areaEnd = MaxOf(Real(0.0), area_[i] + areaStep * k);
        if (areaEnd == area_[i] &&
            MinOf(areaEnd, MaxOf(Real(0.0), end_area_[i] + endStep * k)) == end_area_[i] &&
            length_[i] + lengthStep * k == length_[i]) {
            areaStep = endStep = lengthStep = Real(0.0);
        }
        if (areaStep != Real(0.0) || endStep != Real(0.0) || lengthStep != Real(0.0)) {
            lo = std::min(lo, s);
            hi = s + 1;
        }
    }
    moved_lo_ = hi > lo ? lo : 0;
    moved_hi_ = hi > lo ? hi : 0;
    if (hi > lo) {
        WidenToVectors(lo, hi, n);
    }
    moving_lo_ = hi > lo ? lo : 0;
    moving_hi_ = hi > lo ? hi : 0;

    bool settled = true;
    for (std::size_t s = 0; s < area_.size() && settled; ++s) {
        settled = fixed_flag_[s] || std::abs(pressure_[s]) < kSettleThreshold;
    }
    for (std::size_t l = 0; l < flow_.size() && settled; ++l) {
        settled = std::abs(flow_[l]) < kSettleThreshold;
    }
    if (settled) {
        for (std::size_t s = 0; s < area_.size(); ++s) {
            if (!fixed_flag_[s]) {
                pressure_[s] = Real(0.0);
            }
            wall_velocity_[s] = Real(0.0);
            if (std::abs(wall_displacement_[s]) < Real(1e-12)) {
                wall_displacement_[s] = Real(0.0);
            }
        }
        std::fill(flow_.begin(), flow_.end(), Real(0.0));
        std::fill(momentum_.begin(), momentum_.end(), Real(0.0));
        std::fill(radiator_flow_.begin(), radiator_flow_.end(), Real(0.0));
    }
    for (int l : own_links_) {
        if (link_kind_[std::size_t(l)] == 1) {
            link_area_step_[std::size_t(l)] =
                (link_target_area_[std::size_t(l)] - link_area_[std::size_t(l)]) * e;
        }
    }
    branch_held_ = BranchStaysQuiet(samples);
}

// A side branch is held while the link into it stays closed over the whole ramp, none of its sections
// moves, no noise source sits in it and everything in it has died away far below hearing: it would only
// go on decaying, and its openings radiate nothing a listener or a measure could find.
bool Network::BranchStaysQuiet(int samples) const {
    if (branch_gate_ < 0 || samples < 1) {
        return false;
    }
    const std::size_t g = std::size_t(branch_gate_);
    // The gate's area moves by its step each sample, so its ends bound it.
    const double start = std::max(0.0, double(link_area_[g]) + double(link_area_step_[g]));
    const double end = double(link_area_[g]) + double(link_area_step_[g]) * samples;
    // Half the threshold: the area accumulates its steps in single precision.
    if (link_kind_[g] != 1 || start >= 0.5 * kClosureThreshold || end >= 0.5 * kClosureThreshold) {
        return false;
    }
    for (const int s : branch_sections_) {
        const std::size_t i = std::size_t(s);
        if (area_step_[i] != Real(0.0) || end_area_step_[i] != Real(0.0) || length_step_[i] != Real(0.0) ||
            !(std::abs(pressure_[i]) < kHeldPressure) || !(std::abs(wall_velocity_[i]) < kHeldWallVelocity) ||
            !(std::abs(wall_displacement_[i]) < kHeldWallDisplacement) ||
            !(std::abs(source1_[i]) < kHeldFlow) || !(std::abs(source2_[i]) < kHeldFlow) ||
            !(std::abs(source3_[i]) < kHeldFlow)) {
            return false;
        }
        if (radiator_index_[i] >= 0 &&
            !(std::abs(radiator_flow_[std::size_t(radiator_index_[i])]) < kHeldFlow)) {
            return false;
        }
    }
    for (const int l : branch_links_) {
        if (!(std::abs(flow_[std::size_t(l)]) < kHeldFlow)) {
            return false;
        }
    }
    return !NoiseInBranch();
}

[[gnu::always_inline]] inline bool Network::UpdateMovingSections(bool force) {
    const int lo = moving_lo_;
    const int count = moving_hi_ - moving_lo_;
    Real* __restrict area = area_.data() + lo;
    Real* __restrict endArea = end_area_.data() + lo;
    Real* __restrict length = length_.data() + lo;
    const Real* __restrict areaOrigin = area_origin_.data() + lo;
    const Real* __restrict endOrigin = end_area_origin_.data() + lo;
    const Real* __restrict lengthOrigin = length_origin_.data() + lo;
    const Real* __restrict areaStep = area_step_.data() + lo;
    const Real* __restrict endStep = end_area_step_.data() + lo;
    const Real* __restrict lengthStep = length_step_.data() + lo;
    Real* __restrict invArea = inv_area_.data() + lo;
    Real* __restrict invEnd = inv_end_area_.data() + lo;
    Real* __restrict inertance = inertance_factor_.data() + lo;
    Real* __restrict loss = loss_factor_.data() + lo;
    const Real* __restrict perimeter = perimeter_.data() + lo;
    const Real* __restrict lossMul = loss_multiplier_.data() + lo;
    Real* __restrict volume = volume_.data() + lo;
    Real* __restrict surface = wall_surface_.data() + lo;
    Real* __restrict open = open_.data() + lo;
    Real openChange = Real(0.0);
    Real spreads = Real(0.0);
    const Real* __restrict regular = regular_.data() + lo;
    Real* __restrict gain = pressure_gain_.data() + lo;
    Real* __restrict source = source1_.data() + lo;
    Real* __restrict rest = spread_rest_.data() + lo;
    Real* __restrict dv = volume_change_.data() + lo;
    const Real rate = rate_;
    const Real dtRhoC2 = Real(dt_ * kRhoC2);
    const Real spreadInv = Real(1.0) / kSpreadThreshold;
    // Two passes: one loop with every select in it would not vectorise.
    // The largest change of any value (max is exact in any order, so the reduction may vectorise).
    const Real k = Real(ramp_sample_);
    Real change = Real(0.0);
#pragma omp simd reduction(max : change)
    for (int i = 0; i < count; ++i) {
        // Past the origin by k steps: max(0, .) and min(area, .) are those of the step-by-step ramp, as
        // both ends of a ramp keep the end area within 0 .. area.
        const Real a = MaxOf(Real(0.0), areaOrigin[i] + areaStep[i] * k);
        const Real e = MinOf(a, MaxOf(Real(0.0), endOrigin[i] + endStep[i] * k));
        const Real l = lengthOrigin[i] + lengthStep[i] * k;
        change = MaxOf(
            change, MaxOf(std::abs(a - area[i]), MaxOf(std::abs(e - endArea[i]), std::abs(l - length[i]))));
        // The volume's change from the changes of its factors, which are exact: the difference of the
        // two volumes would lose most of its digits to their common part.
        const Real oldArea = MaxOf(area[i], kMinVolumeArea);
        dv[i] = (MaxOf(a, kMinVolumeArea) - oldArea) * l + oldArea * (l - length[i]);
        area[i] = a;
        endArea[i] = e;
        length[i] = l;
    }
    // Steps too small to change a value leave every derived value as it is.
    if (change == Real(0.0) && !force) {
        return false;
    }
#pragma omp simd reduction(max : openChange, spreads)
    for (int i = 0; i < count; ++i) {
        const Real a = area[i];
        const Real e = endArea[i];
        const Real l = length[i];
        const Real ia = Real(1.0) / MaxOf(a, kReciprocalFloorReal);
        invArea[i] = ia;
        invEnd[i] = Real(1.0) / MaxOf(e, kReciprocalFloorReal);
        const Real sa = std::sqrt(a);
        inertance[i] = l * ia;
        loss[i] = perimeter[i] * l * sa * ia * ia * lossMul[i];
        const Real v = MaxOf(a, kMinVolumeArea) * l;
        const Real q = -dv[i] * rate;
        volume[i] = v;
        const Real dc = dtRhoC2 / v;
        surface[i] = MaxOf(sa, kSqrtMinVolumeArea) * perimeter[i] * l;
        const Real isOpen = (MinOf(a, e) >= kClosureThreshold) ? Real(1.0) : Real(0.0);
        openChange = MaxOf(openChange, std::abs(isOpen - open[i]));
        open[i] = isOpen;
        gain[i] = regular[i] * isOpen * dc;
        // A nearly closed section pushes part of its displaced air into its neighbours.
        const Real x = e * spreadInv;
        const Real small = e < kSpreadThreshold ? Real(1.0) : Real(0.0);
        const Real own = small * ((Real(3.0) - Real(2.0) * x) * x * x) + (Real(1.0) - small);
        source[i] += q * own;
        rest[i] = q - q * own;
        spreads = MaxOf(spreads, rest[i] != Real(0.0) ? Real(1.0) : Real(0.0));
    }
    open_changed_ = open_changed_ || openChange != Real(0.0);
    spread_pending_ = spreads != Real(0.0);
    return true;
}
[[gnu::always_inline]] inline bool Network::UpdateGeometry(int lo, int hi, bool force) {
    const int keepLo = moving_lo_;
    const int keepHi = moving_hi_;
    moving_lo_ = lo;
    moving_hi_ = hi;
    const bool moved = UpdateMovingSections(force);
    if (moved && spread_pending_) {
        SpreadDisplacedFlow();
    }
    moving_lo_ = keepLo;
    moving_hi_ = keepHi;
    if (!moved) {
        return false;
    }
    // Chain links that touch a moved section: slot k joins sections k and k + 1. Of a ramp's range
    // only the sections with steps move; the rest of the vectors recomputed what they held (the
    // reference takes the links of the whole range, which checks that).
    const bool ramp = !reference_ && !force && lo == moving_lo_ && hi == moving_hi_;
    int from = std::max(0, (ramp ? moved_lo_ : lo) - 1);
    int to = std::min(chain_count_, ramp ? moved_hi_ : hi);
    if (to > from) {
        WidenToVectors(from, to, chain_count_);
        UpdateTubeLinkCoefficients(from, from, to - from);
        if (!reference_) {
            // The junction floor is the only reader of a chain link's 1 / L.
            for (const int l : junction_chain_links_) {
                if (l >= from && l < to) {
                    inverse_inertance_[std::size_t(l)] = Real(1.0) / link_inertance_[std::size_t(l)];
                }
            }
        }
    }
    for (const int l : junction_links_) {
        const std::size_t k = std::size_t(l);
        if ((link_a_[k] >= lo && link_a_[k] < hi) || (link_b_[k] >= lo && link_b_[k] < hi)) {
            own_coefficients_[k - std::size_t(chain_count_)].valid = false;
        }
    }
    // The list changes only when a section opens or closes.
    if (open_changed_ || !pressure_list_valid_) {
        RebuildPressureList();
        pressure_list_valid_ = true;
        open_changed_ = false;
    }
    return true;
}

void Network::SpreadDisplacedFlow() {
    for (int s = moving_lo_; s < moving_hi_; ++s) {
        const double rest = spread_rest_[std::size_t(s)];
        if (rest == 0.0) {
            continue;
        }
        const int begin = neighbour_offset_[std::size_t(s)];
        const int end = neighbour_offset_[std::size_t(s) + 1];
        int openCount = 0;
        for (int k = begin; k < end; ++k) {
            const std::size_t j = std::size_t(neighbour_[std::size_t(k)]);
            openCount += (std::min(area_[j], end_area_[j]) >= kSpreadThreshold ||
                          target_end_area_[j] >= kSpreadThreshold);
        }
        if (openCount == 0) {
            continue;
        }
        const double share = rest / openCount;
        for (int k = begin; k < end; ++k) {
            const std::size_t j = std::size_t(neighbour_[std::size_t(k)]);
            if (std::min(area_[j], end_area_[j]) >= kSpreadThreshold ||
                target_end_area_[j] >= kSpreadThreshold) {
                source1_[j] += share;
                branch_held_ = branch_held_ && !branch_flag_[j];
            }
        }
    }
}

[[gnu::always_inline]] inline void Network::AddNoise() {
    for (int k = 0; k < noise_written_count_; ++k) {
        noise_pressure_[noise_written_[std::size_t(k)]] = 0.0;
    }
    noise_written_count_ = 0;
    if (radiator_noise_written_) {
        std::fill(radiator_noise_.begin(), radiator_noise_.end(), 0.0);
        radiator_noise_written_ = false;
    }
    const double rateScale = noise_scale_;
    for (ActiveNoise& src : *active_noise_) {
        noise_state_ += 1831565813u;
        std::uint32_t z = noise_state_;
        z = (z ^ (z >> 15)) * (z | 1u);
        z ^= z + (z ^ (z >> 7)) * (z | 61u);
        const double r = double(z ^ (z >> 14)) * (1.0 / 4294967296.0);
        const double w = (2.0 * r - 1.0) * 1.732;
        const std::size_t link = src.link;
        const double a = used_area_[link];
        const double flow = flow_[link];
        double amplitude = 0.0;
        if (a > kClosureThreshold) {
            // Re^2 - Re_c^2 = excess / scale with Re = 2 |U| / (sqrt(pi a) nu): the test and the saturating
            // amplitude x / (x / sat + 1) need neither the square root nor a division below the threshold.
            const double scale = kPi * a * (kKinematicViscosity * kKinematicViscosity);
            const double excess = 4.0 * flow * flow - kCriticalReynolds * kCriticalReynolds * scale;
            if (excess > 0.0) {
                amplitude = rateScale * src.spec.gain * kNoiseSaturation * excess /
                            (excess + kNoiseSaturation * scale);
            }
        }
        src.h += (w - src.h) * (1.0 - src.highpass_coeff);
        src.l1 += ((w - src.h) - src.l1) * src.lowpass_coeff;
        // Three low-pass poles: with two, the noise radiated from a source near the lips stays flat up
        // to the Nyquist frequency, a harsh hiss whose sample-to-sample steps read as clicks.
        src.l2 += (src.l1 - src.l2) * src.lowpass_coeff;
        src.l3 += (src.l2 - src.l3) * src.lowpass_coeff;
        if (amplitude != 0.0) {
            if (flow >= 0.0 && src.spec.positive_radiator >= 0) {
                radiator_noise_[std::size_t(src.spec.positive_radiator)] += amplitude * src.l3;
                radiator_noise_written_ = true;
            } else if (flow >= 0.0) {
                noise_pressure_[src.positive] += amplitude * src.l3;
                noise_written_[std::size_t(noise_written_count_++)] = src.positive;
            } else {
                noise_pressure_[src.negative] -= amplitude * src.l3;
                noise_written_[std::size_t(noise_written_count_++)] = src.negative;
            }
        }
    }
}

[[gnu::always_inline]] inline void Network::UpdateTubeLinkCoefficients(int firstLink, int firstSection,
                                                                       int count) {
    const Real* __restrict inert = inertance_factor_.data() + firstSection;
    const Real* __restrict loss = loss_factor_.data() + firstSection;
    const Real* __restrict endArea = end_area_.data() + firstSection;
    const Real* __restrict invEnd = inv_end_area_.data() + firstSection;
    const Real* __restrict invArea = inv_area_.data() + firstSection;
    const Real* __restrict sectionLength = length_.data() + firstSection;
    Real* __restrict inertance = link_inertance_.data() + firstLink;
    Real* __restrict invInertance = inverse_inertance_.data() + firstLink;
    Real* __restrict r = link_r_.data() + firstLink;
    Real* __restrict d = link_d_.data() + firstLink;
    Real* __restrict d2 = link_d2_.data() + firstLink;
    Real* __restrict k4Plus = link_k4_plus_.data() + firstLink;
    Real* __restrict k4Minus = link_k4_minus_.data() + firstLink;
    Real* __restrict used = used_area_.data() + firstLink;
    Real* __restrict linkOpen = link_open_.data() + firstLink;
    const Real* __restrict valid = chain_valid_.data() + firstLink;
    const Real rate = rate_;
    const Real halfW = Real(0.5 * wall_loss_w_);
    // Link j's coefficients from 1 / max(u, floor); returns its inertance.
    const auto link = [&](int j, Real iu) __attribute__((always_inline)) {
        const Real u = MinOf(endArea[j], endArea[j + 1]);
        const Real L = kHalfRhoReal * (inert[j] + inert[j + 1]);
        const Real R =
            MaxOf(halfW * (loss[j] + loss[j + 1]), ChannelLoss(sectionLength[j] + sectionLength[j + 1], iu));
        const Real e1 = MaxOf(Real(0.0), invEnd[j] - invArea[j + 1]);
        const Real e2 = MaxOf(Real(0.0), invEnd[j + 1] - invArea[j]);
        Real kPlus = kHalfRhoReal * (e1 * e1 + Real(0.1) * e2 * e2);
        Real kMinus = kHalfRhoReal * (Real(0.1) * e1 * e1 + e2 * e2);
        if constexpr (kSymmetricKineticLoss) {
            kPlus = kMinus = MaxOf(kPlus, kMinus);
        }
        const Real dj = R + L * rate;
        inertance[j] = L;
        r[j] = R;
        d[j] = dj;
        d2[j] = dj * dj;
        k4Plus[j] = Real(4.0) * kPlus;
        k4Minus[j] = Real(4.0) * kMinus;
        used[j] = u;
        linkOpen[j] = valid[j] * (u >= kClosureThreshold ? Real(1.0) : Real(0.0));
        return L;
    };
    if (reference_) {
#pragma GCC ivdep
        for (int j = 0; j < count; ++j) {
            invInertance[j] = Real(1.0) / link(j, Real(1.0) / MaxOf(MinOf(endArea[j], endArea[j + 1]),
                                                                    kReciprocalFloorReal));
        }
        return;
    }
    // 1 / max(min(a, b), floor) is the larger of the two floored reciprocals, exactly (rounding is
    // monotone), and those are at hand. Only the junction floor reads 1 / L (see UpdateGeometry).
#pragma GCC ivdep
    for (int j = 0; j < count; ++j) {
        link(j, MaxOf(invEnd[j], invEnd[j + 1]));
    }
}

[[gnu::always_inline]] inline void Network::SolveTubeLinkFlows(int firstLink, int firstSection, int count) {
    const Real* __restrict p = pressure_.data() + firstSection;
    const Real* __restrict noise = noise_pressure_.data() + firstLink;
    const Real* __restrict inertance = link_inertance_.data() + firstLink;
    const Real* __restrict r = link_r_.data() + firstLink;
    const Real* __restrict d = link_d_.data() + firstLink;
    const Real* __restrict d2 = link_d2_.data() + firstLink;
    const Real* __restrict k4Plus = link_k4_plus_.data() + firstLink;
    const Real* __restrict k4Minus = link_k4_minus_.data() + firstLink;
    const Real* __restrict linkOpen = link_open_.data() + firstLink;
    Real* __restrict flow = flow_.data() + firstLink;
    Real* __restrict lastL = last_inertance_.data() + firstLink;
    const Real rate = rate_;
    // Branch-free: closed links are computed on floored reciprocals (finite) and masked to zero.
    // Link j's new flow and last inertance; it reads only link j's own state of the last sample.
    const auto step = [&](int j, Real& newFlow, Real& newLastL) __attribute__((always_inline)) {
        const Real isOpen = linkOpen[j];
        const Real L = inertance[j];
        const Real f = flow[j];
        // The momentum of the last open sample is its inertance times the flow (0 after a closed
        // one); a smaller inertance carries the flow instead.
        const Real previousL = lastL[j];
        const Real c = kInertanceRescale ? MinOf(previousL, L) : previousL;
        const Real dp = p[j] - p[j + 1] + noise[j];
        const Real y = f * c * rate + dp;
        // Selects, not blends: every operand is finite, so both give the same values.
        const Real kp = k4Plus[j];
        const Real km = k4Minus[j];
        const Real k4 = y >= Real(0.0) ? kp : km;
        // The implicit solution of L dU/dt + R U + K U|U| = dp, y = c U rate + dp, D = R + L rate:
        // U' = 2y / (S + D) with S = sqrt(4K|y| + D^2). It is found as its change from U, in which the
        // large momentum term cancels exactly (S - D = 4K|y| / (S + D)): single precision then rounds
        // the change, not the flow, which carries the whole breath.
        const Real ky = k4 * std::abs(y);
        const Real sum = std::sqrt(ky + d2[j]) + d[j];
        const Real drag = r[j] + (L - c) * rate;
        const Real change = ((Real(2.0) * dp - Real(2.0) * f * drag) * sum - f * ky) / (sum * sum);
        newFlow = isOpen * (f + change);
        newLastL = isOpen != Real(0.0) ? L : previousL;
    };
    // The links past the last whole vector are solved as the last kTail links, one vector, before any
    // flow changes: a scalar tail of square roots and divisions would cost as much as several vectors.
    constexpr int kTail = 8;
    const int whole = reference_ || count < kTail ? count : count / kTail * kTail;
    alignas(32) Real tailFlow[kTail];
    alignas(32) Real tailLastL[kTail];
    const int tailFirst = count - kTail;
    if (whole < count) {
#pragma GCC ivdep
        for (int m = 0; m < kTail; ++m) {
            step(tailFirst + m, tailFlow[m], tailLastL[m]);
        }
    }
#pragma GCC ivdep
    for (int j = 0; j < whole; ++j) {
        step(j, flow[j], lastL[j]);
    }
    // The whole tail at once: its links below `whole` hold what the loop gave them already (the same
    // arithmetic on the same inputs), and a copy of fixed size needs no library call.
    if (whole < count) {
        std::memcpy(flow + tailFirst, tailFlow, sizeof tailFlow);
        std::memcpy(lastL + tailFirst, tailLastL, sizeof tailLastL);
    }
}

[[gnu::always_inline]] inline bool Network::PrepareLink(int link, LinkLanes& lanes, int m) {
    const std::size_t l = std::size_t(link);
    const std::size_t a = std::size_t(link_a_[l]);
    const std::size_t b = std::size_t(link_b_[l]);
    double u = 0.0;
    double L = 0.0;
    double R = 0.0;
    double kPlus = 0.0;
    double kMinus = 0.0;
    bool isOpen = false;
    double inverseL = 0.0; // 1 / L, once L is known
    if (link_kind_[l] != 0) {
        const double area = std::max(0.0, double(link_area_[l]) + double(link_area_step_[l]));
        link_area_[l] = area;
        u = area;
        isOpen = area >= kClosureThreshold;
        if (isOpen) {
            // The coefficients depend only on these inputs (and constants): a link whose area and end
            // sections hold still, like the lung and sinus links, reuses its last ones.
            const double inertA = inertance_factor_[a];
            const double inertB = inertance_factor_[b];
            const double invA = inv_area_[a];
            const double invB = inv_area_[b];
            OwnLinkCoefficients& c = own_coefficients_[l - std::size_t(chain_count_)];
            if (reference_ || !(c.valid && c.area == area && c.inertance_a == inertA &&
                                c.inertance_b == inertB && c.inv_area_a == invA && c.inv_area_b == invB)) {
                const double len = param_length_[l];
                const double iu = 1.0 / u;
                double linkL = kAirDensity * len * iu;
                if (param_half_[l]) {
                    linkL += kHalfRho * (inertA + inertB);
                }
                const double slit = param_slit_[l];
                double linkR = slit > 0.0 ? 12.0 * kAirViscosity * len * slit * slit * (iu * iu * iu)
                                          : wall_loss_w_ * 2.0 * std::sqrt(kPi * u) * len * (iu * iu);
                linkR += param_extra_r_[l];
                const double bernoulli = kHalfRho * param_bernoulli_[l] * iu * iu;
                const double eb = std::max(0.0, iu - invB);
                const double ea = std::max(0.0, iu - invA);
                c.valid = true;
                c.area = area;
                c.inertance_a = inertA;
                c.inertance_b = inertB;
                c.inv_area_a = invA;
                c.inv_area_b = invB;
                c.L = linkL;
                c.R = linkR;
                c.k_plus = kHalfRho * param_expansion_[l] * eb * eb + bernoulli;
                c.k_minus = kHalfRho * param_expansion_[l] * ea * ea + bernoulli;
                // Only the junction floor of an end section reads 1 / L (the glottis has none).
                if (reference_ || junction_[a] || junction_[b]) {
                    c.inverse_L = 1.0 / linkL;
                }
            }
            L = c.L;
            R = c.R;
            kPlus = c.k_plus;
            kMinus = c.k_minus;
            inverseL = c.inverse_L;
        }
    } else {
        OwnLinkCoefficients& c = own_coefficients_[l - std::size_t(chain_count_)];
        if (reference_ || !c.valid) {
            c.valid = true;
            c.area = std::min(end_area_[a], end_area_[b]);
            c.open = std::min(area_[a], area_[b]) >= kClosureThreshold && c.area >= kClosureThreshold;
            if (c.open) {
                c.L = kHalfRho * (inertance_factor_[a] + inertance_factor_[b]);
                c.R = std::max(wall_loss_w_ * (loss_factor_[a] + loss_factor_[b]) / 2.0,
                               ChannelLoss(double(length_[a]) + double(length_[b]), 1.0 / c.area));
                const double e1 = std::max(0.0, double(inv_end_area_[a]) - double(inv_area_[b]));
                const double e2 = std::max(0.0, double(inv_end_area_[b]) - double(inv_area_[a]));
                c.k_plus = kHalfRho * e1 * e1 + 0.1 * kHalfRho * e2 * e2;
                c.k_minus = 0.1 * kHalfRho * e1 * e1 + kHalfRho * e2 * e2;
                c.inverse_L = 1.0 / c.L;
            }
        }
        u = c.area;
        isOpen = c.open;
        if (isOpen) {
            L = c.L;
            R = c.R;
            kPlus = c.k_plus;
            kMinus = c.k_minus;
            inverseL = c.inverse_L;
        }
    }
    used_area_[l] = u;
    link_open_[l] = isOpen ? 1.0 : 0.0;
    if (!isOpen) {
        flow_[l] = 0.0;
        momentum_[l] = 0.0;
        return false;
    }
    if constexpr (kSymmetricKineticLoss) {
        kPlus = kMinus = std::max(kPlus, kMinus);
    }
    const double carried = (kInertanceRescale && L < last_inertance_[l]) ? flow_[l] * L : momentum_[l];
    lanes.y[m] = carried * rate_ + (pressure_[a] - pressure_[b] + noise_pressure_[l]);
    lanes.L[m] = L;
    lanes.R[m] = R;
    lanes.k_plus[m] = kPlus;
    lanes.k_minus[m] = kMinus;
    lanes.inverse_L[m] = inverseL;
    lanes.link[m] = int(l);
    return true;
}

// Each link's coefficients on its own, then the flows of up to kLinkLanes open links side by side (their
// square roots and divisions overlap instead of waiting on each other's stores), then their flows
// into the sections in link order, as one link at a time would add them. No link reads another's
// result of this sample; a closed link carries nothing and takes no lane.
[[gnu::always_inline]] inline void Network::SolveOtherLinks() {
    const ArenaVector<int>& links = branch_held_ ? unheld_links_ : other_links_;
    const int total = int(links.size());
    const int batch = reference_ ? 1 : kLinkLanes;
    const double rate = rate_;
    LinkLanes lanes;
    for (int first = 0; first < total; first += batch) {
        const int count = std::min(batch, total - first);
        int open = 0;
        for (int m = 0; m < count; ++m) {
            open += PrepareLink(links[std::size_t(first + m)], lanes, open) ? 1 : 0;
        }
        for (int m = 0; m < open; ++m) {
            const double y = lanes.y[m];
            const double d = lanes.R[m] + lanes.L[m] * rate;
            const double k = y >= 0.0 ? lanes.k_plus[m] : lanes.k_minus[m];
            lanes.f[m] = 2.0 * y / (std::sqrt(4.0 * k * std::abs(y) + d * d) + d);
        }
        for (int m = 0; m < open; ++m) {
            const std::size_t l = std::size_t(lanes.link[m]);
            const double f = lanes.f[m];
            flow_[l] = f;
            momentum_[l] = lanes.L[m] * f;
            last_inertance_[l] = lanes.L[m];
            inverse_inertance_[l] = lanes.inverse_L[m];
            net_inflow_[std::size_t(link_a_[l])] -= f;
            net_inflow_[std::size_t(link_b_[l])] += f;
        }
    }
}

[[gnu::always_inline]] inline const Network::SectionCompliance& Network::Compliance(int s) {
    const std::size_t i = std::size_t(s);
    const bool floored = kJunctionFloor && junction_[i];
    double sum = 0.0;
    if (floored) {
        for (int k = section_link_offset_[i]; k < section_link_offset_[i + 1]; ++k) {
            // An open chain link's last inverse inertance is its current one; a closed link adds 0.
            const std::size_t l = std::size_t(section_link_[std::size_t(k)]);
            sum += link_open_[l] * inverse_inertance_[l];
        }
    }
    // The divisions are redone only when the volume or the floor's sum moved (a NaN always differs).
    SectionCompliance& c = compliance_[i];
    if (reference_ || !(c.volume == volume_[i] && c.floor_sum == sum)) {
        // A product with the constant reciprocal, not a division: the two differ by a rounding at most.
        constexpr double kInverseRhoC2 = 1.0 / kRhoC2;
        double compliance = volume_[i] * kInverseRhoC2;
        if (floored) {
            compliance = std::max(compliance, dt_ * dt_ * sum / kJunctionFloorDivisor);
        }
        c.volume = volume_[i];
        c.floor_sum = sum;
        c.compliance = compliance;
        c.dt_over = dt_ / compliance;
    }
    return c;
}

[[gnu::always_inline]] inline double Network::UpdateRadiator(int s, double pOld, double compliance) {
    const std::size_t i = std::size_t(s);
    const std::size_t r = std::size_t(radiator_index_[i]);
    const double a = std::max(double(area_[i]), kRadiatorMinArea);
    RadiatorCoefficients& k = radiator_coefficients_[r];
    if (reference_ || k.area != a) {
        // Resistance 128 rho c / (9 pi^2 a) and inductance 8 rho / (3 pi sqrt(pi a)): what the solution
        // reads is their reciprocals, products of a and sqrt(pi a), which moving lips need every sample.
        constexpr double kConductancePerArea = 9.0 * kPi * kPi / (128.0 * kAirDensity * kSoundSpeed);
        constexpr double kInverseInductancePerRoot = 3.0 * kPi / (8.0 * kAirDensity);
        const double root = std::sqrt(kPi * a);
        k.area = a;
        k.inverse_inductance = kInverseInductancePerRoot * root;
        k.ai = 0.5 * dt_ * k.inverse_inductance;
        k.c = 0.5 * kConductancePerArea * a;
    }
    // The inductance as its reciprocal: a smaller one before (a larger reciprocal) scales the flow down.
    const double inverseInductance = k.inverse_inductance;
    const double oldInverse = radiator_inverse_inductance_[r];
    double inductorFlow = radiator_flow_[r];
    if (oldInverse > inverseInductance) {
        inductorFlow *= inverseInductance / oldInverse;
    }
    const double ai = k.ai;
    const double c = k.c;
    const double cRate = compliance * rate_;
    // The solution's divisor holds while the area and the compliance do (an opening whose section
    // does not move, like the nostrils): its reciprocal is kept with them.
    if (reference_ || k.compliance != compliance || k.divisor_area != a) {
        k.compliance = compliance;
        k.divisor_area = a;
        k.inverse_divisor = 1.0 / (ai / 2.0 + cRate + c);
    }
    // Noise driving the opening accelerates its air mass (the inductance) only, so that the radiated
    // flow stays continuous when a source starts, stops or moves.
    const double q = 2.0 * radiator_noise_[r];
    const double pNew =
        ((cRate - ai / 2.0 - c) * pOld + net_inflow_[i] - inductorFlow - (ai / 2.0) * q) * k.inverse_divisor;
    const double newFlow = ai * (pNew + pOld + q) + inductorFlow;
    radiated_ += c * (pNew + pOld) + (inductorFlow + newFlow) / 2.0;
    radiator_flow_[r] = newFlow;
    radiator_inverse_inductance_[r] = inverseInductance;
    return pNew;
}

void Network::RebuildPressureList() {
    pressure_list_.clear();
    pressure_list_has_closed_ = false;
    std::size_t nextSpecial = 0;
    for (int s = 0; s < SectionCount(); ++s) {
        const std::size_t i = std::size_t(s);
        const bool special = nextSpecial < special_sections_.size() && special_sections_[nextSpecial] == s;
        nextSpecial += special ? 1 : 0;
        const bool closed = !fixed_flag_[i] && open_[i] == Real(0.0);
        if (special || closed) {
            pressure_list_.push_back(s);
            pressure_list_has_closed_ = pressure_list_has_closed_ || closed;
        }
    }
}

[[gnu::always_inline]] inline void Network::IntegrateRegularPressures() {
    const int n = SectionCount();
    Real* __restrict p = pressure_.data();
    const Real* __restrict gain = pressure_gain_.data();
    const Real* __restrict inflow = net_inflow_.data();
    const int holdLo = branch_held_ ? branch_lo_ : n;
    const int holdHi = branch_held_ ? branch_hi_ : n;
#pragma GCC ivdep
    for (int i = 0; i < holdLo; ++i) {
        p[i] += gain[i] * inflow[i];
    }
#pragma GCC ivdep
    for (int i = holdHi; i < n; ++i) {
        p[i] += gain[i] * inflow[i];
    }
}

[[gnu::always_inline]] inline void Network::SolvePressures() {
    if (pressure_list_has_closed_) {
        std::copy(pressure_.begin(), pressure_.end(), pressure_old_.begin());
    }
    IntegrateRegularPressures();
    // Closed sections, junctions and radiators, in section order: a closed section sees the new
    // pressure of lower neighbours and the old pressure of higher ones. The others have a zero gain
    // above, so their own pressure is still the old one here.
    for (const int s : pressure_list_) {
        const std::size_t i = std::size_t(s);
        if (branch_held_ && s >= branch_lo_ && s < branch_hi_) {
            continue;
        }
        const int radiator = radiator_index_[i];
        if (open_[i] != 0.0) {
            const SectionCompliance& c = Compliance(s);
            if (radiator >= 0) {
                pressure_[i] = UpdateRadiator(s, pressure_[i], c.compliance);
            } else {
                pressure_[i] += c.dt_over * net_inflow_[i];
            }
            continue;
        }
        if (radiator >= 0) {
            pressure_[i] *= kClosedRadiatorPressureDecay;
            radiator_flow_[std::size_t(radiator)] *= kClosedRadiatorFlowDecay;
            radiated_ += radiator_flow_[std::size_t(radiator)];
            continue;
        }
        double sum = 0.0;
        int count = 0;
        for (int k = neighbour_offset_[i]; k < neighbour_offset_[i + 1]; ++k) {
            const int j = neighbour_[std::size_t(k)];
            if (open_[std::size_t(j)] != 0.0) {
                sum += j < s ? pressure_[std::size_t(j)] : pressure_old_[std::size_t(j)];
                ++count;
            }
        }
        if (count > 0) {
            pressure_[i] += kClosedRelax * (sum / count - pressure_[i]);
        }
    }
}

// Wall-motion smoothing and the walls, after the chain links (both read the pressures of the previous
// sample, which neither changes), then the chain flows into and out of each section: section i takes
// ((source - wall flow) - flow i) + flow i - 1, the order of the separate sums.
[[gnu::always_inline]] inline void Network::StepWallsAndSources() {
    const int n = SectionCount();
    const Real* __restrict s1 = source1_.data();
    Real* __restrict s2 = source2_.data();
    Real* __restrict s3 = source3_.data();
    Real* __restrict v = wall_velocity_.data();
    Real* __restrict x = wall_displacement_.data();
    const Real* __restrict keep = wall_keep_.data();
    const Real* __restrict drive = wall_drive_.data();
    const Real* __restrict k = wall_stiffness_.data();
    const Real* __restrict p = pressure_.data();
    const Real* __restrict surface = wall_surface_.data();
    const Real* __restrict weight = wall_radiation_.data();
    Real* __restrict inflow = net_inflow_.data();
    Real* __restrict wallFlow = wall_flow_.data();
    const Real* __restrict flow = flow_.data();
    const Real g = kWallMotionSources ? wall_smoothing_ : Real(0.0);
    const Real dt = dt_;
    // Source minus wall flow of section i.
    const auto wall = [&](int i) {
        const Real smoothed = s2[i] + (s1[i] - s2[i]) * g;
        s2[i] = smoothed;
        const Real source = s3[i] + (smoothed - s3[i]) * g;
        s3[i] = source;
        const Real vel = keep[i] * v[i] + drive[i] * (p[i] - k[i] * x[i]);
        v[i] = vel;
        x[i] += vel * dt;
        const Real wf = vel * surface[i];
        wallFlow[i] = wf * weight[i];
        return source - wf;
    };
    // Every section's walls in vector loops from the first line on (a scalar head of seven sections
    // cost as much as the vectors), each section taking the chain flows into and out of it in the same
    // pass: ((source - wall flow) - flow i) + flow i - 1, slot j joining sections j and j + 1 for j below
    // chain_count_ = n - 1. The chain's two end sections take their one flow after. A held side branch
    // is left out: the chain slots at its ends join two tubes and carry nothing.
    const int last = chain_count_;
    const auto walls = [&](int lo, int hi) __attribute__((always_inline)) {
#pragma GCC ivdep
        for (int i = lo; i < hi; ++i) {
            inflow[i] = wall(i);
        }
    };
    const auto wallsAndChain = [&](int lo, int hi) __attribute__((always_inline)) {
        const int from = std::max(lo, 1);
        const int to = std::min(hi, last);
        if (from >= to) {
            walls(lo, hi);
            return;
        }
        walls(lo, from);
#pragma GCC ivdep
        for (int i = from; i < to; ++i) {
            const Real own = wall(i);
            inflow[i] = (own - flow[i]) + flow[i - 1];
        }
        walls(to, hi);
    };
    const bool held = branch_held_;
    const int holdLo = held ? branch_lo_ : n;
    const int holdHi = held ? branch_hi_ : n;
    wallsAndChain(0, holdLo);
    wallsAndChain(holdHi, n);
    if (last > 0) {
        inflow[0] -= flow[0];
        inflow[last] += flow[last - 1];
    }
    // Sixteen running sums, section i into sum i mod 16, held in four vectors of four: each vector adds
    // in one instruction, and the four do not wait on each other. The same on every instruction set.
    using Lanes = Real __attribute__((vector_size(4 * sizeof(Real))));
    constexpr int kWidth = 4;
    constexpr int kVectors = 4;
    // Sections outside [radiating_lo_, radiating_hi_) add exact zeros, which change no sum (a sum that
    // starts at +0 and adds in round-to-nearest is never -0), so the steps holding only them are
    // skipped; the others keep their places.
    Lanes sums[kVectors] = {};
    const int lo = radiating_lo_;
    const int hi = radiating_hi_;
    constexpr int kBlock = kWidth * kVectors;
    const int blocks = n / kBlock * kBlock;
    for (int i = lo / kBlock * kBlock; i < blocks && i < hi; i += kBlock) {
        for (int j = 0; j < kVectors; ++j) {
            Lanes w;
            std::memcpy(&w, wallFlow + i + kWidth * j, sizeof w);
            sums[j] += w;
        }
    }
    const int quads = blocks + (n - blocks) / kWidth * kWidth;
    for (int i = std::max(blocks, lo / kWidth * kWidth); i < quads && i < hi; i += kWidth) {
        Lanes w;
        std::memcpy(&w, wallFlow + i, sizeof w);
        sums[0] += w;
    }
    const Lanes total = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    Real first = total[0];
    for (int i = std::max(quads, lo); i < std::min(n, hi); ++i) {
        first += wallFlow[i];
    }
    radiated_ = (first + total[1]) + (total[2] + total[3]);
}

[[gnu::always_inline]] inline double Network::ProcessBody() {
    const int n = SectionCount();
    if (kWallMotionSources && sources_written_) {
        std::fill(source1_.begin(), source1_.end(), Real(0.0));
    }
    bool moved = false;
    // Beyond 2^24 samples the count would no longer be exact in single precision; no owner runs a
    // ramp that long.
    ramp_sample_ = std::min(ramp_sample_ + 1, kLongestRamp);
    if (recompute_all_) {
        moved = UpdateGeometry(0, n, true);
        recompute_all_ = false;
    } else if (moving_hi_ > moving_lo_) {
        moved = UpdateGeometry(moving_lo_, moving_hi_, false);
        if (!moved && ramp_sample_ >= ramp_length_) {
            // Steps too small to change any value by the ramp's end change none later.
            moving_lo_ = moving_hi_ = 0;
        }
    }
    sources_written_ = moved; // a geometry update adds displaced flow to source1_
    if (branch_held_ && ramp_sample_ > ramp_length_) {
        branch_held_ = false; // past the ramp the gate's area is no longer known to stay closed
    }
    AddNoise();
    if (branch_held_) {
        // The slots at the branch's ends join two tubes and carry nothing (see StepWallsAndSources).
        SolveTubeLinkFlows(0, 0, branch_lo_);
        SolveTubeLinkFlows(branch_hi_, branch_hi_, branch_chain_end_ - branch_hi_);
    } else {
        SolveTubeLinkFlows(0, 0, chain_count_);
    }
    StepWallsAndSources();
    SolveOtherLinks();
    SolvePressures();
    const double out = rate_ * (radiated_ - previous_radiated_);
    previous_radiated_ = radiated_;
    return out;
}

double Network::Process() {
#if VELODRAE_KERNEL_DISPATCH
    switch (kernels_) {
    case Kernels::kAvx512:
        return ProcessAvx512();
    case Kernels::kAvx2:
        return ProcessAvx2();
    case Kernels::kBaseline:
        break;
    }
#endif
    return ProcessBody();
}

#if VELODRAE_KERNEL_DISPATCH
VELODRAE_TARGET_AVX2 double Network::ProcessAvx2() {
    return ProcessBody();
}

VELODRAE_TARGET_AVX512 double Network::ProcessAvx512() {
    return ProcessBody();
}
#endif

} // namespace velodrae
