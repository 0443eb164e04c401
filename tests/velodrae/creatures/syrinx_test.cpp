/*
 * Tests the syrinx oscillator and the table it is tuned from. The table tests follow its path from
 * embedded JSON through parsing and hole filling to interpolated lookup, with grids indexed by
 * beta row and then alpha column. The source tests step an oscillator that uses the shared
 * prepared table and measure its pitch, range, gain smoothing and edge states. Parsing alone
 * leaves holes as NaN, so a table has to be prepared before lookups can count on finite cells.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sources/syrinx_source.h"
#include "sources/syrinx_table.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/spectrum.h"

namespace velodrae {
namespace {

constexpr double kRate = 48000.0;
// Index of the last row and the last column, as the grids are square.
constexpr int kLast = SyrinxTable::kCount - 1;

TEST(SyrinxTable, EmbeddedTableParsesWithItsAxes) {
    SyrinxTable table;
    ASSERT_TRUE(parse_syrinx_table(embedded_syrinx_table_json(), table));
    EXPECT_DOUBLE_EQ(table.alphas[0], 0.07);
    // The alpha axis is evenly spaced: (0.6 - 0.07) / 12 is about 0.0442, which puts the second
    // column at 0.1142.
    EXPECT_DOUBLE_EQ(table.alphas[1], 0.11416666666666667);
    EXPECT_DOUBLE_EQ(table.alphas[kLast], 0.6000000000000001);
    for (int j = 0; j < SyrinxTable::kCount; ++j) {
        EXPECT_NEAR(table.betas[std::size_t(j)], 0.1 * (j + 1), 1e-12);
    }
    // The one hole: the oscillator rests at alpha 0.07, beta 0.1.
    EXPECT_TRUE(std::isnan(table.T[0][0]));
    EXPECT_DOUBLE_EQ(table.lo[0][0], 0.734);
    EXPECT_DOUBLE_EQ(table.hi[0][0], 0.734);
}

TEST(SyrinxTable, PreparedTableFillsItsHoleAndKeepsTheGrid) {
    const SyrinxTable& t = shared_syrinx_table();
    // Each call returns the same object, so sources can share one prepared table.
    EXPECT_EQ(&t, &shared_syrinx_table());
    // The hole at the origin takes T, lo and hi together from its right-hand neighbour.
    EXPECT_DOUBLE_EQ(t.T[0][0], 17.204);
    EXPECT_DOUBLE_EQ(t.lo[0][0], -0.616);
    EXPECT_DOUBLE_EQ(t.hi[0][0], 0.622);
    struct Cell {
        int row, column;
        double T, lo, hi;
    };
    for (const Cell& c : {Cell{0, 12, 6.098, -1.195, 0.719}, Cell{6, 0, 6.958, -0.413, 0.366},
                          Cell{6, 6, 5.675, -0.857, 0.622}, Cell{12, 0, 5.296, -0.361, 0.316},
                          Cell{12, 12, 4.337, -0.997, 0.644}}) {
        EXPECT_DOUBLE_EQ(t.T[std::size_t(c.row)][std::size_t(c.column)], c.T) << c.row << "," << c.column;
        EXPECT_DOUBLE_EQ(t.lo[std::size_t(c.row)][std::size_t(c.column)], c.lo);
        EXPECT_DOUBLE_EQ(t.hi[std::size_t(c.row)][std::size_t(c.column)], c.hi);
    }
    for (const auto& row : t.T) {
        for (double v : row) {
            EXPECT_TRUE(std::isfinite(v));
        }
    }
    // Generated cells follow the table's shape: lo falls along a row, both shrink down a column.
    for (int j = 0; j < SyrinxTable::kCount; ++j) {
        // After filling, the hole equals column 1, so a strict comparison between those two would
        // fail.
        for (int c = j == 0 ? 2 : 1; c < SyrinxTable::kCount; ++c) { // row 0, column 0 is the filled hole
            EXPECT_LT(t.lo[std::size_t(j)][std::size_t(c)], t.lo[std::size_t(j)][std::size_t(c - 1)]);
        }
    }
    for (int c = 0; c < SyrinxTable::kCount; ++c) {
        // Starts at row 2, so row 0 is left out of the comparison down the columns.
        for (int j = 2; j < SyrinxTable::kCount; ++j) {
            EXPECT_LT(t.T[std::size_t(j)][std::size_t(c)], t.T[std::size_t(j - 1)][std::size_t(c)]);
            // lo is negative, so shrinking means rising towards zero: column 0 goes from -0.413 in
            // row 6 to -0.361 in row 12.
            EXPECT_GT(t.lo[std::size_t(j)][std::size_t(c)], t.lo[std::size_t(j - 1)][std::size_t(c)]);
        }
    }
}

TEST(SyrinxTable, LookupHitsGridPointsAndStaysInside) {
    const SyrinxTable& t = shared_syrinx_table();
    // Drive 1 and tension 1: the last column and row.
    EXPECT_NEAR(t.Lookup(t.T, SyrinxSource::Alpha(1.0), SyrinxSource::Beta(1.0)), 4.337, 1e-3);
    // 0.6 lies a rounding error below the last alpha, 0.6000000000000001, so the lookup
    // interpolates just short of the corner and needs a tolerance.
    EXPECT_NEAR(t.Lookup(t.T, 0.6, 1.3), 4.337, 1e-3);
    // Coordinates beyond either axis are held at its end instead of extrapolating; the negative
    // ones below give the first cell.
    EXPECT_NEAR(t.Lookup(t.T, 5.0, 9.0), 4.337, 1e-3);
    EXPECT_DOUBLE_EQ(t.Lookup(t.T, -1.0, -1.0), 17.204);
    EXPECT_NEAR(t.Lookup(t.lo, t.alphas[6], t.betas[6]), -0.857, 1e-9);
    // Halfway between two columns of one row (the last row is reached only to within 1e-4).
    EXPECT_NEAR(t.Lookup(t.T, 0.5 * (t.alphas[0] + t.alphas[1]), t.betas[6]), 0.5 * (6.958 + 6.668), 1e-9);
    EXPECT_NEAR(t.Lookup(t.T, 0.5 * (t.alphas[0] + t.alphas[1]), t.betas[12]), 0.5 * (5.296 + 5.177), 1e-4);
    // NaN is passed on, not clamped to an edge, so a bad control stays visible in the result.
    EXPECT_TRUE(std::isnan(t.Lookup(t.T, std::numeric_limits<double>::quiet_NaN(), 0.5)));
    // Drive 0, tension 0: alpha 0.09, beta 0.2.
    EXPECT_DOUBLE_EQ(SyrinxSource::Alpha(0.0), 0.09);
    EXPECT_DOUBLE_EQ(SyrinxSource::Beta(0.0), 0.2);
    // Drive is limited to 1 before it is mapped to alpha.
    EXPECT_DOUBLE_EQ(SyrinxSource::Alpha(7.0), 0.6);
}

TEST(SyrinxTable, PreparationFillsFromTheRightThenBelowThenDefaults) {
    SyrinxTable t;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With every cell at 1.0, any other value found after preparation must come from a neighbour
    // set below or from a default.
    for (auto* grid : {&t.T, &t.lo, &t.hi}) {
        for (auto& row : *grid) {
            row.fill(1.0);
        }
    }
    t.T[0][kLast] = nan; // last column: from the row below
    // Infinity counts as a hole just as NaN does.
    t.T[1][3] = std::numeric_limits<double>::infinity();
    t.T[1][4] = 2.5;
    t.lo[1][4] = -0.25;
    t.hi[1][4] = nan;        // a hole in hi next to it: the default
    t.T[kLast][kLast] = nan; // nothing right or below: 10
    // The cell above the last corner is finite but must not be used, as filling looks only right
    // and below.
    t.T[kLast - 1][kLast] = 3.0;
    t.Prepare();
    EXPECT_DOUBLE_EQ(t.T[0][kLast], 1.0);
    // The row below holds 1.0 in lo, yet the filled cell gets the default of -1.
    EXPECT_DOUBLE_EQ(t.lo[0][kLast], -1.0);
    EXPECT_DOUBLE_EQ(t.hi[0][kLast], 1.0);
    // Column 4 lends its T and lo, while its missing hi is replaced by the default of 1.
    EXPECT_DOUBLE_EQ(t.T[1][3], 2.5);
    EXPECT_DOUBLE_EQ(t.lo[1][3], -0.25);
    EXPECT_DOUBLE_EQ(t.hi[1][3], 1.0);
    EXPECT_DOUBLE_EQ(t.T[kLast][kLast], 10.0);
}

TEST(SyrinxTable, MalformedTextIsRefused) {
    const std::string good(embedded_syrinx_table_json());
    SyrinxTable t;
    EXPECT_FALSE(parse_syrinx_table("", t));
    EXPECT_FALSE(parse_syrinx_table("{\"alphas\":[1,2]}", t));
    EXPECT_FALSE(parse_syrinx_table(good.substr(0, good.size() / 2), t));
    std::string missing = good;
    // The replacement has the same length and leaves the JSON valid, so only the missing key can
    // cause the refusal.
    missing.replace(missing.find("\"hi\""), 4, "\"hx\"");
    EXPECT_FALSE(parse_syrinx_table(missing, t));
    std::string wrongType = good;
    // The null marks the hole and is accepted as such; a string in the same place is not.
    wrongType.replace(wrongType.find("null"), 4, "\"x\" ");
    EXPECT_FALSE(parse_syrinx_table(wrongType, t));
}

TEST(SyrinxSource, OscillatesAtItsPitchAcrossThePlane) {
    struct Case {
        double drive, tension, pitch;
    };
    for (const Case& c : {Case{0.5, 0.4, 3000.0}, Case{0.0, 0.0, 2000.0}, Case{1.0, 1.0, 4500.0},
                          Case{0.95, 0.15, 1200.0}, Case{0.25, 0.4, 700.0}}) {
        SyrinxSource s(shared_syrinx_table(), kRate, 0.2, 0.0);
        s.drive = c.drive;
        s.tension = c.tension;
        s.pitch = c.pitch;
        std::vector<float> out(16384);
        // 4800 samples are 0.1 s. At 0.998 a sample the gain's remaining error shrinks to less
        // than a ten-thousandth.
        for (int i = 0; i < 4800; ++i) {
            s.Step(); // settle onto the cycle and let the gain come up
        }
        double lo = 1.0, hi = 0.0;
        for (float& v : out) {
            v = float(s.Step());
            lo = std::min(lo, double(v));
            hi = std::max(hi, double(v));
        }
        // Opening squared over the cycle's range: from closed to nearly fully open.
        EXPECT_LT(lo, 0.02) << c.drive << " " << c.tension;
        EXPECT_GT(hi, 0.8);
        EXPECT_LE(hi, 1.0);
        // The range leaves out the octaves on both sides: for 3000 Hz it runs from 1800 to 4800.
        const double f = qvtest::PeakFrequency(out.data(), out.size(), kRate, 0.6 * c.pitch, 1.6 * c.pitch);
        EXPECT_NEAR(f / c.pitch, 1.0, 0.01) << c.drive << " " << c.tension << " " << c.pitch;
    }
}

TEST(SyrinxSource, EdgeStatesAndGain) {
    SyrinxSource s(shared_syrinx_table(), kRate, 0.3, 0.1);
    // At pitch 0 the oscillator stands still, so the state stays exactly where the constructor put
    // it.
    s.pitch = 0.0;
    for (int i = 0; i < 10; ++i) {
        s.Step();
    }
    EXPECT_DOUBLE_EQ(s.X(), 0.3);
    EXPECT_DOUBLE_EQ(s.Y(), 0.1);

    s.pitch = 3000.0;
    // Far outside any cycle, where stepping on could run away.
    s.SetState(50.0, 0.0);
    s.Step();
    EXPECT_LT(std::abs(s.X() - 0.2), 0.5); // restarted at (0.2, 0) within the sample, then stepped

    // Gain 0: the smoothed gain decays by 0.998 a sample whatever the oscillator does.
    SyrinxSource g(shared_syrinx_table(), kRate, 0.2, 0.0);
    for (int i = 0; i < 3000; ++i) {
        g.Step();
    }
    const double before = g.SmoothedGain();
    g.gain = 0.0;
    for (int i = 0; i < 100; ++i) {
        const double last = g.SmoothedGain();
        const double out = g.Step();
        EXPECT_NEAR(g.SmoothedGain(), last * 0.998, 1e-15);
        // The output is the opening, at most 1, times the smoothed gain, so the gain bounds it.
        EXPECT_LE(out, g.SmoothedGain());
    }
    // Over 100 samples the factor is 0.998 to the power 100, about 0.819.
    EXPECT_NEAR(g.SmoothedGain(), before * std::pow(0.998, 100), 1e-12);

    // NaN controls pass through to the result without touching the state.
    SyrinxSource n(shared_syrinx_table(), kRate, 0.2, 0.0);
    n.drive = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(n.Step()));
    EXPECT_DOUBLE_EQ(n.X(), 0.2);
}

TEST(SyrinxSource, StepsWithoutAllocating) {
    SyrinxSource s(shared_syrinx_table(), kRate, 0.2, 0.0);
    qvtest::AllocationCounter counter;
    double sum = 0.0;
    for (int i = 0; i < 4800; ++i) {
        // Tension sweeps from 0 to 479 / 480 every 10 ms, so each step looks up a new point in the
        // table.
        s.tension = (i % 480) / 480.0;
        sum += s.Step();
    }
    EXPECT_EQ(counter.Count(), 0u);
    EXPECT_GT(sum, 0.0);
}

} // namespace
} // namespace velodrae
