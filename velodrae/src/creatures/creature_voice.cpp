/*
 * Plays one animal model at a raised internal rate and brings the result down to output samples.
 * Render runs a control step every control_period_ internal samples: it moves targets along the
 * playing gesture, smooths the current values toward them, follows the gate level and hands both
 * to the model. In between, the model runs sample by sample into the decimator, and OutputStage
 * removes DC and clips. Gestures and SetParam write targets, not current_, so jumps become glides.
 * The spec is held by pointer, so it must outlive the voice, and its gestures must be resolved
 * before construction.
 */
#include "creatures/creature_voice.h"

#include <algorithm>
#include <cmath>

#include "lib/voice_math.h"

namespace velodrae {
namespace {

constexpr double kBaseRate = 44100.0; // the rate at which an entry's oversampling applies as it stands
constexpr double kClipKnee = 0.7;
constexpr double kClipRange = 0.3;
constexpr double kMinCurveSpan = 1e-6;
constexpr int kMaxOversampling = 32;

// The creature's own factor at 44.1 and 48 kHz, so many fewer at higher rates that the internal rate stays at
// least as high.
int OversamplingFactor(const CreatureSpec& spec, double rate) {
    // An oversampling of 4 gives ceil(3.675) = 4 at 48 kHz and ceil(1.84) = 2 at 96 kHz. A rate of
    // 0 divides to infinity and ends at the cap of 32, while NaN fails the comparison below and
    // gives 1.
    const double factor = std::ceil(double(std::max<std::uint32_t>(spec.oversampling, 1)) * kBaseRate / rate);
    // A rate of 0 or NaN from a confused host must not turn into an undefined conversion.
    return factor >= 1.0 ? int(std::min(factor, double(kMaxOversampling))) : 1;
}

} // namespace

// Initialisers run in the order the members are declared: factor_ must stay before rate_, and
// rate_ before model_, because each is computed from the one before.
CreatureVoice::CreatureVoice(const CreatureSpec& spec, double outputRate)
    : spec_(&spec), factor_(OversamplingFactor(spec, outputRate)), rate_(outputRate * factor_),
      model_(spec.build(rate_)), decimator_(factor_), control_period_(kControlOutputSamples * factor_),
      dc_r_(std::exp(-2.0 * kPi * kDcCutoffHz / outputRate)) {
    // The factor cancels out, so a control step lasts 64 output samples, about 1.33 ms at 48 kHz,
    // whatever the oversampling.
    dt_ = control_period_ / rate_;
    const std::size_t n = spec.params.size();
    base_.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const CreatureParam& p = spec.params[k];
        base_[k] = p.default_value;
        // The floor keeps a smoothing time of zero from dividing by zero. At 48 kHz the default of
        // 0.03 s keeps about 0.957 of the remaining distance per control step.
        const double tau = std::max(p.smoothing.value_or(kDefaultSmoothing), kMinSmoothing);
        smoothing_keep_.push_back(std::exp(-dt_ / tau));
        logarithmic_.push_back(p.scale == CreatureParam::Scale::Logarithmic ? 1 : 0);
    }
    target_ = current_ = base_;
    // fired_ gets room for the longest gesture, so that StartGesture can reuse it without
    // allocating.
    std::size_t keyframes = 1;
    for (const Gesture& g : spec.gestures) {
        keyframes = std::max(keyframes, g.resolved.size());
    }
    fired_.assign(keyframes, 0);
    const auto [attack, release] = spec.gate_times.value_or(std::pair{kDefaultAttack, kDefaultRelease});
    attack_keep_ = std::exp(-dt_ / attack);
    release_keep_ = std::exp(-dt_ / release);
    // Start at rest on the geometry of the default values: without this the first ramps from the
    // build geometry push displaced air through the network as a loud click.
    model_->Update(current_, 0.0, dt_);
    if (Network* network = model_->network_mut()) {
        network->JumpToTargets();
    }
    for (const ProbeTube& probe : model_->ProbeTubes()) {
        probe_square_sums_.emplace_back(std::size_t(probe.tube.section_count), 0.0);
        probe_sums_.emplace_back(std::size_t(probe.tube.section_count), 0.0);
    }
}

void CreatureVoice::SetSustain(double sustain) {
    sustain_ = std::isnan(sustain) ? sustain : std::clamp(sustain, 0.0, kMaxSustain);
}

// The checks come before the first write, so a refused call leaves a running gesture playing; an
// accepted one replaces it at once.
bool CreatureVoice::StartGesture(int index, double pitchRatio, double intensity) {
    if (index < 0 || std::size_t(index) >= spec_->gestures.size() ||
        spec_->gestures[std::size_t(index)].resolved.empty() ||
        !(std::isfinite(pitchRatio) && pitchRatio > 0.0) || !(std::isfinite(intensity) && intensity >= 0.0)) {
        return false;
    }
    playing_ = true;
    gesture_ = index;
    start_time_ = time_;
    pitch_ratio_ = pitchRatio;
    intensity_ = intensity;
    std::fill(fired_.begin(), fired_.end(), std::uint8_t(0));
    return true;
}

bool CreatureVoice::StartGestureAtPitch(int index, double pitchHz, double intensity) {
    if (index < 0 || std::size_t(index) >= spec_->gestures.size()) {
        return false;
    }
    const auto& reference = spec_->gestures[std::size_t(index)].reference_pitch;
    // A reference of 220 Hz played at 440 Hz gives a ratio of 2. A reference of zero would give
    // infinity or NaN, which StartGesture refuses.
    return StartGesture(index, reference ? pitchHz / *reference : 1.0, intensity);
}

void CreatureVoice::SetParam(int index, double value) {
    if (index < 0 || std::size_t(index) >= base_.size()) {
        return;
    }
    const CreatureParam& p = spec_->params[std::size_t(index)];
    const std::size_t k = std::size_t(index);
    base_[k] = std::clamp(value, p.min, p.max);
    // NaN passes through the clamp unchanged and is replaced by the default here.
    if (!std::isfinite(base_[k])) {
        base_[k] = p.default_value;
    }
    if (!playing_ || !spec_->gestures[std::size_t(gesture_)].param_mask[k]) {
        target_[k] = base_[k];
    }
}

double CreatureVoice::SoftClip(double x) {
    return SoftKnee(x, kClipKnee, kClipRange);
}

// Evaluates each target on its own track, using just the keyframes that mention it. Keyframes must
// be in ascending time: the search stops at the first later one, and the last entry is taken as
// the end of the gesture.
void CreatureVoice::PlayGesture() {
    const Gesture& g = spec_->gestures[std::size_t(gesture_)];
    const double e = time_ - start_time_;
    if (e > g.resolved.back().time + kGestureTail) {
        for (int index : g.touched_params) {
            target_[std::size_t(index)] = base_[std::size_t(index)];
        }
        playing_ = false;
        gesture_level_ = 0.0;
        return;
    }
    for (const GestureTarget& target : g.targets) {
        if (target.kind == GestureTarget::Kind::Trigger) {
            continue;
        }
        bool hasPrevious = false;
        double p = 0.0, tp = 0.0, value = 0.0;
        bool hasNext = false;
        for (const ResolvedKeyframe& key : g.resolved) {
            const auto setting = std::find_if(key.settings.begin(), key.settings.end(),
                                              [&](const auto& s) { return s.first == target; });
            if (setting == key.settings.end()) {
                continue;
            }
            // Later matches overwrite earlier ones, so of two keyframes at the same time the last
            // one counts.
            if (key.time <= e) {
                hasPrevious = true;
                p = setting->second;
                tp = key.time;
                continue;
            }
            if (hasPrevious) {
                const double q = setting->second;
                const GestureCurve curve = key.curve.value_or(GestureCurve::Linear);
                if (curve == GestureCurve::Hold) {
                    value = p;
                } else {
                    const double f = (e - tp) / std::max(key.time - tp, kMinCurveSpan);
                    // Halfway from 200 to 800 the exponential curve gives 200 * 4^0.5 = 400 and
                    // the linear one 500. The exponential needs both ends above zero, otherwise
                    // the linear formula is used.
                    value = curve == GestureCurve::Exponential && p > 0.0 && q > 0.0 ? p * std::pow(q / p, f)
                                                                                     : p + (q - p) * f;
                }
                hasNext = true;
            }
            break;
        }
        // Until its first keyframe is reached a target is left alone, so a parameter stays at the
        // target it already had.
        if (!hasPrevious) {
            continue;
        }
        if (!hasNext) {
            value = p;
        }
        if (target.kind == GestureTarget::Kind::Gate) {
            gesture_level_ = value * intensity_;
        } else {
            const CreatureParam& param = spec_->params[std::size_t(target.index)];
            const double scaled = param.follows_pitch ? value * pitch_ratio_ : value;
            target_[std::size_t(target.index)] = std::clamp(scaled, param.min, param.max);
        }
    }
    // Triggers are events, not curves: a keyframe fires once, in the first control step at or
    // after its time. Several may fire in one step if their times fall between two steps, and they
    // reach the model before its Update.
    for (std::size_t i = 0; i < g.resolved.size(); ++i) {
        const ResolvedKeyframe& key = g.resolved[i];
        if (key.time > e || fired_[i]) {
            continue;
        }
        for (const auto& [target, value] : key.settings) {
            if (target.kind == GestureTarget::Kind::Trigger && target.index != GestureTarget::kMissing) {
                model_->Trigger(target.index, value * intensity_);
            }
        }
        fired_[i] = 1;
    }
}

void CreatureVoice::ControlStep() {
    if (playing_) {
        PlayGesture();
    }
    const std::size_t n = current_.size();
    for (std::size_t k = 0; k < n; ++k) {
        const double a = smoothing_keep_[k];
        const double c = current_[k];
        const double t = target_[k];
        // Logarithmic parameters move by equal ratios: with a = 0.5, going from 100 to 400 reaches
        // 200, where the linear form reaches 250. The ratio needs both values above zero.
        current_[k] =
            logarithmic_[k] && c > 0.0 && t > 0.0 ? c * std::pow(t / c, 1.0 - a) : c + (1.0 - a) * (t - c);
    }
    // MaxOf ignores a NaN sustain: the level then follows the gesture alone.
    const double goal = MaxOf(gesture_level_, sustain_);
    const double keep = level_ < goal ? attack_keep_ : release_keep_;
    level_ += (1.0 - keep) * (goal - level_);
    model_->Update(current_, level_, dt_);
    // The ramp starts after Update has set new targets and is as long as the control period, so it
    // spans the samples up to the next step.
    if (Network* network = model_->network_mut()) {
        network->BeginRamp(control_period_);
    }
    time_ += dt_;
}

double CreatureVoice::OutputStage(double y, double scale) {
    const double v = y * scale;
    // First-order DC blocker: the change in input plus the decayed previous output. Its state is
    // stored before the clip, so clipping does not feed back into the filter.
    double out = v - dc_in_ + dc_r_ * dc_out_;
    dc_in_ = v;
    dc_out_ = out;
    if (!std::isfinite(out)) {
        // One bad sample must not lock the blocker on NaN for good.
        dc_in_ = dc_out_ = 0.0;
    }
    out = SoftClip(out);
    if (!std::isfinite(out)) {
        out = 0.0;
    }
    energy_sum_ += out * out;
    ++energy_count_;
    return out;
}

void CreatureVoice::Render(float* out, int len) {
    const double scale = model_->OutputScale() * gain_;
    const Network* network = model_->network();
    const std::vector<ProbeTube>& probes = model_->ProbeTubes();
    for (int i = 0; i < len; ++i) {
        double y = 0.0;
        for (int m = 0; m < factor_; ++m) {
            // countdown_ starts at zero, so the first sample runs a control step. It carries over
            // between calls, which keeps control timing independent of the block length.
            if (countdown_ < 1) {
                ControlStep();
                countdown_ = control_period_;
            }
            --countdown_;
            const double s = model_->Process();
            ++internal_count_;
            if (internal_count_ % kProbeInterval == 0 && network) {
                for (std::size_t t = 0; t < probes.size(); ++t) {
                    const TubeRef& tube = probes[t].tube;
                    double* squares = probe_square_sums_[t].data();
                    double* sums = probe_sums_[t].data();
                    for (int k = 0; k < tube.section_count; ++k) {
                        const double p = network->Pressure(tube.first_section + k);
                        squares[k] += p * p;
                        sums[k] += p;
                    }
                }
                ++probe_count_;
            }
            double decimated;
            if (decimator_.Push(s, &decimated)) {
                y = OutputStage(decimated, scale);
            }
        }
        out[i] = float(y);
    }
}

} // namespace velodrae
