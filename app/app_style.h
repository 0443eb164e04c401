#pragma once

#include "gfx/canvas.h"
#include "gfx/color.h"
#include "gfx/font.h"
#include "gfx/paint.h"
#include "gfx/rect.h"

#include <string>

// The look of the standalone's own chrome (menu bar, preferences, message boxes), drawn in the same
// dark palette as the editor.
namespace app_style {

inline constexpr gfx::Color kWindowColor = 0xFF101214;
inline constexpr gfx::Color kBarColor = 0xFF1A1D21;
inline constexpr gfx::Color kBarLineColor = 0xFF2A2E34;
inline constexpr gfx::Color kPanelColor = 0xFF1E2126;
inline constexpr gfx::Color kPanelEdgeColor = 0xFF3A3F47;
inline constexpr gfx::Color kFieldColor = 0xFF2A2E35;
inline constexpr gfx::Color kFieldHoverColor = 0xFF343943;
inline constexpr gfx::Color kAccentColor = 0xFFD47B50;
inline constexpr gfx::Color kTextColor = 0xFFE6E8EB;
inline constexpr gfx::Color kDimTextColor = 0xFF8C929B;
inline constexpr gfx::Color kDisabledTextColor = 0xFF5A5F66;
inline constexpr gfx::Color kShadeColor = 0xB0000000;
inline constexpr float kFontSize = 13.0f;
inline constexpr float kCornerRadius = 3.0f;

inline gfx::Font UiFont(float size = kFontSize, bool bold = false) {
    return gfx::Font(gfx::FontManager::Default().MatchFamilyStyle(
                         "Segoe UI", bold ? gfx::FontStyle::Bold() : gfx::FontStyle::Normal()),
                     size);
}

// Text placed with its left edge at x, centred on the line through cy.
inline void DrawLabel(gfx::Canvas& canvas, const std::string& text, float x, float cy, const gfx::Font& font,
                      gfx::Color color) {
    const gfx::FontMetrics m = font.GetMetrics();
    canvas.DrawString(text, x, cy - (m.ascent + m.descent) * 0.5f, font, gfx::Paint(color));
}

inline void DrawCentredLabel(gfx::Canvas& canvas, const std::string& text, const gfx::Rect& r,
                             const gfx::Font& font, gfx::Color color) {
    DrawLabel(canvas, text, r.CenterX() - font.MeasureText(text) * 0.5f, r.CenterY(), font, color);
}

// A raised panel: filled, with a one-pixel edge.
inline void DrawPanel(gfx::Canvas& canvas, const gfx::Rect& r, float radius, gfx::Color fill = kPanelColor) {
    canvas.DrawRoundRect(r, radius, radius, gfx::Paint(fill));
    gfx::Paint edge(kPanelEdgeColor);
    edge.SetStroke(true);
    edge.SetStrokeWidth(1.0f);
    canvas.DrawRoundRect(r.Inset(0.5f, 0.5f), radius, radius, edge);
}

} // namespace app_style
