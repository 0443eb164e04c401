/*
 * Tests the shared drawing helpers in two ways. Clamping, percent text, fitting and font-run
 * shaping are checked by value, while text placement, wrapping, cards, icons and knob faces are
 * drawn onto small surfaces and judged by their pixels or by a stored reference picture. The last
 * test draws knob faces twice, directly and through a cache, and wants the same picture from both.
 * It ends by requiring that drawing from a filled cache allocates no memory.
 */
#include "drawing/drawing_helpers.h"
#include "editor/widgets/knob_face.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gfx/shader.h"
#include "tests/gfx/render_test_support.h"
#include "tests/support/allocation_counter.h"

namespace {

using namespace qvskia;

TEST(DrawingHelpersTest, ClampsAndPercent) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Clamp01(inf), 0.0) << "infinity is not finite, so it gives 0, not 1";
    // NaN and infinities give 0 in the unit clamp, whereas finite values beyond the range saturate
    // at its ends, as 1.7 does.
    EXPECT_EQ(Clamp01(std::nanf("")), 0.0f);
    EXPECT_EQ(Clamp01(-0.2f), 0.0f);
    EXPECT_EQ(Clamp01(1.7), 1.0);
    EXPECT_EQ(ClampSigned(-3), -1.0f);
    EXPECT_EQ(ClampSigned(std::nan("")), 0.0f);
    // The share is rounded and not cut: 0.456 is 45.6 percent and prints as 46%.
    EXPECT_EQ(FormatPercent(0.456), "46%");
    EXPECT_EQ(FormatPercent(-inf), "0%");
    EXPECT_EQ(FormatPercent(2), "100%");
}

TEST(DrawingHelpersTest, FitUiTextShortensWholeCharacters) {
    EXPECT_EQ(FitUiText("anything at all", 0, 12, false), "anything at all") << "no limit";
    EXPECT_EQ(FitUiText("short", 500, 12, false), "short");
    EXPECT_EQ(FitUiText("too wide", 2, 12, false), "...") << "narrower than the ellipsis";
    const std::string fitted = FitUiText("Preset name that is long", 80, 12, false);
    EXPECT_LE(MeasureUiText(fitted, 12, false), 80);
    EXPECT_EQ(fitted.substr(fitted.size() - 3), "...");
    EXPECT_EQ(fitted.rfind("Preset", 0), 0u);
    // A text ending in a two-byte character loses both bytes at once.
    const std::string accented = "caf\xC3\xA9 au lait";
    const float width = MeasureUiText("caf\xC3\xA9...", 12, false);
    // The limit is a hundredth too small for the text that still has its accented letter, so that
    // letter must go. Removing a single byte would leave a lone C3, which is not valid UTF-8.
    const std::string cut = FitUiText(accented, width - 0.01f, 12, false);
    EXPECT_EQ(cut, "caf...");
}

TEST(DrawingHelpersTest, ShapingSplitsRunsOnlyWhereTheFaceChanges) {
    const auto ascii = ShapeUiText("Reverb", 12, false);
    ASSERT_EQ(ascii.size(), 1u);
    const auto mixed = ShapeUiText("B\xE2\x99\xAD minor", 12, false);
    // The flat sign needs a different face from the B. There are two runs if that face also draws
    // the rest, and three if the text returns to the first face.
    ASSERT_GE(mixed.size(), 2u);
    ASSERT_LE(mixed.size(), 3u);
    EXPECT_EQ(mixed[0].text, "B");
    EXPECT_NE(mixed[0].font.GetTypeface(), mixed[1].font.GetTypeface());
    // Glyph 0 means a missing character, so a non-zero id shows that the chosen face can really
    // draw the flat sign.
    EXPECT_NE(mixed[1].font.UnicharToGlyph(0x266D), 0);
    std::string joined;
    for (const auto& r : mixed)
        joined += r.text;
    EXPECT_EQ(joined, "B\xE2\x99\xAD minor");
    float sum = 0;
    for (const auto& r : mixed)
        sum += r.font.MeasureText(r.text);
    // Measuring has to agree with shaping: the width of the text is the sum of its runs, with
    // nothing added where the face changes.
    EXPECT_FLOAT_EQ(MeasureUiText("B\xE2\x99\xAD minor", 12, false), sum);
}

class DrawingHelpersRenderTest : public qvtest::RenderTest {
protected:
    ::testing::AssertionResult Matches(gfx::Surface& s, const std::string& name) {
        return qvtest::MatchesReference(s, QV_EDITOR_REFERENCE_DIR, name);
    }
    // Leftmost column with ink, or -1.
    static int LeftmostInk(gfx::Surface& s) {
        auto px = qvtest::ReadRgba(s);
        // Columns are scanned from the left, and the first with a red value above 40 wins, so this
        // suits light text on black. The threshold passes over the faint pixels at a glyph's edge.
        for (int x = 0; x < s.Width(); ++x)
            for (int y = 0; y < s.Height(); ++y)
                if (px[(y * s.Width() + x) * 4] > 40)
                    return x;
        return -1;
    }
};

TEST_F(DrawingHelpersRenderTest, MonoTextRightUsesTheFixedAdvanceEstimate) {
    auto s = MakeSurface(120, 20);
    s->GetCanvas()->Clear(0xFF000000);
    // Three characters at size 10 are estimated at 6 pixels each, so the text starts at 100 - 18 =
    // 82.
    DrawMonoTextRight(s->GetCanvas(), "888", 100, 14, 10, 0xFFFFFFFF);
    const int left = LeftmostInk(*s);
    EXPECT_GE(left, 82);
    EXPECT_LE(left, 84) << "the text starts 18 pixels left of x (plus the glyph's side bearing)";
}

TEST_F(DrawingHelpersRenderTest, WrappedTextKeepsToItsLineLimit) {
    auto one = MakeSurface(120, 60);
    auto two = MakeSurface(120, 60);
    one->GetCanvas()->Clear(0xFF000000);
    two->GetCanvas()->Clear(0xFF000000);
    const std::string text = "a few words  that need wrapping here";
    // The first baseline is at 14 and the next at 14 + 11 + 5 = 30, which is why rows 4 to 16 and
    // 20 to 32 are searched for ink.
    DrawWrappedUiText(one->GetCanvas(), text, 2, 14, 60, 11, 0xFFFFFFFF, 1);
    DrawWrappedUiText(two->GetCanvas(), text, 2, 14, 60, 11, 0xFFFFFFFF, 3);
    auto rowHasInk = [](gfx::Surface& s, int y0, int y1) {
        auto px = qvtest::ReadRgba(s);
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < s.Width(); ++x)
                if (px[(y * s.Width() + x) * 4] > 40)
                    return true;
        return false;
    };
    EXPECT_TRUE(rowHasInk(*one, 4, 16));
    EXPECT_FALSE(rowHasInk(*one, 20, 60)) << "only the first line is drawn";
    EXPECT_TRUE(rowHasInk(*two, 20, 32)) << "the second line sits size + 5 lower";
    // A single word wider than the limit still gets a line of its own.
    auto wide = MakeSurface(120, 40);
    wide->GetCanvas()->Clear(0xFF000000);
    DrawWrappedUiText(wide->GetCanvas(), "x Unbreakablewordhere", 2, 14, 20, 11, 0xFFFFFFFF, 2);
    EXPECT_TRUE(rowHasInk(*wide, 20, 32));
}

TEST_F(DrawingHelpersRenderTest, CardsLabelsFramesAndIcons) {
    auto s = MakeSurface(240, 120);
    gfx::Canvas* c = s->GetCanvas();
    c->Clear(0xFF08090B);
    DrawPanelFrame(c, gfx::Rect::MakeXYWH(2, 2, 236, 116));
    DrawCard(c, 10, 40, 100, 70);
    DrawSectionLabel(c, "RESONATOR", 20, 58, 0xFFD47B50);
    DrawCloseButton(c, 238, 2);
    DrawMonoText(c, "0.42", 60, 95, 10, 0xFFE8DCC4, false, true);
    DrawUiText(c, "B\xE2\x99\xAD", 20, 95, 12, 0xFFE8DCC4, true, false);
    // Two rows of seven icons: k = 9 falls in column 2 of row 1, at x = 124 + 32 = 156 and y = 52
    // + 20 = 72. The division k / 7 must stay an integer one, or the icons would drift down along
    // a row.
    for (int k = 0; k <= 13; ++k)
        DrawGlyphIcon(c, k, 124.0f + 16.0f * (k % 7), 52.0f + 20.0f * (float)(k / 7), 14, 0xFFC6B89C);
    DrawLine(c, 120, 100, 230, 100, 0xFF6D7078, 1.5f);
    EXPECT_TRUE(Matches(*s, "cards_icons"));
}

TEST_F(DrawingHelpersRenderTest, KnobFaces) {
    auto s = MakeSurface(180, 70);
    gfx::Canvas* c = s->GetCanvas();
    c->Clear(0xFF0E0F11);
    DrawKnobFace(c, 32, 34, 52, 0.0f, false);
    DrawKnobFace(c, 90, 34, 52, 0.62f, false);
    DrawKnobFace(c, 148, 34, 48, 1.0f, true);
    EXPECT_TRUE(Matches(*s, "knob_faces"));
}

// The largest channel difference between two surfaces of one size.
int MaxDifference(gfx::Surface& a, gfx::Surface& b) {
    // Both surfaces must have the same size, because the loop runs over the bytes of the first and
    // uses the same index in the second.
    const std::vector<unsigned char> pa = qvtest::ReadRgba(a), pb = qvtest::ReadRgba(b);
    int most = 0;
    for (std::size_t i = 0; i < pa.size(); ++i)
        most = std::max(most, std::abs(int(pa[i]) - int(pb[i])));
    return most;
}

// One cache follows the knob through moves within a pixel, scales and values: each picture is the
// face drawn directly (rounding aside), none is an image left from the case before.
TEST_F(DrawingHelpersRenderTest, ACachedFaceDrawsWhatTheDirectOneDoes) {
    struct Case {
        float scale, cx, cy, diameter, value;
        bool highlighted;
        bool dimmed = false; // in a layer of its own, as a dimmed knob draws
    };
    const Case cases[] = {
        {1.0f, 40.0f, 40.0f, 52.0f, 0.0f, false},  {1.0f, 40.0f, 40.0f, 52.0f, 0.62f, true},
        {1.0f, 40.3f, 41.7f, 52.0f, 0.62f, false}, {1.0f, 38.5f, 40.0f, 48.0f, 1.0f, false},
        {1.5f, 30.0f, 30.2f, 48.0f, 0.3f, true},   {1.0f, 52.0f, 47.0f, 52.0f, 0.4f, false, true},
        {2.0f, 20.0f, 20.0f, 36.0f, 0.9f, false}, // last: the warm draws below reuse its images
    };
    KnobFaceCache cache;
    auto direct = MakeSurface(96, 96);
    auto cached = MakeSurface(96, 96);
    for (const Case& k : cases) {
        for (gfx::Surface* s : {direct.get(), cached.get()}) {
            gfx::Canvas* c = s->GetCanvas();
            // The canvas is reused from case to case, so the matrix is reset first; otherwise the
            // scales would multiply up.
            c->ResetMatrix();
            c->Clear(0xFF16171A);
            c->Scale(k.scale, k.scale);
            const gfx::Rect bounds = gfx::Rect::MakeLTRB(k.cx - 40, k.cy - 40, k.cx + 40, k.cy + 40);
            if (k.dimmed)
                c->SaveLayerAlpha(&bounds, 140);
            // Without a cache the face is drawn directly, which makes this surface the yardstick
            // for the other.
            DrawKnobFace(c, k.cx, k.cy, k.diameter, k.value, k.highlighted,
                         s == cached.get() ? &cache : nullptr);
            if (k.dimmed)
                c->Restore();
            // Pending drawing is flushed before the pixels are read back for the comparison.
            c->Flush();
        }
        // Two levels out of 255 are allowed for rounding; a stale image, with another value or
        // highlight, would differ by far more.
        EXPECT_LE(MaxDifference(*direct, *cached), 2)
            << "scale " << k.scale << " at " << k.cx << ", " << k.cy;
    }
    // Once its images are made, a face drawn again allocates nothing.
    gfx::Canvas* c = cached->GetCanvas();
    // Counting starts once the cache is filled. The canvas still has the last case's scale of 2,
    // and the position and diameter below repeat that case, so only the value changes. The flush
    // is inside the counted span, so work put off until then counts too.
    qvtest::AllocationCounter count;
    for (float v : {0.1f, 0.5f, 0.9f}) {
        DrawKnobFace(c, 20.0f, 20.0f, 36.0f, v, false, &cache);
        c->Flush();
    }
    EXPECT_EQ(count.Count(), 0u);
}

} // namespace
