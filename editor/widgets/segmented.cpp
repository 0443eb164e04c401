/*
 * Splits the rect into equal cells, and SegmentAt and Draw both work from that same division, so
 * the lit cell is the one a press would pick. The selection isn't stored here: Draw asks a
 * callback for it, and OnMouseDown only reports an index and lets the host re-sync. Draw has two
 * separate looks, chosen by largeLook, and only the default one fits its label size to the cell
 * width.
 */
#include "editor/widgets/segmented.h"

#include <algorithm>
#include <cmath>

#include "drawing/drawing_helpers.h"
#include "editor/widgets/widget_host.h"
#include "gfx/canvas.h"

namespace qvskia {

namespace {
constexpr uint32_t kBackground = 0xFF0D0E10;
constexpr uint32_t kSelected = 0xFFDF6A3C;
constexpr uint32_t kSelectedFree = 0xFFD4A44A;
constexpr uint32_t kSelectedDisabled = 0xFF494538;
constexpr uint32_t kHover = 0xFF1F2023;
constexpr uint32_t kLargeStroke = 0xFF34353A;
constexpr uint32_t kTextSelected = 0xFF111214, kText = 0xFFB8A98B;
constexpr uint32_t kTextSelectedDisabled = 0xFFE8DCC4, kTextDisabled = 0xFF8D7F65;
constexpr uint32_t kLargeTextSelected = 0xFF0D0E10, kLargeText = 0xFFE8DCC4;
constexpr float kMinLabelSize = 7;
constexpr float kLabelStep = 0.5f;
} // namespace

Segmented::Segmented(WidgetHost& editor, const gfx::Rect& rect, std::vector<std::string> segments,
                     std::function<int()> selected, std::function<void(int)> onSelect)
    : Control(rect), editor_(editor), segments_(std::move(segments)), selected_(std::move(selected)),
      onSelect_(std::move(onSelect)) {
}

// Scales x to a cell count and truncates: with four segments over 200 px, a pointer 130 px from
// the left gives 2.6, so index 2.
int Segmented::SegmentAt(float x) const {
    const int n = int(segments_.size());
    if (n == 0)
        return -1;
    const gfx::Rect& r = GetRect();
    const double t = double(x - r.left) / double(r.Width()) * n;
    // The negated test also catches NaN, which must not reach the int conversion below.
    if (!(t > 0))
        return 0;
    // On the right edge t equals n, one past the last index, so the minimum pulls it back.
    return std::min(int(t), n - 1);
}

void Segmented::OnMouseDown(float x, float, const qvg::MouseMod& mod) {
    if (mod.right || IsDisabled() || segments_.empty())
        return;
    // The choice is reported first because the sync that follows re-reads the state it changes.
    // Pressing the segment already selected reports it again.
    if (onSelect_)
        onSelect_(SegmentAt(x));
    editor_.SyncFromPlugin();
    SetDirty();
}

void Segmented::OnMouseOver(float x, float y, const qvg::MouseMod& mod) {
    const int index = SegmentAt(x);
    // Moves inside one segment ask for no repaint; only crossing into another does.
    if (index != hoverIndex_) {
        hoverIndex_ = index;
        SetDirty();
    }
    Control::OnMouseOver(x, y, mod);
}

void Segmented::OnMouseOut() {
    hoverIndex_ = -1;
    Control::OnMouseOut();
}

// Neighbouring centred labels meet halfway, so the mean of their widths must leave 5 px of the
// cell width w free. With w = 40, a pair averaging 37 px at size 10.5 exceeds 35 and drops to 10.
// The size carries over from pair to pair and only shrinks, ending at 7 even if a pair is still
// too wide. A single segment keeps its starting size.
float Segmented::FittedLabelSize() const {
    const size_t n = segments_.size();
    if (n == 0)
        return 10.5f;
    const float w = GetRect().Width() / float(n);
    float size = w < 35 ? 9.0f : 10.5f;
    for (size_t i = 0; i + 1 < n && size > kMinLabelSize; ++i) {
        while (size > kMinLabelSize) {
            const float mean =
                (MeasureUiText(segments_[i], size, true) + MeasureUiText(segments_[i + 1], size, true)) / 2;
            if (!(w - 5 < mean))
                break;
            size -= kLabelStep;
        }
    }
    return size;
}

void Segmented::Draw(gfx::Canvas& c) {
    const int n = int(segments_.size());
    if (n == 0)
        return;
    const gfx::Rect& r = GetRect();
    const float w = r.Width() / float(n);
    const bool disabled = IsDisabled();
    gfx::Paint p;
    if (largeLook) {
        for (int i = 0; i < n; ++i) {
            const bool sel = selected_ && selected_() == i;
            const gfx::Rect seg =
                gfx::Rect::MakeLTRB(r.left + i * w + 2, r.top, r.left + i * w + w - 2, r.bottom);
            // Selection wins over hover, and a disabled row shows no hover.
            MakePaint(p, sel ? kSelected : (hoverIndex_ == i && !disabled) ? kHover : kBackground);
            c.DrawRoundRect(seg, 4, 4, p);
            if (!sel) {
                MakeStrokePaint(p, kLargeStroke, 1);
                // The half-pixel inset keeps the 1 px stroke within the filled shape.
                c.DrawRoundRect(seg.Inset(0.5f, 0.5f), 4, 4, p);
            }
            DrawMonoText(&c, segments_[size_t(i)].c_str(), seg.CenterX(), seg.CenterY() + 4.5f, 13,
                         sel ? kLargeTextSelected : kLargeText, true, true);
        }
        return;
    }
    const float size = FittedLabelSize();
    MakePaint(p, kBackground);
    c.DrawRoundRect(r, 4, 4, p);
    const bool free = segments_.front() == "FREE";
    for (int m = 0; m < n; ++m) {
        const gfx::Rect seg =
            gfx::Rect::MakeLTRB(r.left + m * w + 1, r.top + 1, r.left + m * w + w - 1, r.bottom - 1);
        const bool sel = selected_ && selected_() == m;
        if (sel) {
            MakePaint(p, disabled ? kSelectedDisabled : free ? kSelectedFree : kSelected);
            c.DrawRoundRect(seg, 3, 3, p);
        } else if (hoverIndex_ == m && !disabled) {
            MakePaint(p, kHover);
            c.DrawRoundRect(seg, 3, 3, p);
        }
        const uint32_t color =
            disabled ? (sel ? kTextSelectedDisabled : kTextDisabled) : (sel ? kTextSelected : kText);
        DrawUiText(&c, segments_[size_t(m)], seg.CenterX(), seg.CenterY() + 3.5f, size, color, true, true);
    }
}

} // namespace qvskia
