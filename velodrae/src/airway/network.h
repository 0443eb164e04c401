#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "lib/voice_arena.h"
#include "lib/voice_math.h"

namespace velodrae {

// Allocates on cache-line boundaries, so that the per-sample loops' vectors, which all start at the
// same index, load and store whole lines; in the voice's arena when one is current.
template <typename T> struct LineAligned : ArenaAllocator<T> {
    using value_type = T;
    static constexpr std::align_val_t kAlignment{64};
    LineAligned() = default;
    template <typename U> LineAligned(const LineAligned<U>& other) : ArenaAllocator<T>(other) {}
    T* allocate(std::size_t n) {
        if (this->Arena() != nullptr) {
            return static_cast<T*>(this->Arena()->Allocate(n * sizeof(T), std::size_t(kAlignment)));
        }
        return static_cast<T*>(::operator new(n * sizeof(T), kAlignment));
    }
    void deallocate(T* p, std::size_t n) {
        if (this->Arena() != nullptr) {
            this->Arena()->Deallocate(p, n * sizeof(T));
        } else {
            ::operator delete(p, kAlignment);
        }
    }
    LineAligned select_on_container_copy_construction() const { return LineAligned(); }
};
// The network's per-sample arithmetic and state: single precision, so that a vector carries twice the
// sections; its rounding stays far below anything a listener or a vowel measure notices.
using Real = float;
using LineReals = std::vector<Real, LineAligned<Real>>;
using LineDoubles = std::vector<double, LineAligned<double>>;

// Yielding wall per unit wall area.
struct WallParams {
    double mass = 0.0;
    double resistance = 0.0;
    double stiffness = 0.0;
};

// The tissue walls every airway model is built from.
inline constexpr WallParams kTracheaWall{0.6, 1000.0, 1000000.0};
inline constexpr WallParams kSoftTissueWall{1.5, 1600.0, 300000.0}; // pharynx, mouth, piriform sinuses
inline constexpr WallParams kNasalWall{1.0, 3000.0, 1000000.0};

struct TubeDesc {
    std::optional<WallParams> wall;
    std::string name;
    std::vector<double> areas; // one entry: uniform; else one per section
    int section_count = 1;
    double length = 1.0; // cm
    double perimeter_factor = 1.0;
    double loss_multiplier = 1.0;
    double wall_radiation_weight = 0.0; // share of the wall's moving volume that radiates
};

struct TubeRef {
    int tube = 0;
    int section_count = 0;
    int first_section = 0;
    int first_internal_link = 0; // count - 1 links join consecutive sections from here on

    int LastSection() const { return first_section + section_count - 1; }
};

// Geometry of a link that does not take it from its two sections (kind != 0).
struct LinkParams {
    double area = 0.0;
    double length = 0.0;
    double bernoulli = 0.0;
    double expansion_loss = 0.0;
    double slit_length = 0.0; // 0: not a slit
    double extra_resistance = 0.0;
    bool half_inertances = false; // add half the inertance of both end sections
};

// A turbulence source: the flow through `link` makes band-limited noise pressure that goes into
// `positive_link` while the flow is >= 0 and, negated, into `negative_link` otherwise.
struct NoiseSourceSpec {
    int link = 0;
    int positive_link = 0;
    int negative_link = 0;
    double gain = 0.0;
    double lowpass_hz = 0.0;
    double highpass_hz = 0.0;
    // When >= 0, the positive-flow noise drives this radiator's opening instead of positive_link: a
    // jet leaving at the lips radiates straight out rather than into a section behind them.
    int positive_radiator = -1;
};

struct TubeOptions {
    std::optional<WallParams> wall;
    double scale = 1.0;
    int min_sections = 3;
    int max_sections = 120;
    double perimeter_factor = 1.0;
    double loss_multiplier = 1.0;
    double wall_radiation_weight = 0.0;
};

// Lumped transmission-line model of an airway: tubes cut into sections (acoustic volumes with a
// pressure), links between sections (acoustic masses with a volume flow and flow losses), yielding
// walls, radiating openings, fixed-pressure sections and turbulence noise. CGS units throughout.
//
// Build (push_tube, add_link, FixPressure, AddRadiator) and Finalize off the audio thread; after that
// BeginRamp, Process and SetNoiseSources allocate nothing. State lives in flat per-section and
// per-link arrays so that the per-sample loops vectorise.
class Network {
public:
    explicit Network(double rate);

    TubeRef PushTube(const TubeDesc& desc);
    // Convenience form: section count from the length at this rate; areas constant or profiled
    // over the relative position 0..1 at the section centres.
    TubeRef AddTube(const std::string& name, double length, const std::function<double(double)>& area,
                    const TubeOptions& options = {});
    TubeRef AddTube(const std::string& name, double length, double area, const TubeOptions& options = {});
    int AddLink(int a, int b, int kind, const std::optional<LinkParams>& params = std::nullopt);
    void FixPressure(int section);
    void AddRadiator(int section);
    void Finalize();

    // Instruction sets the per-sample loops are built for; every one gives the same results. A network
    // starts on the widest the processor runs.
    enum class Kernels { kBaseline, kAvx2, kAvx512 };
    static bool KernelsSupported(Kernels kernels);
    // Ignored when the processor lacks them.
    void SetKernels(Kernels kernels);
    Kernels ActiveKernels() const { return kernels_; }
    // Reference arithmetic, for tests: every cached coefficient recomputed on each sample, the plain
    // formulas and the baseline loops. The optimised path must match it bit for bit.
    void SetReference(bool on);

    // Audio thread.
    void SetNoiseSources(const NoiseSourceSpec* sources, int count);
    void BeginRamp(int samples);
    double Process();

    // Places every section and link on its targets and clears all motion, so that the network
    // starts at rest on its current geometry.
    void JumpToTargets();

    // Whether the side branch behind a closed link is held this sample (see BranchStaysQuiet).
    bool BranchHeld() const { return branch_held_; }
    double Rate() const { return rate_; }
    bool Finalized() const { return finalized_; }
    int SectionCount() const { return int(area_.size()); }
    int LinkCount() const { return int(slot_.size()); }
    int TubeCount() const { return int(tubes_.size()); }
    const TubeRef& Tube(int index) const { return tubes_[std::size_t(index)].ref; }
    double TubeLength(int index) const { return tubes_[std::size_t(index)].length; }
    void SetTubeLength(int index, double length) { tubes_[std::size_t(index)].length = length; }
    int NoiseSourceCount() const { return int(active_noise_->size()); }
    const NoiseSourceSpec& NoiseSource(int index) const { return (*active_noise_)[std::size_t(index)].spec; }

    // Sections.
    double Pressure(int s) const { return pressure_[std::size_t(s)]; }
    void SetPressure(int s, double p) {
        pressure_[std::size_t(s)] = Real(p);
        branch_held_ = branch_held_ && !branch_flag_[std::size_t(s)];
    }
    double Area(int s) const { return area_[std::size_t(s)]; }
    double EndArea(int s) const { return end_area_[std::size_t(s)]; }
    double Length(int s) const { return length_[std::size_t(s)]; }
    double TargetArea(int s) const { return target_area_[std::size_t(s)]; }
    double TargetEndArea(int s) const { return target_end_area_[std::size_t(s)]; }
    double TargetLength(int s) const { return target_length_[std::size_t(s)]; }
    void SetTargetArea(int s, double v) { target_area_[std::size_t(s)] = Real(v); }
    void SetTargetEndArea(int s, double v) { target_end_area_[std::size_t(s)] = Real(v); }
    void SetTargetLength(int s, double v) { target_length_[std::size_t(s)] = Real(v); }
    bool IsJunction(int s) const { return junction_[std::size_t(s)] != 0; }
    double WallVelocity(int s) const { return wall_velocity_[std::size_t(s)]; }
    double WallDisplacement(int s) const { return wall_displacement_[std::size_t(s)]; }

    // Links.
    double Flow(int l) const { return flow_[Slot(l)]; }
    double LinkArea(int l) const { return link_area_[Slot(l)]; }
    double LinkTargetArea(int l) const { return link_target_area_[Slot(l)]; }
    // Sets area, target and step at once (the glottis link, every sample).
    void SetLinkArea(int l, double area, double target, double step) {
        const std::size_t k = Slot(l);
        branch_held_ = branch_held_ && int(k) != branch_gate_;
        link_area_[k] = Real(area);
        link_target_area_[k] = Real(target);
        link_area_step_[k] = Real(step);
    }
    void SetLinkTargetArea(int l, double v) { link_target_area_[Slot(l)] = Real(v); }
    int LinkFrom(int l) const { return link_a_[Slot(l)]; }
    int LinkTo(int l) const { return link_b_[Slot(l)]; }
    int LinkKind(int l) const { return link_kind_[Slot(l)]; }

    // Radiators.
    int RadiatorCount() const { return int(radiators_.size()); }
    double RadiatorFlow(int r) const { return radiator_flow_[std::size_t(r)]; }

    // Settings (defaults; nothing in the system changes them).
    static constexpr double kWallSmoothingHz = 60.0;
    static constexpr Real kSpreadThreshold = 0.12;
    static constexpr Real kClosureThreshold = 2e-4;
    static constexpr Real kMinVolumeArea = 0.02;
    static constexpr double kWallLossHz = 700.0;
    static constexpr Real kSettleThreshold = 1e-9;
    // A nearly closed tube section is a channel this wide (cm): its links lose at least the viscous
    // loss of such a slit, which outgrows the wall loss below about 0.07 cm2 and damps the ringing of
    // the tiny sections in front of a closing constriction (clicks at velar closures and releases).
    static constexpr Real kChannelWidth = 1.0;
    static constexpr int kMaxNoiseSources = 16;

private:
    std::size_t Slot(int link) const { return std::size_t(slot_[std::size_t(link)]); }

    struct TubeInfo {
        TubeRef ref;
        double length = 0.0;
        TubeDesc desc;
    };
    struct ActiveNoise {
        NoiseSourceSpec spec;
        std::size_t link = 0; // storage slots of the source's links
        std::size_t positive = 0;
        std::size_t negative = 0;
        double highpass_coeff = 0.0;
        double lowpass_coeff = 0.0;
        double h = 0.0;
        double l1 = 0.0;
        double l2 = 0.0;
        double l3 = 0.0;
    };

    double ProcessBody();
#if VELODRAE_KERNEL_DISPATCH
    double ProcessAvx2();
    double ProcessAvx512();
#endif
    bool UpdateMovingSections(bool force);
    void SpreadDisplacedFlow();
    void AddNoise();
    void UpdateTubeLinkCoefficients(int firstLink, int firstSection, int count);
    void SolveTubeLinkFlows(int firstLink, int firstSection, int count);
    bool UpdateGeometry(int lo, int hi, bool force); // true when a value moved
    void FindSideBranch();
    bool BranchStaysQuiet(int samples) const;
    bool NoiseInBranch() const;
    void RebuildPressureList();
    // Inputs of the flow solutions of the links outside the chain, solved several at a time.
    static constexpr int kLinkLanes = 8;
    struct LinkLanes {
        alignas(64) double L[kLinkLanes];
        alignas(64) double R[kLinkLanes];
        alignas(64) double k_plus[kLinkLanes];
        alignas(64) double k_minus[kLinkLanes];
        alignas(64) double y[kLinkLanes];
        alignas(64) double f[kLinkLanes];
        double inverse_L[kLinkLanes];
        int link[kLinkLanes]; // the slot of each lane's link
    };
    // Fills lane m with an open link's inputs and returns true; a closed link's flow is set to 0.
    bool PrepareLink(int l, LinkLanes& lanes, int m);
    void SolveOtherLinks();
    void SolvePressures();
    void IntegrateRegularPressures();
    void StepWallsAndSources();
    double UpdateRadiator(int s, double pOld, double compliance);
    struct SectionCompliance {
        double volume = -1.0, floor_sum = 0.0;  // the inputs
        double compliance = 0.0, dt_over = 0.0; // C and dt / C
    };
    const SectionCompliance& Compliance(int s);
    void MarkAllMoving();

    Kernels kernels_ = Kernels::kBaseline;
    bool reference_ = false;
    double rate_;
    double dt_;
    double wall_loss_w_;
    Real wall_smoothing_ = 0.0;
    static constexpr double kNoiseGain = 1.0;
    double noise_scale_; // noise amplitude per unit gain at this rate
    std::uint32_t noise_state_ = 12345;
    bool finalized_ = false;
    // Model switches; nothing in the system changes them, so they are constants.
    static constexpr bool kWallMotionSources = true;
    static constexpr bool kJunctionFloor = true;
    static constexpr bool kInertanceRescale = true;
    static constexpr bool kSymmetricKineticLoss = false;

    // Building lists.
    ArenaVector<TubeInfo> tubes_;
    ArenaVector<int> build_link_a_, build_link_b_, build_link_kind_;
    ArenaVector<std::optional<LinkParams>> build_link_params_;
    ArenaVector<int> fixed_;
    ArenaVector<int> radiators_;
    int section_total_ = 0;

    // Per section.
    // A ramp places each value at its origin plus the samples since it began times its step, so that no
    // rounding accumulates over the ramp.
    LineReals area_, area_origin_, area_step_, end_area_, end_area_origin_, end_area_step_, length_,
        length_origin_, length_step_;
    LineReals target_area_, target_end_area_, target_length_;
    int ramp_sample_ = 0; // samples since the ramp began
    int ramp_length_ = 0;
    static constexpr int kLongestRamp = 1 << 24; // the last count single precision holds exactly
    LineReals pressure_, volume_, inv_area_, inv_end_area_, inertance_factor_, loss_factor_, perimeter_,
        loss_multiplier_;
    LineReals wall_keep_, wall_drive_, wall_stiffness_, wall_velocity_, wall_displacement_, wall_radiation_,
        wall_surface_, wall_flow_;
    LineReals net_inflow_, source1_, source2_, source3_, spread_rest_, volume_change_;
    LineReals open_, regular_, pressure_gain_, pressure_old_;
    int radiating_lo_ = 0; // the sections whose walls radiate lie in [radiating_lo_, radiating_hi_)
    int radiating_hi_ = 0;
    ArenaVector<std::uint8_t> fixed_flag_, junction_;
    ArenaVector<int> radiator_index_;
    ArenaVector<int> neighbour_offset_, neighbour_;       // sections joined by a link, in link order
    ArenaVector<int> section_link_offset_, section_link_; // links touching each junction section
    ArenaVector<int> special_sections_;                   // radiators and junctions, ascending
    // Sections whose pressure is not a plain integration this sample: radiators, junctions and closed
    // sections, ascending; rebuilt when the geometry moves.
    ArenaVector<int> pressure_list_;
    bool pressure_list_has_closed_ = false;
    bool pressure_list_valid_ = false;
    bool open_changed_ = false;   // a section opened or closed since the list was built
    bool spread_pending_ = false; // the last geometry update left displaced flow to spread
    // Sections with non-zero ramp steps lie in [moving_lo_, moving_hi_); the others would recompute to
    // the values they hold, so they are skipped.
    int moving_lo_ = 0;
    int moving_hi_ = 0;
    int moved_lo_ = 0; // the sections with steps, before widening
    int moved_hi_ = 0;
    bool recompute_all_ = false; // derived values of every section are stale

    // Per link.
    ArenaVector<int> link_a_, link_b_, link_kind_;
    // momentum_ is kept for the links after the chain; a chain link's is last_inertance_ times flow_.
    LineReals flow_;
    LineDoubles momentum_;
    LineReals last_inertance_, noise_pressure_, link_area_, link_target_area_, link_area_step_, used_area_,
        link_open_;
    // Geometry coefficients of tube-internal links, recomputed only where sections move: inertance,
    // R, D = R + L rate, D^2 and 4 K for either flow direction.
    LineReals link_inertance_, link_r_, link_d_, link_d2_, link_k4_plus_, link_k4_minus_;
    // 1 / inertance for the junction floor: a chain link's current one, another link's last open one.
    LineReals inverse_inertance_;
    LineReals param_length_, param_bernoulli_, param_expansion_, param_slit_, param_extra_r_;
    ArenaVector<std::uint8_t> param_half_;
    // Coefficients of the links after the chain (kind != 0) with the inputs they were computed from.
    // The junction links (kind 0) keep theirs until a section they join moves.
    struct OwnLinkCoefficients {
        bool valid = false;
        bool open = false; // junction links
        double area = 0.0, inertance_a = 0.0, inertance_b = 0.0, inv_area_a = 0.0, inv_area_b = 0.0;
        double L = 0.0, R = 0.0, k_plus = 0.0, k_minus = 0.0, inverse_L = 0.0;
    };
    ArenaVector<OwnLinkCoefficients> own_coefficients_;
    ArenaVector<SectionCompliance> compliance_;
    ArenaVector<int> junction_chain_links_; // chain slots touching a junction: the floor reads their 1 / L
    ArenaVector<int> own_links_;            // links of non-zero kind
    ArenaVector<int> junction_links_;       // kind-0 links outside tubes
    ArenaVector<int> other_links_;          // the junction links, then the own links: their solving order
    // Owner's link index to storage slot; the tube-internal links form a chain (see Finalize).
    ArenaVector<int> slot_;
    LineReals chain_valid_; // 1 where a chain slot is a real link
    int chain_count_ = 0;

    // The side branch behind a closable link (the nose behind the velum): while the link stays closed and
    // the branch has died away, its first tube [branch_lo_, branch_hi_) is left out of the per-sample loops
    // and its other links are not solved; its state is held as it was.
    static constexpr Real kHeldPressure = 1e-4;          // dyn / cm2
    static constexpr Real kHeldFlow = 1e-6;              // cm3 / s
    static constexpr Real kHeldWallVelocity = 1e-8;      // cm / s
    static constexpr Real kHeldWallDisplacement = 1e-10; // cm
    int branch_gate_ = -1;                               // slot of the link into it
    int branch_lo_ = 0;
    int branch_hi_ = 0;
    int branch_chain_end_ = 0; // the chain slots solved past it: up to the last real link
    bool branch_held_ = false;
    ArenaVector<std::uint8_t> branch_flag_;    // per section: in the branch
    ArenaVector<std::uint8_t> link_in_branch_; // per slot: a real link touching the branch
    ArenaVector<int> branch_sections_, branch_links_;
    ArenaVector<int> unheld_links_; // other_links_ without the branch's own, in that order

    // Per radiator.
    LineDoubles radiator_flow_, radiator_inverse_inductance_; // 0: no inductance yet
    // The opening's coefficients with the area they were computed for.
    struct RadiatorCoefficients {
        double area = -1.0;
        double inverse_inductance = 0.0, ai = 0.0, c = 0.0;
        double compliance = -1.0, divisor_area = -1.0, inverse_divisor = 0.0; // and its section's compliance
    };
    ArenaVector<RadiatorCoefficients> radiator_coefficients_;
    LineReals radiator_noise_; // noise pressure driving each opening this sample
    bool radiator_noise_written_ = false;
    double previous_radiated_ = 0.0;
    double radiated_ = 0.0;

    // Noise sources: two lists, alternated so that a replacement can inherit filter state.
    std::vector<ActiveNoise> noise_a_, noise_b_;
    std::vector<ActiveNoise>* active_noise_ = &noise_a_;
    // The links whose noise pressure the last sample set: only they need clearing.
    std::array<std::size_t, kMaxNoiseSources> noise_written_{};
    int noise_written_count_ = 0;
    bool sources_written_ = false; // source1_ holds displaced flow of a geometry update
};

} // namespace velodrae
