#pragma once
// The free drawing helpers every panel, widget, canvas skin and the Signal Bench draw with: the two
// editor typefaces, text fitting and wrapping, cards, panel frames, line icons and value clamps.
// UI thread (the typeface lookups are thread-safe); no state beyond the typefaces.
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/font.h"
#include "gfx/paint.h"

namespace qvskia {

// One run of shaped UI text: the font that draws it and its UTF-8 bytes.
struct UiTextRun {
    gfx::Font font;
    std::string text;
};

void DrawMonoText(gfx::Canvas* canvas, const char* text, float x, float y, float size, uint32_t color,
                  bool bold, bool centred);
void DrawMonoTextRight(gfx::Canvas* canvas, const char* text, float rightX, float y, float size,
                       uint32_t color);

gfx::Font MakeUiFont(float size, bool bold);
std::vector<UiTextRun> ShapeUiText(const std::string& text, float size, bool bold);
float MeasureUiText(const std::string& text, float size, bool bold);
void DrawUiText(gfx::Canvas* canvas, const std::string& text, float x, float y, float size, uint32_t color,
                bool bold, bool centred);
std::string FitUiText(std::string text, float maxWidth, float size, bool bold);
void DrawWrappedUiText(gfx::Canvas* canvas, const std::string& text, float x, float y, float maxWidth,
                       float size, uint32_t color, int maxLines);

void DrawCard(gfx::Canvas* canvas, float x, float y, float width, float height);
void DrawSectionLabel(gfx::Canvas* canvas, const char* text, float x, float y, uint32_t accent);
void DrawLine(gfx::Canvas* canvas, float x0, float y0, float x1, float y1, uint32_t color, float width);
void MakePaint(gfx::Paint& paint, uint32_t color);
void MakeStrokePaint(gfx::Paint& paint, uint32_t color, float width);
// Kinds 0..12: wave, flower of dots, three dots, staggered dots, chevron left, chevron right, cross,
// ring with dot, square, expand, collapse, gear, sliders. Other kinds draw nothing.
void DrawGlyphIcon(gfx::Canvas* canvas, int kind, float cx, float cy, float size, uint32_t color);
// An open chevron pointing down (up when set), stroked at 0.16 size clamped to 1.4..2.
void DrawChevron(gfx::Canvas* canvas, float x, float y, float size, uint32_t color, bool up);
// A chevron pointing up above one pointing down, as on a drop-down selector.
void DrawUpDownChevrons(gfx::Canvas* canvas, float x, float y, float size, uint32_t color);
void DrawCloseButton(gfx::Canvas* canvas, float right, float top);
void DrawPanelFrame(gfx::Canvas* canvas, const gfx::Rect& rect);

float Clamp01(float v);
double Clamp01(double v);
float ClampSigned(double v);
std::string FormatPercent(double v);

} // namespace qvskia
