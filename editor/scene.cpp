/*
 * Draw clears the view, then paints either the setup page or the main page behind the widgets. The
 * main page takes its section rectangles from the editor's layout key, shifts them up by the page
 * scroll and paints in layers: cards, resonator figure, headers and labels, then the visual or the
 * chain diagram. The pointer handlers scroll through the same editor offsets: a press records the
 * starting point, a drag moves the page and asks for a relayout, and a release passes the smoothed
 * speed to the editor as a fling.
 */
#include "editor/scene.h"

#include <algorithm>
#include <cmath>

#include "drawing/drawing_helpers.h"
#include "editor/editor.h"
#include "editor/main_view_callbacks.h"
#include "gfx/canvas.h"
#include "gfx/paint.h"
#include "skins/canvas/resonator_figure.h"

namespace qvskia {

namespace {
constexpr gfx::Color kBackground = 0xFF0D0E10;
constexpr uint32_t kAccent = 0xFFDF6A3C;
constexpr uint32_t kCopper = 0xFFBE6B44;
constexpr uint32_t kText = 0xFFB8A98B;
constexpr uint32_t kDimText = 0xFF8D7F65;
constexpr uint32_t kRule = 0xFF26272B;
constexpr uint32_t kDivider = 0xFF2C2D31;
constexpr uint32_t kBoxFill = 0xFF111215;
constexpr uint32_t kBoxBorder = 0xFF2A2B30;
constexpr const char* kUsageLine = "DRAG: ADJUST   SHIFT: FINE   WHEEL: ADJUST   DOUBLE CLICK: RESET";
constexpr uint32_t kHeadColours[3] = {0xFFCCAA58, 0xFF8DCEB6, 0xFFCB714D};
constexpr float kFigureInset = 1.0f; // inside the card's border
// Past a drawing's rectangle its anti-aliased edges may still touch pixels.
constexpr float kFringe = 4.0f;

// True when something drawn inside r may touch the pixels the canvas draws now: a frame of several
// areas runs the scene once for each, and the visual and the figure need not run for areas that
// hold neither (they draw nothing there, but cost as much as where they show).
bool Reaches(const gfx::Canvas& c, const gfx::Rect& r) {
    // The negative inset grows r by the fringe before it is mapped to device pixels, and rounding
    // outwards counts partly covered pixels as touched. The test may therefore draw needlessly but
    // does not drop an edge.
    const gfx::IRect device = gfx::IRect::RoundOut(c.GetTotalMatrix().MapRect(r.Inset(-kFringe, -kFringe)));
    return !device.Intersect(c.GetDeviceClipBounds()).IsEmpty();
}

void Text(gfx::Canvas& c, const char* text, float x, float y, float size, uint32_t colour, bool bold = false,
          bool centred = false) {
    DrawMonoText(&c, text, x, y, size, colour, bold, centred);
}

void FillRoundRect(gfx::Canvas& c, const gfx::Rect& r, float radius, uint32_t colour) {
    gfx::Paint p;
    MakePaint(p, colour);
    c.DrawRoundRect(r, radius, radius, p);
}

void StrokeRoundRect(gfx::Canvas& c, const gfx::Rect& r, float radius, uint32_t colour, float width) {
    gfx::Paint p;
    MakeStrokePaint(p, colour, width);
    c.DrawRoundRect(r, radius, radius, p);
}

void Card(gfx::Canvas& c, const gfx::Rect& r) {
    DrawCard(&c, r.left, r.top, r.Width(), r.Height());
}
} // namespace

// Both blocks must show and the view must be under 1300 for the room to run out: with both, 1299
// has no room and 1300 has.
bool HasWideHeaderRoom(const Editor& e) {
    return !(main_view::VocalExciter(e) && e.GetNamedValue("__externalAvailable") > 0.5 &&
             e.viewWidth < 1300.0f);
}

Scene::Scene(Editor& editor, const gfx::Rect& rect) : Control(rect), editor_(editor) {
}

void Scene::DrawTitle(gfx::Canvas& c) {
    const float W = editor_.viewWidth;
    if (W < 1100.0f || !HasWideHeaderRoom(editor_)) {
        return;
    }
    const char* title = editor_.GetNamedValue("__externalAvailable") > 0.5 ? "QUORVEL FX" : "QUORVEL";
    // The title is centred on the view but its centre stays at 620 or further right: at 1100 wide
    // the middle would be 550, so 620 is used, and the true middle takes over from 1240.
    Text(c, title, std::max(W / 2.0f, 620.0f), 31.0f, 12.0f, kText, true, true);
}

void Scene::Draw(gfx::Canvas& c) {
    // IsOpaque promises that nothing beneath shows through, which holds because this fills the
    // clip with an opaque colour before either page draws.
    c.Clear(kBackground);
    if (editor_.page == kPageMain) {
        DrawMainPage(c);
        return;
    }
    DrawSetupPage(c);
}

void Scene::DrawSetupPage(gfx::Canvas& c) {
    const float W = editor_.viewWidth, H = editor_.viewHeight;
    const bool singing = main_view::VocalExciter(editor_);
    const char* labels[3] = {"EXCITATION / VOICING", singing ? "VOCAL SYNTH" : "CONTOUR",
                             "EXCITATION FILTER / SETUP"};
    DrawTitle(c);
    // Exactly 1100 by 700 uses fixed coordinates, with neither clip nor scroll offset. The label
    // positions match those the wide branch below gives for an unscrolled page.
    if (W == 1100.0f && H == 700.0f) {
        DrawCard(&c, 16, 146, 1068, 520);
        DrawSectionLabel(&c, labels[0], 34, 174, kAccent);
        DrawSectionLabel(&c, labels[1], 34, 372, kAccent);
        DrawSectionLabel(&c, labels[2], 34, 510, kAccent);
        Text(c, kUsageLine, 24, 689, 10, kDimText);
        return;
    }
    const std::size_t p = std::size_t(kPageSetup);
    const float h = editor_.pageScroll[p];
    // An open overlay leaves out the card and its labels, while the title and the footer hint are
    // still drawn.
    if (!editor_.overlayOpen) {
        const float B = editor_.PageViewportBottom(true);
        DrawCard(&c, 16, 146, W - 32, B - 146);
        c.Save();
        // The labels move with the scroll, so they are cut at the card's edges instead of running
        // over the header or the footer.
        c.ClipRect(gfx::Rect{16, 146, W - 16, B});
        const bool narrow = W < 1100.0f;
        // This is the horizontal mapping that SceneLayout::PlacePageControl applies to the setup
        // controls, so labels and controls stay aligned: design x 34 stays 34 at a width of 1100
        // and becomes 43 at 1634.
        const float x = narrow ? 24.0f : (W - 32.0f) * 18.0f / 1068.0f + 16.0f;
        // The narrow positions sit just above the rows that PlacePageControl stacks in one column
        // (585 and 970 for the lower two groups). Move them together.
        const float ys[3] = {174.0f, narrow ? 570.0f : 372.0f, narrow ? 954.0f : 510.0f};
        for (int i = 0; i < 3; ++i) {
            DrawSectionLabel(&c, labels[i], x, ys[i] - h, kAccent);
        }
        c.Restore();
    }
    const char* hint = kUsageLine;
    // Only a page that overflows gets a scroll hint. It depends on whether the offset is at the
    // top, at the end or between them.
    if (editor_.pageScrollMax[p] > 0.0f && !editor_.overlayOpen) {
        hint = h <= 0.0f                       ? "SCROLL DOWN FOR MORE CONTROLS"
               : h >= editor_.pageScrollMax[p] ? "END OF PAGE / SCROLL UP FOR MORE"
                                               : "SCROLL UP OR DOWN FOR MORE CONTROLS";
    }
    Text(c, hint, 24, H - 10, 10, kDimText);
}

void Scene::DrawMainPage(gfx::Canvas& c) {
    const SceneLayout& L = editor_.layoutKey;
    const float W = L.width, H = L.height;
    const float h = editor_.pageScroll[0];
    // The maximised visual takes the whole view, so this returns before the title, the clip and
    // the cards, and the page scroll does not move it.
    if (editor_.vizMaximized) {
        editor_.DrawVisualSkinLayer(&c, gfx::Rect{0, 0, W, H}, 1);
        return;
    }
    const float s = LayoutWideScale(L);
    const auto section = [&](int i) { return L.SectionRect(i).Offset(0, -h); };
    // Only the part of y beyond 4 is scaled, and the 4 is added back unscaled: with a scale of
    // 1.2, y 26 lands 30.4 below the section's top, not 31.2.
    const auto rowY = [&](int i, float y) {
        return section(i).top + LayoutHeroSplit(L, i) * (y - 4.0f) + 4.0f;
    };
    // The same limits as in SceneLayout::SectionRect and PlaceInSection: below them section 0
    // reaches down over section 1, whose controls move into section 4. If the tests differed, a
    // card or label would appear without its controls.
    const bool merged = W < 1100.0f || H < 900.0f;
    const int mode = main_view::CloudMode(editor_);
    const bool loop = mode == 1;

    DrawTitle(c);
    DrawLine(&c, 16, 46, W - 16, 46, kRule, 1);
    c.Save();
    // Scrolled content must stay below the header rule and above the bottom strip. The title and
    // the rule are drawn before this because they lie outside the clip.
    c.ClipRect(gfx::Rect{0, 52, W, L.ContentBottom()});

    // The visual, section 2, is drawn later and has no card here. The index also picks the cached
    // picture, and cards_ holds five, so a section above 4 would need a larger array.
    for (int i : {0, 1, 3, 4}) {
        if (i == 1 && merged) {
            continue;
        }
        const gfx::Rect card = section(i);
        const auto draw = [&] {
            // The cached picture covers the card plus 2 units on each side, leaving room for its
            // soft edges. When DrawCached returns false, the card is painted directly.
            if (!cards_[i].DrawCached(c, card.Inset(-2, -2), 0, [&](gfx::Canvas& t) { Card(t, card); })) {
                Card(c, card);
            }
        };
        // The resonator's figure hides its card but for a rim: only the bands around what it
        // covers are drawn.
        const gfx::Rect hidden =
            i == 0 && ShowsResonatorFigure(card) ? ResonatorFigureCover(FigureRect(card)) : gfx::Rect{};
        if (hidden.IsEmpty()) {
            draw();
            continue;
        }
        // The outer edge lies past the image, whatever the clips' rounding.
        for (const gfx::Rect& band : gfx::BandsAround(card.Inset(-8, -8), hidden)) {
            // Each band needs its own save and restore: clips only shrink, so without them the
            // second band would be intersected with the first.
            c.Save();
            c.ClipRect(band);
            draw();
            c.Restore();
        }
    }
    // The figure goes over the card and under the headers, lamps and labels that follow.
    DrawResonatorPanel(c, section(0));

    const auto header = [&](int i, const char* label, float dx, float y, uint32_t colour) {
        const float x = section(i).left + dx;
        const float Y = rowY(i, y);
        DrawLine(&c, x - 7, Y - 9, x - 7, Y, colour, 2);
        Text(c, label, x, Y, 12, kText, true);
    };
    header(0, "RESONATOR", 16, 26, kCopper);
    header(3, "PARTICLES", 17, 27, 0xFFD4A44A);
    // In a wide view outside mode 1 there is no tab header, and PlaceInSection moves the tab
    // controls up into its room. The clamp keeps the tab number inside the three names.
    if (loop || W < 1100.0f) {
        static const char* const kTabs[3] = {"REVERB", "DELAY", "BLOOM"};
        header(4, kTabs[std::clamp(editor_.bottomTab, 0, 2)], 18, 60, kCopper);
    }
    header(5, "BUFFER", 15, 19, kCopper);

    // Section 0: the exciter row, the voices divider and the voice lamps.
    const gfx::Rect s0 = section(0);
    const float k0 = LayoutHeroSplit(L, 0);
    // From here the vertical positions use section 0's own scale, which exceeds the wide scale
    // when the section has grown over the voices section.
    const float exciterY = s0.top + 125.0f * k0 + 4.0f;
    DrawLine(&c, s0.left + 9, exciterY - 9, s0.left + 9, exciterY, editor_.chainView ? 0xFF6F3C26 : kCopper,
             2);
    Text(c, "EXCITER", s0.left + 16, exciterY, 11, editor_.chainView ? 0xFF5C5546 : kText, true);
    const float dividerY = s0.top + 212.0f * k0;
    DrawLine(&c, s0.left + 12, dividerY, s0.right - 12, dividerY, kDivider, 1);
    Text(c, "VOICES", s0.left + 10, s0.top + 246.0f * k0 + 4.0f, 10, kText, true);
    const EditorBridge& b = editor_.bridge;
    // A bridge without a readout function simply shows no lamps.
    if (b.getReadout != nullptr) {
        gfx::Paint lamp;
        for (int i = 0; i < 4; ++i) {
            const bool on = b.getReadout(b.userData, -6, i) > 0.0005;
            MakePaint(lamp, on ? kAccent : 0xFF3A3530);
            // The lamps' spacing follows the section's width but their radius does not: at a width
            // of 652, twice the design's 326, they sit at 308, 324, 340 and 356 from the left
            // edge.
            c.DrawCircle(s0.left + float(154 + 8 * i) * s0.Width() / 326.0f, s0.top + 242.0f * k0 + 4.0f,
                         2.0f, lamp);
        }
    }

    // "TRACKING" over the tracking selector, in the strip or in the bloom tab of the effects.
    if (merged) {
        // When merged, the selector lives in section 4 and belongs to tab 2, so its label is drawn
        // for that tab only.
        if (editor_.bottomTab == 2) {
            const gfx::Rect s4 = section(4);
            // 89 is the top PlaceInSection gives the moved selector, and 45 is that top after its
            // shift of 44 in wide views outside mode 1. The label's 315 is the middle of the
            // selector's 214 to 416.
            const float y = (loop || W < 1100.0f ? 89.0f : 45.0f) + 37.0f;
            DrawUiText(&c, "TRACKING", s4.left + s4.Width() * 315.0f / 430.0f, rowY(4, y), 10.5f, kText, true,
                       true);
        }
    } else {
        const gfx::Rect s1 = section(1);
        DrawUiText(&c, "TRACKING", s1.left + s1.Width() * 229.0f / 326.0f, s1.top + 56.0f * s + 4.0f, 10.5f,
                   kText, true, true);
    }

    // Section 3's small labels.
    const gfx::Rect s3 = section(3);
    Text(c, "granular texture", s3.left + 118, s3.top + 23 * s + 4, 10, kDimText);
    Text(c, "ENGINE", s3.left + 15, s3.top + 51 * s + 4, 10, kText, true);
    Text(c, "MATERIAL", s3.left + 15, s3.top + 73 * s + 4, 10, kDimText, true);
    // This is section 3's top before scrolling, as SectionRect gives it for narrow and wide views.
    const float base = W < 1100.0f ? 453.0f : 52.0f;
    const float r = loop ? 77.0f : 169.0f;
    // The labels' row depends on the mode: unscrolled in a wide view at scale 1, mode 1 puts them
    // at 52 + 73 + 4 = 129 and the other modes at 52 + 165 + 4 = 221.
    const float lowY = base - h + s * (r - 4.0f) + 4.0f;
    Text(c, "OUTPUT", s3.left + s3.Width() * (loop ? 185.0f : 15.0f) / 430.0f, lowY, 10, kDimText, true);
    Text(c, "MOTION", s3.left + s3.Width() * (loop ? 350.0f : 155.0f) / 430.0f, lowY, 10, kDimText, true);

    const gfx::Rect place = VisualPlace();
    // The scene may run once per redrawn area, so this skips the costly drawing for areas that do
    // not touch it.
    if (Reaches(c, place)) {
        if (editor_.chainView) {
            DrawChainDiagram(c, place);
        } else if (place.bottom > 52.0f && place.top < L.ContentBottom()) {
            editor_.DrawVisualSkinLayer(&c, place, 0);
        }
    }

    // Section 5's labels.
    const gfx::Rect s5 = section(5);
    Text(c, "TAPE", 16, s5.top + 41 * s + 4, 10, kText, true);
    // The label shows only while the particles' clock or the buffer sync is on.
    if (main_view::ParticlesClock(editor_) || editor_.GetNamedValue("bufferSync") > 0.5) {
        Text(c, "LENGTH", 16, s5.top + 152 * s + 4, 10, kText, true);
    }

    for (int i = 0; i < 3; ++i) {
        // The colour's own alpha is replaced by 55 percent: 140.25 + 0.5 truncates to 140.
        const uint32_t colour = (kHeadColours[i] & 0x00FFFFFFu) | (uint32_t(0.55f * 255.0f + 0.5f) << 24);
        StrokeRoundRect(c, section(6 + i), 7.0f, colour, 1.0f);
    }
    // The clip ends here because the footer hint below lies under the content's bottom edge and
    // would be cut away.
    c.Restore();
    if (editor_.pageScrollMax[0] > 0.0f) {
        Text(c, "SCROLL FOR MORE CONTROLS", 16, H - 10, 10, kDimText);
    }
}

// This gives section 2's rectangle as SectionRect does for a view that is not maximised, then
// applies the scroll. Both must change together, or the visual parts from the controls placed over
// it. A view 1044 wide gives 528 to 1028, and one 1280 wide gives 354 to 822.
gfx::Rect Scene::VisualPlace() const {
    const SceneLayout& L = editor_.layoutKey;
    const float W = L.width, H = L.height;
    gfx::Rect place;
    if (W < 1100.0f) {
        const float half = (W - 44.0f) / 2.0f;
        place = {half + 28.0f, 52.0f, 2.0f * half + 28.0f, std::min(L.ContentBottom(), 441.0f)};
    } else {
        const float bottom = H < 750.0f ? std::min(441.0f, L.ContentBottom()) : 441.0f;
        const float sx = (W - 32.0f) / 1248.0f;
        place = {(354.0f - 16.0f) * sx + 16.0f, 52.0f, (822.0f - 16.0f) * sx + 16.0f,
                 (bottom - 52.0f) * LayoutWideScale(L) + 52.0f};
    }
    return place.Offset(0, -editor_.pageScroll[0]);
}

// Areas are cut to the content region because DrawMainPage clips there. Off the main page both are
// empty, and while maximised only area 0 remains.
gfx::Rect Scene::AnimatedArea(int which) const {
    const SceneLayout& L = editor_.layoutKey;
    if (editor_.page != kPageMain) {
        return {};
    }
    if (editor_.vizMaximized) {
        return which == 0 ? gfx::Rect{0, 0, L.width, L.height} : gfx::Rect{};
    }
    const gfx::Rect content{0, 52, L.width, L.ContentBottom()};
    if (which == 0) {
        // The chain diagram stands still, so the visual's place needs no animation while it shows.
        return editor_.chainView ? gfx::Rect{} : VisualPlace().Intersect(content);
    }
    // The resonator figure and the voice lamps on it.
    return L.SectionRect(0).Offset(0, -editor_.pageScroll[0]).Intersect(content);
}

// DrawMainPage leaves a hole in the card, and DrawResonatorPanel fills it, on this one test. If
// the two used different conditions, the background could show through. A card that merely touches
// the content's edge counts as out of view.
bool Scene::ShowsResonatorFigure(const gfx::Rect& card) const {
    return card.bottom > 52.0f && card.top < editor_.layoutKey.ContentBottom();
}

gfx::Rect Scene::FigureRect(const gfx::Rect& card) {
    return card.Inset(kFigureInset, kFigureInset);
}

void Scene::DrawResonatorPanel(gfx::Canvas& c, const gfx::Rect& card) {
    if (!ShowsResonatorFigure(card) || !Reaches(c, FigureRect(card))) {
        return;
    }
    // The figure moves on the editor's own clock: the skins' record stands still for some skins.
    VisualFrameInput input = editor_.figureInput;
    input.time = editor_.frameInput.time;
    DrawResonatorFigure(&c, FigureRect(card), input);
}

void Scene::DrawChainDiagram(gfx::Canvas& c, const gfx::Rect& r) {
    const float sx = r.Width() / 468.0f;
    const float sy = LayoutWideScale(editor_.layoutKey);
    const auto X = [&](float x) { return r.left + x * sx; };
    const auto Y = [&](float y) { return r.top + y * sy; };
    // Text rows scale y and then add a fixed 4, as on the main page, while box edges use Y without
    // it.
    const auto row = [&](float y) { return r.top + y * sy + 4.0f; };
    const ExciterState state = main_view::Exciter(editor_);
    const bool singing = state.Sings();

    Card(c, r);
    // Insetting by half the line's width keeps the whole stroke inside r.
    StrokeRoundRect(c, r.Inset(0.6f, 0.6f), 10.0f, 0xBEDF6A3C, 1.2f);
    for (const auto& [x, y] : {std::pair{14.0f, 22.0f}, {20.0f, 162.0f}, {20.0f, 301.0f}}) {
        const float left = X(x), top = r.top + (y - 4.0f) * sy - 5.0f;
        FillRoundRect(c, gfx::Rect{left, top, left + 3.0f, top + 11.0f}, 1.0f, kAccent);
    }
    Text(c, "EXCITER CHAIN", X(22), row(18), 11, kText, true);
    DrawUiText(&c, "A \u21C4 B \u2192 ENVELOPE \u2192 FILTER \u2192 RESONATOR", X(22) + 90.0f, row(17), 8.5f,
               kDimText, false, false);
    const float boxes[4][4] = {
        {12, 32, 230, 120}, {238, 32, 456, 120}, {12, 148, 456, 276}, {12, 282, 456, 368}};
    for (const auto& bx : boxes) {
        const gfx::Rect box{X(bx[0]), Y(bx[1]), X(bx[2]), Y(bx[3])};
        FillRoundRect(c, box, 6.0f, kBoxFill);
        StrokeRoundRect(c, box.Inset(0.5f, 0.5f), 6.0f, kBoxBorder, 1.0f);
    }
    Text(c, "A", X(22), row(48), 10, kDimText, true);
    Text(c, singing ? "VOICE" : "B", X(248), row(48), 10, kDimText, true);
    Text(c, singing ? "VOCAL SYNTH" : "EXCITER ENVELOPE", X(28), row(158), 10, kText, true);
    // Singing takes precedence over the envelope's state. The advice to choose a kind appears only
    // when the voice is not singing and the effective kind is 0.
    if (singing) {
        Text(c, "SINGING", X(440), row(158), 8, kAccent, true, true);
    } else if (ExciterState::EffectiveKind(state) != 0) {
        Text(c, "ON", X(440), row(158), 8, kAccent, true, true);
    } else {
        Text(c, "IDLE", X(440), row(158), 8, kDimText, true, true);
        Text(c, "Envelope idle - choose Morph or S&H in slot A", X(28), row(188), 10, kDimText);
    }
    Text(c, "EXCITATION FILTER", X(28), row(297), 10, kText, true);
    DrawLine(&c, X(140), Y(292), X(140), Y(358), kBoxBorder, 1);
    Text(c, "VIZ PAUSED WHILE EDITING", X(16), row(378), 10, kDimText);
    Text(c, "ESC CLOSES", X(452) - 26.0f, row(378), 10, kDimText, false, true);
}

float Scene::PageTop() const {
    return editor_.page == kPageSetup ? 146.0f : 52.0f;
}

void Scene::OnMouseDown(float, float y, const qvg::MouseMod& mod) {
    const std::size_t p = std::size_t(std::clamp(editor_.page, 0, kPageCount - 1));
    const float bottom = editor_.PageViewportBottom(editor_.page == kPageSetup);
    // Only a touch inside the scrolling part of a page that overflows starts a scroll.
    grabbing_ = mod.IsTouch() && !editor_.overlayOpen && !editor_.vizMaximized && y >= PageTop() &&
                y <= bottom && editor_.pageScrollMax[p] > 0.0f;
    // Any press stops a running fling, even one that does not start a scroll.
    editor_.scrollVelocity = 0.0f;
    velocity_ = 0.0f;
    lastY_ = startY_ = y;
    lastTime_ = now();
    moved_ = false;
    page_ = editor_.page;
    startOffset_ = editor_.pageScroll[p];
}

void Scene::OnMouseDrag(float, float y, float, float, const qvg::MouseMod&) {
    if (!grabbing_ || editor_.overlayOpen || editor_.vizMaximized || editor_.page != page_) {
        return;
    }
    // Moving the finger up gives a positive distance and so a larger offset.
    const float d = startY_ - y;
    // Until the finger has moved 6 units the page stays put. The last time and position are left
    // alone too, so the first speed sample is measured from the press.
    if (!moved_ && std::fabs(d) < kDeadZone) {
        return;
    }
    const Clock::time_point t = now();
    const double dt = std::chrono::duration<double>(t - lastTime_).count();
    // Events less than a millisecond apart would give wild speeds. Skipping them without updating
    // the last time and position lets their movement count in the next sample.
    if (dt >= 0.001) {
        const double v = std::clamp(double(lastY_ - y) / dt, -double(kMaxVelocity), double(kMaxVelocity));
        // The weight of a new sample grows with the time it covers: after 0.035 s it is about
        // 0.63, so a first sample of 1000 gives a speed of about 632.
        velocity_ += float((1.0 - std::exp(-dt / kVelocitySmoothing)) * (v - velocity_));
        lastTime_ = t;
        lastY_ = y;
    }
    moved_ = true;
    const std::size_t p = std::size_t(std::clamp(page_, 0, kPageCount - 1));
    // The offset is counted from the press, not from the previous event. With a limit of 200, a
    // drag from 0 to 250 stops at 200, and the page starts back only once the finger has returned
    // past 200.
    editor_.pageScroll[p] = std::clamp(startOffset_ + d, 0.0f, editor_.pageScrollMax[p]);
    editor_.Relayout();
}

void Scene::OnMouseUp(float, float, const qvg::MouseMod&) {
    const Clock::time_point t = now();
    // The speed is kept only if the last sample is under 0.1 s old, so a finger that rests before
    // lifting does not fling the page.
    if (grabbing_ && moved_ && std::chrono::duration<double>(t - lastTime_).count() < kFlingWindow) {
        editor_.scrollVelocity = velocity_;
    }
    editor_.lastInertiaTime = t;
    grabbing_ = moved_ = false;
}

void Scene::OnMouseWheel(float, float y, const qvg::MouseMod&, float d) {
    const bool setup = editor_.page == kPageSetup;
    const float top = setup ? 146.0f : (editor_.vizMaximized ? 0.0f : 52.0f);
    // A wheel value that is not finite is dropped here, since it would otherwise spoil the scroll
    // offset. A step of 1 asks for a move of -90.
    if (y >= top && y <= editor_.PageViewportBottom(setup) && std::isfinite(d)) {
        editor_.ScrollBy(-90.0f * d);
    }
}

} // namespace qvskia
