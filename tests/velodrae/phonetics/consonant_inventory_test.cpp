/*
 * Checks the consonant table and the functions that fit one of its entries to a voice. The first
 * test walks the whole table for its size, its order and the fields that must appear together. The
 * later ones read single entries through consonant_entry and then compare them with the targets
 * that consonant_for_voice and consonant_override return.
 */
#include "phonetics/consonant_inventory.h"
#include "phonetics/consonant_override_table.h"

#include <gtest/gtest.h>

#include <limits>

namespace velodrae::phonetics {
namespace {

constexpr double kTolerance = 1e-9;

TEST(ConsonantInventory, HoldsSeventyOneUniqueSymbols) {
    const auto& symbols = inventory_symbols();
    ASSERT_EQ(symbols.size(), 71u);
    EXPECT_EQ(symbols.front(), "p");
    EXPECT_EQ(symbols.back(), "ʙ");
    for (size_t i = 0; i < symbols.size(); ++i) {
        for (size_t k = i + 1; k < symbols.size(); ++k) {
            EXPECT_NE(symbols[i], symbols[k]);
        }
    }
    int fricatives_with_slot = 0;
    // Frication must be set exactly when a constriction slot is, and release exactly for
    // affricates. An entry changed in one field but not its partner fails with its symbol printed.
    for (const auto& entry : consonant_inventory()) {
        fricatives_with_slot += entry.constriction_slot != kNoConstrictionSlot ? 1 : 0;
        EXPECT_EQ(entry.frication.has_value(), entry.constriction_slot != kNoConstrictionSlot)
            << entry.symbol;
        EXPECT_EQ(entry.release.has_value(), entry.manner == kMannerAffricate) << entry.symbol;
    }
    EXPECT_EQ(fricatives_with_slot, 22);
}

TEST(ConsonantInventory, EntriesCarryTheirDescriptors) {
    const ConsonantEntry* glottal_stop = consonant_entry("ʔ");
    // ASSERT ends the test on a null pointer; EXPECT would go on to the reads below.
    ASSERT_NE(glottal_stop, nullptr);
    EXPECT_EQ(glottal_stop->manner, kMannerGlottal);
    EXPECT_EQ(glottal_stop->glottal, kGlottalStop);
    EXPECT_TRUE(glottal_stop->gesture_slots.empty());
    EXPECT_EQ(glottal_stop->targets, ArticulatoryTarget{});

    const ConsonantEntry* ts = consonant_entry("ts");
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(ts->release, "s");
    EXPECT_EQ(consonant_entry("ɹ")->place, "postalveolar");
    EXPECT_EQ(consonant_entry("ɕ")->targets[kLipProt], 0.0); // a set zero, not absent
    EXPECT_EQ(consonant_entry("n")->nasal, true);
    EXPECT_FALSE(consonant_entry("t")->nasal.has_value());
}

TEST(ConsonantForVoice, FricativesTakeTheVoicesOverride) {
    const auto male = consonant_for_voice("s", 0.0, 0.0);
    ASSERT_TRUE(male.has_value());
    EXPECT_DOUBLE_EQ(*male->targets[kTtY], 9.111);
    EXPECT_DOUBLE_EQ(*male->targets[kJaw], 0.3);
    EXPECT_DOUBLE_EQ(*male->targets[kTtX], 6.3);
    EXPECT_DOUBLE_EQ(*male->frication, 0.085);
    EXPECT_DOUBLE_EQ(male->duration, 0.12);

    // The rows fit two blends in turn: from 9.111 towards 9.117 by f, then from that result
    // towards 9.126 by c. With both at 0.5 this gives 9.114 and then 9.12, while adding the two
    // shifts separately would give 9.1215. NaN and minus infinity act as 0, and 2.0 acts as 1.
    const std::vector<std::tuple<double, double, double>> cases = {
        {1.0, 0.0, 9.117},
        {0.0, 1.0, 9.126},
        {0.5, 0.0, 9.114},
        {0.5, 0.5, 9.12},
        {std::numeric_limits<double>::quiet_NaN(), 0.0, 9.111},
        {-std::numeric_limits<double>::infinity(), 0.0, 9.111},
        {2.0, 0.0, 9.117},
    };
    for (const auto& [f, c, tt_y] : cases) {
        EXPECT_NEAR(*consonant_for_voice("s", f, c)->targets[kTtY], tt_y, kTolerance) << f << " " << c;
    }
}

TEST(ConsonantForVoice, OthersKeepTheTableAndUnknownsGiveNone) {
    for (double f : {0.0, 0.3, 1.0}) {
        EXPECT_DOUBLE_EQ(*consonant_for_voice("p", f, 0.2)->targets[kLipAp], -0.25);
    }
    for (const char* symbol : {"a", "_", ""}) {
        EXPECT_FALSE(consonant_for_voice(symbol, 0.0, 0.0).has_value()) << symbol;
    }
    const ArticulatoryTarget base = consonant_entry("s")->targets;
    // The named voice gives the same 9.117 as f = 1 above. Targets outside the override keep their
    // base value, and "p" comes back equal to what went in.
    const ArticulatoryTarget female = consonant_override("s", base, "female");
    EXPECT_DOUBLE_EQ(*female[kTtY], 9.117);
    EXPECT_EQ(female[kTtX], base[kTtX]);
    EXPECT_EQ(consonant_override("p", consonant_entry("p")->targets, "female"),
              consonant_entry("p")->targets);
}

} // namespace
} // namespace velodrae::phonetics
