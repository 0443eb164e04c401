/*
 * Draws the split-flap board one card at a time and builds the glyph atlas the cards take their
 * letters from. Draw paints the background, asks FlapCardFor for the card of each cell in turn and
 * passes the result to the shader as uniforms. The atlas image and the compiled effect are
 * function-local statics: they are made on first use and then kept, so a failed attempt stays null
 * and is not repeated. The board is only read; the flutter of a letter at rest is worked out from
 * its pulse value.
 */
#include "skins/canvas/split_flap_renderer.h"

#include "skins/framework/skin_gpu_helpers.h"

#include "gfx/font.h"
#include "gfx/shader.h"

#include <algorithm>
#include <cmath>

namespace {

using qvskia::FlapCell;
using qvskia::kFlapGlyphCount;
using qvskia::WordFlipBoard;

constexpr const char* kGlyphFamily = "Consolas"; // mapped onto the installed monospaced face
// Slightly less than the 96 pixel atlas cell; whatever part of a glyph still sticks out of its
// cell is cut off while copying.
constexpr float kGlyphPixelSize = 90.0f;

// The card inside its cell, in fractions of the cell.
constexpr float kCardInsetX = 0.09f, kCardInsetY = 0.05f;
// With the insets these fill the cell exactly and centre the card: 0.09 + 0.82 + 0.09 = 1 across
// and 0.05 + 0.9 + 0.05 = 1 down.
constexpr float kCardWidth = 0.82f, kCardHeight = 0.9f;
// Has to agree with kPulseRate in word_flip_board.cpp, which ends a pulse after the same 1/7 s.
// With a lower rate here the pulse would end in the middle of the fold.
constexpr float kFlutterRate = 7.0f; // a flutter folds once over 1/7 s

constexpr float kPaperInk[4] = {0.949f, 0.945f, 0.937f, 1.0f};
constexpr float kBoardInk[4] = {0.955f, 0.95f, 0.94f, 1.0f};
constexpr float kCardColor[4] = {0.106f, 0.102f, 0.094f, 1.0f};

// rect: the card (left, top, width, height) in canvas units; glyphs: (upper-half glyph while turning,
// next glyph) as atlas indices 0..26; phase: 0 settled, below 0.5 the upper flap falls, from 0.5 the
// lower flap opens; lit: 1 for a letter of the word being sung; cardAspect: cell width / height (the
// glyph stays square); ink, card: letter and card colours, linear 0..1. atlas: red is coverage.
constexpr const char* kCardSource = R"(
uniform float4 rect;
uniform float2 glyphs;
uniform float phase;
uniform float lit;
uniform float cardAspect;
uniform float4 ink;
uniform float4 card;
uniform shader atlas;

float glyphMask(float g, float u, float v) {
    float vs = 0.5 + (v - 0.5) / max(cardAspect, 0.001);
    if (vs < 0.0 || vs > 1.0) {
        return 0.0;
    }
    float2 cell = float2(mod(g, 7.0), floor(g / 7.0));
    return atlas.eval((cell + clamp(float2(u, vs), 0.0, 1.0)) * 96.0).r;
}

float4 main(float2 xy) {
    float2 uv = (xy - rect.xy) / rect.zw;
    float p = phase;
    float g = uv.y < 0.5 ? (p > 0.0 ? glyphs.y : glyphs.x) : glyphs.x;
    float v = uv.y;
    if (p > 0.0 && p < 0.5) {
        float k = 1.0 - 2.0 * p;
        float edge = 0.5 - 0.5 * k;
        if (uv.y >= edge && uv.y < 0.5) {
            g = glyphs.x;
            v = 0.5 - (0.5 - uv.y) / max(k, 0.001);
        }
    } else if (p >= 0.5) {
        float k = 2.0 * p - 1.0;
        float edge = 0.5 + 0.5 * k;
        if (uv.y >= 0.5 && uv.y < edge) {
            g = glyphs.y;
            v = 0.5 + (uv.y - 0.5) / max(k, 0.001);
        }
    }
    float mask = glyphMask(g, uv.x, v);
    float seam = smoothstep(0.0, 0.012, abs(uv.y - 0.5));
    float3 tint = lit > 0.5 ? float3(0.875, 0.416, 0.235) : ink.rgb;
    float3 colour = mix(card.rgb, tint, mask) * (0.35 + 0.65 * seam);
    return float4(colour, 1.0);
}
)";

// The glyph's letter: 0 blank, 1..26 A..Z.
char GlyphLetter(int glyph) {
    return glyph >= 1 && glyph <= 26 ? char('A' + glyph - 1) : ' ';
}

} // namespace

// Only a missing face or a failed H gives an empty result. A single letter that cannot be rendered
// just leaves its cell black, as cell 0 is for the blank.
std::vector<std::uint8_t> RenderGlyphAtlasPixels() {
    const std::shared_ptr<gfx::Typeface> face =
        gfx::FontManager::Default().MatchFamilyStyle(kGlyphFamily, gfx::FontStyle::Bold());
    if (!face) {
        return {};
    }
    // Every capital stands on one baseline, set so that a capital's height sits centred in its cell.
    gfx::GlyphBitmap h;
    // H stands in for the height of all capitals, so its bitmap is measured first and then
    // discarded.
    if (!gfx::RenderGlyphBitmap(*face, face->GlyphForChar('H'), kGlyphPixelSize, 0, true, h) ||
        h.height <= 0) {
        return {};
    }
    // Centring puts the top of the H at (96 - top) / 2, and the baseline lies top rows further
    // down, which gives (96 + top) / 2. With a top of 60 the baseline is row 78 and the H has 18
    // rows free above and below.
    const int baseline = (kGlyphAtlasCell + h.top) / 2;
    std::vector<std::uint8_t> pixels(std::size_t(kGlyphAtlasBytes), 0);
    gfx::GlyphBitmap bitmap;
    for (int g = 1; g < kFlapGlyphCount; ++g) {
        const std::uint16_t id = face->GlyphForChar(std::uint32_t(GlyphLetter(g)));
        // Glyph id 0 is the font's missing-glyph box, which must not end up in the atlas as if it
        // were a letter.
        if (id == 0 || !gfx::RenderGlyphBitmap(*face, id, kGlyphPixelSize, 0, true, bitmap)) {
            continue;
        }
        // Glyph 10, the J, goes to column 3 of row 1, so its cell starts at pixel (288, 96).
        const int cellX = (g % kGlyphAtlasColumns) * kGlyphAtlasCell;
        const int cellY = (g / kGlyphAtlasColumns) * kGlyphAtlasCell;
        // Each letter is centred across by its own bitmap width, while its height follows the
        // shared baseline.
        const int x0 = cellX + (kGlyphAtlasCell - bitmap.width) / 2;
        const int y0 = cellY + baseline - bitmap.top;
        for (int y = 0; y < bitmap.height; ++y) {
            const int ay = y0 + y;
            // Rows and columns outside the cell are dropped. Without this a large glyph would show
            // at the edge of its neighbour's card, and in the outer cells it could be written
            // outside the buffer.
            if (ay < cellY || ay >= cellY + kGlyphAtlasCell) {
                continue;
            }
            for (int x = 0; x < bitmap.width; ++x) {
                const int ax = x0 + x;
                if (ax >= cellX && ax < cellX + kGlyphAtlasCell) {
                    pixels[std::size_t(ay) * kGlyphAtlasWidth + std::size_t(ax)] =
                        bitmap.coverage[std::size_t(y) * std::size_t(bitmap.width) + std::size_t(x)];
                }
            }
        }
    }
    return pixels;
}

const std::shared_ptr<gfx::Image>& GetGlyphAtlasImage() {
    static const std::shared_ptr<gfx::Image> atlas = []() -> std::shared_ptr<gfx::Image> {
        const std::vector<std::uint8_t> pixels = RenderGlyphAtlasPixels();
        if (pixels.empty()) {
            return nullptr;
        }
        // One byte a pixel, so the row stride equals the atlas width.
        return gfx::Image::MakeFromPixels(
            gfx::ImageInfo::Make(kGlyphAtlasWidth, kGlyphAtlasHeight, gfx::ColorType::kGray_8), pixels.data(),
            std::size_t(kGlyphAtlasWidth));
    }();
    return atlas;
}

const std::shared_ptr<gfx::RuntimeEffect>& GetSplitFlapEffect() {
    static const std::shared_ptr<gfx::RuntimeEffect> effect =
        qvskia::skin::CompileShaderEffect(kCardSource).effect;
    return effect;
}

bool FlapCardFor(const WordFlipBoard& board, int row, int column, const gfx::Rect& rect,
                 FlapCardUniforms& out) {
    // The row and column are checked as well as the index, because a column past the end would
    // otherwise land on a valid cell of the next row. The size check covers a board whose counts
    // and cells disagree. On false, out is left as it was.
    const int index = column + board.columns * row;
    if (row < 0 || column < 0 || row >= board.rows || column >= board.columns || index < 0 ||
        std::size_t(index) >= board.cells.size()) {
        return false;
    }
    const FlapCell& cell = board.cells[std::size_t(index)];
    // A blank cell on its way to a letter, or a letter on its way to blank, still gets its card. A
    // blank one spun by a swipe stays hidden until its glyph has moved off 0.
    if (cell.glyph == 0 && cell.target == 0) {
        return false;
    }
    const std::size_t at = std::size_t(index);
    float flutter = 0;
    // Only a settled cell flutters, so a pulse cannot disturb a letter that is really turning.
    if (at < board.pulse.size() && at < board.highlight.size() && cell.phase == 0 &&
        cell.glyph == cell.target) {
        // A pulse of 0.05 s gives phase 0.35, the upper flap still falling. A negative pulse is a
        // letter waiting for its place in the ripple and gives no flutter.
        const float f = kFlutterRate * board.pulse[at];
        flutter = f > 0 && f < 1 ? f : 0;
    }
    const float c = rect.Width() / float(board.columns), d = rect.Height() / float(board.rows);
    out.card =
        gfx::Rect::MakeXYWH(rect.left + (float(column) + kCardInsetX) * c,
                            rect.top + (float(row) + kCardInsetY) * d, kCardWidth * c, kCardHeight * d);
    out.current = float(cell.glyph);
    // While fluttering both flaps carry the same glyph, so the letter folds onto itself. In a real
    // turn the lower flap brings the next glyph, and Z is followed by the blank.
    out.next = float(flutter > 0 ? cell.glyph : (cell.glyph + 1) % kFlapGlyphCount);
    out.phase = flutter > 0 ? flutter : cell.phase;
    out.lit = at < board.highlight.size() && board.highlight[at] != 0;
    return true;
}

void SplitFlapRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const WordFlipBoard& board,
                             bool paper) {
    if (canvas == nullptr) {
        return;
    }
    canvas->DrawRect(rect, gfx::Paint(paper ? kFlapPaperBackground : kFlapBoardBackground));
    const auto& effect = GetSplitFlapEffect();
    const auto& atlas = GetGlyphAtlasImage();
    // The counts must be known to be positive before the divisions below.
    if (board.cells.empty() || board.columns <= 0 || board.rows <= 0 || !effect || !atlas) {
        return;
    }
    const float cardAspect = (rect.Width() / float(board.columns)) / (rect.Height() / float(board.rows));
    // One atlas shader serves all the cards of this draw; only the uniforms differ from card to
    // card.
    const auto atlasShader = gfx::Shader::MakeImage(atlas, gfx::TileMode::kClamp, gfx::TileMode::kClamp,
                                                    gfx::SamplingOptions(gfx::FilterMode::kLinear), nullptr);
    FlapCardUniforms card;
    for (int i = 0; i < board.rows; ++i) {
        for (int j = 0; j < board.columns; ++j) {
            if (!FlapCardFor(board, i, j, rect, card)) {
                continue;
            }
            const float cardRect[4] = {card.card.left, card.card.top, card.card.Width(), card.card.Height()};
            const float glyphs[2] = {card.current, card.next};
            gfx::RuntimeEffectBuilder b(effect);
            b.SetUniform("rect", cardRect);
            b.SetUniform("glyphs", glyphs);
            b.SetUniform("phase", card.phase);
            b.SetUniform("lit", card.lit ? 1.0f : 0.0f);
            b.SetUniform("cardAspect", cardAspect);
            // The size of one ink serves for both because each is four floats; the two arrays must
            // keep the same length.
            b.SetUniform("ink", paper ? kPaperInk : kBoardInk, sizeof kPaperInk);
            b.SetUniform("card", kCardColor);
            b.SetChild("atlas", atlasShader);
            gfx::Paint paint(0xFFFFFFFF);
            paint.shader = b.MakeShader();
            // A card whose shader could not be made is left out, since the bare paint would show
            // as a plain white rectangle.
            if (paint.shader) {
                canvas->DrawRect(card.card, paint);
            }
        }
    }
}
