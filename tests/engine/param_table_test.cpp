/*
 * Checks the parameter table and the dispatcher that writes a row's value into the engine. Rows
 * are addressed by index, and each row also has an id that differs from its index. The table tests
 * need no engine; the dispatch tests send values through engine_apply_param and read the resulting
 * settings fields directly.
 */
#include "engine/engine.h"
#include "engine/engine_api.h"
#include "engine/param_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

TEST(ParamTable, IdsAreUniqueAndLookupsFindTheirRows) {
    // Valid rows are therefore 0 to 70; the bad-row test below relies on 71 being the first index
    // past the end.
    EXPECT_EQ(param_count(), 71);
    std::set<int> ids;
    for (int i = 0; i < param_count(); ++i) {
        EXPECT_TRUE(ids.insert(param_id(i)).second) << "duplicate id at row " << i;
        EXPECT_EQ(param_index_for_id(param_id(i)), i);
        const ParamSpec* spec = param_spec(i);
        EXPECT_LE(spec->min, spec->defaultValue) << spec->key;
        EXPECT_GE(spec->max, spec->defaultValue) << spec->key;
    }
    // Ids do not follow row order: id 33 sits at row 15 and id 24 at row 17. An id that no row
    // carries gives -1.
    EXPECT_EQ(param_index_for_id(33), 15);
    EXPECT_EQ(param_index_for_id(24), 17);
    EXPECT_EQ(param_index_for_id(7), -1);
    EXPECT_EQ(param_index_for_id(97), -1);
}

TEST(ParamTable, AutoGroupsAndStepTables) {
    for (int i = 0; i < param_count(); ++i) {
        EXPECT_EQ(param_is_auto_timing(i), i >= 18 && i <= 20) << i;
        EXPECT_EQ(param_is_auto_turing(i), i >= 57 && i <= 61) << i;
    }
    struct Case {
        double x;
        int steps;
    };
    // The input is a position in a step table, not a length: 5 selects 8 steps. Positions past
    // either end give 2 or 16, and NaN gives 8.
    const Case turing[] = {{std::numeric_limits<double>::quiet_NaN(), 8}, {3.5, 6}, {9, 16}, {-2, 2}, {5, 8}};
    for (const auto& c : turing) {
        EXPECT_EQ(auto_turing_length_steps(c.x), c.steps) << c.x;
    }
    struct Division {
        double x;
        float beats;
    };
    // Higher positions mean shorter divisions: 2 gives 4 beats, 7.4 gives 1, and anything past the
    // ends stays at 16 or 0.125.
    const Division divisions[] = {{7.4, 1.0f}, {15.6, 0.125f}, {99, 0.125f}, {-3, 16.0f}, {2, 4.0f}};
    for (const auto& d : divisions) {
        EXPECT_FLOAT_EQ(auto_division_beats(d.x), d.beats) << d.x;
    }
}

namespace {

// GoogleTest builds a new fixture for each test, so every dispatch test gets its own engine and no
// setting carries over.
struct DispatchFixture : ::testing::Test {
    Engine* engine = engine_create(48000.0, 256);
    ~DispatchFixture() override { engine_destroy(engine); }
};

} // namespace

TEST_F(DispatchFixture, ConvertsPlainValuesPerRow) {
    engine_apply_param(engine, 40, 0.25, nullptr, nullptr); // head positions are stored inverted
    EXPECT_FLOAT_EQ(engine->cloudSettings.heads[0].position, 0.75f);
    engine_apply_param(engine, 22, 1.0, nullptr, nullptr);
    EXPECT_FLOAT_EQ(engine->delaySettings.feedback, 1.25f);
    engine_apply_param(engine, 26, 0.0, nullptr, nullptr);
    EXPECT_FLOAT_EQ(engine->delaySettings.tone, -1.0f);
    engine_apply_param(engine, 24, 0.5, nullptr, nullptr);
    EXPECT_TRUE(engine->delaySettings.sync);
    engine_apply_param(engine, 19, 7.4, nullptr, nullptr);
    EXPECT_FLOAT_EQ(engine->clock.autoDivisionBeats, 1.0f);
    // The row holds the chance to play and the engine stores the chance to rest: 1 - 0.88 = 0.12.
    engine_apply_param(engine, 61, 0.88, nullptr, nullptr);
    EXPECT_NEAR(engine->clock.autoPlay.restProbability, 0.12f, 1e-6f);
    engine_apply_param(engine, 57, 3.5, nullptr, nullptr);
    EXPECT_EQ(engine->clock.autoPlay.turingLength, 6);
}

TEST_F(DispatchFixture, ExciterTimeCurves) {
    struct Case {
        int row;
        double x;
        float seconds;
        // A pointer to member lets each case name the field its row must change.
        float ExciterSettings::*field;
    };
    // Attack, decay and release rise exponentially from 1 ms: attack at 0.08357162 is 0.001 *
    // 4000^0.08357162 = 0.002 s. Delay is exactly 0 at 0, yet already 1 ms at 0.0001.
    const Case cases[] = {
        {28, 0.0, 0.001f, &ExciterSettings::attackSeconds},   {28, 1.0, 4.0f, &ExciterSettings::attackSeconds},
        {27, 0.0, 0.0f, &ExciterSettings::delaySeconds},      {27, 0.0001, 0.001f, &ExciterSettings::delaySeconds},
        {29, 1.0, 8.0f, &ExciterSettings::decaySeconds},      {32, 0.0, 0.0f, &ExciterSettings::spreadSeconds},
        {28, 0.08357162, 0.002f, &ExciterSettings::attackSeconds},
        {29, 0.51241452, 0.1f, &ExciterSettings::decaySeconds},
        {31, 0.25620726, 0.01f, &ExciterSettings::releaseSeconds},
    };
    for (const auto& c : cases) {
        engine_apply_param(engine, c.row, c.x, nullptr, nullptr);
        // The relative part allows 0.1 percent; the absolute part keeps a tolerance for the cases
        // that expect 0 seconds.
        EXPECT_NEAR(engine->exciter.*c.field, c.seconds, c.seconds * 1e-3f + 1e-6f) << c.row << " " << c.x;
    }
}

TEST_F(DispatchFixture, PairedVocalRowsAskTheirPartner) {
    // With no getter to ask, the values belonging to the other rows come from fallbacks; only
    // tension takes the 0.7 passed in.
    engine_apply_param(engine, 64, 0.7, nullptr, nullptr);
    EXPECT_FLOAT_EQ(engine->vocal.breathiness, 0.2f);
    EXPECT_FLOAT_EQ(engine->vocal.tension, 0.7f);
    EXPECT_FLOAT_EQ(engine->vocal.vibrato, 0.3f);

    auto getter = [](void*, int row) -> double {
        return row == 70 ? 0.25 : std::numeric_limits<double>::quiet_NaN();
    };
    // The value passed in is used for row 69 itself; the getter is needed only for its partner,
    // row 70.
    engine_apply_param(engine, 69, 0.6, getter, nullptr);
    EXPECT_FLOAT_EQ(engine->vocal.toResonator, 0.6f);
    EXPECT_FLOAT_EQ(engine->vocal.direct, 0.25f);
    engine_apply_param(engine, 65, 0.9, getter, nullptr); // NaN from the getter: tension falls back
    // Tension was 0.7 from the first call, so 0.5 shows that the fallback is a fixed value and not
    // the last one stored.
    EXPECT_FLOAT_EQ(engine->vocal.tension, 0.5f);
    EXPECT_FLOAT_EQ(engine->vocal.vibrato, 0.9f);
}

TEST_F(DispatchFixture, IgnoresNonFiniteValuesAndBadRows) {
    engine_apply_param(engine, 21, 0.4, nullptr, nullptr);
    // Each of the next four calls must leave the 0.4 untouched, so a single check of the mix
    // afterwards covers them.
    engine_apply_param(engine, 21, std::numeric_limits<double>::quiet_NaN(), nullptr, nullptr);
    engine_apply_param(engine, 21, std::numeric_limits<double>::infinity(), nullptr, nullptr);
    engine_apply_param(engine, 71, 0.9, nullptr, nullptr);
    engine_apply_param(engine, -1, 0.9, nullptr, nullptr);
    EXPECT_FLOAT_EQ(engine->delaySettings.mix, 0.4f);
    engine_apply_param(nullptr, 21, 0.4, nullptr, nullptr); // a null engine is ignored
}
