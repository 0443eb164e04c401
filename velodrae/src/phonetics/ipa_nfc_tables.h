#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velodrae::phonetics {

// The canonical normalisation data (form C) that IPA text needs, read once from ipaNfc.generated.json.
struct IpaNfcTables {
    struct ClassRange {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        std::uint8_t rank = 0; // rank of the canonical combining class among the non-zero classes
    };

    std::vector<ClassRange> classes; // sorted by first, not overlapping
    std::unordered_map<char32_t, std::vector<char32_t>> decompositions;
    std::unordered_map<std::uint64_t, char32_t> compositions; // key: first << 32 | second

    std::uint8_t combining_class(char32_t code_point) const;
    // The composite of a starter and a following code point, or 0 when there is none.
    char32_t compose(char32_t starter, char32_t next) const;
};

// Built once per process on first use; any thread.
const IpaNfcTables& ipa_nfc_tables();

// Decomposes the listed code points, orders runs of combining marks by class and recomposes.
std::u32string normalise_nfc(std::u32string_view text);

} // namespace velodrae::phonetics
