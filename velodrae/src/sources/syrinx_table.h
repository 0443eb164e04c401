#pragma once

#include <array>
#include <string_view>

namespace velodrae {

// Limit-cycle table of the syrinx oscillator over its (alpha, beta) plane: the cycle length in the
// oscillator's own time and the range of x over a cycle. Built once from the embedded JSON text and
// shared read-only by every SyrinxSource.
struct SyrinxTable {
    static constexpr int kCount = 13;
    using Grid = std::array<std::array<double, kCount>, kCount>; // [beta row][alpha column]

    std::array<double, kCount> alphas{};
    std::array<double, kCount> betas{};
    Grid T{}; // NaN where the oscillator rests (a hole until Prepare fills it)
    Grid lo{};
    Grid hi{};

    // Fills holes and non-finite cycle lengths from their neighbours (the column to the right, else the
    // row below, else 10) so that every lookup is defined.
    void Prepare();

    // Bilinear lookup with the axes treated as evenly spaced; the indices stay inside the grid. A NaN
    // coordinate gives NaN. Any thread.
    double Lookup(const Grid& grid, double alpha, double beta) const;
};

// Parses the table's JSON text (keys "alphas", "betas", "T", "lo", "hi"; null grid entries become
// NaN). False on malformed text or a missing key or a row of the wrong length.
bool parse_syrinx_table(std::string_view text, SyrinxTable& table);

// The embedded "syrinxTable.generated.json".
std::string_view embedded_syrinx_table_json();

// The prepared built-in table; the first call parses it (thread-safe), later calls return the same
// table. The text is built in, so a failure stops the process with the table's name.
const SyrinxTable& shared_syrinx_table();

} // namespace velodrae
