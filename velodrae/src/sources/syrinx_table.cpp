/*
 * Reads the oscillator table from JSON, fills its holes and interpolates in it. The order matters:
 * parsing turns null entries into NaN, Prepare replaces those cycle lengths, and Lookup then
 * blends four neighbouring cells, where one leftover NaN would spoil the result. The shared table
 * goes through these steps once, inside a static initialiser, and is constant afterwards.
 */
#include "sources/syrinx_table.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

namespace velodrae {
namespace {

constexpr double kMissingCycleLength = 10.0;
constexpr double kMissingLow = -1.0;
constexpr double kMissingHigh = 1.0;
constexpr double kIndexMargin = 1.0001; // keeps the fractional index below the last grid line

bool ReadAxis(const nlohmann::json& doc, const char* key, std::array<double, SyrinxTable::kCount>& axis) {
    const auto it = doc.find(key);
    if (it == doc.end() || !it->is_array() || it->size() != axis.size()) {
        return false;
    }
    for (std::size_t i = 0; i < axis.size(); ++i) {
        if (!(*it)[i].is_number()) {
            return false;
        }
        axis[i] = (*it)[i].get<double>();
    }
    return true;
}

// Checks the shape while copying, so a false result can leave the grid partly overwritten.
bool ReadGrid(const nlohmann::json& doc, const char* key, SyrinxTable::Grid& grid) {
    const auto it = doc.find(key);
    if (it == doc.end() || !it->is_array() || it->size() != grid.size()) {
        return false;
    }
    for (std::size_t r = 0; r < grid.size(); ++r) {
        const nlohmann::json& row = (*it)[r];
        if (!row.is_array() || row.size() != grid[r].size()) {
            return false;
        }
        for (std::size_t c = 0; c < grid[r].size(); ++c) {
            if (row[c].is_number()) {
                grid[r][c] = row[c].get<double>();
            } else if (row[c].is_null()) {
                grid[r][c] = std::numeric_limits<double>::quiet_NaN();
            } else {
                return false;
            }
        }
    }
    return true;
}

// Maps a value to a position between grid lines, using just the two ends of the axis. With 13
// lines the result is held to 0..11.9999, so the cell index is at most 11 and its upper neighbour
// 12 still exists.
double FractionalIndex(double value, double first, double last, int count) {
    const double f = double(count - 1) * (value - first) / (last - first);
    // fmax would turn a NaN into 0 and hide it, so NaN leaves before the clamp.
    if (std::isnan(f)) {
        return f;
    }
    return std::fmin(std::fmax(f, 0.0), double(count) - kIndexMargin);
}

} // namespace

void SyrinxTable::Prepare() {
    for (int j = 0; j < kCount; ++j) {
        // Columns run from right to left so that a hole's right neighbour is already filled; a run
        // of holes thus takes the value of the first finite cell to its right.
        for (int c = kCount - 1; c >= 0; --c) {
            double& t = T[std::size_t(j)][std::size_t(c)];
            if (std::isfinite(t)) {
                continue;
            }
            const bool hasRight = c + 1 < kCount;
            const std::size_t row = std::size_t(j);
            const std::size_t right = std::size_t(c + 1);
            if (hasRight) {
                // The row below has not been visited yet, so its entry may itself be a hole; that
                // is why its value is tested before use while the right one is not.
                t = T[row][right];
            } else if (j + 1 < kCount && !std::isnan(T[row + 1][std::size_t(c)])) {
                t = T[row + 1][std::size_t(c)];
            } else {
                t = kMissingCycleLength;
            }
            // The range is replaced along with a missing cycle length, but from the right
            // neighbour alone: in the last column a hole gets -1 to 1 even when its cycle length
            // came from the row below.
            lo[row][std::size_t(c)] = hasRight && !std::isnan(lo[row][right]) ? lo[row][right] : kMissingLow;
            hi[row][std::size_t(c)] = hasRight && !std::isnan(hi[row][right]) ? hi[row][right] : kMissingHigh;
        }
    }
}

double SyrinxTable::Lookup(const Grid& grid, double alpha, double beta) const {
    const double a = FractionalIndex(alpha, alphas[0], alphas[kCount - 1], kCount);
    const double b = FractionalIndex(beta, betas[0], betas[kCount - 1], kCount);
    if (std::isnan(a) || std::isnan(b)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const int i = int(a);
    const int r = int(b);
    const double u = a - i;
    const double w = b - r;
    // Rows follow beta and columns alpha. An alpha position of 3.25 weights column 3 by 0.75 and
    // column 4 by 0.25.
    const auto& g0 = grid[std::size_t(r)];
    const auto& g1 = grid[std::size_t(r + 1)];
    return (1.0 - w) * ((1.0 - u) * g0[std::size_t(i)] + u * g0[std::size_t(i + 1)]) +
           w * ((1.0 - u) * g1[std::size_t(i)] + u * g1[std::size_t(i + 1)]);
}

bool parse_syrinx_table(std::string_view text, SyrinxTable& table) {
    // With exceptions turned off, malformed text gives a discarded value instead of a throw.
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        return false;
    }
    return ReadAxis(doc, "alphas", table.alphas) && ReadAxis(doc, "betas", table.betas) &&
           ReadGrid(doc, "T", table.T) && ReadGrid(doc, "lo", table.lo) && ReadGrid(doc, "hi", table.hi);
}

const SyrinxTable& shared_syrinx_table() {
    static const SyrinxTable table = [] {
        SyrinxTable t;
        if (!parse_syrinx_table(embedded_syrinx_table_json(), t)) {
            std::fputs("syrinxTable.generated.json\n", stderr);
            std::abort();
        }
        t.Prepare();
        return t;
    }();
    return table;
}

} // namespace velodrae
