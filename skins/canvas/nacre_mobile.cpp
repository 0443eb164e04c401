/*
 * Advances the mobile by one frame: the time gap is worked out first, then the level, waveform and
 * vane energies are eased. Notes and level onsets pluck the vanes next, ahead of the physics, so
 * that a pluck already moves them in the same frame. The view's fling and the substepped swing and
 * bending come last. The wind and waveform functions keep no state, which lets a caller that has
 * none use them for a still picture.
 */
#include "skins/canvas/nacre_mobile.h"

#include "skins/framework/hero_touch.h"
#include "skins/framework/skin_gpu_helpers.h"

#include <algorithm>
#include <cmath>

namespace {

using qvskia::skin::Clamp01;

constexpr float kLevelRiseTime = 0.055f; // s
constexpr float kLevelFallTime = 0.7f;
constexpr float kWaveTime = 0.12f;
constexpr float kEnergyTime = 0.9f;
constexpr int kWaveKernelReach = 5; // samples each side, weights 6 - |o|, sum 36
constexpr float kWaveKernelSum = 36.0f;

constexpr float kNoteTonePitchLow = 36.0f;
constexpr float kNoteTonePitchSpan = 60.0f;
constexpr float kOnsetThreshold = 0.015f;

constexpr float kFlingTimeFree = 1.35f; // s: the view turns on after a release
constexpr float kFlingTimeHeld = 0.13f; // s: a held press stops the fling quickly
constexpr float kTwistFling = 0.72f;
constexpr float kTiltFling = 0.48f;
constexpr float kTwistLimit = 0.85f;
constexpr float kTiltLimit = 0.4f;
constexpr float kViewSmoothTime = 0.12f;

constexpr float kLongFrame = 0.2f; // s: longer frames damp the motion
constexpr float kLongFrameDamping = 1.3f;

constexpr float kNeighbourCoupling = 0.42f;
constexpr float kSwingStiffness = 2.2f;
constexpr float kSwingDamping = 0.65f;
// Used as angular rates in rad/s: the restoring force is the square of the rate times the bend.
constexpr float kBendStiffness[kNacreModes] = {2.8f, 4.9f, 7.0f};
constexpr float kBendDamping[kNacreModes] = {1.25f, 1.8f, 2.35f};
// Higher vanes ring faster: vane 10 adds 0.9, which takes its first mode from 2.8 to 3.7 rad/s.
constexpr float kBendStiffnessPerVane = 0.09f;

float Approach(float dt, float time) {
    // The share of the remaining distance covered in dt. Being exponential, two half steps give
    // the same result as one whole step.
    return 1.0f - std::exp(-dt / time);
}

// A repeatable hash to 0..1: the same n gives the same value, so the wind needs no stored random
// state.
double HashNoise(double n) {
    const double v = std::sin(12.9898 * n + 78.233) * 43758.5453;
    return v - std::floor(v);
}

void StepNotes(NacreMobileState& state, const VisualFrameInput& frame) {
    std::array<bool, kNacreNoteSlots> met{};
    if (frame.notesValid != 0) {
        const int n = std::min(std::max(frame.noteCount, 0), kNacreNoteSlots);
        for (int e = 0; e < n; ++e) {
            const ActiveNote& note = frame.notes[std::size_t(e)];
            // The first entry for a slot wins; later duplicates and slots out of range are
            // skipped.
            if (note.slot < 0 || note.slot >= kNacreNoteSlots || met[std::size_t(note.slot)]) {
                continue;
            }
            const auto slot = std::size_t(note.slot);
            met[slot] = true;
            // The clamp also keeps the rounding to int in range; a non-finite pitch counts as 60.
            const float pitch = std::isfinite(note.pitch) ? std::clamp(note.pitch, -256.0f, 256.0f) : 60.0f;
            // The second modulo handles negative pitches: -1 gives -1, then 11, where a plain %
            // would yield a negative vane.
            const int cls = ((int(std::lround(pitch)) % 12) + 12) % 12;
            // Pitch 67 in slot 4 has class 7, so 49 + 1 = 50 and 50 % 11 picks vane 6.
            const int vane = (7 * cls + note.slot % 3) % kNacreVanes;
            const float velocity = std::isfinite(note.value) ? std::clamp(note.value, 0.0f, 1.0f) : 0.0f;
            const bool active = note.active != 0;
            // Plucks only on a start: a slot not seen before, a changed serial or a slot that had
            // been released. A note held with the same serial does not pluck again.
            if (active && (state.noteSeen[slot] == 0 || state.noteSerial[slot] != note.state ||
                           state.noteHeld[slot] == 0)) {
                HeroTouchPluckString(state, vane, 0.5f * velocity + 0.16f,
                                     0.22f + 0.56f * float(cls) / 11.0f);
            }
            NacreVane& v = state.vanes[std::size_t(vane)];
            // This runs on each frame the note is listed, so the energy cannot decay below 0.65 of
            // its velocity until the note leaves the list.
            v.energy = std::max(v.energy, 0.65f * velocity);
            v.tone = std::clamp((pitch - kNoteTonePitchLow) / kNoteTonePitchSpan, 0.0f, 1.0f);
            state.noteSeen[slot] = 1;
            state.noteSerial[slot] = note.state;
            state.noteHeld[slot] = active ? 1 : 0;
        }
    }
    // Slots missing from this frame count as released, and so do all slots when the notes are not
    // valid, so their next active entry plucks again.
    for (int s = 0; s < kNacreNoteSlots; ++s) {
        if (!met[std::size_t(s)]) {
            state.noteHeld[std::size_t(s)] = 0;
        }
    }
}

void StepView(NacreMobileState& state, float dt) {
    float f = 0.0f;
    // A fling moves the view only while nothing is pressed; under a press it just dies away, about
    // ten times faster.
    if (!state.touchDown) {
        f = std::exp(-dt / kFlingTimeFree);
        // Adding (1 - f) times the fling makes the steps sum to the same total at any frame rate:
        // a fling of 1 turns the view by 0.72 in the end, unless the limit stops it.
        state.twist =
            std::clamp(state.twist + kTwistFling * state.flingX * (1.0f - f), -kTwistLimit, kTwistLimit);
        state.tilt = std::clamp(state.tilt + kTiltFling * state.flingY * (1.0f - f), -kTiltLimit, kTiltLimit);
    } else {
        f = std::exp(-dt / kFlingTimeHeld);
    }
    state.flingX *= f;
    state.flingY *= f;
    const float k = Approach(dt, kViewSmoothTime);
    state.twistSmooth += (state.twist - state.twistSmooth) * k;
    state.tiltSmooth += (state.tilt - state.tiltSmooth) * k;
}

void StepMotion(NacreMobileState& state, double time, float dt) {
    // The physics below covers at most 0.2 s, so the rest of a long gap is stood in for by
    // damping. A 1.2 s gap leaves exp(-1.3), about 27 %, of the motion.
    if (dt > kLongFrame) {
        const float damp = std::exp(-kLongFrameDamping * (dt - kLongFrame));
        for (NacreVane& v : state.vanes) {
            v.swing *= damp;
            v.swingVelocity *= damp;
            for (int n = 0; n < kNacreModes; ++n) {
                v.bend[std::size_t(n)] *= damp;
                v.bendVelocity[std::size_t(n)] *= damp;
            }
        }
    }
    const float span = std::min(dt, kNacreMaxMotionStep);
    const int steps = NacreSubsteps(dt);
    const float h = span / float(steps);
    // Sampled once a call and held for all substeps, as the wind changes far more slowly than they
    // run.
    std::array<float, kNacreVanes> wind{};
    for (int i = 0; i < kNacreVanes; ++i) {
        wind[std::size_t(i)] = NacreWindNoise(time, i);
    }
    for (int step = 0; step < steps; ++step) {
        for (int i = 0; i < kNacreVanes; ++i) {
            NacreVane& v = state.vanes[std::size_t(i)];
            // The ring closes, so vane 0 hangs next to vane 10. Vanes are updated in place: vane i
            // mostly sees its lower neighbour already advanced in this substep and its upper one
            // not yet.
            const float neighbours =
                0.5f * (state.vanes[std::size_t((i + kNacreVanes - 1) % kNacreVanes)].swing +
                        state.vanes[std::size_t((i + 1) % kNacreVanes)].swing);
            v.swingVelocity += h * (kNeighbourCoupling * (neighbours - v.swing) + wind[std::size_t(i)] -
                                    kSwingStiffness * v.swing - kSwingDamping * v.swingVelocity);
            v.swing = std::clamp(v.swing + h * v.swingVelocity, -kNacreSwingLimit, kNacreSwingLimit);
            const float q = kBendStiffnessPerVane * float(i);
            for (int n = 0; n < kNacreModes; ++n) {
                const float c = q + kBendStiffness[n];
                float& bend = v.bend[std::size_t(n)];
                float& velocity = v.bendVelocity[std::size_t(n)];
                // Velocity goes before position, which keeps the oscillation from growing. The
                // stiffest mode, 7.9 rad/s on vane 10, turns only about 0.066 rad in a 1/120 s
                // step.
                velocity += h * (-c * c * bend - kBendDamping[n] * velocity);
                bend = std::clamp(bend + h * velocity, -kNacreBendLimit, kNacreBendLimit);
            }
        }
    }
}

} // namespace

float NacreWindNoise(double time, int vane) {
    // The factor 0.17 brings a new noise value about every 5.9 s, and the vane offset puts each
    // vane at another place in the noise.
    const double x = std::fmod(2.713 * double(vane) + 0.17 * time, 100000.0);
    if (!std::isfinite(x)) {
        return 0.0f;
    }
    const double f = std::floor(x);
    const double r = x - f;
    // The blend has zero slope at whole x, so the wind passes from one value to the next without a
    // kink.
    const double s = r * r * (3.0 - 2.0 * r);
    return float(0.5 * ((2.0 * HashNoise(f) - 1.0) * (1.0 - s) + (2.0 * HashNoise(f + 1.0) - 1.0) * s));
}

void NacreWaveTargets(const VisualFrameInput& frame, std::array<float, kNacreWavePoints>& out) {
    constexpr int last = kVisualWavePoints - 1;
    for (int k = 0; k < kNacreWavePoints; ++k) {
        // Spreads the points over the whole waveform, rounding down: k = 48 of 96 reads around
        // sample 63 of 0..127. Near the ends the clamp repeats the edge sample.
        const int centre = (last * k) / (kNacreWavePoints - 1);
        float sum = 0.0f;
        for (int o = -kWaveKernelReach; o <= kWaveKernelReach; ++o) {
            const float sample = frame.waveMono[std::size_t(std::clamp(centre + o, 0, last))];
            const float clean = std::isfinite(sample) ? std::clamp(sample, -1.0f, 1.0f) : 0.0f;
            sum += clean * float(kWaveKernelReach + 1 - std::abs(o));
        }
        out[std::size_t(k)] = sum / kWaveKernelSum;
    }
}

int NacreSubsteps(float dt) {
    const float span = std::min(dt, kNacreMaxMotionStep);
    // At least one step, because the caller divides by the result. A gap of 0.02 s gives 2.4, so
    // three steps of about 0.0067 s.
    return std::max(1, int(std::ceil(float(kNacreSubstepsPerSecond) * span)));
}

void ResetSkinStateNacre(NacreMobileState& state) {
    state = NacreMobileState{};
}

void StepNacreMobile(NacreMobileState& state, const VisualFrameInput& frame) {
    const double now = std::isfinite(frame.time) ? frame.time : 0.0;
    // A clock that goes back drops the whole record, including touch, view and raster, not just
    // the motion.
    if (state.clockValid && now < state.lastTime) {
        ResetSkinStateNacre(state);
    }
    const float dt =
        state.clockValid ? float(std::min(now - state.lastTime, kNacreMaxFrameGap)) : 1.0f / 60.0f;
    state.clockValid = true;
    state.lastTime = now;
    // A repeated time ends here, so two callers can step the same frame without moving it twice.
    if (!(dt > 0.0f)) {
        return;
    }

    const float level = Clamp01(frame.level);
    // Measured against the smoothed level before the next statement moves it; in the other order
    // the onsets would come out too small.
    const float onset = std::max(level - state.level, 0.0f);
    state.level +=
        (level - state.level) * Approach(dt, level > state.level ? kLevelRiseTime : kLevelFallTime);

    std::array<float, kNacreWavePoints> targets{};
    NacreWaveTargets(frame, targets);
    const float waveK = Approach(dt, kWaveTime);
    for (int k = 0; k < kNacreWavePoints; ++k) {
        state.wave[std::size_t(k)] += (targets[std::size_t(k)] - state.wave[std::size_t(k)]) * waveK;
    }

    // Decay comes before the notes, so the energy a note sets is seen in full this frame.
    const float energyDecay = std::exp(-dt / kEnergyTime);
    for (NacreVane& v : state.vanes) {
        v.energy *= energyDecay;
    }

    StepNotes(state, frame);

    // A jump in level plucks all vanes, with weights 0.3, 0.47 and 0.64 taken in turn by index.
    if (onset > kOnsetThreshold) {
        for (int i = 0; i < kNacreVanes; ++i) {
            HeroTouchPluckString(state, i, (0.3f + 0.17f * float(i % 3)) * onset, 0.35f + 0.03f * float(i));
        }
    }

    StepView(state, dt);
    StepMotion(state, now, dt);
}
