/*
 * Steps five fish and a ring of ripples held as plain data in KoiPond. PlaceKoi derives the
 * starting pond from hashes of the fish index, so the same aspect gives the same layout, and it
 * reads pond.aspect, which must be set before it runs. StepKoi then updates the music level and
 * ripples first, because the fish read that level. For each fish it settles triggers and state,
 * then speed and desired heading, and finally moves the head and lets the spine follow. The
 * visible walls and homes both come from KoiFieldScaleOf, so they agree after a resize.
 */
#include "skins/simulations/koi_simulation.h"

#include "skins/simulations/field_passes.h"

#include <algorithm>
#include <cmath>

namespace {

using qvskia::field::SineHash;

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831853f;
constexpr float kMaxTurn = 2.094f;    // a turn's largest swing, radians
constexpr float kMaxStep = 0.05f;     // seconds
constexpr float kHeadTurnRate = 1.5f; // radians a second
// Bounds both reactions to a touch: the flight from a dragging finger and the pull towards a still
// one.
constexpr float kFleeDistance = 0.16f;
constexpr float kDragSpeed = 0.05f;
constexpr float kTouchRippleInterval = 0.28f;
constexpr float kTouchRippleStrength = 0.35f;
constexpr double kBurstGap = 0.6;
constexpr float kWanderStep = 0.06f;
constexpr float kLeaderPeriod = 45.0f;

float Wrap(float a) {
    return std::atan2(std::sin(a), std::cos(a));
}

// Gives a fraction from the fish's seed, its drawCounter and the offset. It does not advance the
// counter, so the same offset repeats its value until a caller does; distinct offsets separate
// draws made at one count.
float Rand(const KoiFish& f, float offset) {
    const float s = std::sin((f.drawCounter + offset) * 78.233f + f.seed * 12.9898f) * 43758.547f;
    return s - std::floor(s);
}

struct Pond {
    float xMin, xMax, yMin, yMax;
};
Pond VisiblePond(const KoiFieldScale& s) {
    return {0.55f - 0.5f * s.x, 0.45f + 0.5f * s.x, 0.55f - 0.5f * s.y, 0.45f + 0.5f * s.y};
}

// Restarts the desired heading at the current one, so StepKoi can ramp it to the target. The
// target stays unwrapped on purpose: from heading 3.0 to -3.0 it becomes about 3.28, and plain
// subtraction then turns the short way.
void StartTurn(KoiFish& f, float h) {
    f.desired = f.heading;
    f.turnTarget = f.heading + std::clamp(Wrap(h - f.heading), -kMaxTurn, kMaxTurn);
    f.turning = true;
    f.turnElapsed = 0;
    f.turnDuration = 1 + Rand(f, 71);
}

// Also forces swimming, so a fish leaving rest has the speed to carry the turn out. The counter
// moves on after both draws, the one in StartTurn included.
void TurnToward(KoiFish& f, float h) {
    StartTurn(f, h);
    f.state = KoiState::kSwimming;
    f.stateTimer = 0.7f + 0.6f * Rand(f, 18);
    f.drawCounter += 2;
}

// A random course, pulled towards home and, for the leader, towards the grains' pitch line.
float NewCourse(const KoiFish& f, bool leader, float pitchCentre) {
    float h = f.heading + (2 * Rand(f, 11) - 1) * kMaxTurn;
    const float hx = f.fieldX - f.X(0), hy = f.fieldY - f.Y(0);
    const float distance = std::hypot(hx, hy);
    // The pull home starts at 0.12 from home and reaches its full 0.6 share at 0.37; at 0.245 it
    // closes 0.3 of the angle.
    if (distance > 0.12f)
        h += Wrap(std::atan2(hy, hx) - h) * 0.6f * std::min(4 * (distance - 0.12f), 1.0f);
    if (leader) {
        // A pitch centre of 0 aims at the middle, x = 0.5. The pull is purely horizontal, since
        // atan2 with a zero y yields 0 or pi.
        const float tx = std::clamp(0.4f * pitchCentre + 0.5f, 0.12f, 0.88f);
        if (std::abs(tx - f.X(0)) > 0.001f)
            h += Wrap(std::atan2(0.0f, tx - f.X(0)) - h) * 0.15f;
    }
    return h;
}

// The index wraps at kKoiRipples, so once the ring is full a new ripple replaces the oldest.
void AddRipple(KoiPond& pond, float x, float y, float t, float strength) {
    pond.ripples[std::size_t(pond.rippleIndex)] = {x, y, t, strength};
    pond.rippleIndex = (pond.rippleIndex + 1) % kKoiRipples;
}

// Appends orange patches (positive ry) from slot `used` on, and stops at the four slots a fish
// has, whatever count asks for.
void AddKoiPatches(KoiFish& fish, int& used, float s, int count) {
    const auto hash2 = [](float x, float y) { return SineHash(12.9898f * x + 78.233f * y); };
    for (int i = 0; i < count && used < 4; ++i)
        fish.patches[std::size_t(used++)] = {
            hash2(s + 2 + float(i), 1) * 0.58f + 0.2f, (2 * hash2(s + 3 + float(i), 2) - 1) * 0.72f,
            hash2(s + 4 + float(i), 3) * 0.09f + 0.07f, hash2(s + 5 + float(i), 4) * 0.42f + 0.32f};
}

} // namespace

// The longer side spans the whole field: aspect 2 gives {1, 0.5} and aspect 0.5 gives {0.5, 1}.
// The floor of 0.05 keeps the division away from zero.
KoiFieldScale KoiFieldScaleOf(float aspect) {
    const float a = std::max(aspect, 0.05f);
    return {std::min(a, 1.0f), std::min(1 / a, 1.0f)};
}

// One hash picks the pattern: orange patches alone, orange with black ones, or a single orange
// patch near the head. Clearing the slots first leaves unused ones with rx 0, which marks them
// empty.
void MakeKoiPattern(KoiFish& fish, int n) {
    const auto hash2 = [](float x, float y) { return SineHash(12.9898f * x + 78.233f * y); };
    // The stride of 97 keeps the hash inputs of different fish apart, as one fish reaches no
    // further than s + 15.
    const float s = float(97 * n + 13);
    fish.patches = {};
    int used = 0;
    const float r = hash2(s, 0.5f);
    if (r < 0.45f) {
        AddKoiPatches(fish, used, s, 2 + int(3 * hash2(s + 1, 1)));
    } else if (r < 0.75f) {
        AddKoiPatches(fish, used, s, 2 + int(2 * hash2(s + 1, 1)));
        // Black patches take the slots left over: after three orange ones, a second black one is
        // dropped.
        const int m = 1 + int(2 * hash2(s + 10, 1));
        for (int i = 0; i < m && used < 4; ++i) {
            const float k = float(i);
            fish.patches[std::size_t(used++)] = {
                hash2(s + 11 + k, 1) * 0.55f + 0.22f, (2 * hash2(s + 12 + k, 2) - 1) * 0.75f,
                hash2(s + 13 + k, 3) * 0.08f + 0.08f, -(hash2(s + 14 + k, 4) * 0.4f + 0.35f)};
        }
    } else {
        fish.patches[0] = {0.13f, 0, 0.085f, 0.5f};
    }
}

// Leaves lastTouchSerial alone, so a press already answered does not ripple again after a new
// placement.
void PlaceKoi(KoiPond& pond) {
    const KoiFieldScale s = KoiFieldScaleOf(pond.aspect);
    for (int i = 0; i < kKoiCount; ++i) {
        const float fi = float(i);
        KoiFish f;
        f.length = 1.0f;
        f.activity = 0.4f;
        f.turnDuration = 1.0f;
        f.state = KoiState::kGliding;
        f.stateTimer = 1.5f;
        f.speed = 0.03f;
        f.lastFled = -1;
        f.heading = SineHash((1.7f * fi + 0.1f) * 12.9898f + 156.466f) * kTwoPi;
        f.wanderBase = f.heading;
        f.homeX = SineHash((1.9f * fi + 0.4f) * 78.233f + 38.9694f);
        // Gives each fish its own height band. At full scale the mapping below yields 0.05 + 0.2 *
        // i plus up to 0.1, so fish 0 lives in 0.05..0.15 and fish 4 in 0.85..0.95.
        f.homeY = (0.1f * SineHash((2.3f * fi + 0.7f) * 12.9898f + 391.165f) + 0.2f * fi) / 0.9f;
        f.fieldX = (s.x - 0.1f) * f.homeX + 0.55f - 0.5f * s.x;
        f.fieldY = (s.y - 0.1f) * f.homeY + 0.55f - 0.5f * s.y;
        f.headX = f.fieldX;
        f.headY = f.fieldY;
        // Lays the spine out straight, opposite to the heading, at the joint spacing StepKoi
        // maintains.
        for (int k = 0; k < kKoiSpinePoints; ++k) {
            f.spine[std::size_t(2 * k)] = f.headX + kKoiJointLength * float(k) * std::cos(f.heading + kPi);
            f.spine[std::size_t(2 * k + 1)] =
                f.headY + kKoiJointLength * float(k) * std::sin(f.heading + kPi);
        }
        f.glowOffset = (SineHash((4.1f * fi + 1.3f) * 12.9898f + 625.864f) - 0.5f) * 0.12f;
        f.length = 0.85f + 0.4f * SineHash((5.3f * fi + 2) * 12.9898f + 469.398f);
        f.seed = 10 + 900 * SineHash((6.7f * fi + 3) * 12.9898f + 547.631f);
        f.finPhase = kTwoPi * SineHash((8.1f * fi + 4) * 12.9898f + 704.097f);
        f.wanderTimer = 3 + 3 * SineHash((9.3f * fi + 5) * 12.9898f + 782.33f);
        // One draw sets state and timer together: gliders start with 1 to 3 seconds left, resting
        // fish with 3 to 5, so the fish do not change state in unison.
        const float r = SineHash((11.7f * fi + 6) * 12.9898f + 938.796f);
        f.state = r < 0.5f ? KoiState::kGliding : KoiState::kResting;
        f.stateTimer = 1 + 4 * r;
        f.speed = r < 0.5f ? 0.04f : 0.006f;
        f.activity = r < 0.5f ? 0.4f : 0.1f;
        MakeKoiPattern(f, i);
        pond.fish[std::size_t(i)] = f;
    }
    pond.ripples.fill(KoiRipple{});
    pond.rippleIndex = 0;
    pond.lastOnsetTime = -1000;
    pond.energy = 0.08f;
    pond.pitchCentre = 0;
    pond.initialised = true;
    pond.wanderActive = false;
    pond.touchRippleTimer = 0;
}

// Maps from the stored 0..1 homes rather than the previous field positions, so repeated resizes do
// not accumulate error. Fish find the new homes through later calls to NewCourse.
void RemapKoiHomes(KoiPond& pond, float aspect) {
    pond.aspect = aspect;
    const KoiFieldScale s = KoiFieldScaleOf(aspect);
    for (KoiFish& f : pond.fish) {
        f.fieldX = (0.55f - 0.5f * s.x) + (s.x - 0.1f) * f.homeX;
        f.fieldY = (0.55f - 0.5f * s.y) + (s.y - 0.1f) * f.homeY;
    }
}

void StepKoi(KoiPond& pond, const VisualFrameInput& input, const FrameContext& c) {
    // The cap makes a long frame lose motion instead of throwing fish through the walls. The delta
    // must not be negative, because ± rate * dt serves as clamp bounds below.
    const float dt = std::min(c.delta, kMaxStep);
    const double t = c.elapsed;
    const float tf = float(t);
    const KoiFieldScale s = KoiFieldScaleOf(pond.aspect);
    const Pond walls = VisiblePond(s);

    float level = 0;
    const int n = std::clamp(input.noteCount, 0, 16);
    for (int i = 0; i < n; ++i)
        level += input.notes[std::size_t(i)].value;
    // Follows the notes with a time constant of about 8 seconds: from 0.08 towards 1, a 0.05 s
    // step adds about 0.006.
    pond.energy += (std::min(level, 1.3f) - pond.energy) * std::min(dt / 8, 1.0f);
    pond.energy = std::clamp(pond.energy, input.freeze ? 0.25f : 0.08f, 1.1f);

    // The grains' rate is their pitch value.
    float weight = 0, pitch = 0;
    for (const FrameParticle& g : c.particles) {
        weight += g.amplitude;
        pitch += g.amplitude * g.word6;
    }
    // With no audible grains the centre holds its last value, which also avoids dividing by zero.
    if (weight > 1e-4f)
        pond.pitchCentre += (pitch / weight - pond.pitchCentre) * 0.02f;

    if (c.noteOnset) {
        // One onset at velocity 0.5 gives 1.05 * 0.75, about 0.79; four at full velocity would
        // give 1.8 and are held at 1.
        const float strength = std::min(
            (float(std::min(c.onsetCount, 4)) * 0.25f + 0.8f) * (0.5f * c.onsetVelocity + 0.5f), 1.0f);
        // Onsets less than 0.6 s apart form a burst whose ripples walk in steps of 0.06 along one
        // direction, bouncing at the edges. Moving right from 0.9 overshoots to 0.96, flips the
        // direction and is clamped to 0.92.
        if (pond.wanderActive && t - pond.lastOnsetTime < kBurstGap) {
            pond.wanderX += kWanderStep * pond.wanderDX;
            pond.wanderY += kWanderStep * pond.wanderDY;
            if (pond.wanderX < 0.08f || pond.wanderX > 0.92f)
                pond.wanderDX = -pond.wanderDX;
            if (pond.wanderY < 0.08f || pond.wanderY > 0.92f)
                pond.wanderDY = -pond.wanderDY;
            pond.wanderX = std::clamp(pond.wanderX, 0.08f, 0.92f);
            pond.wanderY = std::clamp(pond.wanderY, 0.08f, 0.92f);
        } else {
            const float p = c.onsetPitch;
            // Taking fmod in double before the cast keeps fractions of a second that a float would
            // lose at large elapsed times.
            pond.wanderX =
                0.08f + 0.84f * SineHash(float(std::fmod(t, 971.0)) * 12.9898f + (3.1f * p + 1) * 78.233f);
            pond.wanderY = 0.08f + 0.84f * SineHash(float(std::fmod(t, 613.0)) * 1.3f * 78.233f +
                                                    (1.7f * p + 2) * 12.9898f);
            const float angle = kTwoPi * SineHash(float(std::fmod(t, 431.0)) * 3 * 12.9898f + 78.233f * p);
            pond.wanderDX = std::cos(angle);
            pond.wanderDY = std::sin(angle);
            pond.wanderActive = true;
        }
        pond.lastOnsetTime = t;
        AddRipple(pond, pond.wanderX, pond.wanderY, tf, strength);
    } else if (pond.wanderActive && t - pond.lastOnsetTime >= kBurstGap) {
        pond.wanderActive = false;
    }

    const VisualInputRecord& touch = c.input;
    const bool active = touch.flag != 0;
    // Maps the view's 0..1 into the part of the field it shows: at aspect 2, touchY = 1 lands on
    // 0.75.
    const float tx = s.x * (touch.touchX - 0.5f) + 0.5f, ty = s.y * (touch.touchY - 0.5f) + 0.5f;
    const bool dragging = active && touch.speed > kDragSpeed;
    if (active) {
        // A changed press count means a new press, which ripples at once. After that only dragging
        // adds more, at the set interval; a finger held still adds none.
        if (touch.pressCount != pond.lastTouchSerial) {
            pond.lastTouchSerial = touch.pressCount;
            AddRipple(pond, tx, ty, tf, kTouchRippleStrength);
            pond.touchRippleTimer = kTouchRippleInterval;
        } else if (dragging) {
            pond.touchRippleTimer -= dt;
            if (pond.touchRippleTimer <= 0) {
                AddRipple(pond, tx, ty, tf, kTouchRippleStrength);
                pond.touchRippleTimer = kTouchRippleInterval;
            }
        }
    }

    // The lead passes to the next fish every 45 seconds: at 100 s it is fish 2, and at 225 s fish
    // 0 again.
    const int leader = int(std::floor(tf / kLeaderPeriod)) % kKoiCount;
    for (int i = 0; i < kKoiCount; ++i) {
        KoiFish& f = pond.fish[std::size_t(i)];
        const float x = std::clamp(pond.energy + f.glowOffset, 0.02f, 1.1f);
        const float dx = f.X(0) - tx, dy = f.Y(0) - ty;
        const float dist = std::hypot(dx, dy);

        // Remembering the press count limits a fish to one flight per gesture. Since this starts a
        // turn, the wall check below is skipped in the same step.
        if (dragging && !f.turning && dist < kFleeDistance && f.lastFled != touch.pressCount) {
            f.lastFled = touch.pressCount;
            TurnToward(f, dist > 1e-4f ? std::atan2(dy, dx) : f.heading);
        }
        if (!f.turning && f.state != KoiState::kResting) {
            // H and V point inwards from whichever walls are within 0.045, so a corner sends the
            // fish out diagonally.
            const float H = f.X(0) < walls.xMin + 0.045f ? 1.0f : f.X(0) > walls.xMax - 0.045f ? -1.0f : 0.0f;
            const float V = f.Y(0) < walls.yMin + 0.045f ? 1.0f : f.Y(0) > walls.yMax - 0.045f ? -1.0f : 0.0f;
            if (H != 0 || V != 0)
                TurnToward(f, std::atan2(V, H));
        }

        f.stateTimer -= dt;
        if (f.stateTimer <= 0) {
            if (f.state == KoiState::kSwimming) {
                f.state = KoiState::kGliding;
                f.stateTimer = 1.2f + 1.6f * Rand(f, 23);
            } else if (f.state == KoiState::kGliding) {
                const float r = Rand(f, 29);
                const float oldCounter = f.drawCounter;
                f.drawCounter += 1;
                const float M = 0.55f * std::min(x, 1.0f);
                // The copy keeps the counter from before the increment, so the duration is drawn
                // at the same count as r, told apart by its offset.
                KoiFish old = f;
                old.drawCounter = oldCounter;
                // A livelier pond favours swimming: the threshold is 0.75 at x = 1 and about 0.24
                // at x = 0.08. The same M shortens rests.
                if (M + 0.2f > r) {
                    f.state = KoiState::kSwimming;
                    f.stateTimer = 0.7f + 0.6f * Rand(old, 17);
                } else {
                    f.state = KoiState::kResting;
                    f.stateTimer = 2.5f + 4.5f * Rand(old, 31) * (1 - M);
                }
            } else {
                TurnToward(f, NewCourse(f, i == leader, pond.pitchCentre));
            }
        }

        // Ranges from about 0.064 at the lowest x to 0.126 at x = 1. Swimming approaches this
        // speed, while gliding decays towards 0.006.
        const float cruise = 1.4f * (0.045f * x + 0.045f);
        if (f.state == KoiState::kSwimming)
            f.speed += (cruise - f.speed) * std::min(dt / 0.35f, 1.0f);
        else if (f.state == KoiState::kGliding)
            f.speed = 0.006f + (f.speed - 0.006f) * std::exp(-dt / 1.8f);
        else
            f.speed += (0.006f - f.speed) * std::min(dt / 0.8f, 1.0f);

        if (f.state != KoiState::kResting) {
            if (f.turning) {
                f.turnElapsed += dt;
                f.desired += std::clamp(f.turnTarget - f.desired, -0.5f * dt, 0.5f * dt);
                // Needs both the minimum time and arrival. At 0.5 radians a second the largest
                // swing takes about 4 seconds, so there the ramp decides, not the duration.
                if (f.turnElapsed >= f.turnDuration && std::abs(f.turnTarget - f.desired) < 0.02f) {
                    f.turning = false;
                    f.wanderBase = f.turnTarget;
                    f.wanderTimer = 3 + 3 * Rand(f, 41);
                }
            } else {
                f.wanderTimer -= dt;
                if (f.wanderTimer <= 0) {
                    // Uses StartTurn, not TurnToward, so a gliding fish keeps its state and timer
                    // while it changes course.
                    StartTurn(f, NewCourse(f, i == leader, pond.pitchCentre));
                    f.drawCounter += 1;
                } else {
                    const float q = 0.15f * tf;
                    // The weights add up to 1, so the meander stays within 0.15 radians of
                    // wanderBase; the seed shifts the phases from fish to fish.
                    f.desired = f.wanderBase + 0.15f * (0.3f * std::sin(q * 0.37f + 1.7f * f.seed) +
                                                        0.6f * std::sin(q * 0.9f + f.seed) +
                                                        0.1f * std::sin(q * 1.6f + 3.1f * f.seed));
                }
            }
            const float hx = f.X(0), hy = f.Y(0);
            // A softer guard than the turn above: from 0.1 off a wall, (ex, ey) points inwards and
            // grows with depth. A depth of 0.04 closes a tenth of the angle, and the share stops
            // at 0.35.
            const float ex = (hx < walls.xMin + 0.1f ? walls.xMin + 0.1f - hx : 0.0f) -
                             (hx > walls.xMax - 0.1f ? hx - (walls.xMax - 0.1f) : 0.0f);
            const float ey = (hy < walls.yMin + 0.1f ? walls.yMin + 0.1f - hy : 0.0f) -
                             (hy > walls.yMax - 0.1f ? hy - (walls.yMax - 0.1f) : 0.0f);
            const float e = std::hypot(ex, ey);
            if (e > 1e-4f)
                f.desired += Wrap(std::atan2(ey, ex) - f.desired) * std::min(2.5f * e, 0.35f);
        }
        // A still finger attracts, resting fish included, though those only turn towards it and
        // creep. The pull fades linearly from 0.2 at the finger to nothing at kFleeDistance; at
        // 0.08 it is 0.1.
        if (active && !dragging && dist > 1e-4f && dist < kFleeDistance)
            f.desired += Wrap(std::atan2(-dy, -dx) - f.desired) * 0.2f * (1 - dist / kFleeDistance);

        f.heading = Wrap(f.heading +
                         std::clamp(Wrap(f.desired - f.heading), -kHeadTurnRate * dt, kHeadTurnRate * dt));
        f.spine[0] += dt * f.speed * std::cos(f.heading);
        f.spine[1] += dt * f.speed * std::sin(f.heading);

        // Runs from head to tail because each joint follows its already moved predecessor. A link
        // keeps its own direction, straightened by a fifth of the bend and held within 0.3 radians
        // of the link before. With I = 0 and a link at 1.0, the result 0.8 is cut to 0.3. Placing
        // the joint at a fixed distance stops the body stretching.
        float I = f.heading + kPi;
        for (int k = 1; k < kKoiSpinePoints; ++k) {
            const float cx = f.X(k) - f.X(k - 1), cy = f.Y(k) - f.Y(k - 1);
            const float cAngle = std::atan2(cy, cx);
            const float J = Wrap(I - cAngle);
            I += std::clamp(Wrap(0.2f * J + cAngle - I), -0.3f, 0.3f);
            f.spine[std::size_t(2 * k)] = f.X(k - 1) + kKoiJointLength * std::cos(I);
            f.spine[std::size_t(2 * k + 1)] = f.Y(k - 1) + kKoiJointLength * std::sin(I);
        }

        const float target = f.state == KoiState::kSwimming ? 1.0f
                             : f.state == KoiState::kGliding
                                 ? std::max(f.speed / std::max(cruise, 1e-4f), 0.12f)
                                 : 0.1f;
        // The tail picks up quickly and calms more slowly.
        const float k = target > f.activity ? 0.25f : 0.6f;
        f.activity += (target - f.activity) * std::min(dt / k, 1.0f);
        // Accumulates the phase instead of computing it from the time, so a change of beat rate
        // cannot make the tail jump. At x = 1 and full activity it beats 3.5 times a second; the
        // 0.5 keeps it moving at rest.
        f.swimPhase += ((1.8f * x + 1.2f) * f.activity + 0.5f) * dt * kTwoPi;
    }
}
