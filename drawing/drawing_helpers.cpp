/*
 * Draws text, frames and icons straight onto a canvas. UI text is first split by ShapeUiText into
 * runs of one typeface each, and measuring, fitting, wrapping and drawing all go through that
 * split, so a measured width matches what is drawn even when fallback fonts are needed. Monospace
 * text skips it and uses one font. Paints start from MakePaint, which callers then adjust, and
 * drawing with a null canvas does nothing.
 */
#include "drawing/drawing_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gfx/path.h"
#include "gfx/shader.h"

namespace qvskia {

namespace {

constexpr const char* kMonoFamily = "Consolas";
constexpr const char* kUiFamily = "Segoe UI";
constexpr int kMonoBoldWeight = 700;
constexpr int kUiBoldWeight = 600;
constexpr float kMonoAdvanceEm = 0.6f; // the fixed estimate of right-aligned monospace text
constexpr float kWrapLineGap = 5;
constexpr float kIconDesignSize = 20;

struct Typefaces {
    std::shared_ptr<gfx::Typeface> mono, monoBold, ui, uiBold;
};

// Looked up once, on first use, and kept for the life of the process.
const Typefaces& Faces() {
    // Initialisation of a function-local static runs once even when several threads arrive
    // together, which is what makes the lookup thread-safe.
    static const Typefaces faces = [] {
        gfx::FontManager& fm = gfx::FontManager::Default();
        Typefaces t;
        t.mono = fm.MatchFamilyStyle(kMonoFamily, gfx::FontStyle{400, false});
        t.monoBold = fm.MatchFamilyStyle(kMonoFamily, gfx::FontStyle{kMonoBoldWeight, false});
        t.ui = fm.MatchFamilyStyle(kUiFamily, gfx::FontStyle{400, false});
        t.uiBold = fm.MatchFamilyStyle(kUiFamily, gfx::FontStyle{kUiBoldWeight, false});
        return t;
    }();
    return faces;
}

gfx::Font MakeFont(std::shared_ptr<gfx::Typeface> face, float size) {
    gfx::Font f(std::move(face), size);
    // Subpixel placement lets glyphs sit at fractional positions, so text that moves or is centred
    // does not snap to whole pixels.
    f.SetAntiAliasEdging(true);
    f.SetSubpixel(true);
    return f;
}

float RunsWidth(const std::vector<UiTextRun>& runs) {
    float width = 0;
    for (const UiTextRun& run : runs)
        width += run.font.MeasureText(run.text);
    return width;
}

bool IsContinuationByte(unsigned char c) {
    return c >= 0x80 && c <= 0xBF;
}

} // namespace

void MakePaint(gfx::Paint& paint, uint32_t color) {
    // Replaces the whole paint, so style, stroke width or shader must be set after this call, not
    // before.
    paint = gfx::Paint(color);
    paint.antiAlias = true;
}

void MakeStrokePaint(gfx::Paint& paint, uint32_t color, float width) {
    MakePaint(paint, color);
    paint.style = gfx::Paint::Style::kStroke;
    paint.strokeWidth = width;
    paint.cap = gfx::Paint::Cap::kRound;
    paint.join = gfx::Paint::Join::kRound;
}

// The y is the text's baseline, and x is its left edge or, when centred, its middle.
void DrawMonoText(gfx::Canvas* canvas, const char* text, float x, float y, float size, uint32_t color,
                  bool bold, bool centred) {
    if (!canvas || !text)
        return;
    const gfx::Font font = MakeFont(bold ? Faces().monoBold : Faces().mono, size);
    gfx::Paint paint;
    MakePaint(paint, color);
    const size_t len = std::strlen(text);
    if (centred)
        x -= font.MeasureText(text, len) * 0.5f;
    canvas->DrawSimpleText(text, len, x, y, font, paint);
}

// Places the text by an estimate instead of measuring it: 5 characters at size 10 start 5 * 10 *
// 0.6 = 30 left of rightX. The count is in bytes, so the estimate suits ASCII text such as
// numbers.
void DrawMonoTextRight(gfx::Canvas* canvas, const char* text, float rightX, float y, float size,
                       uint32_t color) {
    if (!text)
        return;
    DrawMonoText(canvas, text, rightX - (float)std::strlen(text) * size * kMonoAdvanceEm, y, size, color,
                 false, false);
}

gfx::Font MakeUiFont(float size, bool bold) {
    return MakeFont(bold ? Faces().uiBold : Faces().ui, size);
}

// Splits the text wherever the typeface has to change. The runs joined in order give the input
// bytes back, and an empty text gives one empty run.
std::vector<UiTextRun> ShapeUiText(const std::string& text, float size, bool bold) {
    const gfx::Font base = MakeUiFont(size, bold);
    bool ascii = true;
    // Pure ASCII takes the short way out with a single run in the base font, without a glyph
    // lookup for each character.
    for (unsigned char c : text)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return {UiTextRun{base, text}};

    std::vector<UiTextRun> runs;
    const int weight = bold ? kUiBoldWeight : 400;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = pos;
        // Decoding moves pos past the character, so start and pos bound its bytes for the append
        // below.
        const uint32_t cp = gfx::DecodeUtf8(text.data(), text.size(), &pos);
        gfx::Font font = base;
        // Glyph 0 is the missing-glyph box, so the system is asked for another typeface that has
        // the character. If it knows none, the base font stays and draws the box.
        if (base.UnicharToGlyph(cp) == 0) {
            auto fallback = gfx::FontManager::Default().MatchFamilyStyleCharacter(
                kUiFamily, gfx::FontStyle{weight, false}, cp);
            if (fallback)
                font.SetTypeface(fallback);
        }
        // A new run begins only when the typeface differs from the last one. A Latin letter, two
        // characters sharing one fallback face and another Latin letter give three runs.
        if (runs.empty() || runs.back().font.GetTypeface() != font.GetTypeface())
            runs.push_back({font, ""});
        runs.back().text.append(text, start, pos - start);
    }
    return runs;
}

float MeasureUiText(const std::string& text, float size, bool bold) {
    return RunsWidth(ShapeUiText(text, size, bold));
}

void DrawUiText(gfx::Canvas* canvas, const std::string& text, float x, float y, float size, uint32_t color,
                bool bold, bool centred) {
    if (!canvas)
        return;
    const std::vector<UiTextRun> runs = ShapeUiText(text, size, bold);
    gfx::Paint paint;
    MakePaint(paint, color);
    if (centred)
        x -= RunsWidth(runs) * 0.5f;
    for (const UiTextRun& run : runs) {
        canvas->DrawString(run.text, x, y, run.font, paint);
        // Each run starts where the one before ended. A single run has no successor, so its
        // measurement is saved.
        if (runs.size() > 1)
            x += run.font.MeasureText(run.text);
    }
}

// Shortens the text from its end until it fits with three dots added. A maxWidth of zero or less
// means no limit, and a text that already fits comes back without dots.
std::string FitUiText(std::string text, float maxWidth, float size, bool bold) {
    if (maxWidth <= 0 || MeasureUiText(text, size, bold) <= maxWidth)
        return text;
    while (!text.empty()) {
        // Remove one whole character: continuation bytes, then the byte that leads them.
        while (!text.empty() && IsContinuationByte((unsigned char)text.back()))
            text.pop_back();
        if (!text.empty())
            text.pop_back();
        // The dots are measured with the rest, so the result fits as a whole. When not even one
        // character fits, the text runs empty and the dots alone are returned, though they may be
        // wider than maxWidth.
        if (MeasureUiText(text + "...", size, bold) <= maxWidth)
            break;
    }
    return text + "...";
}

// Fills lines greedily, breaking at spaces only. A word wider than maxWidth is not split and
// sticks out on a line of its own, and text beyond maxLines is dropped without dots.
void DrawWrappedUiText(gfx::Canvas* canvas, const std::string& text, float x, float y, float maxWidth,
                       float size, uint32_t color, int maxLines) {
    int drawn = 0;
    auto drawLine = [&](const std::string& line) {
        // The empty case arises when the first word is already too wide: nothing was gathered
        // before it, and no line must be used up for that.
        if (line.empty() || drawn >= maxLines)
            return;
        // Baselines lie size + 5 apart, so at size 12 the second line is 17 below the first.
        DrawUiText(canvas, line, x, y + (size + kWrapLineGap) * (float)drawn, size, color, false, false);
        ++drawn;
    };
    std::string line;
    size_t start = 0;
    // After the last word start becomes size + 1, which ends the loop; a text ending in a space
    // gives one more, empty word.
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        // Several spaces in a row yield empty words, so they collapse into the single space added
        // below.
        if (word.empty())
            continue;
        const std::string candidate = line.empty() ? word : line + " " + word;
        if (MeasureUiText(candidate, size, false) > maxWidth) {
            drawLine(line);
            line = word;
        } else {
            line = candidate;
        }
    }
    // The loop draws a line only when the next word overflows it, so the last one is still waiting
    // here.
    drawLine(line);
}

void DrawCard(gfx::Canvas* canvas, float x, float y, float width, float height) {
    if (!canvas)
        return;
    const gfx::RRect rr = gfx::RRect::MakeRectXY(gfx::Rect::MakeXYWH(x, y, width, height), 10, 10);
    gfx::Paint fill;
    MakePaint(fill, 0xFF16171A);
    const gfx::Color colors[2] = {0xFF191A1C, 0xFF141517};
    // The gradient runs from the top-left to the bottom-right corner, and its end points follow
    // the card's position, so cards look alike wherever they stand.
    fill.shader = gfx::Shader::MakeLinearGradient({x, y}, {x + width, y + height}, colors, nullptr, 2);
    canvas->DrawRRect(rr, fill);
    gfx::Paint border;
    MakePaint(border, 0xFF303134);
    // The stroke is centred on the outline, so 0.4 of the border lies outside the given rectangle.
    border.style = gfx::Paint::Style::kStroke;
    border.strokeWidth = 0.8f;
    canvas->DrawRRect(rr, border);
}

void DrawSectionLabel(gfx::Canvas* canvas, const char* text, float x, float y, uint32_t accent) {
    if (!canvas)
        return;
    gfx::Paint bar;
    MakePaint(bar, accent);
    // The bar is 3 wide and 12 high, placed around the baseline y so that it stands beside the
    // capitals of the label.
    canvas->DrawRRect(gfx::RRect::MakeRectXY(gfx::Rect::MakeLTRB(x, y - 10, x + 3, y + 2), 1, 1), bar);
    DrawUiText(canvas, text ? text : "", x + 11, y, 12, 0xFFB8A98B, true, false);
}

void DrawLine(gfx::Canvas* canvas, float x0, float y0, float x1, float y1, uint32_t color, float width) {
    if (!canvas)
        return;
    gfx::Paint p;
    MakePaint(p, color);
    p.strokeWidth = width;
    p.cap = gfx::Paint::Cap::kRound;
    canvas->DrawLine(x0, y0, x1, y1, p);
}

// Icons are designed in a square of 20 units about the origin with y pointing down. The scale
// applies to strokes too: at size 10 a stroke of 2 comes out 1 wide. Kinds made of strokes fill
// the path, which is drawn once at the end, and the others draw their shapes at once.
void DrawGlyphIcon(gfx::Canvas* canvas, int kind, float cx, float cy, float size, uint32_t color) {
    if (!canvas || kind < 0 || kind > 12)
        return;
    canvas->Save();
    canvas->Translate(cx, cy);
    canvas->Scale(size / kIconDesignSize, size / kIconDesignSize);
    gfx::Paint stroke, fill;
    MakeStrokePaint(stroke, color, 2);
    MakePaint(fill, color);
    gfx::Path path;
    constexpr double kDeg = M_PI / 180.0;
    switch (kind) {
    case 0:
        path.MoveTo(-9, 0).LineTo(-7, 0);
        path.CubicTo(-5.5f, 0, -5.5f, -7, -3.5f, -7).CubicTo(-1.5f, -7, -1.5f, 7, 0.5f, 7);
        path.CubicTo(2.5f, 7, 2.5f, -4, 4.5f, -4).CubicTo(6.2f, -4, 6.2f, 0, 7.5f, 0).LineTo(9, 0);
        break;
    case 1:
        canvas->DrawCircle(0, 0, 2.35f, fill);
        for (int i = 0; i < 6; ++i) {
            // Subtracting 90 degrees puts the first dot at the top; the others follow clockwise
            // every 60 degrees.
            const double a = (60.0 * i - 90.0) * kDeg;
            canvas->DrawCircle((float)(6.2 * std::cos(a)), (float)(6.2 * std::sin(a)), 2.35f, fill);
        }
        break;
    case 2:
        for (float x : {-6.5f, 0.0f, 6.5f})
            canvas->DrawCircle(x, 0, 1.75f, fill);
        break;
    case 3:
        canvas->DrawCircle(-6.5f, -3.5f, 1.75f, fill);
        canvas->DrawCircle(0, 2.5f, 1.75f, fill);
        canvas->DrawCircle(6.5f, -1, 1.75f, fill);
        break;
    case 4:
        path.MoveTo(2.5f, -5).LineTo(-2.5f, 0).LineTo(2.5f, 5);
        break;
    case 5:
        path.MoveTo(-2.5f, -5).LineTo(2.5f, 0).LineTo(-2.5f, 5);
        break;
    case 6:
        path.MoveTo(-5, -5).LineTo(5, 5).MoveTo(5, -5).LineTo(-5, 5);
        break;
    case 7:
        canvas->DrawCircle(0, 0, 6, stroke);
        canvas->DrawCircle(0, 0, 3.4f, fill);
        break;
    case 8:
        canvas->DrawRRect(gfx::RRect::MakeRectXY(gfx::Rect::MakeLTRB(-5, -5, 5, 5), 1, 1), fill);
        break;
    case 9:
        // A further MoveTo starts a separate stroke in the same path: first the two sides of the
        // arrowhead, then its shaft from the same corner.
        path.MoveTo(-2, -7).LineTo(-7, -7).LineTo(-7, -2).MoveTo(-7, -7).LineTo(-1, -1);
        path.MoveTo(2, 7).LineTo(7, 7).LineTo(7, 2).MoveTo(7, 7).LineTo(1, 1);
        break;
    case 10:
        path.MoveTo(-7, -3).LineTo(-3, -3).LineTo(-3, -7).MoveTo(-3, -3).LineTo(-8, -8);
        path.MoveTo(7, 3).LineTo(3, 3).LineTo(3, 7).MoveTo(3, 3).LineTo(8, 8);
        break;
    case 11: {
        for (int i = 0; i < 32; ++i) {
            const double a = (11.25 * i - 90.0) * kDeg;
            // Four points make one tooth: in each group points 1 and 2 lie on the outer radius, 0
            // and 3 on the inner. The 32 points give eight teeth, 11.25 degrees apart from point
            // to point.
            const double r = (i % 4 == 1 || i % 4 == 2) ? 8.0 : 6.4;
            const float px = (float)(r * std::cos(a)), py = (float)(r * std::sin(a));
            if (i == 0)
                path.MoveTo(px, py);
            else
                path.LineTo(px, py);
        }
        path.Close();
        // Drawn before the stroke is thinned, so the hub keeps the width of 2 while the outline
        // drawn at the end gets 1.6.
        canvas->DrawCircle(0, 0, 2.6f, stroke);
        stroke.strokeWidth = 1.6f;
        break;
    }
    case 12:
        stroke.strokeWidth = 1.5f;
        for (int g = 0; g < 3; ++g) {
            // The rails lie at -5, 0 and 5, with the middle knob to the right and the outer two to
            // the left.
            const float y = 5.0f * g - 5.0f;
            canvas->DrawLine(-7.5f, y, 7.5f, y, stroke);
            canvas->DrawCircle(g == 1 ? 3.5f : -3.5f, y, 2.3f, fill);
        }
        break;
    }
    // For the kinds that have drawn their circles and squares already the path is empty, and this
    // adds nothing.
    canvas->DrawPath(path, stroke);
    canvas->Restore();
}

void DrawChevron(gfx::Canvas* canvas, float x, float y, float size, uint32_t color, bool up) {
    if (!canvas)
        return;
    // The sign of d turns the chevron over. At size 10 pointing down, d is 2: the ends lie at y -
    // 2 and the tip at y + 2; pointing up swaps them.
    const float d = up ? -0.2f * size : 0.2f * size;
    gfx::Paint p;
    MakeStrokePaint(p, color, std::clamp(0.16f * size, 1.4f, 2.0f));
    gfx::Path path;
    path.MoveTo(x - 0.4f * size, y - d).LineTo(x, y + d).LineTo(x + 0.4f * size, y - d);
    canvas->DrawPath(path, p);
}

// At size 10 the upper chevron covers y - 6 to y - 2 and the lower one y + 2 to y + 6, which
// leaves a gap of 4 about y.
void DrawUpDownChevrons(gfx::Canvas* canvas, float x, float y, float size, uint32_t color) {
    DrawChevron(canvas, x, y - 0.4f * size, size, color, true);
    DrawChevron(canvas, x, y + 0.4f * size, size, color, false);
}

void DrawCloseButton(gfx::Canvas* canvas, float right, float top) {
    if (!canvas)
        return;
    // The button is 56 by 23, set 14 in from the right edge and 12 down from the top.
    const gfx::Rect r = gfx::Rect::MakeLTRB(right - 70, top + 12, right - 14, top + 35);
    gfx::Paint p;
    MakePaint(p, 0xFF24252A);
    canvas->DrawRRect(gfx::RRect::MakeRectXY(r, 5, 5), p);
    // Text is placed by its baseline, so 4 is added to the middle to make the capitals look
    // centred vertically.
    DrawUiText(canvas, "CLOSE", r.CenterX(), r.CenterY() + 4, 11, 0xFFB8A98B, true, true);
}

void DrawPanelFrame(gfx::Canvas* canvas, const gfx::Rect& rect) {
    if (!canvas)
        return;
    gfx::Paint fill;
    MakePaint(fill, 0xFF0E0F11);
    canvas->DrawRRect(gfx::RRect::MakeRectXY(rect, 14, 14), fill);
    gfx::Paint border;
    MakeStrokePaint(border, 0xFF3D3F43, 1);
    // Undoes the round cap and join that MakeStrokePaint sets.
    border.cap = gfx::Paint::Cap::kButt;
    border.join = gfx::Paint::Join::kMiter;
    // Moving the outline in by half the stroke width keeps the whole border inside the rectangle.
    canvas->DrawRRect(gfx::RRect::MakeRectXY(rect.Inset(0.5f, 0.5f), 14, 14), border);
}

float Clamp01(float v) {
    // The test comes first because std::clamp passes a NaN through. Infinity also gives 0, not the
    // nearer limit.
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}
double Clamp01(double v) {
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}
float ClampSigned(double v) {
    // Clamped as a double and narrowed afterwards, so a value too large for a float never reaches
    // the conversion.
    return std::isfinite(v) ? (float)std::clamp(v, -1.0, 1.0) : 0.0f;
}

std::string FormatPercent(double v) {
    char buf[16];
    // Clamping first bounds the text to "100%", well within the buffer; 0.256 gives "26%" and a
    // NaN "0%".
    std::snprintf(buf, sizeof buf, "%.0f%%", Clamp01(v) * 100.0);
    return buf;
}

} // namespace qvskia
