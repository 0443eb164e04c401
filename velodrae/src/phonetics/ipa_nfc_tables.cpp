/*
 * Reads the embedded JSON tables into lookup structures and uses them to bring code point strings
 * into canonical composed form. Control runs from normalise_nfc through ipa_nfc_tables, whose
 * first call parses and checks the JSON, and then makes three passes over the text: decompose,
 * order the marks, recompose. The order is fixed, since recomposition decides whether a mark may
 * join its starter by comparing classes that must already ascend within a run.
 */
#include "phonetics/ipa_nfc_tables.h"

#include "phonetics/embedded_data.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace velodrae::phonetics {
namespace {

constexpr const char* kTableName = "ipaNfc.generated.json";

char32_t read_code_point(const nlohmann::json& value) {
    if (!value.is_number_unsigned()) {
        fail_embedded_table("code point");
    }
    const auto number = value.get<std::uint64_t>();
    // Surrogates and values past the Unicode range are refused, so the cast below cannot truncate.
    if (number > 0x10FFFF || (number >= 0xD800 && number <= 0xDFFF)) {
        fail_embedded_table("code point");
    }
    return static_cast<char32_t>(number);
}

std::uint64_t pair_key(char32_t first, char32_t second) {
    // The widening comes before the shift because shifting a 32-bit value by 32 is undefined. For
    // example, 0x63 and 0x327 give 0x0000006300000327, so the order of the pair matters.
    return (static_cast<std::uint64_t>(first) << 32) | second;
}

IpaNfcTables parse_tables() {
    const auto text = embedded_ipa_nfc_json();
    // With exceptions off, malformed JSON yields a discarded value that is not an object, so the
    // check below covers it too.
    const auto document = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!document.is_object() || !document.contains("ccc") || !document.contains("decomp") ||
        !document.contains("comp")) {
        fail_embedded_table(kTableName);
    }
    IpaNfcTables tables;
    for (const auto& row : document["ccc"]) {
        if (!row.is_array() || row.size() != 3 || !row[2].is_number_unsigned()) {
            fail_embedded_table(kTableName);
        }
        tables.classes.push_back({read_code_point(row[0]), read_code_point(row[1]),
                                  static_cast<std::uint8_t>(row[2].get<unsigned>())});
    }
    // combining_class searches by halves and relies on this order, whatever the order of the rows.
    std::sort(tables.classes.begin(), tables.classes.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& row : document["decomp"]) {
        if (!row.is_array() || row.size() != 2 || !row[1].is_array()) {
            fail_embedded_table(kTableName);
        }
        std::vector<char32_t> parts;
        for (const auto& part : row[1]) {
            parts.push_back(read_code_point(part));
        }
        tables.decompositions[read_code_point(row[0])] = std::move(parts);
    }
    for (const auto& row : document["comp"]) {
        if (!row.is_array() || row.size() != 3) {
            fail_embedded_table(kTableName);
        }
        tables.compositions[pair_key(read_code_point(row[0]), read_code_point(row[1]))] =
            read_code_point(row[2]);
    }
    return tables;
}

} // namespace

// Steps back from the first range that starts after the code point to the one that could hold it.
// With ranges 10-20 and 30-40, 25 lands on 10-20, lies past its end and gets 0, as does anything
// below 10.
std::uint8_t IpaNfcTables::combining_class(char32_t code_point) const {
    auto it = std::upper_bound(classes.begin(), classes.end(), code_point,
                               [](char32_t c, const ClassRange& range) { return c < range.first; });
    if (it == classes.begin()) {
        return 0;
    }
    --it;
    return code_point <= it->last ? it->rank : 0;
}

char32_t IpaNfcTables::compose(char32_t starter, char32_t next) const {
    const auto it = compositions.find(pair_key(starter, next));
    return it == compositions.end() ? 0 : it->second;
}

const IpaNfcTables& ipa_nfc_tables() {
    static const IpaNfcTables tables = parse_tables();
    return tables;
}

std::u32string normalise_nfc(std::u32string_view text) {
    const IpaNfcTables& tables = ipa_nfc_tables();

    std::u32string decomposed;
    decomposed.reserve(text.size());
    for (char32_t c : text) {
        const auto it = tables.decompositions.find(c);
        if (it == tables.decompositions.end()) {
            decomposed.push_back(c);
        } else {
            // The parts are not looked up again, so a table row has to list the full
            // decomposition.
            decomposed.append(it->second.begin(), it->second.end());
        }
    }

    // Kept parallel to decomposed and reordered with it, so the last pass needs no second lookup.
    std::vector<std::uint8_t> classes(decomposed.size());
    for (size_t i = 0; i < decomposed.size(); ++i) {
        classes[i] = tables.combining_class(decomposed[i]);
    }
    // Canonical ordering: stable sort of each run of marks by class.
    for (size_t i = 0; i < decomposed.size();) {
        if (classes[i] == 0) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < decomposed.size() && classes[end] != 0) {
            ++end;
        }
        std::vector<std::pair<std::uint8_t, char32_t>> run;
        for (size_t k = i; k < end; ++k) {
            run.emplace_back(classes[k], decomposed[k]);
        }
        // Stability matters: marks of equal class must keep their written order, which carries
        // meaning.
        std::stable_sort(run.begin(), run.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t k = i; k < end; ++k) {
            classes[k] = run[k - i].first;
            decomposed[k] = run[k - i].second;
        }
        i = end;
    }

    std::u32string out;
    out.reserve(decomposed.size());
    // An index into out, not decomposed. Marks before the first class 0 character have no starter
    // and are copied unchanged.
    size_t starter = std::u32string::npos;
    std::uint8_t last_class = 0;
    for (size_t i = 0; i < decomposed.size(); ++i) {
        const char32_t c = decomposed[i];
        const std::uint8_t c_class = classes[i];
        if (starter != std::u32string::npos) {
            const bool written_after_starter = out.size() > starter + 1;
            // A character directly after its starter is never blocked, even at class 0. After a
            // kept mark of rank 2, another of rank 2 is blocked, while one of rank 3 may still
            // combine.
            const bool blocked = written_after_starter && last_class >= c_class;
            if (!blocked) {
                if (const char32_t composite = tables.compose(out[starter], c); composite != 0) {
                    // The absorbed character leaves last_class alone, so the next one is compared
                    // with the last character really written.
                    out[starter] = composite;
                    continue;
                }
            }
        }
        out.push_back(c);
        last_class = c_class;
        if (c_class == 0) {
            starter = out.size() - 1;
        }
    }
    return out;
}

} // namespace velodrae::phonetics
