/*
 * Paints the chain as a row of small marks at fixed offsets from the left edge, centred
 * vertically. One state read at the start of Draw decides which marks are bright or faint, so a
 * single drawing cannot mix two states. The width is not used to scale the marks.
 */
#include "editor/widgets/chain_badge.h"

#include "drawing/drawing_helpers.h"
#include "editor/widgets/widget_host.h"
#include "gfx/canvas.h"
#include "gfx/path.h"
#include "gfx/shader.h"

namespace qvskia {

namespace {
constexpr uint32_t kHover = 0xFF24201D, kRest = 0x99101113, kStroke = 0x66DF6A3C;
constexpr uint32_t kColorA = 0xFFDF6A3C, kColorB = 0xFF8FD8B4;
// The same RGB as the full colours with alpha 0x2E, about 18 percent, for parts that are not in
// use.
constexpr uint32_t kFaintA = 0x2EDF6A3C, kFaintB = 0x2E8FD8B4;
constexpr uint32_t kGlyph = 0xFFB8A98B, kFaintGlyph = 0x2EB8A98B;
constexpr unsigned kDimAlpha = 128;
constexpr float kDotRadius = 3.2f;
} // namespace

ChainBadge::ChainBadge(WidgetHost& editor, const gfx::Rect& rect) : Control(rect), editor_(editor) {
}

void ChainBadge::OnMouseDown(float, float, const qvg::MouseMod&) {
    // While disabled the badge ignores presses and is drawn at half strength.
    if (!IsDisabled())
        editor_.ToggleChainDiagram();
}

void ChainBadge::Draw(gfx::Canvas& c) {
    const ExcitationChainState chain = editor_.ReadExcitationChain();
    const bool dim = IsDisabled();
    const gfx::Rect layerBounds = DrawBounds(); // the control only, not the whole view
    if (dim)
        c.SaveLayerAlpha(&layerBounds, kDimAlpha);
    const gfx::Rect& r = GetRect();
    const float L = r.left, cy = r.CenterY();
    gfx::Paint p;
    MakePaint(p, GetMouseIsOver() ? kHover : kRest);
    c.DrawRoundRect(r.Inset(0.5f, 0.5f), 4, 4, p);
    MakeStrokePaint(p, kStroke, 0.8f);
    c.DrawRoundRect(r.Inset(0.5f, 0.5f), 4, 4, p);
    MakePaint(p, kColorA);
    c.DrawCircle(L + 11, cy, kDotRadius, p);

    // Without slot B the whole bar goes faint, while the slot A dot keeps its full colour.
    const gfx::Color mix[2] = {chain.slotBActive ? kColorA : kFaintA, chain.slotBActive ? kColorB : kFaintB};
    MakePaint(p, 0xFFFFFFFF);
    p.shader = gfx::Shader::MakeLinearGradient({L + 17, cy}, {L + 41, cy}, mix, nullptr, 2);
    c.DrawRoundRect(gfx::Rect::MakeLTRB(L + 17, cy - 1.5f, L + 41, cy + 1.5f), 1.5f, 1.5f, p);
    if (chain.slotBActive) {
        // The bar is 24 long and the marker 2 wide, so its left edge travels 22. A mix of 0.5 puts
        // it at L + 28 to L + 30, centred on the bar.
        const float x = L + 17 + 22 * float(Clamp01(chain.exciterMix));
        MakePaint(p, kGlyph);
        c.DrawRoundRect(gfx::Rect::MakeLTRB(x, cy - 4, x + 2, cy + 4), 1, 1, p);
    }
    MakePaint(p, chain.slotBActive ? kColorB : kFaintB);
    c.DrawCircle(L + 47, cy, kDotRadius, p);

    gfx::Paint glyph;
    MakeStrokePaint(glyph, chain.envelopeInUse ? kGlyph : kFaintGlyph, 1);
    float x = L + 54;
    gfx::Path envelope;
    // A short flat start, a rise to the peak, a fall to a plateau and a final drop.
    envelope.MoveTo(x, cy + 5)
        .LineTo(x + 2.25f, cy + 5)
        .LineTo(x + 5.25f, cy - 5)
        .LineTo(x + 8.25f, cy - 0.5f)
        .LineTo(x + 11.7f, cy - 0.5f)
        .LineTo(x + 15, cy + 5);
    c.DrawPath(envelope, glyph);
    // Lit independently of the envelope glyph and of slot B.
    MakeStrokePaint(glyph, chain.filterManual ? kGlyph : kFaintGlyph, 1);
    x = L + 75;
    gfx::Path filter;
    filter.MoveTo(x, cy - 2.5f).LineTo(x + 6.5f, cy - 2.5f).QuadTo(x + 10.4f, cy - 2.5f, x + 13, cy + 5);
    c.DrawPath(filter, glyph);
    if (dim)
        c.Restore();
}

} // namespace qvskia
