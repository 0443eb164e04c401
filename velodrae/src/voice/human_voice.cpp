/*
 * Renders the voice sample by sample, with a slower control step nested inside the audio loop. The
 * control step blends the score's segments with the live controls, moves the articulators,
 * rebuilds the airway geometry, and sets the slopes and levels that the following samples run on.
 * Each internal sample then advances lung pressure, glottis and network in that order, and the
 * decimated result passes through DC blocking, limiting and telemetry. Articulator state, breath
 * level and the countdown persist between calls, so a render may stop and resume anywhere within a
 * control period.
 */
#include "voice/human_voice.h"

#include <algorithm>
#include <cmath>

#include "lib/voice_math.h"

namespace velodrae {
namespace {

constexpr double kTargetBlend = 0.05;     // weight of the neutral value against score targets
constexpr double kVibratoBlend = 0.05;    // weight of the control vibrato against the score's
constexpr double kPitchBlend = 0.02;      // weight of the control pitch against the score's
constexpr double kScorePitchGlide = 0.03; // seconds
constexpr double kMinGlide = 0.002;
constexpr double kBreathHold = 0.15;
constexpr double kBreathRise = 0.025;
constexpr double kBreathHoldFall = 0.02;
constexpr double kBreathFall = 0.07;
constexpr double kPruneInterval = 10.0; // per second of score time
constexpr double kPruneAge = 0.2;
constexpr double kContactMargin = 0.1;
constexpr double kPeakLimit = 0.75;
constexpr double kClipKnee = 0.85;
constexpr double kClipRange = 0.15;
constexpr double kDcBlockHz = 25.0;
constexpr double kPeakHoldSeconds = 0.025;
constexpr double kPeakDecaySeconds = 0.2;
constexpr double kOutputGainBase = 5.5e-7;
constexpr int kTelemetryInterval = 4; // internal samples between section-level readings
// Chink area above the base, in s^2: of a voiceless consonant, and of a breath out or an unaspirated
// stop, which keep the breath noise of voicing.
constexpr double kFullAbduction = 0.3;
constexpr double kBreathAbduction = 0.22;
// Breath level from which a constriction hisses fully behind a closed glottis. Before the breath
// drives the tract, a phrase's first gesture squeezes the air of the shut tract out through the
// closing lips or tongue, a jet that would hiss as a fricative before the voice ("we" heard as "free").
constexpr double kFricationBreathLevel = 0.9;

// Neutral tongue-tip position that follows the jaw and the tongue body.
void CoupleTongueTip(HumanVoice::ArticulatorState& a) {
    // The jaw position becomes an angle in radians that rotates the tip's offset (8.95, -3.15).
    // With the jaw at 0 and the body at (2.9, 6.85) the neutral tip is (6.45, 7.35). Body movement
    // from there carries over by 30% in x and 35% in y.
    const double theta = a.position[kJaw] / -9.84;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    a.neutral[kTtX] = 0.3 * (a.position[kTbX] - 2.9) + 8.95 * c + 3.15 * s - 2.5;
    a.neutral[kTtY] = 0.35 * (a.position[kTbY] - 6.85) + 8.95 * s - 3.15 * c + 10.5;
}

// Adds the square of each tract section's pressure to its accumulator, in the widest vectors the
// processor has.
VELODRAE_SIMD_CLONES void AddSectionEnergy(const Network& net, int first, int count,
                                           double* __restrict energy) {
    for (int s = 0; s < count; ++s) {
        const double p = net.Pressure(first + s);
        energy[s] += p * p;
    }
}

// Full gain from size 1 upward, 0.55 of it at 0.9 and below, linear between: size 0.95 gives a
// factor of 0.775.
double OutputGainForSize(double s) {
    const double k = s >= 1.0 ? 1.0 : s <= 0.9 ? 0.55 : 0.55 + 0.45 * (s - 0.9) / 0.1;
    return kOutputGainBase * k;
}

} // namespace

// Members initialize in the order of their declaration, not of this list, so oversampling_ and
// internal_rate_ must be declared before the members computed from them.
HumanVoice::HumanVoice(double rate, const HumanPreset& preset, int oversampling)
    : preset_(preset), oversampling_(std::max(oversampling, 1)), internal_rate_(rate * oversampling_),
      control_period_(kControlBlock * oversampling_), airway_(internal_rate_, preset),
      glottis_(internal_rate_), decimator_(oversampling_), output_gain_(OutputGainForSize(preset.size)),
      dc_coefficient_(std::exp(-2.0 * kPi * kDcBlockHz / rate)),
      peak_hold_length_(int(std::lround(kPeakHoldSeconds * rate))),
      peak_decay_(std::exp(-1.0 / (kPeakDecaySeconds * rate))) {
    const auto& table = ArticulatorTable();
    const Articulation rest = RestArticulation();
    for (int i = 0; i < kArticulatorCount; ++i) {
        articulators_.position[std::size_t(i)] = rest[std::size_t(i)];
        articulators_.neutral[std::size_t(i)] = rest[std::size_t(i)];
        articulators_.last_target[std::size_t(i)] = rest[std::size_t(i)];
        articulators_.omega[std::size_t(i)] = 2.0 * kPi * table[std::size_t(i)].natural_hz;
        articulators_.speed[std::size_t(i)] = 1.0;
    }
    // The tip's neutral depends on jaw and body, so it is computed once they are in place. Moving
    // the tip onto it avoids a drift at the start.
    CoupleTongueTip(articulators_);
    articulators_.position[kTtX] = articulators_.neutral[kTtX];
    articulators_.position[kTtY] = articulators_.neutral[kTtY];

    // Sized once here, because Render takes its section count from this array. Pharynx and oral
    // sections are read as one consecutive run, so their network sections must be adjacent and in
    // that order.
    telemetry_.section_energy.assign(std::size_t(airway_.PharynxCount() + airway_.OralCount()), 0.0);

    Articulation positions{};
    std::copy(articulators_.position.begin(), articulators_.position.end(), positions.begin());
    airway_.Update(positions, 0.0);
    airway_.Settle();
    DeriveGlottis();
}

// An unset control keeps its current value. The glottis is derived again on every call, and the
// next control step puts the score's share back on top of chink area and vibrato depth.
void HumanVoice::ApplyControls(const VoiceControls& c) {
    VoiceControlValues& v = controls_;
    v.pitch_hz = c.pitch_hz.value_or(v.pitch_hz);
    v.glide_s = c.glide_s.value_or(v.glide_s);
    v.pressure_cmh2o = c.pressure_cmh2o.value_or(v.pressure_cmh2o);
    v.breathiness = c.breathiness.value_or(v.breathiness);
    v.tension = c.tension.value_or(v.tension);
    v.fry = c.fry.value_or(v.fry);
    v.roughness = c.roughness.value_or(v.roughness);
    v.vibrato_cents = c.vibrato_cents.value_or(v.vibrato_cents);
    v.vibrato_hz = c.vibrato_hz.value_or(v.vibrato_hz);
    v.drift_cents = c.drift_cents.value_or(v.drift_cents);
    v.weight = c.weight.value_or(v.weight);
    v.voiced = c.voiced.value_or(v.voiced);
    DeriveGlottis();
}

void HumanVoice::DeriveGlottis() {
    const VoiceControlValues& v = controls_;
    const double s2 = preset_.size * preset_.size;
    const double b = v.breathiness;
    const double t = v.tension;
    const double w = v.weight;
    const double r = v.roughness;
    Glottis& g = glottis_;
    g.peak_area = v.voiced ? 0.17 * s2 : 0.0;
    // Unvoiced, the folds do not swing and a fixed opening remains. At size 1 and breathiness 0.5
    // the chink is 0.025 when voiced and 0.25 when unvoiced.
    g.chink_area = v.voiced ? 0.1 * b * b * s2 : (0.1 * b + 0.2) * s2;
    // Kept apart from the live chink area, so that each control step adds the score's abduction to
    // a fixed base instead of accumulating it.
    base_chink_area_ = g.chink_area;
    base_closure_ = 0.0;
    g.leak_area = s2 * (0.03 * b + 0.008);
    g.open_quotient = 0.78 - 0.36 * t;
    g.opening_fraction = 0.56 + 0.16 * t + 0.2 * (w - 0.25);
    // Tension above 0.6 steepens the skew: weight 0.25 and tension 0.8 give 0.32 + 0.275 = 0.595.
    g.closing_skew = std::clamp(0.8 * (w - 0.25) + 0.4 * t + 1.375 * std::max(t - 0.6, 0.0), 0.0, 1.0);
    // Effort runs from 0 at 3 cmH2O to 1 at 13, by magnitude, so inward and outward pressure count
    // alike. ControlStep repeats this formula as the breath level moves.
    g.effort = std::clamp((std::abs(v.pressure_cmh2o * breath_level_) - 3.0) / 10.0, 0.0, 1.0);
    g.jitter = 0.0245 * r + 0.0021;
    g.shimmer = 0.22 * r + 0.02;
    g.period_doubling = r > 0.5 ? 1.4 * (r - 0.5) : 0.0;
    g.vibrato_depth_cents = v.vibrato_cents;
    g.vibrato_rate_hz = v.vibrato_hz;
    g.drift_depth_cents = v.drift_cents;
    g.fry = v.fry;
}

// Moves every articulator by one step of dt. The articulators' entries come first in the target
// array, so one index serves both; without a target, or with zero weight, an articulator returns
// to its neutral position.
void HumanVoice::StepArticulators(double dt, const std::array<TargetEntry, kTargetCount>* targets,
                                  double blend) {
    ArticulatorState& a = articulators_;
    // Uses the jaw and body positions from before this step, so the tip's neutral trails them by
    // one control step.
    if (a.jaw_coupling) {
        CoupleTongueTip(a);
    }
    const auto& table = ArticulatorTable();
    for (int c = 0; c < kArticulatorCount; ++c) {
        const std::size_t i = std::size_t(c);
        double e = a.neutral[i];
        double omega = a.omega[i];
        if (targets != nullptr && (*targets)[i].weight > 0.0) {
            const TargetEntry& t = (*targets)[i];
            omega *= t.rate;
            // The velum goes from neutral to target in proportion to weight, arriving only at
            // weight 2. The others take a weighted mean, so with blend 0.05 a weight of 1 already
            // brings them about 95% of the way.
            e = c == kVelum ? e + (t.value - e) * std::min(1.0, 0.5 * t.weight)
                            : (t.value * t.weight + e * blend) / (t.weight + blend);
        }
        e = std::clamp(e, table[i].min, table[i].max);
        a.last_target[i] = e;
        // Rate and speed change only the frequency. The damping term uses the same omega, so
        // faster movements stay critically damped.
        omega *= a.speed[i];
        // Critically damped second-order tracking, velocity first.
        a.velocity[i] += ((e - a.position[i]) * omega * omega - 2.0 * omega * a.velocity[i]) * dt;
        a.position[i] += a.velocity[i] * dt;
    }
}

// Pushes tongue tip and body back where they sink too deep into a wall. The clearances belong to
// the geometry of the last airway update, so this must follow an Update, and a true result calls
// for another one. Overlap up to 0.1 times the size is tolerated.
bool HumanVoice::CorrectContacts() {
    const HumanAnatomy& anatomy = airway_.anatomy();
    const double sc = airway_.ContactScale();
    const double m = -kContactMargin * sc;
    ArticulatorState& a = articulators_;
    bool corrected = false;
    const auto correct = [&](int xi, int yi, double clearance, Vec2 gradient) {
        // Written as a negation so that a NaN clearance also leaves the position alone.
        if (!(clearance < m)) {
            return;
        }
        // At size 1 a clearance of -0.25 gives a push of 0.15, back to the tolerated -0.1 rather
        // than to zero.
        const double e = m - clearance;
        const double kx = a.position[std::size_t(xi)] > 0.5 ? 1.0 / 0.86 : 1.0;
        const double cx = kx / sc;
        const double cy = 1.0 / sc;
        a.position[std::size_t(xi)] += e * gradient.x * cx;
        a.position[std::size_t(yi)] += e * gradient.y * cy;
        // Speed along the wall's normal. Only the part heading into the wall is removed, so the
        // tongue can still slide along it or leave.
        const double v =
            gradient.x * a.velocity[std::size_t(xi)] / cx + gradient.y * a.velocity[std::size_t(yi)] / cy;
        if (v < 0.0) {
            a.velocity[std::size_t(xi)] -= gradient.x * v * cx;
            a.velocity[std::size_t(yi)] -= gradient.y * v * cy;
        }
        corrected = true;
    };
    correct(kTtX, kTtY, anatomy.TipClearance(), anatomy.TipNormal());
    correct(kTbX, kTbY, anatomy.BodyClearance(), anatomy.BodyNormal());
    return corrected;
}

void HumanVoice::ControlStep() {
    // Both terms carry the oversampling factor, so the step lasts the same time at every
    // oversampling setting.
    const double dt = control_period_ / internal_rate_;
    const double u = score_time_;
    double q = 0.0;
    double b = 0.0;
    if (score_.empty()) {
        StepArticulators(dt, nullptr, 1.0);
        glottis_.chink_area = base_chink_area_;
        glottis_.closure = base_closure_;
        glottis_.vibrato_depth_cents = controls_.vibrato_cents;
        score_pitch_.reset();
    } else {
        std::array<double, kTargetCount> sums{};
        for (TargetEntry& t : targets_) {
            t = TargetEntry{};
        }
        for (const Segment& s : score_.segments()) {
            const double a0 = s.start - s.attack;
            const double fallEnd = s.end + s.release;
            double w = 0.0;
            // The weight follows a raised cosine: with start 1.0 and attack 0.1 it is 0.5 at time
            // 0.95. The small floor on the divisors guards against zero-length ramps.
            if (u > a0 && u < fallEnd) {
                if (u < s.start) {
                    w = 0.5 - 0.5 * std::cos(kPi * (u - a0) / std::max(s.attack, 1e-6));
                } else if (u > s.end) {
                    w = 0.5 + 0.5 * std::cos(kPi * (u - s.end) / std::max(s.release, 1e-6));
                } else {
                    w = 1.0;
                }
            }
            w *= s.amount;
            // The rate outlasts the release by the tail, but takes effect only while some segment
            // still gives that target weight. Where segments overlap, the fastest rate wins.
            const bool rateApplies =
                s.rate.has_value() && *s.rate != 0.0 && u >= a0 && u <= fallEnd + s.tail.value_or(0.0);
            for (int i = 0; i < kTargetCount; ++i) {
                const double value = s.targets[std::size_t(i)];
                // NaN marks a target that this segment leaves alone.
                if (value != value) {
                    continue;
                }
                TargetEntry& t = targets_[std::size_t(i)];
                if (w > 0.0) {
                    t.weight += w;
                    sums[std::size_t(i)] += value * w;
                }
                if (rateApplies) {
                    t.rate = std::max(t.rate, *s.rate);
                }
            }
        }
        for (int i = 0; i < kTargetCount; ++i) {
            TargetEntry& t = targets_[std::size_t(i)];
            // Overlapping segments average by weight: value 0 at weight 1 and value 3 at weight
            // 0.5 give 1.
            t.value = t.weight > 0.0 ? sums[std::size_t(i)] / t.weight : 0.0;
        }
        StepArticulators(dt, &targets_, kTargetBlend);

        const auto& abduction = targets_[kTargetAbduction];
        const auto& closure = targets_[kTargetClosure];
        const auto& breath = targets_[kTargetBreath];
        const auto& pitch = targets_[kTargetPitch];
        const auto& vibrato = targets_[kTargetVibrato];
        // Abduction counts in full only from weight 2: a value of 0.3 at weight 1 opens the chink
        // by 0.15 at size 1.
        glottis_.chink_area = base_chink_area_ +
                              preset_.size * preset_.size * abduction.value * Clamp01(abduction.weight / 2.0);
        glottis_.closure = std::max(
            base_closure_, closure.weight > 0.0 ? closure.value * Clamp01(closure.weight / 2.0) : 0.0);
        if (breath.weight > 0.0) {
            q = Clamp01(breath.weight);
            b = breath.value;
        }
        glottis_.vibrato_depth_cents =
            vibrato.weight > 0.0
                ? (vibrato.value * vibrato.weight + controls_.vibrato_cents * kVibratoBlend) /
                      (vibrato.weight + kVibratoBlend)
                : controls_.vibrato_cents;
        if (pitch.weight > 0.0) {
            // The control pitch keeps a small pull: a score pitch of 200 Hz at weight 1 over a
            // control of 100 Hz gives about 198 Hz.
            score_pitch_ = (pitch.value * pitch.weight + controls_.pitch_hz * kPitchBlend) /
                           (pitch.weight + kPitchBlend);
        } else {
            score_pitch_.reset();
        }
        // True once for every tenth of a second of score time crossed, which spares a prune on
        // each step. The age margin keeps segments a little beyond their end.
        if (std::floor(kPruneInterval * u) != std::floor(kPruneInterval * (u - dt))) {
            score_.PruneFinished(u - kPruneAge);
        }
    }
    score_time_ += dt;

    Articulation positions{};
    std::copy(articulators_.position.begin(), articulators_.position.end(), positions.begin());
    // Must come before the first Update. If contacts force a second one, both are then limited
    // against the areas of the previous control step.
    airway_.StorePreviousAreas();
    const double s2 = preset_.size * preset_.size;
    // Measured above the base chink, so breathiness alone does not count as abduction. At size 1
    // an excess of 0.26 lies halfway between the two limits and gives 0.5.
    airway_.SetGlottalAbduction(((glottis_.chink_area - base_chink_area_) / s2 - kBreathAbduction) /
                                (kFullAbduction - kBreathAbduction));
    // Held open, the glottis lets the lungs drive a jet at once (voiceless consonants, a beat's hiss).
    const double opening = Clamp01((glottis_.chink_area - base_chink_area_) / s2 / kBreathAbduction);
    airway_.SetFricationShare(std::max(Smoothstep(breath_level_ / kFricationBreathLevel), opening));
    airway_.Update(positions, dt);
    if (CorrectContacts()) {
        std::copy(articulators_.position.begin(), articulators_.position.end(), positions.begin());
        airway_.Update(positions, dt);
    }
    // Started after the last Update, so the ramp heads for the corrected geometry and ends when
    // the next control step is due.
    airway_.network().BeginRamp(control_period_);
    control_countdown_ = control_period_;

    // Breath: rises fast, falls slowly once a held breath runs out; never below the sustain level.
    double a = b * q;
    // A negative level, a breath inward, is left as it is; raising it to the sustain level would
    // turn its flow around.
    if (a >= 0.0) {
        a = std::max(a, sustain_level_);
    }
    breath_hold_ = q > 0.0 ? kBreathHold : std::max(breath_hold_ - dt, 0.0);
    const double tau = breath_level_ < a ? kBreathRise : breath_hold_ > 0.0 ? kBreathHoldFall : kBreathFall;
    // An exponential approach whose fraction follows from dt, so it cannot overshoot however long
    // the step.
    breath_level_ += (1.0 - std::exp(-dt / tau)) * (a - breath_level_);

    const double target = controls_.pressure_cmh2o * kDynPerCmH2O * breath_level_;
    // Spread over the period, the change brings lung pressure to its target without a jump at the
    // control step.
    pressure_step_ = (target - lung_pressure_) / control_period_;
    glottis_.effort = std::clamp((std::abs(breath_level_ * controls_.pressure_cmh2o) - 3.0) / 10.0, 0.0, 1.0);

    const double pitchTarget = score_pitch_.value_or(controls_.pitch_hz);
    const double glide = std::max(score_pitch_ ? kScorePitchGlide : controls_.glide_s, kMinGlide);
    // Glides by ratio, so equal times cover equal musical intervals: halfway from 100 to 200 Hz is
    // about 141 Hz. Both pitches must be positive. The minimum glide keeps the divisor above zero.
    f0_ *= std::pow(pitchTarget / f0_, 1.0 - std::exp(-dt / glide));
    glottis_.f0 = f0_;
}

double HumanVoice::OutputStage(double y) {
    const double v = y * output_gain_;
    double out = v - dc_previous_input_ + dc_coefficient_ * dc_previous_output_;
    dc_previous_input_ = v;
    dc_previous_output_ = out;
    const double magnitude = std::abs(out);
    // A new peak takes hold at once, so the sample that sets it is already scaled down. The hold
    // then keeps the gain steady between glottal pulses before the peak decays.
    if (magnitude >= peak_) {
        peak_ = magnitude;
        peak_hold_ = peak_hold_length_;
    } else if (peak_hold_ < 1) {
        peak_ *= peak_decay_;
    } else {
        --peak_hold_;
    }
    if (peak_ > kPeakLimit) {
        // A peak of 1.5 halves the signal; peaks up to 0.75 pass unscaled.
        out *= kPeakLimit / peak_;
    }
    out = SoftKnee(out, kClipKnee, kClipRange);
    telemetry_.output_energy += out * out;
    ++telemetry_.output_count;

    VoiceTelemetryAccumulators& t = telemetry_;
    t.area_ring[std::size_t(t.ring_position)] = float(last_glottal_area_);
    t.flow_ring[std::size_t(t.ring_position)] = float(airway_.network().Flow(airway_.GlottisLink()));
    const double phase = glottis_.CyclePhase();
    // A falling phase means that a new glottal cycle has begun. Its start is stored as a ring
    // position, so it must be recorded before the position advances.
    if (phase < t.last_phase) {
        t.cycle_starts[std::size_t(t.cycle_count % VoiceTelemetryAccumulators::kCycleRing)] = t.ring_position;
        ++t.cycle_count;
    }
    t.last_phase = phase;
    t.ring_position = (t.ring_position + 1) % VoiceTelemetryAccumulators::kRingSize;
    return out;
}

void HumanVoice::Render(float* out, int n) {
    Network& net = airway_.network();
    const int lungs = airway_.LungSection();
    const int below = airway_.BelowGlottis();
    const int above = airway_.AboveGlottis();
    const int glottisLink = airway_.GlottisLink();
    const int tractFirst = airway_.Pharynx().first_section;
    const int tractCount = int(telemetry_.section_energy.size());
    for (int i = 0; i < n; ++i) {
        double y = 0.0;
        for (int k = 0; k < oversampling_; ++k) {
            // The countdown survives between calls, so control steps keep their spacing whatever
            // block length the caller asks for.
            if (control_countdown_ < 1) {
                ControlStep();
            }
            --control_countdown_;
            lung_pressure_ += pressure_step_;
            // Written again before every network step, which makes the lung section a driven
            // pressure source.
            net.SetPressure(lungs, lung_pressure_);
            // The glottis responds to the pressure difference left by the previous network step;
            // its new area must be set before Process to act in this one.
            const double area = std::max(glottis_.Step(net.Pressure(below) - net.Pressure(above)), 0.0);
            last_glottal_area_ = area;
            net.SetLinkArea(glottisLink, area, area, 0.0);
            decimator_.Push(net.Process(), &y);
            // Counts across calls, so the readings stay evenly spaced from one block to the next.
            if (++internal_count_ % kTelemetryInterval == 0) {
                AddSectionEnergy(net, tractFirst, tractCount, telemetry_.section_energy.data());
                ++telemetry_.section_count;
            }
        }
        out[i] = float(OutputStage(y));
    }
}

} // namespace velodrae
