/*
 * Checks the vowel target rows and how they are mixed for a voice. vowel_target_for_voice takes a
 * femaleness and a childness weight and blends the male, female and child rows, while
 * vowel_target_of returns one row by name. A result is optional as a whole and again in each slot,
 * hence the double dereference. The last test walks the full table, guarding the data rather than
 * the blending.
 */
#include "phonetics/vowel_target_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velodrae::phonetics {
namespace {

constexpr double kTolerance = 1e-9;

TEST(VowelTargets, AdultMaleRowIsTakenAsWritten) {
    const auto i = vowel_target_for_voice("i", 0.0, 0.0);
    ASSERT_TRUE(i.has_value());
    EXPECT_DOUBLE_EQ(*(*i)[kJaw], 0.413);
    EXPECT_DOUBLE_EQ(*(*i)[kTbX], 3.683);
    EXPECT_DOUBLE_EQ(*(*i)[kTbY], 7.739);
    EXPECT_DOUBLE_EQ(*(*i)[kTtCurl], 0.0);
    EXPECT_DOUBLE_EQ(*(*i)[kRoot], 0.514);
    EXPECT_DOUBLE_EQ(*(*i)[kLipAp], 1.046);
    EXPECT_DOUBLE_EQ(*(*i)[kLipProt], 0.0);
    EXPECT_DOUBLE_EQ(*(*i)[kLipWidth], 1.0);
    EXPECT_DOUBLE_EQ(*(*i)[kLarynx], 0.798);
    // The tongue tip is asked for only by a curled vowel.
    EXPECT_FALSE((*i)[kTtX].has_value());
    EXPECT_FALSE((*i)[kTtY].has_value());
    for (size_t slot : {kLabiodental, kVelum, kEpilarynx, kVentricular, kLateral, kDorsum}) {
        EXPECT_FALSE((*i)[slot].has_value()) << slot;
    }
}

// The curled vowel keeps its tip slots through blending too: 8.765 at half weight lies midway
// between the male 8.632 and a female 8.898.
TEST(VowelTargets, RhoticKeepsItsTongueTip) {
    const auto male = vowel_target_for_voice("ɝ", 0.0, 0.0);
    ASSERT_TRUE(male.has_value());
    EXPECT_DOUBLE_EQ(*(*male)[kTtX], 5.642);
    EXPECT_DOUBLE_EQ(*(*male)[kTtY], 8.632);
    EXPECT_NEAR(*(*vowel_target_for_voice("ɝ", 0.5, 0.0))[kTtY], 8.765, kTolerance);
}

TEST(VowelTargets, VoicesBlendByTheirWeights) {
    EXPECT_NEAR(*(*vowel_target_for_voice("i", 0.5, 0.0))[kJaw], 0.436, kTolerance);
    EXPECT_NEAR(*(*vowel_target_for_voice("i", 0.5, 0.5))[kJaw], 0.266, kTolerance);
    // A weight of exactly 1 takes the row unblended.
    EXPECT_EQ(vowel_target_for_voice("i", 1.0, 0.0), vowel_target_of("i", "female"));
    // Weights above 1 count as 1, and a childness of 1 hides whatever femaleness is.
    EXPECT_EQ(vowel_target_for_voice("i", 0.0, 2.0), vowel_target_of("i", "child"));
    EXPECT_EQ(vowel_target_for_voice("i", 0.3, 1.0), vowel_target_of("i", "child"));
    // Non-finite and negative weights count as 0, which leaves the male row.
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -1.0};
    for (double femaleness : bad) {
        EXPECT_EQ(vowel_target_for_voice("i", femaleness, 0.0), vowel_target_of("i", "male"));
    }
}

// A diphthong has no row of its own but still counts as a vowel through its parts. "ɚ" goes the
// same way with the single part "ɝ", while a plain vowel has no parts at all.
TEST(VowelTargets, DiphthongsCountAsVowelsWithoutATarget) {
    EXPECT_FALSE(vowel_target_for_voice("aɪ", 0.0, 0.0).has_value());
    EXPECT_TRUE(has_vowel_target("aɪ", 0.0, 0.0));
    EXPECT_TRUE(has_vowel_target("ɚ", 0.4, 0.4));
    EXPECT_FALSE(has_vowel_target("p", 0.0, 0.0));
    EXPECT_FALSE(vowel_target_of("i", "robot").has_value());
    EXPECT_EQ(*diphthong_parts("eɪ"), (std::vector<std::string_view>{"e", "i"}));
    EXPECT_EQ(*diphthong_parts("ɚ"), (std::vector<std::string_view>{"ɝ"}));
    EXPECT_FALSE(diphthong_parts("a").has_value());
}

TEST(VowelTargets, EveryVoiceHasTheSameVowelsWithinTheModelRanges) {
    const auto& table = vowel_target_table();
    ASSERT_EQ(table.size(), 3u);
    for (const auto& [voice, vowels] : table) {
        EXPECT_EQ(vowels.size(), 22u) << voice;
        for (const auto& [symbol, row] : vowels) {
            const auto& a = row.artic;
            // Presence is tested before the value, so an empty slot fails the check instead of
            // being dereferenced.
            EXPECT_TRUE(a[kTbX] && *a[kTbX] >= 1.2 && *a[kTbX] <= 3.754) << voice << " " << symbol;
            EXPECT_TRUE(a[kJaw] && *a[kJaw] >= 0.05 && *a[kJaw] <= 1.905) << voice << " " << symbol;
            EXPECT_TRUE(a[kLipAp] && *a[kLipAp] >= 0.12 && *a[kLipAp] <= 2.0) << voice << " " << symbol;
            EXPECT_TRUE(a[kTtCurl] && (symbol == "ɝ" || *a[kTtCurl] <= 0.003)) << voice << " " << symbol;
            EXPECT_GE(row.formants.size(), 3u);
        }
    }
}

} // namespace
} // namespace velodrae::phonetics
