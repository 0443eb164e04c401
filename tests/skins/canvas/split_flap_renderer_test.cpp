// The Word Flipper skins: the cards the renderer derives from the board's cells, the glyph atlas,
// the flaps as drawn, and the frame entry with its pointer, clock and passage request.
#include "skins/canvas/passage_table.h"
#include "skins/canvas/scope_canvas.h"
#include "skins/canvas/split_flap_renderer.h"
#include "skins/framework/frame_context.h"
#include "skins/framework/skin_dispatcher.h"
#include "skins/framework/visual_skin_catalogue.h"
#include "skins/framework/visual_skin_layer.h"

#include "tests/support/skin_render_fixture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>

namespace {

using qvskia::FlapCell;
using qvskia::WordFlipBoard;

// The pulse value of a cell with no flutter.
constexpr float kNone = WordFlipBoard::kIdlePulse;

// A board of columns x rows cells, all blank and settled, without stepping it.
WordFlipBoard GridBoard(int columns, int rows) {
    WordFlipBoard b;
    b.columns = columns;
    b.rows = rows;
    // The three arrays run in parallel, row after row, with a cell at column + columns * row. They
    // must have the same length, because one index reads all of them.
    const std::size_t n = std::size_t(columns * rows);
    b.cells.assign(n, FlapCell{});
    // A pulse is the time in seconds since the flutter began, negative while it waits, so filling
    // with zero would place each cell at the start of a flutter instead of at rest.
    b.pulse.assign(n, kNone);
    b.highlight.assign(n, 0);
    return b;
}

// Derives the card for one cell from the glyph it shows, the glyph it wants, its phase and its
// flutter. Flaps turn one glyph at a time through 27 positions, blank and A to Z, so the next
// glyph is the current one plus one, with 26 wrapping to 0, whatever the wanted glyph is.
TEST(SplitFlapCards, CellsBecomeCardsWithTheNextGlyphWrapped) {
    struct Case {
        const char* what;
        FlapCell cell;
        float pulse;
        std::uint8_t lit;
        bool drawn;
        float current, next, phase;
    };
    // Each cell lists the glyph showing, the glyph wanted, the phase and the spin. Y wanting C (25
    // and 3) still turns to Z first. A flutter runs at 7 turns a second, so 0.07 s gives a phase
    // of 0.49 and 1/7 s ends it; it folds a cell onto its own glyph, and just when that cell is
    // settled at phase 0.
    const Case cases[] = {
        {"a blank settled cell shows nothing", {0, 0, 0, 0}, kNone, 0, false, 0, 0, 0},
        {"a blank cell with a flutter still shows nothing", {0, 0, 0, 0}, 0.05f, 0, false, 0, 0, 0},
        {"blank flips to A", {0, 1, 0.3f, 0}, kNone, 0, true, 0, 1, 0.3f},
        {"Z flips to blank", {26, 0, 0.6f, 0}, kNone, 0, true, 26, 0, 0.6f},
        {"Y flips to Z", {25, 3, 0.1f, 0}, kNone, 0, true, 25, 26, 0.1f},
        {"a settled letter shows its next glyph behind a closed flap", {5, 5, 0, 0}, kNone, 0, true, 5, 6, 0},
        {"a flutter folds the same glyph", {5, 5, 0, 0}, 0.07f, 0, true, 5, 5, 0.49f},
        {"a flutter waiting to start does not fold", {5, 5, 0, 0}, -0.02f, 0, true, 5, 6, 0},
        {"a flutter ends at 1/7 s", {5, 5, 0, 0}, 1.0f / 7.0f, 0, true, 5, 6, 0},
        {"a turning cell ignores its flutter", {5, 7, 0.2f, 0}, 0.07f, 0, true, 5, 6, 0.2f},
        {"a spinning cell with equal glyphs flutters only at phase 0",
         {9, 9, 0.4f, 3},
         0.07f,
         0,
         true,
         9,
         10,
         0.4f},
        {"the sung word is lit", {12, 12, 0, 0}, kNone, 1, true, 12, 13, 0},
    };
    for (const Case& c : cases) {
        WordFlipBoard b = GridBoard(21, 8);
        // Row 2, column 3 of a board 21 wide, index 45. FlapCardFor takes the row before the
        // column, and a swap would show up in the card's position below.
        const std::size_t at = std::size_t(3 + 21 * 2);
        b.cells[at] = c.cell;
        b.pulse[at] = c.pulse;
        b.highlight[at] = c.lit;
        FlapCardUniforms card;
        ASSERT_EQ(FlapCardFor(b, 2, 3, gfx::Rect::MakeXYWH(10, 20, 210, 80), card), c.drawn) << c.what;
        // When no card is due, the output has no meaning and is not checked.
        if (!c.drawn) {
            continue;
        }
        EXPECT_EQ(card.current, c.current) << c.what;
        EXPECT_EQ(card.next, c.next) << c.what;
        EXPECT_NEAR(card.phase, c.phase, 1e-5) << c.what;
        EXPECT_EQ(card.lit, c.lit != 0) << c.what;
        // Cells of 10 x 10: the card is inset 9 % and 5 % and covers 82 % by 90 %.
        EXPECT_NEAR(card.card.left, 10 + 3.09f * 10, 1e-4) << c.what;
        EXPECT_NEAR(card.card.top, 20 + 2.05f * 10, 1e-4) << c.what;
        EXPECT_NEAR(card.card.Width(), 8.2f, 1e-4) << c.what;
        EXPECT_NEAR(card.card.Height(), 9.0f, 1e-4) << c.what;
    }
    FlapCardUniforms card;
    WordFlipBoard b = GridBoard(21, 8);
    // Rows count from 0, so row 8 is the first one past an eight-row board.
    EXPECT_FALSE(FlapCardFor(b, 8, 0, gfx::Rect::MakeWH(210, 80), card)) << "outside the grid";
    EXPECT_FALSE(FlapCardFor(WordFlipBoard{}, 0, 0, gfx::Rect::MakeWH(210, 80), card)) << "no cells yet";
}

// Reads the atlas as one byte of coverage per pixel and measures the ink and its centre in each
// slot.
TEST(SplitFlapAtlas, SevenByFourCellsOfCentredCapitals) {
    const std::vector<std::uint8_t> atlas = RenderGlyphAtlasPixels();
    ASSERT_EQ(atlas.size(), std::size_t(kGlyphAtlasBytes));
    // Returns a slot's ink as a number of fully covered pixels and, when asked, the ink's centre
    // of mass within the slot. Slots run left to right, then down.
    auto cellInk = [&](int g, double* cx, double* cy) {
        const int x0 = (g % kGlyphAtlasColumns) * kGlyphAtlasCell,
                  y0 = (g / kGlyphAtlasColumns) * kGlyphAtlasCell;
        double sum = 0, sx = 0, sy = 0;
        for (int y = 0; y < kGlyphAtlasCell; ++y) {
            for (int x = 0; x < kGlyphAtlasCell; ++x) {
                const double v = atlas[std::size_t(y0 + y) * kGlyphAtlasWidth + std::size_t(x0 + x)];
                sum += v;
                sx += v * x;
                sy += v * y;
            }
        }
        // An empty slot has no centre, and dividing by its zero sum would give NaN, so the outputs
        // keep their old values.
        if (cx != nullptr && sum > 0) {
            *cx = sx / sum;
            *cy = sy / sum;
        }
        return sum / 255.0;
    };
    EXPECT_EQ(cellInk(0, nullptr, nullptr), 0) << "glyph 0 is the blank flap";
    EXPECT_EQ(cellInk(27, nullptr, nullptr), 0) << "slot 27 is empty";
    for (int g = 1; g <= 26; ++g) {
        double cx = 0, cy = 0;
        EXPECT_GT(cellInk(g, &cx, &cy), 300) << char('A' + g - 1);
        // The centre of mass is not the middle of the letter's outline: an L is heavy at its left
        // and foot. The margins allow for that while still catching a glyph drawn in the wrong
        // place.
        EXPECT_NEAR(cx, 48, 9) << char('A' + g - 1);
        EXPECT_NEAR(cy, 48, 12) << char('A' + g - 1);
    }
    // Letters differ from each other (the order of the glyphs is A..Z).
    double i = 0, w = 0;
    i = cellInk(9, nullptr, nullptr);
    w = cellInk(23, nullptr, nullptr);
    EXPECT_GT(w, 1.3 * i) << "W carries more ink than I";
}

class SplitFlapRenderTest : public qvtest::SkinRenderFixture {
protected:
    gfx::Rect Whole() const { return gfx::Rect::MakeWH(kWidth, kHeight); }

    // The surface is first cleared to pure green, a colour neither board uses, so a spot left
    // undrawn would show up in the pixels returned.
    std::vector<unsigned char> Draw(const WordFlipBoard& board, bool paper) {
        surface->GetCanvas()->Clear(gfx::Color(0xFF00FF00));
        SplitFlapRenderer::Draw(surface->GetCanvas(), Whole(), board, paper);
        return Pixels();
    }
    // Points at the four RGBA bytes of a pixel inside the given vector, so the result is good only
    // while that vector lives.
    static const unsigned char* At(const std::vector<unsigned char>& px, int x, int y) {
        return &px[(std::size_t(y) * kWidth + std::size_t(x)) * 4];
    }
    // Whether rows y0..y1 of two pictures agree within a small tolerance.
    static bool RowsMatch(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int y0,
                          int y1) {
        // Both end rows are included, and an empty range, with y0 above y1, counts as a match.
        // Alpha is not compared.
        for (int y = y0; y <= y1; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                for (int k = 0; k < 3; ++k) {
                    if (std::abs(int(At(a, x, y)[k]) - int(At(b, x, y)[k])) > 6) {
                        return false;
                    }
                }
            }
        }
        return true;
    }
};

TEST_F(SplitFlapRenderTest, ABoardBeforeItsFirstStepIsPlainBackground) {
    for (const bool paper : {false, true}) {
        const auto px = Draw(WordFlipBoard{}, paper);
        // The background constants hold red in bits 16 to 23, then green, then blue, while the
        // pixels come back as bytes in the order red, green, blue.
        const std::uint32_t want = paper ? kFlapPaperBackground : kFlapBoardBackground;
        for (std::size_t i = 0; i < px.size(); i += 4) {
            ASSERT_EQ(px[i], (want >> 16) & 0xFF) << paper;
            ASSERT_EQ(px[i + 1], (want >> 8) & 0xFF) << paper;
            ASSERT_EQ(px[i + 2], want & 0xFF) << paper;
        }
    }
}

TEST_F(SplitFlapRenderTest, PaperKeepsTheDarkCardsAndLightLetters) {
    // Three cells in a row: H on the left, nothing in the middle, W on the right. The middle cell
    // draws no card, so the centre of the surface shows the bare background.
    WordFlipBoard b = GridBoard(3, 1);
    b.cells[0] = {8, 8, 0, 0};   // H
    b.cells[2] = {23, 23, 0, 0}; // W
    for (const bool paper : {false, true}) {
        const auto px = Draw(b, paper);
        const double background = qvtest::SkinLuma(At(px, kWidth / 2, kHeight / 2));
        EXPECT_NEAR(background, paper ? 0.945 : 0.055, 0.02) << "the empty middle cell";
        // A point near the left card's corner, away from its letter. On the paper board it must be
        // dark although the background around the card is pale.
        const unsigned char* cardCorner = At(px, 3, 5);
        EXPECT_LT(qvtest::SkinLuma(cardCorner), 0.15) << "dark card on both boards " << paper;
        double brightest = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth / 3; ++x) {
                brightest = std::max(brightest, qvtest::SkinLuma(At(px, x, y)));
            }
        }
        EXPECT_GT(brightest, 0.85) << "the letter is pale ink " << paper;
    }
    // Lights the H alone, so the count below covers just the left third.
    b.highlight[0] = 1;
    const auto lit = Draw(b, false);
    int orange = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth / 3; ++x) {
            const unsigned char* p = At(lit, x, y);
            // Orange means strong red that leads green by more than 60, with green above blue; the
            // pale ink of an unlit letter has no such lead and is not counted.
            orange += p[0] > 160 && p[0] > p[1] + 60 && p[1] > p[2] ? 1 : 0;
        }
    }
    EXPECT_GT(orange, 20) << "the sung word is drawn in orange";
}

// Compares bands of rows with the settled pictures of H and I, since each half of the card shows
// one glyph or the other depending on how far the flap has turned.
TEST_F(SplitFlapRenderTest, TheUpperFlapFallsAndTheLowerOpens) {
    // One cell filling the surface: card rows run from 5 % to 95 % of the height, the seam at 50 %.
    WordFlipBoard b = GridBoard(1, 1);
    // Sets the wanted glyph one step ahead, with Z going to blank, so at phase 0 the picture is
    // the plain letter and at other phases it is the turn to its successor.
    auto draw = [&](int glyph, float phase) {
        b.cells[0] = {glyph, glyph == 26 ? 0 : glyph + 1, phase, 0};
        return Draw(b, false);
    };
    const float top = 0.05f * kHeight, h = 0.9f * kHeight;
    // The rows are fractions of the card's height around the seam at one half: 0.22 is still clear
    // of the flap after a quarter turn, 0.46 and 0.54 lie just either side of the seam, and 0.77
    // is near the edge of the lower flap after three quarters.
    const int quarter = int(top + 0.22f * h), justAboveSeam = int(top + 0.46f * h);
    const int justBelowSeam = int(top + 0.54f * h), threeQuarters = int(top + 0.77f * h);
    const int bottom = int(top + h) - 1;
    const auto h0 = draw(8, 0), i0 = draw(9, 0);
    // If the two letters looked alike in these bands, the matches that follow would prove nothing.
    ASSERT_FALSE(RowsMatch(h0, i0, int(top) + 1, quarter)) << "H and I differ at the top";
    ASSERT_FALSE(RowsMatch(h0, i0, justBelowSeam, bottom)) << "and at the bottom";

    // A quarter turn: above the falling flap the next glyph's top shows, below the seam the current.
    const auto falling = draw(8, 0.25f);
    EXPECT_TRUE(RowsMatch(falling, i0, int(top) + 1, quarter - 1));
    // The tolerance could let a match pass by chance, so the same band must also differ from the
    // old letter.
    EXPECT_FALSE(RowsMatch(falling, h0, int(top) + 1, quarter - 1));
    EXPECT_TRUE(RowsMatch(falling, h0, justBelowSeam, bottom));

    // Three quarters: the whole upper half is the next glyph, the bottom rows still the current.
    const auto opening = draw(8, 0.75f);
    EXPECT_TRUE(RowsMatch(opening, i0, int(top) + 1, justAboveSeam));
    EXPECT_TRUE(RowsMatch(opening, h0, threeQuarters + 2, bottom));
    // Between the seam and the flap's edge the next glyph's lower half already covers the old one.
    // Two rows on either side of the edge are left out because the flap ends there.
    EXPECT_FALSE(RowsMatch(opening, h0, justBelowSeam, threeQuarters - 2)) << "the opening flap";

    // Z turns over to the blank flap: a quarter into the turn the top shows a bare card.
    const auto zTurn = draw(26, 0.25f);
    // A blank cell wanting A, at phase 0, draws a bare card. A blank cell wanting blank would draw
    // no card at all, and the comparison would be with the background.
    b.cells[0] = {0, 1, 0, 0};
    const auto blank = Draw(b, false);
    EXPECT_TRUE(RowsMatch(zTurn, blank, int(top) + 1, quarter - 1));
}

TEST_F(SplitFlapRenderTest, ABoardMatchesItsReference) {
    // "FLAP" settled, a lit "ON", an A falling towards B and a Z opening onto the blank flap.
    WordFlipBoard b = GridBoard(6, 2);
    // F, L, A and P, counting A as 1; columns 4 and 5 of the top row stay blank.
    const int glyphs[] = {6, 12, 1, 16};
    for (int i = 0; i < 4; ++i) {
        b.cells[std::size_t(i)] = {glyphs[i], glyphs[i], 0, 0};
    }
    // Index 6 begins the second row of six, so O and N stand under F and L.
    b.cells[6] = {15, 15, 0, 0};
    b.cells[7] = {14, 14, 0, 0};
    b.highlight[6] = b.highlight[7] = 1;
    b.cells[9] = {1, 2, 0.3f, 0};
    b.cells[11] = {26, 0, 0.7f, 0};
    // Replaces the fixture's surface with one of 240 x 120, which gives cells of 40 x 60.
    surface = MakeSurface(240, 120);
    surface->GetCanvas()->Clear(gfx::Color(0xFF00FF00));
    SplitFlapRenderer::Draw(surface->GetCanvas(), gfx::Rect::MakeWH(240, 120), b, false);
    EXPECT_TRUE(qvtest::MatchesReference(*surface, QV_SKINS_REFERENCE_DIR, "split_flap_board"));
}

// The frame entry through the dispatcher, with a frame context carrying the pointer, on a board as
// large as the skin panel's preview (17 x 10 cells).
class WordBoardSkinTest : public qvtest::SkinRenderFixture {
protected:
    static constexpr int kBoardWidth = 620, kBoardHeight = 660;

    void SetUp() override {
        SkinRenderFixture::SetUp();
        surface = MakeSurface(kBoardWidth, kBoardHeight);
        input.Reset();
        // The input keeps a pointer to the member frame, so a test changes the pointer or the
        // notes there and the next DrawAt sees it.
        input.frame = &frame;
        // The starting passage is drawn from these ticks; a real clock would make each run begin
        // at a different one.
        state.entropy.steadyTicks = [] { return std::int64_t(1234); };
    }
    void DrawAt(double t, int skin = kWordFlipperSkin) {
        input.time = t;
        DrawVisualSkin(surface->GetCanvas(), Board(), input, skin, &state);
    }
    static gfx::Rect Board() { return gfx::Rect::MakeWH(kBoardWidth, kBoardHeight); }
    // The state for this group of skins comes into being on the first draw, so a test must call
    // DrawAt before this. The cast is unchecked and relies on the slot holding a ScopeCanvasState.
    ScopeCanvasState& Scopes() {
        return static_cast<ScopeCanvasState&>(*state.canvasStates[std::size_t(CanvasGroup::kScopes)]);
    }

    VisualFrameInput input;
    FrameContext frame;
    VisualSkinState state;
};

TEST_F(WordBoardSkinTest, BothBoardsDrawAndStartAtTheStatesPassage) {
    // Both skins run on the same state, so the paper board takes over the state the dark one
    // created.
    for (const int skin : {kWordFlipperSkin, kWordFlipperPaperSkin}) {
        DrawAt(1.0, skin);
        EXPECT_TRUE(state.skinDrawn) << skin;
        ASSERT_TRUE(state.canvasStates[std::size_t(CanvasGroup::kScopes)]) << skin;
        EXPECT_FALSE(Scopes().board.cells.empty()) << skin;
        EXPECT_DOUBLE_EQ(Scopes().lastStepTime, 1.0);
        // The pixel at column 20, row 3, close to the top left corner, with four bytes to a pixel.
        const double corner = qvtest::SkinLuma(&Pixels()[4 * (kBoardWidth * 3 + 20)]);
        EXPECT_NEAR(corner, skin == kWordFlipperPaperSkin ? 0.945 : 0.055, 0.02) << skin;
    }
    // The start passage comes from the state's clock ticks, so two states with the same ticks agree.
    VisualSkinState twin;
    twin.entropy.steadyTicks = [] { return std::int64_t(1234); };
    // A second state with equal ticks, drawn through the same input, must choose the same passage
    // without sharing anything with the first.
    DrawVisualSkin(surface->GetCanvas(), Board(), input, kWordFlipperPaperSkin, &twin);
    const auto& twinBoard =
        static_cast<ScopeCanvasState&>(*twin.canvasStates[std::size_t(CanvasGroup::kScopes)]).board;
    EXPECT_EQ(twinBoard.passageIndex, Scopes().board.passageIndex);
    EXPECT_EQ(Scopes().board.columns, 17);
    EXPECT_EQ(Scopes().board.rows, 10);
    // A preview without a state draws too.
    surface->GetCanvas()->Clear(gfx::Color(0xFF00FF00));
    // With a null state there is nowhere to keep a board between frames, yet the background must
    // still replace the green just cleared.
    DrawVisualSkin(surface->GetCanvas(), Board(), input, kWordFlipperSkin, nullptr);
    EXPECT_NEAR(qvtest::SkinLuma(&Pixels()[4 * (kBoardWidth * 3 + 20)]), 0.055, 0.02);
}

TEST_F(WordBoardSkinTest, LettersArriveOverTimeAndTheClockGoingBackStartsAfresh) {
    double t = 0;
    DrawAt(t);
    const int before = int(Scopes().board.revealIndex);
    // 120 steps of 1/30 s make 4 s, enough for five letters at one every 0.8 s; the check asks for
    // four, to leave room for where the first interval begins.
    for (int i = 0; i < 120; ++i) {
        t += 1.0 / 30;
        frame.delta = 1.0f / 30;
        DrawAt(t);
    }
    const WordFlipBoard& board = Scopes().board;
    EXPECT_GE(int(board.revealIndex), before + 4) << "one letter every 0.8 s without notes";
    int shown = 0;
    for (const FlapCell& c : board.cells) {
        shown += c.glyph != 0 ? 1 : 0;
    }
    EXPECT_GT(shown, 0) << "flaps reached their letters";

    // Kept to show that a backward clock resets the board inside the existing state instead of
    // allocating another.
    const ScopeCanvasState* old = &Scopes();
    // The clock falls from 4 s to 0.5 s. The board must restart, since a step computed from the
    // old time would be negative.
    DrawAt(0.5);
    EXPECT_EQ(&Scopes(), old) << "the same state object";
    EXPECT_DOUBLE_EQ(Scopes().lastStepTime, 0.5);
    int still = 0;
    for (const FlapCell& c : Scopes().board.cells) {
        still += c.glyph != 0 ? 1 : 0;
    }
    // A single step after the restart is too short for a flap to reach a letter, so a glyph still
    // showing would be left over from the old board.
    EXPECT_EQ(still, 0) << "a fresh board";
}

TEST_F(WordBoardSkinTest, NotesPostLettersAtOnce) {
    // The whole test lasts 0.2 s, less than the 0.8 s at which letters come without notes, so the
    // letters counted belong to the notes.
    DrawAt(1.0);
    const std::uint64_t start = Scopes().board.revealIndex;
    frame.noteOnset = 1;
    frame.onsetCount = 3;
    DrawAt(1.02);
    EXPECT_EQ(Scopes().board.revealIndex, start + 3) << "one letter a new note";
    // The onset is still raised and its count still 3, but 0.03 s after the last burst it must not
    // post again.
    DrawAt(1.05);
    EXPECT_EQ(Scopes().board.revealIndex, start + 3) << "0.07 s between bursts (frame steps of 1/30 s)";
    // Lowers the onset for one frame so that the next one is a new strike.
    frame.noteOnset = 0;
    DrawAt(1.1);
    frame.noteOnset = 1;
    frame.onsetCount = 9;
    DrawAt(1.2);
    // Nine notes are cut to four letters: the earlier three and these four make seven.
    EXPECT_EQ(Scopes().board.revealIndex, start + 7) << "at most four at once";
}

TEST_F(WordBoardSkinTest, ThePointerReachesTheBoardAndASwipeSpinsFlaps) {
    // A frame without a touch comes first, so the board exists and the next frame is the moment
    // the finger goes down.
    DrawAt(1.0);
    frame.input.flag = 1;
    frame.input.touchX = 0.8f;
    frame.input.touchY = 0.5f;
    frame.input.touchDX = 0.6f;
    frame.input.touchDY = 0.0f;
    frame.input.speed = 2.0f;
    DrawAt(1.05);
    const WordFlipBoard& b = Scopes().board;
    EXPECT_TRUE(b.touchDown);
    EXPECT_FLOAT_EQ(b.touchX, 0.8f);
    EXPECT_FLOAT_EQ(b.touchDeltaX, 0.6f);
    EXPECT_FLOAT_EQ(b.touchSpeed, 2.0f);
    int spinning = 0;
    for (const FlapCell& c : b.cells) {
        spinning += c.spin > 0 ? 1 : 0;
    }
    EXPECT_GE(spinning, 5) << "the swipe crossed a row of flaps";
}

// A tap needs a frame with the pointer down and a later one with it up, so the request is looked
// for after both.
TEST_F(WordBoardSkinTest, ATapWhileTheVoiceSingsAPassageAsksForTheNext) {
    input.syllable.active = 1;
    input.syllable.hasPassage = 1;
    input.syllable.passage = 5;
    DrawAt(1.0);
    EXPECT_EQ(state.pendingVoicePassage, -1) << "the board shows what the voice sings";
    frame.input.flag = 1;
    DrawAt(1.1);
    frame.input.flag = 0;
    DrawAt(1.2);
    // A request is a passage number from 0 up, while -1 means none; asking for 5 again would leave
    // the voice where it is.
    EXPECT_GE(state.pendingVoicePassage, 0);
    EXPECT_NE(state.pendingVoicePassage, 5);
    // The board's own request is cleared when the state takes it over, so one tap cannot be passed
    // on twice.
    EXPECT_EQ(Scopes().board.pendingVoicePassage, -1) << "handed to the state";
}

TEST_F(WordBoardSkinTest, TheSkinLayerSendsTheRequestedPassageToTheVoice) {
    // Plays the part of the processor behind the bridge: it reports passage 5 as being sung and
    // records the messages sent to it. The bridge holds its address, so it has to outlive the
    // layer's draws.
    struct Processor {
        SyllableDisplay syllable;
        bool down = false;
        std::vector<std::pair<std::string, std::string>> messages;
    } p;
    p.syllable.active = 1;
    p.syllable.hasPassage = 1;
    p.syllable.passage = 5;
    EditorBridge bridge;
    bridge.userData = &p;
    // The layer learns which skin to draw by asking for this value; other names read 0.
    bridge.getValueByName = [](void*, const char* name, int) {
        return std::strcmp(name, "__visualSkin") == 0 ? double(kWordFlipperSkin) : 0.0;
    };
    bridge.getSyllable = [](void* u) { return static_cast<Processor*>(u)->syllable; };
    bridge.sendMessage = [](void* u, const char* name, const std::string& body) {
        static_cast<Processor*>(u)->messages.emplace_back(name, body);
        return true;
    };
    VisualSkinLayer layer;
    double clock = 1.0;
    // The clock is captured by reference, so assigning to it moves the layer's time between draws.
    layer.now = [&] { return clock; };
    const gfx::Rect r = Board();
    // Three draws make the tap: pointer up, down, up again. This time the pointer is set on the
    // layer, which passes it to the board itself.
    layer.Draw(surface->GetCanvas(), r, bridge, {});
    layer.Pointer().flag = 1;
    clock = 1.1;
    layer.Draw(surface->GetCanvas(), r, bridge, {});
    layer.Pointer().flag = 0;
    clock = 1.2;
    layer.Draw(surface->GetCanvas(), r, bridge, {});
    // One tap gives one message; the assertion stops the test here because the lines below read
    // the first entry.
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0].first, "voice.words");
    const auto body = nlohmann::json::parse(p.messages[0].second);
    const int passage = body.at("passage").get<int>();
    EXPECT_NE(passage, 5);
    // The message carries the passage both as a number and as text, and the two must name the same
    // row of the table.
    EXPECT_EQ(body.at("text").get<std::string>(), qvskia::PassageTable[std::size_t(passage)]);
    EXPECT_EQ(layer.State().pendingVoicePassage, -1) << "taken once";
}

} // namespace
