/*
 * Checks text from font lookup down to pixels: which installed face a family name leads to, which
 * face supplies a character the base face lacks, the coverage bitmap of a glyph, UTF-8 decoding,
 * and strings drawn on a canvas. The lookup, bitmap and decoding tests need no GPU context and use
 * plain TEST; the drawing tests use the fixture. The expected family names, widths and reference
 * pictures depend on the fonts installed on the machine. The font manager is shared by the whole
 * process, and one test releases it, so later tests have to fetch it again through Default().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "gfx/canvas.h"
#include "gfx/font.h"
#include "tests/gfx/render_test_support.h"

namespace {

using namespace gfx;

class TextTest : public qvtest::RenderTest {};

TEST(FontManagerTest, MapsTheEditorFamiliesOntoInstalledFaces) {
    FontManager& fm = FontManager::Default();
    auto mono = fm.MatchFamilyStyle("Consolas", FontStyle::Normal());
    auto ui = fm.MatchFamilyStyle("Segoe UI", FontStyle{600, false});
    auto symbol = fm.MatchFamilyStyle("Segoe UI Symbol", FontStyle::Normal());
    ASSERT_TRUE(mono && ui && symbol);
    EXPECT_EQ(mono->FamilyName(), "DejaVu Sans Mono");
    EXPECT_EQ(ui->FamilyName(), "Noto Sans");
    EXPECT_EQ(symbol->FamilyName(), "DejaVu Sans");
    // The second lookup has to return the very same face object, not just an equal one.
    EXPECT_EQ(fm.MatchFamilyStyle("Consolas", FontStyle::Normal()), mono) << "looked up once, then shared";
    // Monospace: every ASCII advance is the same.
    Font f(mono, 10);
    EXPECT_FLOAT_EQ(f.MeasureText("iii"), f.MeasureText("WWW"));
    // At size 10 each advance is about 6.02, so three characters measure about 18.06.
    EXPECT_NEAR(f.MeasureText("abc"), 3 * 6.02f, 0.05f);
}

TEST(FontManagerTest, FindsFacesForCharactersTheBaseLacks) {
    FontManager& fm = FontManager::Default();
    auto ui = fm.MatchFamilyStyle("Segoe UI", FontStyle::Normal());
    ASSERT_TRUE(ui);
    // Glyph 0 is the font's missing-glyph entry, so any other number means the face has the
    // character.
    EXPECT_NE(Font(ui, 12).UnicharToGlyph('A'), 0);
    // U+AC00 is the first Hangul syllable.
    auto hangul = fm.MatchFamilyStyleCharacter("Segoe UI", FontStyle::Normal(), 0xAC00);
    ASSERT_TRUE(hangul) << "a Hangul face is installed";
    EXPECT_NE(hangul->GlyphForChar(0xAC00), 0);
    // U+266D is the musical flat sign. The fallback starts from a face here, where the call above
    // starts from a family name.
    auto flat = FallbackTypefaceFor(ui, 0x266D);
    EXPECT_NE(flat->GlyphForChar(0x266D), 0);
}

// A module's exit releases the manager (and fontconfig with it when the module brought it in): faces
// still held keep working on their FreeType library, and the next use makes a new manager that finds
// faces again.
TEST(FontManagerTest, AReleasedManagerLeavesHeldFacesWorkingAndIsMadeAgain) {
    auto held = FontManager::Default().MatchFamilyStyle("Segoe UI", FontStyle::Normal());
    ASSERT_TRUE(held);
    // Measured before the release, to be compared with the same measurement after it.
    const float width = Font(held, 12).MeasureText("Quorvel");
    FontManager::Release();
    FontManager::Release(); // a second release has nothing to do
    EXPECT_FLOAT_EQ(Font(held, 12).MeasureText("Quorvel"), width);
    GlyphBitmap bitmap;
    // Rendering the outline goes further than measuring: the held face still needs its font
    // library for it.
    EXPECT_TRUE(RenderGlyphBitmap(*held, held->GlyphForChar('Q'), 12, 0, true, bitmap));
    auto again = FontManager::Default().MatchFamilyStyle("Segoe UI", FontStyle::Normal());
    ASSERT_TRUE(again);
    // The old face is still held, so its address cannot have been reused, and different pointers
    // do mean different faces.
    EXPECT_NE(again, held) << "a new manager opens its own faces";
    EXPECT_EQ(again->FamilyName(), held->FamilyName());
    EXPECT_NE(FontManager::Default().MatchFamilyStyleCharacter("Segoe UI", FontStyle::Normal(), 0xAC00),
              nullptr);
}

TEST(GlyphBitmapTest, CoverageOfALetterASpaceAndBadSizes) {
    auto mono = FontManager::Default().MatchFamilyStyle("Consolas", FontStyle::Bold());
    ASSERT_TRUE(mono);
    GlyphBitmap h;
    ASSERT_TRUE(RenderGlyphBitmap(*mono, mono->GlyphForChar('H'), 40, 0, true, h));
    // 0.73 * 40 = 29.2, so a top between 26.2 and 32.2 passes.
    EXPECT_NEAR(h.top, 0.73 * 40, 3) << "a capital's height above the baseline";
    EXPECT_GT(h.width, 15);
    // One byte of coverage for each pixel, with no padding between rows.
    ASSERT_EQ(h.coverage.size(), std::size_t(h.width * h.height));
    EXPECT_EQ(*std::max_element(h.coverage.begin(), h.coverage.end()), 255) << "full coverage inside a stem";
    GlyphBitmap shifted;
    // The shift moves the stems against the pixel grid, which changes the coverage along their
    // edges.
    ASSERT_TRUE(RenderGlyphBitmap(*mono, mono->GlyphForChar('H'), 40, 0.5f, true, shifted));
    EXPECT_NE(shifted.coverage, h.coverage) << "half a pixel to the right";
    // A space succeeds with an empty bitmap, so callers must tell a failure by the return value
    // and not by missing coverage.
    GlyphBitmap space;
    EXPECT_TRUE(RenderGlyphBitmap(*mono, mono->GlyphForChar(' '), 40, 0, true, space));
    EXPECT_TRUE(space.coverage.empty());
    // NaN needs its own case, because every ordered comparison with it is false and a test such as
    // size <= 0 would let it through.
    for (const float size : {0.0f, -3.0f, std::nanf("")}) {
        // Starts as a copy of a filled bitmap, so the checks show that a failed call clears what
        // was there before.
        GlyphBitmap bad = h;
        EXPECT_FALSE(RenderGlyphBitmap(*mono, mono->GlyphForChar('H'), size, 0, true, bad)) << size;
        EXPECT_TRUE(bad.coverage.empty() && bad.width == 0) << size;
    }
}

TEST(Utf8Test, DecodesAndTreatsTruncatedSequencesAsOneByte) {
    // Sequences of one, two, three and four bytes, then a lone lead byte: 11 bytes in all. The
    // position moves through 1, 3, 6, 10 and 11.
    const char text[] = "a\xC3\xA9\xE2\x99\xAD\xF0\x9F\x8E\xB5\xE2";
    size_t pos = 0;
    // Leaves out the terminating zero, so the last lead byte really is at the end of the input.
    const size_t n = sizeof text - 1;
    EXPECT_EQ(DecodeUtf8(text, n, &pos), 'a');
    EXPECT_EQ(DecodeUtf8(text, n, &pos), 0xE9u);
    EXPECT_EQ(DecodeUtf8(text, n, &pos), 0x266Du);
    EXPECT_EQ(DecodeUtf8(text, n, &pos), 0x1F3B5u);
    // E2 announces two more bytes that are not there. It comes back as its own value and the
    // position moves on by one, so a loop over damaged text still advances.
    EXPECT_EQ(DecodeUtf8(text, n, &pos), 0xE2u);
    EXPECT_EQ(pos, n);
}

TEST_F(TextTest, EachMappedFaceWithFallbackCharacters) {
    auto s = MakeSurface(160, 72);
    Canvas* c = s->GetCanvas();
    c->Clear(0xFF0E0F11);
    FontManager& fm = FontManager::Default();
    Paint p(0xFFE8DCC4);
    p.antiAlias = true;
    Font mono(fm.MatchFamilyStyle("Consolas", FontStyle::Normal()), 11);
    Font monoBold(fm.MatchFamilyStyle("Consolas", FontStyle::Bold()), 11);
    Font ui(fm.MatchFamilyStyle("Segoe UI", FontStyle::Normal()), 12);
    Font uiBold(fm.MatchFamilyStyle("Segoe UI", FontStyle{600, false}), 12);
    Font symbol(fm.MatchFamilyStyle("Segoe UI Symbol", FontStyle::Normal()), 12);
    c->DrawString("-12.5 dB", 4, 14, mono, p);
    c->DrawString("440 Hz", 80, 14, monoBold, p);
    c->DrawString("Reverb B\xE2\x99\xAD", 4, 30, ui, p);
    // The paint is reused, so everything drawn from here on has this second colour.
    p.SetColor(0xFFB8A98B);
    c->DrawString("CLOSE", 90, 30, uiBold, p);
    c->DrawString("\xE2\x96\xB6 \xE2\x97\x8F \xE2\x99\xAA", 4, 48, symbol, p);
    // The sung-syllable display: Hangul from the fallback chain.
    c->DrawString("\xEC\x95\x84\xEB\xA6\xAC\xEB\x9E\x91 la", 60, 50, ui, p);
    // Scaled text keeps its shape (glyphs are rendered at the device size).
    c->Save();
    // Translating before scaling keeps 4, 66 in device pixels. In the other order the baseline
    // would land at y = 99, below the 72-pixel surface.
    c->Translate(4, 66);
    c->Scale(1.5f, 1.5f);
    c->DrawString("x1.5", 0, 0, ui, p);
    c->Restore();
    EXPECT_TRUE(qvtest::MatchesReference(*s, QV_GFX_REFERENCE_DIR, "text_faces"));
}

} // namespace

namespace {

TEST_F(TextTest, RotatedTextTurnsWithTheCanvas) {
    auto s = MakeSurface(40, 80);
    gfx::Canvas* c = s->GetCanvas();
    c->Clear(0xFF000000);
    gfx::Font ui(gfx::FontManager::Default().MatchFamilyStyle("Segoe UI", gfx::FontStyle::Normal()), 12);
    c->Save();
    c->Translate(24, 70);
    // With y pointing down, -90 degrees turns the text anticlockwise: it starts at 24, 70 and runs
    // towards the top.
    c->Rotate(-90);
    c->DrawString("LABEL", 0, 0, ui, gfx::Paint(0xFFFFFFFF));
    c->Restore();
    auto px = qvtest::ReadRgba(*s);
    // The box starts inside out, so the first lit pixel sets all four limits. The threshold of 60
    // keeps faint edge pixels out of it.
    int minX = 40, maxX = -1, minY = 80, maxY = -1;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 40; ++x)
            if (px[(y * 40 + x) * 4] > 60) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    EXPECT_GT(maxY - minY, 2 * (maxX - minX)) << "the text runs upwards";
    // The baseline is the column x = 24 and the letters rise to its left. None of them has a
    // descender, so hardly anything may lie further right.
    EXPECT_LE(maxX, 25);
    EXPECT_TRUE(qvtest::MatchesReference(*s, QV_GFX_REFERENCE_DIR, "text_rotated"));
}

} // namespace

namespace {

TEST_F(TextTest, QueuedTextKeepsDrawingOrderWithShapes) {
    auto s = MakeSurface(64, 24);
    gfx::Canvas* c = s->GetCanvas();
    c->Clear(0xFF000000);
    gfx::Font ui(gfx::FontManager::Default().MatchFamilyStyle("Segoe UI", gfx::FontStyle::Bold()), 16);
    c->DrawString("WWW", 2, 18, ui, gfx::Paint(0xFFFFFFFF));
    c->DrawRect(gfx::Rect::MakeXYWH(0, 0, 20, 24), gfx::Paint(0xFF0000FF));  // over the first W
    // This rect starts at x = 50, outside the 20 columns scanned below, so its green does not
    // disturb the check on the green channel.
    c->DrawRect(gfx::Rect::MakeXYWH(50, 0, 14, 24), gfx::Paint(0xFF00FF00)); // beside the text
    c->DrawString("WWW", 2, 18, ui, gfx::Paint(0xFFFF0000));                 // over everything
    auto px = qvtest::ReadRgba(*s);
    int blueOnly = 0, redOverBlue = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 20; ++x) {
            const unsigned char* p = &px[(y * 64 + x) * 4];
            if (p[2] == 255 && p[0] == 0 && p[1] == 0)
                ++blueOnly;
            if (p[0] > 200)
                ++redOverBlue;
            // Of the colours drawn in these columns only white has any green, so a high value
            // means the first text came out above the rect.
            EXPECT_LT(p[1], 100) << "no white text shows through the blue rect at " << x << "," << y;
        }
    // The scan covers 20 * 24 = 480 pixels; both the bare rect and the red text over it must take
    // a share of them.
    EXPECT_GT(blueOnly, 100);
    EXPECT_GT(redOverBlue, 10) << "the later text is drawn over the rect";
}

} // namespace
