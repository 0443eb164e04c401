/*
 * Tests the droplet fluid in two layers. The helpers for packing, counting, impulses, binning and
 * hiding run first on plain arrays, without a surface. The renderer then draws frames at advancing
 * times, and its droplet positions are read back as x, y pairs to check that the fluid stays in
 * bounds, fills the room and spreads under pressure.
 */
#include "skins/simulations/tidepool_renderer.h"

#include "tests/gfx/render_test_support.h"
#include "tests/support/skin_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>

namespace {

// Compares floats by their bits, since == would take -0.0 for 0.0. The memcpy reads the bits
// without breaking the aliasing rules.
std::uint32_t Bits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

TEST(TidepoolModel, PackedFloatsComeBackBitForBit) {
    // The list includes both zeros, a denormal (1e-40) and the largest float, where a packing done
    // by arithmetic loses bits most easily.
    const float kValues[] = {
        0.12345678f, -2.5171909f, 180.1234f, -1.1920929e-7f, 0.0f,
        -0.0f,       12345.625f,  1e-40f,    -300.0f,        std::numeric_limits<float>::max()};
    for (float v : kValues) {
        float texel[4];
        PackTidepoolFloat(v, texel);
        for (float c : texel) {
            // Each channel must be a whole number of at most 255, so one float is spread over four
            // byte-sized values.
            EXPECT_EQ(c, std::floor(c));
            EXPECT_LE(c, 255.0f);
        }
        EXPECT_EQ(Bits(UnpackTidepoolFloat(texel)), Bits(v)) << v;
    }
}

TEST(TidepoolModel, DropletCountFollowsTheDetail) {
    for (const auto& [detail, count] :
         {std::pair{100, 9000}, {191, 9000}, {192, 14000}, {255, 14000}, {256, 20000}})
        EXPECT_EQ(TidepoolDropletCount(detail), count) << detail;
}

TEST(TidepoolModel, ImpulsesFromGrainsAndNotes) {
    // Each impulse takes four floats, the first two being its place, so impulse i starts at out[4
    // * i].
    std::array<float, kTidepoolImpulses * 4> out{};
    TidepoolOnsetState state;
    FrameContext c;
    c.particles.resize(60);
    for (FrameParticle& g : c.particles)
        g.amplitude = 0.5f;
    c.particles[0].amplitude = 0.001f; // too quiet
    // 59 of the 60 grains are loud enough, more than the table holds, so the count stops at its
    // size.
    EXPECT_EQ(BuildTidepoolImpulses(c, state, out), kTidepoolImpulses) << "the 49th is dropped";
    EXPECT_FLOAT_EQ(out[2], 0.8f);
    EXPECT_FLOAT_EQ(out[3], 0.1f);

    c.particles.clear();
    c.elapsed = 5;
    c.noteOnset = 1;
    c.onsetPitch = 60;
    c.onsetVelocity = 1;
    c.onsetCount = 3;
    // An onset of three notes becomes three impulses 0.05 apart, centred on 0.5 for pitch 60.
    ASSERT_EQ(BuildTidepoolImpulses(c, state, out), 3);
    EXPECT_NEAR(out[0], 0.45f, 1e-6);
    EXPECT_NEAR(out[4], 0.5f, 1e-6);
    EXPECT_NEAR(out[8], 0.55f, 1e-6);
    EXPECT_EQ(out[1], out[5]);
    EXPECT_EQ(out[1], out[9]) << "one height";
    const float row = out[1];
    // The height is kept in the state between calls. Only 0.3 s have passed since the last onset,
    // so the row must be reused.
    c.elapsed = 5.3; // onsets closer than 0.6 s share the height
    c.onsetCount = 1;
    ASSERT_EQ(BuildTidepoolImpulses(c, state, out), 1);
    EXPECT_EQ(out[1], row);
}

TEST(TidepoolModel, AFullCellLeavesItsExtraDropletsOut) {
    std::vector<float> positions;
    // All 60 droplets share one place and so one cell, which is 12 more than its 48 slots.
    for (int i = 0; i < 60; ++i)
        positions.insert(positions.end(), {0.5f, 0.5f});
    positions.insert(positions.end(), {0.01f, 0.99f});
    std::vector<int> counts;
    std::vector<float> grid;
    BinTidepoolDroplets(positions.data(), 61, counts, grid);
    // Cells run row by row. With 48 cells a side, 0.5 * 48 gives column 24 and row 24.
    const int cell = 24 * kTidepoolGrid + 24;
    // The count includes the droplets that found no slot, so it can exceed the number of slots.
    EXPECT_EQ(counts[std::size_t(cell)], 60);
    // Slots hold the packed index + 1: slot 47 droplet 47; droplets 48..59 are left out.
    EXPECT_EQ(Bits(UnpackTidepoolFloat(&grid[(std::size_t(cell) * kTidepoolSlots + 47) * 4])), 48u);
    // Droplet 60 at (0.01, 0.99) is alone in column 0 of row 47, so it takes the first slot there
    // as 60 + 1 = 61.
    EXPECT_EQ(Bits(UnpackTidepoolFloat(&grid[(std::size_t(47 * kTidepoolGrid) * kTidepoolSlots) * 4])), 61u);
}

TEST(TidepoolModel, OnlyDropletsUnderLaterCoresAreLeftOut) {
    // A crowd as the room holds one: every pixel of a droplet left out must lie outside the bounds or
    // under the opaque core of a droplet drawn after it, or leaving it out would change the picture.
    const float radius = 10, core = 8.2f;
    const gfx::Rect bounds = gfx::Rect::MakeWH(100, 80);
    std::vector<float> centres;
    std::uint32_t seed = 7;
    // A small generator with a fixed seed makes the same crowd on every run. The upper 24 bits
    // divided by 2^24 give a value from 0 up to but not including 1, which a float holds exactly.
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    for (int i = 0; i < 600; ++i)
        centres.insert(centres.end(), {next() * 100, next() * 80});
    // The droplet without a valid place comes last, at index 600. It is drawn after all the
    // others, yet it must not count as covering them.
    centres.insert(centres.end(), {std::numeric_limits<float>::quiet_NaN(), 40.0f});
    const int n = int(centres.size() / 2);
    std::vector<std::uint8_t> covered, hidden;
    FindHiddenTidepoolDroplets(centres.data(), n, radius, core, bounds, covered, hidden);
    ASSERT_EQ(hidden.size(), std::size_t(n));
    EXPECT_EQ(hidden[std::size_t(n - 1)], 0) << "a droplet of unknown place is drawn";
    EXPECT_EQ(hidden[std::size_t(n - 2)], 0) << "nothing lies over the last droplet";
    int left = 0;
    for (int i = 0; i < n - 1; ++i) {
        if (hidden[std::size_t(i)] == 0)
            continue;
        ++left;
        const float x = centres[std::size_t(2 * i)], y = centres[std::size_t(2 * i + 1)];
        // Walks the pixel centres, which lie at half coordinates, over the square around the
        // droplet.
        for (float py = std::floor(y - radius) + 0.5f; py < y + radius; py += 1) {
            for (float px = std::floor(x - radius) + 0.5f; px < x + radius; px += 1) {
                // Pixels outside the disc or outside the bounds cannot show the droplet, so they
                // need no cover.
                if (std::hypot(px - x, py - y) >= radius || !bounds.Contains(px, py))
                    continue;
                bool under = false;
                // Only droplets drawn later can cover this one, hence j starts at i + 1. The end
                // at n - 1 leaves out the one with no valid place.
                for (int j = i + 1; j < n - 1 && !under; ++j)
                    under = std::hypot(px - centres[std::size_t(2 * j)],
                                       py - centres[std::size_t(2 * j + 1)]) <= core;
                ASSERT_TRUE(under) << "droplet " << i << " shows at " << px << "," << py;
            }
        }
    }
    // Without this, a search that hid nothing would pass the loop above.
    EXPECT_GT(left, n / 2) << "a crowd this dense hides most of itself";
}

class TidepoolTest : public qvtest::RenderTest {};

TEST_F(TidepoolTest, TheProbePassesOnThisGl) {
    std::string status;
    EXPECT_TRUE(TidepoolProbe(nullptr, status)) << status;
    EXPECT_EQ(status, kTidepoolProbePass);
    std::cout << status << "\n";
}

TEST_F(TidepoolTest, DropletsStayInTheRoomForAHundredFrames) {
    auto surface = MakeSurface(64, 48);
    TidepoolRenderer r(800);
    qvtest::SkinFrames frames(34);
    frames.SetNote(0, 1, 60, 1);
    for (int i = 1; i <= 100; ++i) {
        // The finger is down for frames 51 to 69 and drags from 0.31 to 0.49, so the run covers
        // rest, stirring and settling again.
        frames.pointer.flag = i > 50 && i < 70;
        frames.pointer.pressure = 1;
        frames.pointer.touchX = 0.3f + 0.01f * float(i - 50);
        frames.pointer.touchDX = 0.01f;
        surface->GetCanvas()->Clear(gfx::Color(0xff000000));
        ASSERT_TRUE(r.Render(surface->GetCanvas(), gfx::Rect::MakeWH(64, 48), frames.At(i / 30.0)))
            << "frame " << i << ": " << r.StatusText();
    }
    // Each rendered frame here advances the fluid by exactly one step.
    EXPECT_EQ(r.Steps(), 100);
    EXPECT_EQ(r.ProbeText(), kTidepoolProbePass);
    ASSERT_EQ(r.Positions().size(), 1600u);
    double meanX = 0;
    for (std::size_t i = 0; i < r.Positions().size(); i += 2) {
        const float x = r.Positions()[i], y = r.Positions()[i + 1];
        // The walls stand 0.01 inside the unit square. A NaN fails these comparisons too.
        ASSERT_TRUE(x >= 0.01f && x <= 0.99f && y >= 0.01f && y <= 0.99f) << i / 2;
        meanX += x;
    }
    meanX /= 800;
    EXPECT_NEAR(meanX, 0.5, 0.1) << "the fluid keeps filling the room";
    const auto px = qvtest::ReadRgba(*surface);
    int blue = 0;
    // A pixel counts as blue when its blue is above 120 and exceeds its red by more than 40. More
    // than 768 of the 3072 pixels must qualify.
    for (std::size_t i = 0; i < px.size(); i += 4)
        blue += px[i + 2] > 120 && px[i + 2] > px[i] + 40;
    EXPECT_GT(blue, int(px.size() / 4) / 4) << "blue droplets";
}

TEST_F(TidepoolTest, PressurePushesACrowdApart) {
    // Sixteen droplets within a quarter of the kernel radius: their density is far above the rest
    // density, so the pressure must spread them out, not pull them together.
    auto surface = MakeSurface(64, 64);
    TidepoolRenderer r(16);
    std::vector<float> xy;
    // Lays the droplets on a 4 x 4 lattice 0.0012 apart. They must not coincide, or no direction
    // would be left to push them in.
    for (int i = 0; i < 16; ++i)
        xy.insert(xy.end(), {0.5f + 0.0012f * float(i % 4), 0.5f + 0.0012f * float(i / 4)});
    r.PlaceDroplets(xy);
    qvtest::SkinFrames frames(34);
    // The mean distance of the droplets from their common centre, which grows as the crowd opens.
    const auto spread = [&] {
        const auto& p = r.Positions();
        double cx = 0, cy = 0, s = 0;
        for (std::size_t i = 0; i < p.size(); i += 2)
            cx += p[i] / 16, cy += p[i + 1] / 16;
        for (std::size_t i = 0; i < p.size(); i += 2)
            s += std::hypot(p[i] - cx, p[i + 1] - cy) / 16;
        return s;
    };
    ASSERT_TRUE(r.Render(surface->GetCanvas(), gfx::Rect::MakeWH(64, 64), frames.At(1 / 60.0)))
        << r.StatusText();
    // The base is measured after the first step, so the growth asked for must come from the nine
    // frames that follow.
    const double first = spread();
    for (int i = 2; i <= 10; ++i)
        ASSERT_TRUE(r.Render(surface->GetCanvas(), gfx::Rect::MakeWH(64, 64), frames.At(i / 60.0)));
    EXPECT_GT(spread(), 1.5 * first) << first;
}

} // namespace
