/*
 * Checks the bench skin by comparing whole images with stored references, by reading back chosen
 * pixels, and by calling the hover, spectrum, note-name and gesture functions without a canvas.
 * The fixture's tests start from one scripted snapshot and history, which SetUp fills before the
 * body runs. Input and drawing meet in the history: a pointer stored there before a render shows
 * up in the picture. The full bench is laid out as 1280 x 760, scaled to fit its rect and centred,
 * so many positions below are written as origin + scale x bench units.
 */
#include "skins/signal_bench/signal_bench.h"

#include "skins/framework/skin_dispatcher.h"
#include "skins/framework/visual_skin_catalogue.h"

#include "tests/gfx/render_test_support.h"
#include "tests/support/scripted_bench_snapshot.h"
#include "tests/support/skin_image_stats.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Fixed clock for the scripted history, so that everything drawn from it is the same on each run
// and can be held against a reference image.
constexpr double kTime = 200.37;

class SignalBenchTest : public qvtest::RenderTest {
protected:
    // The base class goes first. The snapshot and history already exist as members, and googletest
    // builds a new fixture for each test, so changes one test makes to them do not reach the next.
    void SetUp() override {
        RenderTest::SetUp();
        qvtest::ScriptHistory(*history, *snapshot, kTime);
    }
    // Draws a single frame on opaque black and flushes it before the surface is read. The flag
    // picks the full bench (true) or the compact overlay (false).
    std::shared_ptr<gfx::Surface> Render(int w, int h, bool full) {
        auto surface = MakeSurface(w, h);
        gfx::Canvas* c = surface->GetCanvas();
        c->Clear(gfx::Color(0xFF000000));
        DrawSignalBenchSkin(c, gfx::Rect::MakeWH(float(w), float(h)), *snapshot, *history, full);
        c->Flush();
        return surface;
    }
    std::unique_ptr<DiagnosticsSnapshot> snapshot = std::make_unique<DiagnosticsSnapshot>();
    std::unique_ptr<BenchHistory> history = std::make_unique<BenchHistory>();
};

} // namespace

TEST_F(SignalBenchTest, TheFullBenchDrawsEveryPage) {
    auto surface = Render(1280, 760, true);
    EXPECT_TRUE(qvtest::MatchesReference(*surface, QV_SKINS_REFERENCE_DIR, "signal_bench_full"));
}

TEST_F(SignalBenchTest, TheMetersOverlayAtItsCompactSizes) {
    auto wide = Render(440, 300, false);
    EXPECT_TRUE(qvtest::MatchesReference(*wide, QV_SKINS_REFERENCE_DIR, "signal_bench_overlay_440x300"));
    auto low = Render(400, 100, false);
    EXPECT_TRUE(qvtest::MatchesReference(*low, QV_SKINS_REFERENCE_DIR, "signal_bench_overlay_400x100"));
}

// In the hero of the smallest window the eight lane rows are about 5.4 px apart: their numbers and
// the voices' note names must stay apart, one run of lit rows each, not a smear.
TEST_F(SignalBenchTest, TheOverlayInTheSmallestHeroKeepsItsRowTextsApart) {
    constexpr int kW = 368, kH = 278;
    auto surface = Render(kW, kH, false);
    const std::vector<unsigned char> rgba = qvtest::ReadRgba(*surface);
    // Counts groups of adjacent lit rows in the given box; a row is lit when one of its pixels
    // exceeds luma 0.2. Rows going dark, lit, lit, dark, lit give 2. Texts that touch vertically
    // merge into one run, so a smear lowers the count.
    const auto runsOfLitRows = [&](int x0, int x1, int y0, int y1) {
        int runs = 0;
        bool wasLit = false;
        for (int y = y0; y < y1; ++y) {
            bool lit = false;
            for (int x = x0; x < x1; ++x) {
                lit = lit || qvtest::SkinLuma(&rgba[(std::size_t(y) * kW + std::size_t(x)) * 4]) > 0.2;
            }
            // A run is counted at its first lit row only, on the change from dark to lit.
            runs += lit && !wasLit ? 1 : 0;
            wasLit = lit;
        }
        return runs;
    };
    // The overlay's layout at this height: lanes from y 217.7, 43.3 high; four voice rows of 6.1.
    EXPECT_EQ(runsOfLitRows(8, 13, 217, 262), 8) << "lane numbers";
    // 368 / 2 + 18 = 202. The rows scanned below, 217 to 242, cover four voice rows of 6.1 px
    // starting at 217.7, which end near 242.1.
    const int voicesLeft = kW / 2 + 8 + 10; // F / 2 + 16 + 10, the names' left edge
    EXPECT_EQ(runsOfLitRows(voicesLeft, voicesLeft + 8, 217, 243), 4) << "two note names and two \"--\"";
}

TEST_F(SignalBenchTest, TheHoverBoxExplainsTheColumnUnderThePointer) {
    const gfx::Rect rect = gfx::Rect::MakeWH(640, 386);
    // At 640 x 386 the scale is 0.5 and the origin (0, 3), so the pointer is at bench position
    // (1068, 144). Column 8 runs from 22 + 124.6 x 8 = 1018.8 to 1143.4 and contains it.
    SetBenchPointer(*history, rect, 534.0f, 75.0f, true); // over LIMITER, near the right edge
    EXPECT_EQ(history->pointerInside, 1);
    // Rendered at the size of the rect the pointer was set with, so it stays over the same column.
    auto surface = Render(640, 386, true);
    EXPECT_TRUE(qvtest::MatchesReference(*surface, QV_SKINS_REFERENCE_DIR, "signal_bench_hover"));
}

TEST_F(SignalBenchTest, AnEmptyRectDrawsNothingAndLeavesTheHistory) {
    auto surface = MakeSurface(8, 8);
    gfx::Canvas* c = surface->GetCanvas();
    const double before = history->lastTime;
    // Moves the snapshot half a second past the scripted time, so a draw that did update the
    // history would have a new time to leave in lastTime.
    snapshot->time = kTime + 0.5;
    DrawSignalBenchSkin(c, gfx::Rect::MakeWH(0, 8), *snapshot, *history, true);
    DrawSignalBenchSkin(nullptr, gfx::Rect::MakeWH(8, 8), *snapshot, *history, true);
    EXPECT_EQ(history->lastTime, before);
}

// At 1280 x 760 the scale is 1, so positions are plain bench units. The peak comes from the
// snapshot and the hold from the history's meters, which is why both are filled in by hand.
TEST(SignalBenchHover, StageTextsFollowTheTapAndTheMirror) {
    auto s = std::make_unique<DiagnosticsSnapshot>();
    auto h = std::make_unique<BenchHistory>();
    BenchHoverText text;
    // DELAY's column in full mode, without a tap.
    ASSERT_TRUE(BenchHoverLines(1280, 760, true, 22 + 124.6f * 6 + 10, 100, *s, *h, text));
    // Column 6 is hit 10 units from its left edge, at x = 779.6. A fresh snapshot has no tap
    // there, so the detail and note say so instead of giving levels.
    EXPECT_STREQ(text.title, "DELAY");
    EXPECT_STREQ(text.detail, "Signal tap unavailable");
    EXPECT_STREQ(text.note, "Tier 1 delay tap required");
    s->stages[kStageLimiter].tapPresent = 1;
    s->stages[kStageLimiter].mirrorsOutput = 1;
    s->stages[kStageLimiter].peakDb = -3.0f;
    h->meters[kStageLimiter].holdDb = -2.5f;
    ASSERT_TRUE(BenchHoverLines(1280, 760, true, 22 + 124.6f * 8 + 10, 100, *s, *h, text));
    EXPECT_STREQ(text.title, "LIMITER (mirrors OUT)");
    EXPECT_STREQ(text.detail, "peak -3.0 / hold -2.5 dBFS");
    EXPECT_STREQ(text.note, "Limiter gain reduction unavailable");
    // Overlay mode offers no target cells or head rows.
    EXPECT_TRUE(BenchHoverLines(1280, 760, true, 420, 310, *s, *h, text));
    EXPECT_STREQ(text.title, "TARGET 0 / unavailable");
    EXPECT_FALSE(BenchHoverLines(1280, 760, false, 1200, 700, *s, *h, text));
    // Full mode too has places without a text; the return value tells the caller that there is
    // nothing to show.
    EXPECT_FALSE(BenchHoverLines(1280, 760, true, 5, 5, *s, *h, text));
}

// Index 4 is the 1 kHz bar, and half an octave each way reaches from about 707 to 1414 Hz.
TEST(SignalBenchSpectrum, TheOneKilohertzBarTakesTheLoudestBandWithinHalfAnOctave) {
    auto s = std::make_unique<DiagnosticsSnapshot>();
    EXPECT_EQ(BenchOctaveLevel(*s, 4), -120.0f) << "no bands";
    s->spectrumBandCount = 64;
    for (float& db : s->spectrumDb) {
        db = -90.0f;
    }
    // Centre of band j when 64 bands split 20 Hz to 20 kHz evenly on a log scale.
    const auto centre = [](int j) { return 20.0 * std::pow(1000.0, (j + 0.5) / 64.0); };
    int inside = -1, outside = -1;
    for (int j = 0; j < 64; ++j) {
        // Keeps the last match, band 38 at about 1276 Hz, close to the upper limit; the search
        // below keeps the first one above 1500 Hz, band 40 at about 1583 Hz. Band 39, near 1421
        // Hz, sits too close to the limit and is left alone.
        if (centre(j) > 720 && centre(j) < 1400) {
            inside = j;
        }
        if (centre(j) > 1500 && outside < 0) {
            outside = j;
        }
    }
    s->spectrumDb[inside] = -12.0f;
    // Louder than the band inside, so taking it in by mistake would change the result.
    s->spectrumDb[outside] = -3.0f;
    EXPECT_EQ(BenchOctaveLevel(*s, 4), -12.0f);
    // A NaN band is passed over, and the -90 dB of its neighbours is the loudest left.
    s->spectrumDb[inside] = std::nanf("");
    EXPECT_EQ(BenchOctaveLevel(*s, 4), -90.0f);
}

TEST(SignalBenchNotes, NoteNamesRoundAndClamp) {
    char name[8];
    // 130 is clamped to 127, which is G9. NaN falls back to 60, C4, and 60.6 rounds up to 61, C#4.
    FormatNoteName(name, sizeof name, 130.0f);
    EXPECT_STREQ(name, "G9");
    FormatNoteName(name, sizeof name, std::nanf(""));
    EXPECT_STREQ(name, "C4");
    FormatNoteName(name, sizeof name, 60.6f);
    EXPECT_STREQ(name, "C#4");
}

TEST_F(SignalBenchTest, TheDispatcherDrawsTheBenchFromTheInputsSnapshot) {
    auto surface = MakeSurface(160, 120);
    VisualFrameInput input;
    // The input only borrows the snapshot; the fixture still owns it and outlives the draw.
    input.diagnostics = snapshot.get();
    VisualSkinState state;
    gfx::Canvas* c = surface->GetCanvas();
    c->Clear(gfx::Color(0xFF000000));
    DrawVisualSkin(c, gfx::Rect::MakeWH(160, 120), input, kSignalBenchSkin, &state);
    c->Flush();
    EXPECT_TRUE(state.skinDrawn);
    const auto px = qvtest::ReadRgba(*surface);
    // The pixel at (80, 60), the middle of the 160 x 120 surface.
    const unsigned char* p = &px[(std::size_t(60) * 160 + 80) * 4];
    EXPECT_NE(p[0] | p[1] | p[2], 0) << "the bench's background, not black";
}

TEST(SignalBenchGestures, APressTogglesTheLaneAndTheWheelScrollsTheMidiList) {
    auto h = std::make_unique<BenchHistory>();
    const gfx::Rect full = gfx::Rect::MakeWH(640, 386); // scale 0.5, origin (0, 3)
    // Lanes start at bench y 307 and are 25 high, so 307 + 50 + 10 = 367 is 10 units into lane 2.
    // On the target that is y = 186.5.
    BenchPress(*h, full, 100, 3 + 0.5f * (307 + 25 * 2 + 10), true);
    EXPECT_EQ(h->selectedLane, 2);
    EXPECT_EQ(h->pointerInside, 1);
    BenchPress(*h, full, 100, 3 + 0.5f * (307 + 25 * 2 + 10), true);
    EXPECT_EQ(h->selectedLane, -1) << "the same lane again selects none";
    BenchPress(*h, full, 100, 3 + 0.5f * (307 + 25 * 5 + 10), true);
    // Bench position (1200, 34). A press off the lanes leaves the selection alone; only a second
    // press on the selected lane clears it.
    BenchPress(*h, full, 600, 20, true); // off the lanes
    EXPECT_EQ(h->selectedLane, 5);

    const gfx::Rect overlay = gfx::Rect::MakeWH(440, 300);
    EXPECT_EQ(BenchLaneAt(440, 300, false, 20, 200), -1) << "the strip, above the lanes";
    // For a height of 300 this is 93 + 47 + 75 + 15 = 230, so y = 200 above is over the strip and
    // y = 231 falls in the first lane.
    const float lanesTop = 0.31f * 300 + 47 + 0.25f * 300 + 15;
    BenchPress(*h, overlay, 20, lanesTop + 1, false);
    EXPECT_EQ(h->selectedLane, 0);

    const float listY = 3 + 0.5f * 720;
    // Each wheel step moves three rows: 2 steps give 6. Forty more would give 126 and stop at 37,
    // and 20 back would give -23 and stop at 0.
    BenchWheel(*h, full, 60, listY, true, 2);
    EXPECT_EQ(h->midiScroll, 6);
    BenchWheel(*h, full, 60, listY, true, 40);
    EXPECT_EQ(h->midiScroll, 37);
    BenchWheel(*h, full, 60, listY, true, -20);
    EXPECT_EQ(h->midiScroll, 0);
    // Scrolls forward from 0, where a wrongly accepted step would show; a backward one would be
    // hidden by the lower limit.
    BenchWheel(*h, full, 400, listY, true, 3);
    BenchWheel(*h, overlay, 60, 250, false, 3);
    EXPECT_EQ(h->midiScroll, 0) << "only over the full bench's MIDI list";
}
