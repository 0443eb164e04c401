/*
 * Checks how an auto player picks the degree and velocity of each step from a pool of notes. A
 * test fills the settings, seeds a player together with its pool size, and steps it, mostly
 * through a helper that turns a run of choices into a list of degrees. The player keeps its place
 * between calls, so consecutive runs continue one sequence and only a reseed starts over. Fixed
 * seeds make the statistical bounds repeatable.
 */
#include "engine/auto_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <vector>

namespace {

// Full probability and no jitter make an arpeggio play on each step, so its degrees can be
// compared exactly. The Turing rest chance is not set here; tests that depend on it set it
// themselves.
AutoPlaySettings Steady(int pattern) {
    AutoPlaySettings s;
    s.pattern = pattern;
    s.velocityJitter = 0;
    s.probability = 1.0f;
    s.octaves = 2;
    return s;
}

// Degrees of `steps` choices; -1 marks a step without a note.
std::vector<int> Degrees(AutoPlayer& player, const AutoPlaySettings& s, int poolSize, int steps) {
    // Real degrees start at 0, so -1 cannot be mistaken for one.
    std::vector<int> out;
    for (int i = 0; i < steps; ++i) {
        AutoNote note;
        out.push_back(player.Choose(s, poolSize, note) ? note.degree : -1);
    }
    return out;
}

} // namespace

TEST(AutoPlayer, ArpeggioDegreesSpanTheOctaves) {
    std::array<int, kMaxArpeggioDegrees> list{};
    // The first argument is the pool's top degree, so 14 means 15 notes. Degrees 0, 2, 4 repeat 7
    // higher as 7, 9, 11, and 14 closes the second octave.
    const int c = BuildArpeggioDegrees(14, 2, list);
    EXPECT_EQ(std::vector<int>(list.begin(), list.begin() + c), (std::vector<int>{0, 2, 4, 7, 9, 11, 14}));
    // A one-note pool still arpeggiates its only degree; eight octaves stop at 16 candidates.
    EXPECT_EQ(BuildArpeggioDegrees(0, 2, list), 1);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(BuildArpeggioDegrees(63, 8, list), kMaxArpeggioDegrees);
}

// A pool of 8 notes (u = 7) over one octave gives the candidates 0, 2, 4, 7; a pool of 4 gives 0, 2, 3.
struct PatternCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters and
    // digits.
    const char* name;
    int pattern;
    int octaves;
    int poolSize;
    std::vector<int> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PatternCase.
void PrintTo(const PatternCase& c, std::ostream* os) {
    *os << c.name;
}

class ArpeggioPatterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(ArpeggioPatterns, PlayTheirOrder) {
    const PatternCase& c = GetParam();
    AutoPlaySettings s = Steady(c.pattern);
    s.octaves = c.octaves;
    AutoPlayer player;
    player.Reseed(7, c.poolSize);
    // The expected list sets the number of steps; entries beyond one cycle check the wrap.
    EXPECT_EQ(Degrees(player, s, c.poolSize, int(c.expected.size())), c.expected);
}

// UpDown turns without repeating an end, so three candidates take four steps: 0, 2, 3, 2. Converge
// works inward from both ends. Pedal returns to the lowest candidate before each of the others.
INSTANTIATE_TEST_SUITE_P(
    AutoPlayer, ArpeggioPatterns,
    ::testing::Values(PatternCase{"Up", auto_pattern::kUp, 1, 8, {0, 2, 4, 7, 0, 2}},
                      PatternCase{"Down", auto_pattern::kDown, 1, 8, {7, 4, 2, 0, 7, 4}},
                      PatternCase{"UpDownOverThree", auto_pattern::kUpDown, 1, 4, {0, 2, 3, 2, 0, 2, 3}},
                      PatternCase{"Converge", auto_pattern::kConverge, 1, 8, {0, 7, 2, 4, 0, 7}},
                      PatternCase{"Diverge", auto_pattern::kDiverge, 1, 8, {4, 7, 2, 7, 4, 7}},
                      PatternCase{"Pedal", auto_pattern::kPedal, 1, 8, {0, 2, 0, 4, 0, 7, 0, 2}},
                      PatternCase{"PedalOverOneNote", auto_pattern::kPedal, 1, 1, {0, 0, 0, 0}},
                      PatternCase{"UpOverTwoOctaves", auto_pattern::kUp, 2, 15, {0, 2, 4, 7, 9, 11, 14, 0}}),
    [](const ::testing::TestParamInfo<PatternCase>& info) { return info.param.name; });

TEST(AutoPlayer, ShuffleVisitsEveryCandidateOnceACycle) {
    AutoPlayer player;
    player.Reseed(99, 8);
    AutoPlaySettings s = Steady(auto_pattern::kShuffle);
    s.octaves = 1;
    for (int cycle = 0; cycle < 5; ++cycle) {
        // Four steps are exactly one cycle of the four candidates, so a full set also proves that
        // none was repeated.
        const std::vector<int> got = Degrees(player, s, 8, 4);
        EXPECT_EQ(std::set<int>(got.begin(), got.end()), (std::set<int>{0, 2, 4, 7})) << "cycle " << cycle;
    }
}

TEST(AutoPlayer, RandomAndDriftStayInTheirRange) {
    AutoPlayer player;
    player.Reseed(3, 12);
    const std::vector<int> random = Degrees(player, Steady(auto_pattern::kRandom), 12, 200);
    for (int d : random) {
        EXPECT_TRUE(d == 0 || d == 2 || d == 4 || d == 5 || d == 7 || d == 9 || d == 10) << d;
    }

    // The random run has advanced the player, so the walk needs a fresh start.
    player.Reseed(3, 12);
    EXPECT_EQ(player.DriftDegree(), 5); // a reseed starts the walk mid-pool
    int previous = 5;
    for (int d : Degrees(player, Steady(auto_pattern::kDrift), 12, 500)) {
        ASSERT_GE(d, 0);
        ASSERT_LE(d, 11);
        // Moves of at most two degrees, reflected at both ends of the pool.
        EXPECT_LE(std::abs(d - previous), 2);
        previous = d;
    }
    // The step word holds the last degree in its low byte and the pool's top degree, 12 - 1 = 11,
    // in the next.
    EXPECT_EQ(player.StepWord() & 0xFFu, std::uint32_t(previous));
    EXPECT_EQ((player.StepWord() >> 8) & 0xFFu, 11u);
    EXPECT_NE(player.StepWord() & (1u << 16), 0u);
}

TEST(AutoPlayer, ProbabilityGatesArpeggiosButNotTheTuringRegister) {
    AutoPlayer player;
    player.Reseed(11, 8);
    AutoPlaySettings s = Steady(auto_pattern::kUp);
    s.probability = 0.0f;
    for (int d : Degrees(player, s, 8, 50)) {
        EXPECT_EQ(d, -1);
    }
    s.probability = 0.5f;
    // About 200 of 400 steps should play; the bounds leave 50 either way.
    const std::vector<int> half = Degrees(player, s, 8, 400);
    const auto played = std::count_if(half.begin(), half.end(), [](int d) { return d >= 0; });
    EXPECT_GT(played, 150);
    EXPECT_LT(played, 250);

    // The Turing pattern takes its rests from restProbability, so a probability of 0 must not
    // silence it.
    s = Steady(auto_pattern::kTuring);
    s.probability = 0.0f;
    s.restProbability = 0.0f;
    for (int d : Degrees(player, s, 8, 32)) {
        EXPECT_GE(d, 0);
    }
}

TEST(AutoPlayer, TuringRegisterLocksAndRedraws) {
    AutoPlaySettings s = Steady(auto_pattern::kTuring);
    s.turingLength = 5;
    s.restProbability = 0.3f;

    s.turingLock = 1.0f;
    s.turingGateLock = 1.0f;
    AutoPlayer locked;
    locked.Reseed(2024, 16);
    // Five steps are one pass of the register, so each later call starts at the same position and
    // must repeat the first pass.
    const std::vector<int> first = Degrees(locked, s, 16, 5);
    for (int round = 0; round < 4; ++round) {
        EXPECT_EQ(Degrees(locked, s, 16, 5), first);
    }
    // Bits 24 to 28 hold the register's length and bits 16 to 19 its position: 25 steps over a
    // length of 5 end at 0.
    EXPECT_EQ((locked.StateWord() >> 24) & 0x1Fu, 5u);
    EXPECT_EQ((locked.StateWord() >> 16) & 0xFu, 0u); // back at the register's start
    EXPECT_NE(locked.StateWord() & (1u << 20), 0u);

    s.turingLock = 0.0f;
    s.turingGateLock = 0.0f;
    AutoPlayer free;
    free.Reseed(2024, 16);
    const std::vector<int> a = Degrees(free, s, 16, 5);
    int differing = 0;
    for (int round = 0; round < 4; ++round) {
        differing += Degrees(free, s, 16, 5) != a ? 1 : 0;
    }
    // One of the four passes may match the first by chance.
    EXPECT_GE(differing, 3);

    s.restProbability = 1.0f;
    AutoPlayer silent;
    silent.Reseed(1, 16);
    for (int d : Degrees(silent, s, 16, 20)) {
        EXPECT_EQ(d, -1);
    }
    // Once every step rests, the low 16 bits are clear.
    EXPECT_EQ(silent.StateWord() & 0xFFFFu, 0u);
}

TEST(AutoPlayer, TuringRangeNarrowsTheDegrees) {
    AutoPlaySettings s = Steady(auto_pattern::kTuring);
    s.restProbability = 0.0f;
    s.turingLock = 0.0f;
    s.turingRange = 0.25f; // round(16 * 0.25) = 4 degrees
    AutoPlayer player;
    player.Reseed(5, 16);
    std::set<int> seen;
    for (int d : Degrees(player, s, 16, 300)) {
        seen.insert(d);
    }
    // Equality checks both the limit and that each of the four degrees turns up. An unlocked
    // register keeps redrawing, so 300 steps are ample.
    EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3}));
}

TEST(AutoPlayer, VelocityJitterStaysInsideItsBand) {
    AutoPlaySettings s = Steady(auto_pattern::kUp);
    s.velocity = 120;
    s.velocityJitter = 20;
    AutoPlayer player;
    player.Reseed(8, 8);
    int lowest = 127;
    int highest = 0;
    for (int i = 0; i < 400; ++i) {
        AutoNote note;
        ASSERT_TRUE(player.Choose(s, 8, note));
        lowest = std::min(lowest, note.velocity);
        highest = std::max(highest, note.velocity);
    }
    // 120 - 20 = 100 is the lower edge; the upper edge would be 140.
    EXPECT_EQ(lowest, 100);
    EXPECT_EQ(highest, 127); // clamped at the top
}

TEST(AutoPlayer, SameSeedSameChoices) {
    AutoPlaySettings s = Steady(auto_pattern::kTuring);
    s.velocityJitter = 18;
    s.turingLock = 0.5f;
    AutoPlayer a;
    AutoPlayer b;
    a.Reseed(0xABCDEFull, 12);
    b.Reseed(0xABCDEFull, 12);
    // Neither player is reseeded between patterns, so a difference in state left by one pattern
    // can surface in the next.
    for (int pattern = 0; pattern < auto_pattern::kCount; ++pattern) {
        s.pattern = pattern;
        s.probability = 0.7f;
        for (int i = 0; i < 40; ++i) {
            AutoNote na;
            AutoNote nb;
            const bool pa = a.Choose(s, 12, na);
            ASSERT_EQ(pa, b.Choose(s, 12, nb));
            // A note counts only when Choose returns true.
            if (pa) {
                ASSERT_EQ(na.degree, nb.degree);
                ASSERT_EQ(na.velocity, nb.velocity);
            }
        }
    }
}
