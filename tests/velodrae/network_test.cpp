/*
 * Checks the airway network as a physical model and as a real-time component. A network is built
 * from tubes, links and radiators, then finalized, and only afterwards run. Running follows one
 * pattern: BeginRamp at the start of a block of 128 samples, then for each sample pressures and
 * link areas are set before Process returns one output value. Most tests use the UniformTract
 * fixture, whose lungs and glottis feed one tube; the nose and wall tests build larger airways by
 * hand. Several comparisons are exact, so they also rely on two networks built alike giving
 * identical results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "airway/network.h"
#include "tests/support/allocation_counter.h"
#include "tests/velodrae/formant_estimate.h"
#include "voice/glottis.h"

namespace velodrae {
namespace {

constexpr double kRate = 96000.0;
constexpr double kLungPressure = 8.0 * 980.665;

// Lungs held at a pressure, a glottis slit, one uniform tube that radiates at its far end.
struct UniformTract {
    // Tubes come first because FixPressure, AddLink and AddRadiator take the section numbers that
    // AddTube hands out. Finalize comes last, once the layout is complete.
    explicit UniformTract(double length = 17.0, double area = 3.0) : net(kRate) {
        TubeOptions options;
        options.wall = kSoftTissueWall;
        tube = net.AddTube("tract", length, area, options);
        lungs = net.AddTube("lungs", 1.0, 100.0, TubeOptions{std::nullopt, 1.0, 1, 1}).first_section;
        // The lungs act as a pressure source: their pressure stays what SetPressure gives it,
        // however much flows out.
        net.FixPressure(lungs);
        glottis = net.AddLink(lungs, tube.first_section, 1, LinkParams{0.0, 0.3, 0.37, 1.0, 1.4, 0.0, true});
        net.AddRadiator(tube.first_section + tube.section_count - 1);
        net.Finalize();
    }

    // Renders n samples driven by a glottis; the lung pressure rises over the first 10 ms.
    std::vector<float> Sing(Glottis& source, int n) {
        std::vector<float> out(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            if (i % 128 == 0) {
                net.BeginRamp(128);
            }
            net.SetPressure(lungs, kLungPressure * std::min(1.0, i / (0.01 * kRate)));
            const double area = source.Step(net.Pressure(lungs) - net.Pressure(tube.first_section));
            net.SetLinkArea(glottis, area, area, 0.0);
            out[std::size_t(i)] = float(net.Process() * 5.5e-7);
        }
        return out;
    }

    Network net;
    TubeRef tube;
    // A section number, whereas glottis below is a link number. The two count separately and must
    // not be exchanged.
    int lungs = 0;
    int glottis = 0;
};

TEST(Network, PushTubeJoinsConsecutiveSections) {
    Network net(kRate);
    TubeDesc first;
    first.section_count = 4;
    first.areas = {2.0};
    first.length = 4.0;
    const TubeRef a = net.PushTube(first);
    TubeDesc second = first;
    second.section_count = 6;
    const TubeRef b = net.PushTube(second);
    net.Finalize();
    EXPECT_EQ(a.first_section, 0);
    // A tube of n sections has n - 1 internal links, so the first tube takes links 0 to 2 and the
    // second starts at link 3 although its sections start at 4.
    EXPECT_EQ(a.first_internal_link, 0);
    EXPECT_EQ(b.first_section, 4);
    EXPECT_EQ(b.first_internal_link, 3);
    // Eight links and not nine: pushing one tube after another makes no link between them. A
    // caller has to add that with AddLink.
    EXPECT_EQ(net.LinkCount(), 3 + 5);
    for (int l = 0; l < 5; ++l) {
        EXPECT_EQ(net.LinkFrom(b.first_internal_link + l), b.first_section + l);
        EXPECT_EQ(net.LinkTo(b.first_internal_link + l), b.first_section + l + 1);
        EXPECT_EQ(net.LinkKind(b.first_internal_link + l), 0);
    }
    EXPECT_FLOAT_EQ(float(net.Length(5)), float(4.0 / 6.0)); // geometry in single precision
}

TEST(Network, AddTubeSectionCountFollowsTheRate) {
    Network net(kRate);
    EXPECT_EQ(net.AddTube("tract", 17.0, 3.0).section_count, 43);
    // The count grows with length between limits of 3 and 120. The 17.0 tube falls between them
    // with 43 sections, each about 0.395 long.
    EXPECT_EQ(net.AddTube("short", 0.1, 1.0).section_count, 3);
    EXPECT_EQ(net.AddTube("long", 1000.0, 1.0).section_count, 120);
    const TubeRef profiled = net.AddTube("cone", 17.0, [](double x) { return 1.0 + x; });
    net.Finalize();
    // The profile function receives the position as a fraction of the tube's length, taken at the
    // middle of a section: the first of 43 lies at 0.5 / 43, so its area is about 1.0116.
    EXPECT_FLOAT_EQ(float(net.Area(profiled.first_section)), float(1.0 + 0.5 / 43.0));
}

TEST(Network, UniformTubeResonatesAtOddQuarterWavelengths) {
    UniformTract tract;
    Glottis source(kRate);
    source.f0 = 100.0;
    const std::vector<float> out = tract.Sing(source, 48000);
    float peak = 0.0f;
    for (float x : out) {
        ASSERT_TRUE(std::isfinite(x));
        peak = std::max(peak, std::abs(x));
    }
    EXPECT_GT(peak, 0.01f);
    EXPECT_LT(peak, 10.0f);

    // The first 16000 samples, a sixth of a second, are skipped so that the onset does not colour
    // the estimate.
    const std::vector<double> formants = qvtest::EstimateFormants(out.data() + 16000, 32000, kRate);
    // An assertion and not an expectation, because the lines below index three entries.
    ASSERT_GE(formants.size(), 3u);
    // c / 4L = 515 Hz and its odd multiples, lowered by the radiation end correction.
    EXPECT_NEAR(formants[0], 500.0, 60.0);
    EXPECT_NEAR(formants[1], 1500.0, 120.0);
    EXPECT_NEAR(formants[2], 2500.0, 180.0);
}

TEST(Network, SettledNetworkIsSetExactlyToZero) {
    UniformTract tract;
    Network& net = tract.net;
    net.SetPressure(tract.tube.first_section + 5, 1000.0); // a pressure pulse, then silence
    // The lungs are left out because their pressure is fixed and does not decay with the rest.
    const auto quiet = [&] {
        for (int s = 0; s < net.SectionCount(); ++s) {
            if (s != tract.lungs && std::abs(net.Pressure(s)) >= 1e-9) {
                return false;
            }
        }
        for (int l = 0; l < net.LinkCount(); ++l) {
            if (std::abs(net.Flow(l)) >= 1e-9) {
                return false;
            }
        }
        return true;
    };
    bool settled = false;
    // 750 blocks of 128 samples are one second, so the pulse has ten seconds to die away. Once
    // quiet() holds, BeginRamp still runs but Process does not, so the values must be exactly zero
    // by the end of that BeginRamp and not merely below 1e-9.
    for (int block = 0; block < 10 * 750 && !settled; ++block) {
        settled = quiet();
        net.BeginRamp(128);
        for (int i = 0; i < 128 && !settled; ++i) {
            net.Process();
        }
    }
    ASSERT_TRUE(settled);
    for (int s = 0; s < net.SectionCount(); ++s) {
        if (s != tract.lungs) {
            EXPECT_EQ(net.Pressure(s), 0.0) << s;
        }
        EXPECT_EQ(net.WallVelocity(s), 0.0);
    }
    for (int l = 0; l < net.LinkCount(); ++l) {
        EXPECT_EQ(net.Flow(l), 0.0) << l;
    }
}

TEST(Network, ClosedLinkCarriesNoFlowAndReopensFromRest) {
    UniformTract tract;
    Network& net = tract.net;
    net.SetPressure(tract.lungs, kLungPressure);
    net.SetLinkArea(tract.glottis, 0.2, 0.2, 0.0);
    net.BeginRamp(128);
    // About 21 ms, long enough for the flow to build up. The ramp covers the first 128 samples,
    // and processing simply goes on beyond its end.
    for (int i = 0; i < 2000; ++i) {
        net.Process();
    }
    const double steady = net.Flow(tract.glottis);
    ASSERT_GT(steady, 100.0);
    net.SetLinkArea(tract.glottis, 0.0, 0.0, 0.0);
    net.Process();
    // Exact zero after a single sample: closing cuts the flow at once and leaves no decaying
    // remainder.
    EXPECT_EQ(net.Flow(tract.glottis), 0.0);
    // Reopened, the flow starts from zero momentum and builds up again over many samples.
    net.SetLinkArea(tract.glottis, 0.2, 0.2, 0.0);
    net.Process();
    EXPECT_GT(net.Flow(tract.glottis), 0.0);
    // One sample after reopening, the flow must still be under half its steady value. If the
    // closed link had remembered its old flow, it would jump straight back.
    EXPECT_LT(net.Flow(tract.glottis), 0.5 * steady);
}

// A nose behind a velum link: while the link stays closed and the nose has died away, the nose is
// held still; the ramp that opens the link lets sound into it again.
TEST(Network, AClosedSideBranchIsHeldOnceSilentAndWakesWhenItsLinkOpens) {
    Network net(kRate);
    TubeOptions options;
    options.wall = kSoftTissueWall;
    const TubeRef tract = net.AddTube("tract", 17.0, 3.0, options);
    const int lungs = net.AddTube("lungs", 1.0, 100.0, TubeOptions{std::nullopt, 1.0, 1, 1}).first_section;
    options.wall = kNasalWall;
    const TubeRef nose = net.AddTube("nose", 10.0, 1.5, options);
    net.FixPressure(lungs);
    const int glottis =
        net.AddLink(lungs, tract.first_section, 1, LinkParams{0.0, 0.3, 0.37, 1.0, 1.4, 0.0, true});
    // The nose hangs on the middle of the tract by this link alone, so closing it cuts the nose
    // off from the source.
    const int velum = net.AddLink(tract.first_section + tract.section_count / 2, nose.first_section, 1,
                                  LinkParams{0.0, 1.0, 0.3, 0.8, 0.0, 0.0, true});
    net.AddRadiator(tract.LastSection());
    // Radiators are numbered in the order they are added: the tract's is 0 and the nose's is 1,
    // which RadiatorFlow(1) below relies on.
    net.AddRadiator(nose.LastSection());
    net.Finalize();
    ASSERT_GE(nose.section_count, 8);

    Glottis source(kRate);
    source.f0 = 120.0;
    struct Span {
        double velum;
        int ms;
    };
    // Open, closed long enough to die away, open again.
    const Span spans[] = {{0.5, 100}, {0.0, 400}, {0.5, 50}};
    int heldAt = -1;
    // Runs on across the spans, so the lung pressure rises just once. The first two spans end at
    // samples 9600 and 48000, both multiples of 128, so the next span's velum area is set right
    // before a BeginRamp picks it up.
    int sample = 0;
    for (const Span& span : spans) {
        net.SetLinkTargetArea(velum, span.velum);
        const int end = sample + span.ms * int(kRate) / 1000;
        std::vector<double> heldNose;
        for (; sample < end; ++sample) {
            if (sample % 128 == 0) {
                net.BeginRamp(128);
                // Records the nose at the first block start in this span that finds it held. The
                // later comparison with this copy shows that no following sample changed it.
                if (net.BranchHeld() && heldNose.empty()) {
                    heldAt = sample;
                    for (int s = nose.first_section; s <= nose.LastSection(); ++s) {
                        heldNose.push_back(net.Pressure(s));
                    }
                }
            }
            net.SetPressure(lungs, kLungPressure * std::min(1.0, sample / (0.01 * kRate)));
            const double area = source.Step(net.Pressure(lungs) - net.Pressure(tract.first_section));
            net.SetLinkArea(glottis, area, area, 0.0);
            ASSERT_TRUE(std::isfinite(net.Process()));
        }
        if (span.velum > 0.0) {
            // Open: never held, and the nose sounds.
            EXPECT_FALSE(net.BranchHeld());
            EXPECT_GT(std::abs(net.RadiatorFlow(1)), 1e-3);
        } else {
            // Held only after the closure and the nose's ringing, and then nothing in it moves.
            ASSERT_TRUE(net.BranchHeld());
            // The closed span starts at sample 9600 and ends at 48000, so the bound is 10560: the
            // hold may begin no sooner than 10 ms after the velum is told to close.
            EXPECT_GT(heldAt, end - 390 * int(kRate) / 1000);
            for (int s = nose.first_section; s <= nose.LastSection(); ++s) {
                // Compared for equality, since a held branch is not computed at all close to its
                // old values but keeps them. Its pressures need not be zero, only small, as the
                // next check asks.
                EXPECT_EQ(net.Pressure(s), heldNose[std::size_t(s - nose.first_section)]);
                EXPECT_LT(std::abs(net.Pressure(s)), 1e-4);
            }
        }
    }
}

// A tract whose walls radiate, a side tube that does not and the lungs, pushed in the given order: the
// same airway with its sections numbered differently.
std::vector<float> SingWithRadiatingWalls(bool tractFirst, double radiationWeight) {
    Network net(kRate);
    TubeOptions walls;
    walls.wall = kSoftTissueWall;
    TubeOptions radiating = walls;
    radiating.wall_radiation_weight = radiationWeight;
    // The tubes are wrapped in lambdas so that the order of the calls below, and not the order
    // written here, decides their section numbers.
    const auto tract = [&] { return net.AddTube("tract", 17.0, 3.0, radiating); };
    const auto side = [&] { return net.AddTube("side", 5.0, 1.0, walls); };
    const auto lungs = [&] { return net.AddTube("lungs", 1.0, 100.0, TubeOptions{std::nullopt, 1.0, 1, 1}); };
    TubeRef t, s, l;
    if (tractFirst) {
        t = tract();
        s = side();
        l = lungs();
    } else {
        s = side();
        l = lungs();
        t = tract();
    }
    net.FixPressure(l.first_section);
    const int glottis =
        net.AddLink(l.first_section, t.first_section, 1, LinkParams{0.0, 0.3, 0.37, 1.0, 1.4, 0.0, true});
    // The side tube has no radiator and its walls keep the default radiation weight, so it reaches
    // the output through this junction.
    net.AddLink(t.first_section + 10, s.first_section, 0);
    net.AddRadiator(t.LastSection());
    net.Finalize();
    Glottis source(kRate);
    source.f0 = 120.0;
    std::vector<float> out(9600);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i % 128 == 0) {
            net.BeginRamp(128);
        }
        net.SetPressure(l.first_section, kLungPressure);
        const double area = source.Step(net.Pressure(l.first_section) - net.Pressure(t.first_section));
        net.SetLinkArea(glottis, area, area, 0.0);
        out[i] = float(net.Process() * 5.5e-7);
    }
    return out;
}

// The radiating sections' wall flow is summed wherever they lie: after the side tube the tract's
// sections end in a partial vector and a scalar tail, first they fill whole vectors. Numbered either
// way the output differs only by the order of the sums.
TEST(Network, RadiatingWallsCountWhereverTheirSectionsLie) {
    const std::vector<float> first = SingWithRadiatingWalls(true, 0.25);
    const std::vector<float> last = SingWithRadiatingWalls(false, 0.25);
    // The same numbering as last but with the wall radiation weight at zero, so the difference
    // between the two is what the walls contribute.
    const std::vector<float> still = SingWithRadiatingWalls(false, 0.0);
    double peak = 0.0, renumbered = 0.0, walls = 0.0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        peak = std::max(peak, double(std::abs(first[i])));
        renumbered = std::max(renumbered, double(std::abs(first[i] - last[i])));
        walls = std::max(walls, double(std::abs(last[i] - still[i])));
    }
    EXPECT_GT(walls, 1e-3 * peak); // the walls' share is there to be lost
    // Two limits work together: the walls add more than a thousandth of the peak, while
    // renumbering may change less than a hundred-thousandth. Leaving out the wall flow of many
    // sections under one numbering would therefore stand out far above rounding.
    EXPECT_LT(renumbered, 1e-5 * peak);
}

TEST(Network, TurbulenceNeedsReynoldsNumberAbove1800) {
    const auto render = [](bool noise, double pressure) {
        UniformTract tract;
        Network& net = tract.net;
        if (noise) {
            const NoiseSourceSpec source{tract.glottis,
                                         tract.tube.first_internal_link + 2,
                                         tract.tube.first_internal_link,
                                         1e-4,
                                         3500.0,
                                         300.0};
            net.SetNoiseSources(&source, 1);
        }
        net.SetPressure(tract.lungs, pressure);
        // The slit is held at a fixed area with no glottis stepping, so the pressure alone decides
        // how fast the air flows through it.
        net.SetLinkArea(tract.glottis, 0.3, 0.3, 0.0);
        std::vector<double> out;
        for (int i = 0; i < 4000; ++i) {
            if (i % 128 == 0) {
                net.BeginRamp(128);
            }
            out.push_back(net.Process());
        }
        return out;
    };
    // A trickle of flow stays laminar: the noise source adds nothing at all.
    EXPECT_EQ(render(false, 2.0), render(true, 2.0));
    // A full breath through the slit is turbulent.
    EXPECT_NE(render(false, kLungPressure), render(true, kLungPressure));
}

TEST(Network, ReplacingNoiseSourcesWithTheSameKeysKeepsTheirFilters) {
    const auto render = [](bool replaceEachBlock) {
        UniformTract tract;
        Network& net = tract.net;
        // Two sources on one link: each keeps its own filter, not its neighbour's.
        const int first = tract.tube.first_internal_link;
        const NoiseSourceSpec sources[2] = {{tract.glottis, first + 2, first, 1e-4, 3500.0, 300.0},
                                            {tract.glottis, first + 5, first, 1e-4, 900.0, 100.0}};
        net.SetNoiseSources(sources, 2);
        net.SetPressure(tract.lungs, kLungPressure);
        net.SetLinkArea(tract.glottis, 0.3, 0.3, 0.0);
        std::vector<double> out;
        for (int i = 0; i < 4000; ++i) {
            if (i % 128 == 0) {
                net.BeginRamp(128);
                if (replaceEachBlock) {
                    // Runs at 32 block starts. A filter that was cleared or swapped here would
                    // change the samples that follow.
                    net.SetNoiseSources(sources, 2);
                }
            }
            out.push_back(net.Process());
        }
        return out;
    };
    // This can hold only if the noise itself repeats, so each new network must start its noise
    // from the same state.
    EXPECT_EQ(render(false), render(true));
}

TEST(Network, RampsAndProcessingAllocateNothing) {
    UniformTract tract;
    Network& net = tract.net;
    const NoiseSourceSpec sources[2] = {{tract.glottis, 2, 0, 1e-5, 3500.0, 300.0},
                                        {5, 8, 3, 1e-5, 2600.0, 350.0}};
    Glottis source(kRate);
    // Created after the tract and the glottis, whose construction may allocate, so that the count
    // concerns the running loop.
    qvtest::AllocationCounter counter;
    for (int i = 0; i < 4096; ++i) {
        if (i % 128 == 0) {
            net.SetNoiseSources(sources, 2);
            for (int s = 0; s < tract.tube.section_count; ++s) {
                // The areas swing between 1.5 and 2.5 and so never close the tube. They are set
                // before BeginRamp, which starts the movement toward them, so every block has real
                // geometry changes to work through.
                net.SetTargetArea(tract.tube.first_section + s, 2.0 + 0.5 * std::sin(i * 0.001 + s));
                net.SetTargetEndArea(tract.tube.first_section + s, 1.5);
            }
            net.BeginRamp(128);
        }
        net.SetPressure(tract.lungs, kLungPressure);
        const double area = source.Step(net.Pressure(tract.lungs) - net.Pressure(tract.tube.first_section));
        net.SetLinkArea(tract.glottis, area, area, 0.0);
        ASSERT_TRUE(std::isfinite(net.Process()));
    }
    EXPECT_EQ(counter.Count(), 0u);
}

} // namespace
} // namespace velodrae
