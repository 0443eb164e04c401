#pragma once

#include "engine/auto_play_settings.h"

#include <array>
#include <cstdint>

// The auto-player's random draws: a 64-bit splitmix generator with fixed constants, so one seed
// reproduces the same notes on every machine.
class AutoRandom {
public:
    void Seed(std::uint64_t state) { state_ = state; }
    std::uint64_t State() const { return state_; }

    std::uint64_t Next();
    // Uniform integer below n; 0 when n <= 1 (the state still advances).
    std::uint32_t Below(std::uint32_t n);
    // Uniform in [0, 1) with 24 bits.
    float Uniform();

private:
    std::uint64_t state_ = 0;
};

// One step of the Turing register.
struct TuringStep {
    std::uint8_t rest = 1;
    std::uint8_t pitch = 0;
    std::uint8_t velocity = 64;
};

// A note the auto-player chose: a degree of the note pool and a velocity 1..127.
struct AutoNote {
    int degree = 0;
    int velocity = 0;
};

namespace auto_pattern {
enum : int {
    kTuring = 0,
    kUp = 1,
    kDown = 2,
    kUpDown = 3,
    kRandom = 4,
    kDrift = 5,
    kConverge = 6,
    kDiverge = 7,
    kPedal = 8,
    kShuffle = 9,
    kCount = 10,
};
} // namespace auto_pattern

inline constexpr int kTuringSteps = 16;
inline constexpr int kMaxArpeggioDegrees = 16;

// Arpeggio candidates over the pool's highest degree u: three degrees an octave span, then the top.
// Returns the list length (at least 1).
int BuildArpeggioDegrees(int highestDegree, int octaves, std::array<int, kMaxArpeggioDegrees>& out);

// Chooses the auto-player's notes: the Turing register, the drift walk and the eight arpeggios.
// Audio thread; plain state, no allocation.
class AutoPlayer {
public:
    AutoRandom random;

    // Restarts every pattern; the drift walk starts in the middle of a pool of poolSize notes.
    void Reseed(std::uint64_t seed, int poolSize);
    // Keeps the register position inside a changed length.
    void FollowTuringLength(int length);
    // One step's choice over a pool of poolSize (>= 1) notes; false when the step plays nothing.
    bool Choose(const AutoPlaySettings& settings, int poolSize, AutoNote& out);

    bool TuringReady() const { return turingReady_; }
    int TuringPosition() const { return turingPosition_; }
    const TuringStep& TuringAt(int index) const { return turing_[std::size_t(index % kTuringSteps)]; }
    int DriftDegree() const { return driftDegree_; }

    // Display words: steps, position and length of the register; the drift degree and pool top.
    std::uint32_t StateWord() const { return stateWord_; }
    std::uint32_t StepWord() const { return stepWord_; }

private:
    int VelocityDraw(const AutoPlaySettings& s);
    bool ProbabilityGate(float probability);
    bool ChooseTuring(const AutoPlaySettings& s, int u, AutoNote& out);
    int ChooseDrift(int u);
    int ChooseArpeggio(int pattern, int u, int octaves);
    void RebuildStateWord(int length);

    std::array<TuringStep, kTuringSteps> turing_{};
    int turingPosition_ = 0;
    int turingLength_ = 0; // the length the register was built for
    bool turingReady_ = false;
    std::uint32_t stateWord_ = 0;
    std::uint32_t stepWord_ = 0;

    int cursor_ = 0;
    bool ascending_ = true;
    int driftDegree_ = 0;
    std::array<int, kMaxArpeggioDegrees> shuffle_{};
    int shuffleCount_ = 0;
};
