#pragma once
// The drawing of the split-flap word board (skins 43 "Word Flipper" and 44 "Word Flipper Paper",
// and the skin panel's live preview of them): one card a cell, drawn by the card effect from the
// glyph atlas, with the falling upper flap and the opening lower flap of a turning letter. The
// board's motion is WordFlipBoard::Step; this only reads it. UI thread with the GL context current.
#include "skins/canvas/word_flip_board.h"

#include "gfx/canvas.h"
#include "gfx/image.h"
#include "gfx/rect.h"
#include "gfx/runtime_effect.h"

#include <cstdint>
#include <memory>
#include <vector>

// The glyph atlas: 7 x 4 cells of 96 x 96 grey pixels, glyph g (0 blank, 1..26 A..Z) at column
// g mod 7 and row g div 7; white bold monospaced capitals, centred, on black.
inline constexpr int kGlyphAtlasCell = 96;
inline constexpr int kGlyphAtlasColumns = 7;
inline constexpr int kGlyphAtlasRows = 4;
inline constexpr int kGlyphAtlasWidth = kGlyphAtlasCell * kGlyphAtlasColumns; // 672
inline constexpr int kGlyphAtlasHeight = kGlyphAtlasCell * kGlyphAtlasRows;   // 384
inline constexpr int kGlyphAtlasBytes = kGlyphAtlasWidth * kGlyphAtlasHeight; // 258,048

inline constexpr std::uint32_t kFlapBoardBackground = 0xFF0E0E0F;
inline constexpr std::uint32_t kFlapPaperBackground = 0xFFF2F1EF;

// The atlas pixels, rows top first, rendered from the mapped bold monospaced face; empty when no
// face renders the capitals. Any thread.
std::vector<std::uint8_t> RenderGlyphAtlasPixels();
// The atlas as an immutable grey image, built once per process; null when it cannot be made.
const std::shared_ptr<gfx::Image>& GetGlyphAtlasImage();
// The card effect, compiled once; null when it did not compile.
const std::shared_ptr<gfx::RuntimeEffect>& GetSplitFlapEffect();

// One card as the effect draws it, a pure function of the board's cell (tests read it).
struct FlapCardUniforms {
    gfx::Rect card;              // the card rectangle in canvas units
    float current = 0, next = 0; // the glyphs of the two flaps
    float phase = 0;             // 0 settled, 0..0.5 the upper flap falls, 0.5..1 the lower opens
    bool lit = false;            // part of the word being sung
};
// False for a cell that shows nothing (its glyph and target both blank).
bool FlapCardFor(const qvskia::WordFlipBoard& board, int row, int column, const gfx::Rect& rect,
                 FlapCardUniforms& out);

struct SplitFlapRenderer {
    // Fills rect with the board's background and draws a card for every cell that shows a letter;
    // paper is skin 44. Without cells, effect or atlas only the background shows.
    static void Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const qvskia::WordFlipBoard& board,
                     bool paper);
};
