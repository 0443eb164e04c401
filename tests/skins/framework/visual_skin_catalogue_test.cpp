/*
 * Pins the skin table and the lookups built on it. The first tests read kVisualSkins itself, for
 * complete and unique rows and for the exact text of a sample. The next ones run the strum kind,
 * the live, ink and telemetry sets and the tiers over skin numbers, including some outside 0 to
 * 48, where a lookup has to fall back. The last test checks the values that VisualFrameInput takes
 * on Reset.
 */
#include "skins/framework/skin_strum_kinds.h"
#include "skins/framework/visual_frame_input.h"
#include "skins/framework/visual_skin_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(VisualSkinCatalogue, RowsAreCompleteAndUnique) {
    std::set<std::string> names, ids;
    for (const VisualSkinInfo& row : kVisualSkins) {
        // Has to stop the test on failure, because the insert below builds a std::string from this
        // pointer and a null one is undefined behaviour.
        ASSERT_NE(row.name, nullptr);
        EXPECT_NE(std::string(row.description1), "");
        EXPECT_NE(std::string(row.description2), "");
        EXPECT_NE(std::string(row.rendererId), "");
        EXPECT_GE(row.strumKind, 1);
        EXPECT_LE(row.strumKind, 3);
        names.insert(row.name);
        ids.insert(row.id);
        for (char c : std::string(row.id)) {
            EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '-') << row.id; // kebab-case
        }
    }
    // A set drops repeats, so a duplicate name or id among 49 rows would leave 48.
    EXPECT_EQ(names.size(), 49u);
    EXPECT_EQ(ids.size(), 49u);
}

TEST(VisualSkinCatalogue, SampleRows) {
    struct Case {
        int skin;
        const char* name;
        const char* id;
        const char* rendererId;
        int strumKind;
        const char* description1;
        const char* description2;
    };
    // The skin number is the index into kVisualSkins. A renderer id can't be worked out from the
    // name: skin 46 is Shattered Light but has NewtonBasinsRenderer.
    const Case cases[] = {
        {0, "Resonant Filaments", "resonant-filaments", "ResonantFilaments", 2,
         "Cool luminous ribbons follow", "each ringing voice."},
        {3, "Aurora Loom", "aurora-loom", "AuroraLoom.metal", 3, "Luminous woven curtains sway",
         "with each resonant breath."},
        {9, "Frost", "frost", "Frost.metal", 1, "Crystalline branches shimmer", "over a cold dark field."},
        {16, "Nacre Mobile", "nacre-mobile", "NacreMobile", 1, "Opalescent vanes catch the sound.",
         "Touch to pluck and twist."},
        {17, "Signal Bench", "signal-bench", "QVBenchView", 1, "Every stage of the instrument,",
         "metered. Expand for the workbench."},
        {19, "Liquid Mercury", "liquid-mercury", "CymaticBasinRenderer.liquidMercury", 3,
         "Reflective wavefronts move", "across a cool metal surface."},
        {27, "Turing", "turing", "TuringRenderer", 3, "Black and white labyrinths",
         "breathe with the sound."},
        {44, "Word Flipper Paper", "word-flipper-paper", "SplitFlapRenderer", 1, "Dark letterforms turn",
         "across a pale paper board."},
        {46, "Shattered Light", "shattered-light", "NewtonBasinsRenderer", 3, "Five moving root basins",
         "wash pigment across paper."},
        {48, "Signal Flow", "signal-flow", "SignalFlowRenderer", 1, "The real instrument stages",
         "light a living schematic."},
    };
    for (const Case& c : cases) {
        const VisualSkinInfo& row = kVisualSkins[std::size_t(c.skin)];
        EXPECT_STREQ(row.name, c.name) << c.skin;
        EXPECT_STREQ(row.id, c.id) << c.skin;
        EXPECT_STREQ(row.rendererId, c.rendererId) << c.skin;
        EXPECT_EQ(row.strumKind, c.strumKind) << c.skin;
        EXPECT_STREQ(row.description1, c.description1) << c.skin;
        EXPECT_STREQ(row.description2, c.description2) << c.skin;
    }
}

TEST(VisualSkinCatalogue, StrumKindOutsideTheCatalogueReadsRowZero) {
    // 60 and -1 lie outside the table and take the 2 of row 0 instead of indexing past its ends.
    EXPECT_EQ(VisualSkinStrumKind(60), 2);
    EXPECT_EQ(VisualSkinStrumKind(-1), 2);
    EXPECT_EQ(VisualSkinStrumKind(9), 1);
    EXPECT_EQ(VisualSkinStrumKind(46), 3);
}

TEST(VisualSkinCatalogue, LiveFrameAndInkSets) {
    std::string live, ink, telemetry;
    // A string gets one character for each number from -1 to 50, so skin s is at position s + 1
    // and both ends check numbers outside the catalogue. The gaps inside the live set are 4, 16
    // and 17.
    for (int s = -1; s <= 50; ++s) {
        live += IsLiveFrameSkin(s) ? '1' : '.';
        ink += IsInkSkin(s) ? '1' : '.';
        telemetry += WantsLiveTelemetry(s) ? '1' : '.';
    }
    //                  -1 0123456789012345678901234567890123456789012345678 49 50
    EXPECT_EQ(live, std::string(".") + "1111.11111111111..1111111111111111111111111111111" + "..");
    EXPECT_EQ(ink, std::string(".") + ".1..........1.......1111111.1111................." + "..");
    EXPECT_EQ(telemetry, std::string(".") + ".................1.....................1........1" + "..");
}

TEST(VisualSkinCatalogue, TiersAndTheirMasks) {
    const char* expected = // one letter a skin: bench, phosphor, source, flow, cloud, koi, ink, canvas
        "SISSCSKSSSSPIPPSCBLSIIIIIIISIIIICCSSSPPPPPPCCPPPF";
    // Indexed by the numeric value of SkinTier, so the order here must match the enum; moving a
    // tier there needs the same move here.
    const char letters[] = {'B', 'P', 'S', 'F', 'L', 'K', 'I', 'C'};
    for (int s = 0; s < kVisualSkinCount; ++s) {
        EXPECT_EQ(letters[int(SkinTierOf(s))], expected[s]) << "skin " << s;
    }
    EXPECT_EQ(SkinTierOf(49), SkinTier::kCanvas);
    EXPECT_EQ(SkinTierOf(-3), SkinTier::kCanvas);
    std::uint64_t phosphor = 0, source = 0;
    // Listed by hand instead of asking SkinTierOf, so the masks are checked on their own. Bit s
    // stands for skin s, and the 64-bit 1ull is needed because the numbers pass 31, up to 47 here.
    for (int s : {11, 13, 14, 37, 38, 39, 40, 41, 42, 45, 46, 47}) {
        phosphor |= 1ull << s;
    }
    for (int s : {0, 2, 3, 5, 7, 8, 9, 10, 15, 19, 27, 34, 35, 36}) {
        source |= 1ull << s;
    }
    EXPECT_EQ(phosphor, kPhosphorSkinMask);
    EXPECT_EQ(source, kSourceSkinMask);
}

TEST(VisualFrameInput, ResetValues) {
    VisualFrameInput input;
    // These fields are moved off their reset values first, so Reset has to write them back.
    // Several of those values aren't zero: 256 samples, pitch 60 for each note, and -1 for the
    // passage.
    input.time = 4.0;
    input.level = 0.7f;
    input.notes[3].pitch = 12.0f;
    input.sampleCount = 3;
    input.waveMono[5] = 0.5f;
    input.syllable.passage = 9;
    input.Reset();
    EXPECT_EQ(input.time, 0.0);
    EXPECT_EQ(input.level, 0.0f);
    EXPECT_EQ(input.resonatorStructure, 0.5f);
    EXPECT_EQ(input.resonatorDamping, 0.5f);
    EXPECT_EQ(input.resonatorBrightness, 0.5f);
    EXPECT_EQ(input.reverbSize, 0.6f);
    EXPECT_EQ(input.reverbMix, 0.0f);
    EXPECT_EQ(input.sampleCount, 256);
    EXPECT_EQ(input.waveMono[5], 0.0f);
    EXPECT_EQ(input.syllable.passage, -1);
    EXPECT_EQ(input.syllable.lyricId, -1);
    EXPECT_EQ(input.notesValid, 0);
    for (const ActiveNote& n : input.notes) {
        EXPECT_EQ(n.pitch, 60.0f);
    }
    EXPECT_EQ(input.frame, nullptr);
}

} // namespace
