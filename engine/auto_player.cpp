/*
 * Picks one note per step as a degree of the pool plus a velocity. Choose clamps the pattern
 * number, then hands the step to the Turing register, the drift walk or the arpeggio reader. The
 * draws come from one shared generator, so the order and number of draws are part of the result:
 * an added or skipped draw changes the notes that follow it. Cursor, direction, drift degree and
 * register persist between steps until Reseed restarts them. The Turing register is filled on its
 * first use after that, and FollowTuringLength does nothing before then.
 */
#include "engine/auto_player.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr std::uint64_t kSplitmixIncrement = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kSplitmixMulA = 0xBF58476D1CE4E5B9ull;
constexpr std::uint64_t kSplitmixMulB = 0x94D049BB133111EBull;
constexpr float kUniformScale = 1.0f / 16777216.0f; // 2^-24

// Cursors that only advance are read modulo the list length (1..16); reducing them modulo the least
// common multiple of 1..16 keeps every such reading unchanged.
constexpr int kCursorWrap = 720720;

// Single steps hold six of the eight slots and double steps two, so the walk mostly moves to a
// neighbour.
constexpr std::array<int, 8> kDriftMoves = {-2, -1, -1, -1, 1, 1, 1, 2};

int Advance(int cursor) {
    return cursor + 1 >= kCursorWrap ? 0 : cursor + 1;
}

} // namespace

std::uint64_t AutoRandom::Next() {
    state_ += kSplitmixIncrement;
    std::uint64_t z = state_;
    z ^= z >> 30;
    z *= kSplitmixMulA;
    z ^= z >> 27;
    z *= kSplitmixMulB;
    return z;
}

std::uint32_t AutoRandom::Below(std::uint32_t n) {
    const std::uint64_t z = Next();
    // The shift leaves 31 bits, so the remainder is taken from the high end of the mixed word.
    return n <= 1 ? 0u : std::uint32_t((z >> 33) % n);
}

float AutoRandom::Uniform() {
    // 24 bits fit a float exactly, so the largest result is 1 - 2^-24 and a comparison with 1.0
    // holds for every draw.
    return float(Next() >> 40) * kUniformScale;
}

// With u = 11 and two octaves the span s is 5, giving 0, 2, 4, 5, 7, 9, 10. Small pools can list a
// degree twice: u = 2 gives 0, 2, 1, 2.
int BuildArpeggioDegrees(int u, int octaves, std::array<int, kMaxArpeggioDegrees>& out) {
    const int o = std::max(octaves, 1);
    const int s = std::max(u / o, 1);
    int c = 0;
    auto add = [&](int degree) {
        if (degree <= u && c < kMaxArpeggioDegrees) {
            out[std::size_t(c++)] = degree;
        }
    };
    for (int j = 0; j < o; ++j) {
        add(j * s);
        add(j * s + 2);
        add(j * s + 4);
    }
    add(o * s);
    if (c == 0) {
        out[0] = 0;
        c = 1;
    }
    return c;
}

void AutoPlayer::Reseed(std::uint64_t seed, int poolSize) {
    random.Seed(seed);
    turingReady_ = false;
    cursor_ = 0;
    ascending_ = true;
    driftDegree_ = std::max((poolSize - 1) / 2, 0);
    stepWord_ = 0;
}

void AutoPlayer::FollowTuringLength(int length) {
    if (turingReady_ && length != turingLength_ && length > 0) {
        turingPosition_ %= length;
        turingLength_ = length;
        RebuildStateWord(length);
    }
}

void AutoPlayer::RebuildStateWord(int length) {
    std::uint32_t word = 0;
    for (int i = 0; i < kTuringSteps; ++i) {
        if (turing_[std::size_t(i)].rest == 0) {
            word |= 1u << i;
        }
    }
    // The position sits in bits 16 to 19. The length starts at bit 24 and needs five bits, because
    // 16 does not fit in four.
    word |= std::uint32_t(turingPosition_ % kTuringSteps) << 16;
    word |= 1u << 20;
    word |= (std::uint32_t(length) & 0x1Fu) << 24;
    stateWord_ = word;
}

int AutoPlayer::VelocityDraw(const AutoPlaySettings& s) {
    int v = s.velocity;
    const int j = s.velocityJitter;
    if (j > 0) {
        // A jitter of 18 draws 0..36 and shifts it to -18..18, so velocity 72 lands in 54..90.
        // Zero jitter consumes no draw.
        v += int(random.Below(std::uint32_t(2 * j + 1))) - j;
    }
    return v < 2 ? 1 : std::min(v, 127);
}

bool AutoPlayer::ProbabilityGate(float probability) {
    if (probability >= 1.0f) {
        return true;
    }
    // The strict comparison makes probability 0 fail even when the draw is 0.
    return std::max(probability, 0.0f) > random.Uniform();
}

bool AutoPlayer::ChooseTuring(const AutoPlaySettings& s, int u, AutoNote& out) {
    const int length = std::clamp(s.turingLength, 1, kTuringSteps);
    if (!turingReady_) {
        // The fill covers the whole register, not just the length in use, so a longer length later
        // finds steps already drawn.
        for (TuringStep& step : turing_) {
            step.rest = s.restProbability > random.Uniform() ? 1 : 0;
            step.pitch = std::uint8_t(random.Below(256));
            step.velocity = std::uint8_t(VelocityDraw(s));
        }
        turingPosition_ = 0;
        turingLength_ = length;
        turingReady_ = true;
    }
    const int p = turingPosition_ % length;
    TuringStep& step = turing_[std::size_t(p)];
    // One draw is held against both locks: with equal locks, rest and pitch change on the same
    // steps. A lock of 1 freezes its part, since the draw stays below 1.
    const float e = random.Uniform();
    if (e > s.turingGateLock) {
        step.rest = s.restProbability > random.Uniform() ? 1 : 0;
    }
    if (e > s.turingLock) {
        step.pitch = std::uint8_t(random.Below(256));
        step.velocity = std::uint8_t(VelocityDraw(s));
    }
    // The position moves on before the rest test, so a silent step still takes its turn.
    turingPosition_ = (p + 1) % length;
    RebuildStateWord(length);
    if (step.rest != 0) {
        return false;
    }
    const int span = std::max(1, int(std::lround(float(u + 1) * s.turingRange)));
    // With u = 11 and range 1 the span is 12, so pitch 128 gives degree 6 and 255 gives 11. A
    // larger range is held at the top degree.
    out.degree = std::clamp(int(step.pitch) * span / 256, 0, u);
    out.velocity = step.velocity;
    return true;
}

int AutoPlayer::ChooseDrift(int u) {
    int g = driftDegree_ + kDriftMoves[random.Below(std::uint32_t(kDriftMoves.size()))];
    // Moves past either end are reflected: -1 becomes 1, and with u = 5 a 7 becomes 3. The clamp
    // below covers pools too small for the reflection, or ones that have shrunk.
    g = std::abs(g);
    if (g > u) {
        g = 2 * u - g;
    }
    driftDegree_ = std::clamp(g, 0, u);
    stepWord_ =
        std::uint32_t(std::min(driftDegree_, 255)) | (std::uint32_t(std::min(u, 255)) << 8) | (1u << 16);
    return driftDegree_;
}

int AutoPlayer::ChooseArpeggio(int pattern, int u, int octaves) {
    std::array<int, kMaxArpeggioDegrees> list{};
    const int c = BuildArpeggioDegrees(u, octaves, list);
    const int k = cursor_;
    int index = 0;
    switch (pattern) {
    case auto_pattern::kUp:
        index = k % c;
        cursor_ = (k + 1) % c;
        break;
    case auto_pattern::kDown:
        index = c - 1 - (k % c);
        cursor_ = (k + 1) % c;
        break;
    case auto_pattern::kUpDown:
        // Three entries play 0, 1, 2, 1, 0, without repeating the ends. The minimum guards a
        // cursor left beyond a list that got shorter.
        index = std::min(k, c - 1);
        if (c >= 2) {
            if (ascending_) {
                cursor_ = std::min(k + 1, c - 1);
                ascending_ = cursor_ < c - 1;
            } else {
                cursor_ = std::max(std::min(k, c - 1) - 1, 0);
                ascending_ = cursor_ == 0;
            }
        }
        break;
    case auto_pattern::kRandom:
        index = int(random.Below(std::uint32_t(c)));
        break;
    case auto_pattern::kConverge: {
        const int i = k % c;
        // Even steps climb from the bottom and odd ones descend from the top: five entries play 0,
        // 4, 1, 3, 2.
        index = (i % 2 == 1) ? c - 1 - i / 2 : i / 2;
        cursor_ = Advance(k);
        break;
    }
    case auto_pattern::kDiverge: {
        const int i = k % c;
        const int h = (i + 1) / 2;
        const int m = c / 2;
        // Starts in the middle and alternates above and below: five entries play 2, 3, 1, 4, 0.
        index = (i % 2 == 1) ? std::min(m + h, c - 1) : std::max(m - h, 0);
        cursor_ = Advance(k);
        break;
    }
    case auto_pattern::kPedal: {
        const int q = c >= 3 ? c - 1 : 1;
        // A one-entry list has no second note to alternate with: the pedal repeats.
        index = (k % 2 == 0) ? 0 : std::min(1 + (k / 2) % q, c - 1);
        cursor_ = (k + 1) % (2 * q);
        break;
    }
    case auto_pattern::kShuffle:
    default: {
        // A new order is drawn at the start of each pass. A changed list length also forces one,
        // since the stored indices cover only the old length.
        if (c != shuffleCount_ || k % c == 0) {
            for (int i = 0; i < c; ++i) {
                shuffle_[std::size_t(i)] = i;
            }
            for (int i = c - 1; i > 0; --i) {
                std::swap(shuffle_[std::size_t(i)], shuffle_[random.Below(std::uint32_t(i + 1))]);
            }
            shuffleCount_ = c;
        }
        index = shuffle_[std::size_t(k % c)];
        cursor_ = Advance(k);
        break;
    }
    }
    return list[std::size_t(std::clamp(index, 0, c - 1))];
}

bool AutoPlayer::Choose(const AutoPlaySettings& s, int poolSize, AutoNote& out) {
    const int u = std::max(poolSize - 1, 0);
    const int pattern = std::clamp(s.pattern, 0, auto_pattern::kCount - 1);
    if (pattern == auto_pattern::kTuring) {
        return ChooseTuring(s, u, out); // its rest flags are its gate
    }
    out.degree = pattern == auto_pattern::kDrift ? ChooseDrift(u) : ChooseArpeggio(pattern, u, s.octaves);
    out.velocity = VelocityDraw(s);
    // The gate comes after the choice, so a step it silences has still advanced the pattern and
    // used its velocity draw.
    if (!ProbabilityGate(s.probability)) {
        return false;
    }
    out.degree = std::clamp(out.degree, 0, u);
    return true;
}
