/*
 * Pins the built-in creature catalogue: the order, ids, parameters, gate times and output scales
 * of its entries, and the gestures once the names in their keyframes have become numbered targets.
 * Most of the tests read the shared catalogue, directly or through two lookup helpers that return
 * references into it. The last one fills a small spec by hand and calls ResolveGestures on it, so
 * the naming rules are checked apart from the real data. A parameter's number is its place in the
 * spec's params, so reordering a creature's parameters changes the lists expected here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "creatures/creature.h"
#include "creatures/creature_catalogue.h"

namespace velodrae {
namespace {

using Kind = GestureTarget::Kind;
const GestureTarget kGate{Kind::Gate, 0};
// The number means something only together with the creature it indexes: 0 is the pitch for the
// songbird, while the elephant has its pitch at 1.
GestureTarget ParamTarget(int i) {
    return {Kind::Param, i};
}

const CreatureSpec& SpecOf(const char* id) {
    const CreatureSpec* spec = find_creature(id);
    EXPECT_NE(spec, nullptr) << id;
    return *spec;
}

const Gesture& GestureOf(const char* creature, const char* gesture) {
    const CreatureSpec& spec = SpecOf(creature);
    const int index = spec.GestureIndex(gesture);
    EXPECT_GE(index, 0) << creature << " " << gesture;
    return spec.gestures[std::size_t(index)];
}

TEST(CreatureCatalogue, FourCreaturesInOrderWithTheirParameters) {
    const auto& catalogue = creature_catalogue();
    // Two calls must give the very same object, not two equal copies.
    EXPECT_EQ(&catalogue, &creature_catalogue());
    ASSERT_EQ(catalogue.size(), 4u);
    struct Row {
        const char* id;
        std::size_t params;
        std::size_t gestures;
        double outputScale;
    };
    // Rows stand in catalogue order and are matched by index, so a creature that is added or
    // moved, or that gains a parameter or gesture, needs its row changed too.
    const Row rows[] = {{"songbird", 9, 4, 4.8e-7},
                        {"seal", 8, 4, 6.4e-8},
                        {"alligator", 6, 4, 2.8e-7},
                        {"elephant", 6, 3, 1.8e-6}};
    for (std::size_t i = 0; i < 4; ++i) {
        const CreatureSpec& spec = catalogue[i];
        EXPECT_EQ(spec.id, rows[i].id);
        EXPECT_EQ(spec.params.size(), rows[i].params) << spec.id;
        EXPECT_EQ(spec.gestures.size(), rows[i].gestures) << spec.id;
        EXPECT_TRUE(spec.trigger_names.empty());
        ASSERT_NE(spec.build, nullptr);
        // The model is built only to read its scale; nothing is rendered.
        EXPECT_DOUBLE_EQ(spec.build(48000.0)->OutputScale(), rows[i].outputScale);
        for (const CreatureParam& p : spec.params) {
            EXPECT_LE(p.min, p.default_value) << spec.id << " " << p.id;
            EXPECT_LE(p.default_value, p.max) << spec.id << " " << p.id;
            EXPECT_TRUE(p.smoothing.has_value());
        }
        for (const Gesture& g : spec.gestures) {
            ASSERT_FALSE(g.keyframes.empty());
            EXPECT_EQ(g.resolved.size(), g.keyframes.size());
            // The mask has an entry for every parameter of the creature, touched or not, so a
            // parameter's number indexes it directly.
            EXPECT_EQ(g.param_mask.size(), spec.params.size());
            // The chirp cascade overlaps its later chirps (each starts before the previous one ends); every
            // other gesture is in time order, and all end on their latest keyframe.
            for (std::size_t k = 1; k < g.keyframes.size(); ++k) {
                if (g.id != "chirps") {
                    EXPECT_LE(g.keyframes[k - 1].time, g.keyframes[k].time) << spec.id << " " << g.id;
                }
                EXPECT_LE(g.keyframes[k - 1].time, g.LastKeyframeTime()) << spec.id << " " << g.id;
            }
        }
    }
    EXPECT_EQ(catalogue[0].gate_times, (std::pair{0.004, 0.012}));
    EXPECT_EQ(catalogue[1].gate_times, (std::pair{0.006, 0.03}));
    // Gate times are optional, and a creature without its own pair leaves them empty.
    EXPECT_FALSE(catalogue[2].gate_times.has_value());
    EXPECT_EQ(catalogue[0].params[0].id, "pitch");
    EXPECT_TRUE(catalogue[0].params[0].follows_pitch);
    EXPECT_EQ(catalogue[0].params[0].scale, CreatureParam::Scale::Logarithmic);
    EXPECT_EQ(catalogue[0].params[7].unit, "cm³");
    EXPECT_EQ(catalogue[3].params[1].id, "pitch");
    EXPECT_TRUE(catalogue[3].params[1].follows_pitch);
    EXPECT_FALSE(catalogue[3].params[2].follows_pitch);
    EXPECT_EQ(find_creature("human"), nullptr);
}

TEST(CreatureCatalogue, SongbirdGesturesResolve) {
    const Gesture& trill = GestureOf("songbird", "trill");
    EXPECT_EQ(trill.resolved.size(), 73u);
    // Targets stand in order of first use. Dropping the gate from 2, 3, gate, 0 gives the touched
    // parameters 2, 3, 0, and the mask holds the same set by position, with entries 0, 2 and 3 of
    // nine set.
    const std::vector<GestureTarget> lists{ParamTarget(2), ParamTarget(3), kGate, ParamTarget(0)};
    EXPECT_EQ(trill.targets, lists);
    EXPECT_EQ(trill.touched_params, (std::vector<int>{2, 3, 0}));
    EXPECT_EQ(trill.param_mask, (std::vector<std::uint8_t>{1, 0, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(trill.reference_pitch, 3000.0);
    // The last note: its upsweep and release.
    EXPECT_DOUBLE_EQ(trill.resolved[71].time, 17 * 0.0625 + 0.03875);
    EXPECT_EQ(trill.resolved[71].curve, GestureCurve::Exponential);
    // The last note starts at 17 * 0.0625 = 1.0625 s. Its release comes three quarters of a note
    // step later, at 1.109375 s.
    EXPECT_DOUBLE_EQ(trill.resolved[72].time, 17 * 0.0625 + 0.046875);

    const Gesture& chirps = GestureOf("songbird", "chirps");
    EXPECT_EQ(chirps.resolved.size(), 37u);
    EXPECT_EQ(chirps.targets, lists);
    EXPECT_EQ(chirps.touched_params, (std::vector<int>{2, 3, 0}));
    // Eight intervals of 0.076 s put this keyframe at 0.608 s, and its second setting is 4600.
    EXPECT_DOUBLE_EQ(chirps.resolved[33].time, (0.14 - 0.064) * 8);
    EXPECT_DOUBLE_EQ(chirps.resolved[33].settings[1].second, 7000.0 - 2400.0);

    const Gesture& buzz = GestureOf("songbird", "buzz");
    EXPECT_EQ(buzz.resolved.size(), 18u);
    // The gate comes last here but third in the trill: its place depends on when the gesture first
    // uses it.
    EXPECT_EQ(buzz.targets,
              (std::vector<GestureTarget>{ParamTarget(2), ParamTarget(3), ParamTarget(4), ParamTarget(1),
                                          ParamTarget(0), ParamTarget(6), kGate}));
    EXPECT_EQ(GestureOf("songbird", "flute").resolved.size(), 10u);
}

TEST(CreatureCatalogue, OtherCreaturesGestures) {
    const Gesture& hiss = GestureOf("alligator", "hiss");
    // A gesture that moves no pitch-following parameter has no reference pitch to transpose from;
    // the loop below checks that the hiss is such a gesture.
    EXPECT_FALSE(hiss.reference_pitch.has_value());
    const CreatureSpec& alligator = SpecOf("alligator");
    for (int index : hiss.touched_params) {
        EXPECT_FALSE(alligator.params[std::size_t(index)].follows_pitch);
    }
    EXPECT_EQ(GestureOf("seal", "zap").resolved.size(), 3u);
    EXPECT_EQ(GestureOf("seal", "zap").touched_params, (std::vector<int>{0, 2}));
    EXPECT_EQ(GestureOf("elephant", "trumpet").touched_params, (std::vector<int>{0, 2, 3, 5}));
    EXPECT_EQ(GestureOf("elephant", "rumble").targets.front(), ParamTarget(0));
    EXPECT_EQ(GestureOf("elephant", "rumble").targets[1], kGate);
}

TEST(CreatureCatalogue, ResolvingNamesGateTriggersAndUnknowns) {
    CreatureSpec spec;
    spec.params.resize(2);
    spec.params[0].id = "pitch";
    // A parameter whose name merely begins with "gate" must resolve as a parameter, not as the
    // gate.
    spec.params[1].id = "gate2";
    spec.trigger_names = {"click"};
    Gesture g;
    g.keyframes = {{{{"Gate", 1}, {"!pitch", 1}, {"pitch", 200}, {"", 3}, {"gate", 0.5}}, 0.0, std::nullopt},
                   {{{"pitch", 300}, {"!click", 1}, {"!nothing", 2}, {"gate2", 1}}, 0.5, GestureCurve::Hold}};
    Gesture gateOnly;
    gateOnly.keyframes = {{{{"gate", 1}}, 0.0, std::nullopt}};
    spec.gestures = {g, gateOnly};
    // Resolving looks names up in params and trigger_names, so both must be filled before this
    // call, as must the gestures it works on.
    spec.ResolveGestures();

    const Gesture& r = spec.gestures[0];
    ASSERT_EQ(r.resolved.size(), 2u);
    // "Gate" and "" match nothing and are dropped; "!pitch" addresses the (missing) trigger.
    ASSERT_EQ(r.resolved[0].settings.size(), 3u);
    // The leading "!" restricts the search to triggers, so "!pitch" does not fall back to the
    // parameter called pitch. Dropped names leave no gap: five settings become three, and the
    // trigger moves from second place to first.
    EXPECT_EQ(r.resolved[0].settings[0].first, (GestureTarget{Kind::Trigger, GestureTarget::kMissing}));
    EXPECT_EQ(r.resolved[0].settings[1].first, ParamTarget(0));
    EXPECT_EQ(r.resolved[0].settings[2].first, kGate);
    EXPECT_EQ(r.resolved[1].curve, GestureCurve::Hold);
    // All missing triggers count as one target.
    EXPECT_EQ(r.targets, (std::vector<GestureTarget>{{Kind::Trigger, GestureTarget::kMissing},
                                                     ParamTarget(0),
                                                     kGate,
                                                     {Kind::Trigger, 0},
                                                     ParamTarget(1)}));
    // The gate and the triggers are left out, and pitch is listed once although both keyframes set
    // it.
    EXPECT_EQ(r.touched_params, (std::vector<int>{0, 1}));

    EXPECT_TRUE(spec.gestures[1].touched_params.empty());
    // With no parameter touched, the mask still keeps its full length, all zeros.
    EXPECT_EQ(spec.gestures[1].param_mask, (std::vector<std::uint8_t>{0, 0}));
}

} // namespace
} // namespace velodrae
