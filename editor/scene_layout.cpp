/*
 * Maps rectangles drawn for a fixed design size into the current view. PlaceInSection may first
 * move a control to another section or row, then scales it into the rectangle SectionRect gives,
 * while PlacePageControl handles the setup page without sections. Several rules recognise a
 * control by its exact design coordinates, so changing a control's design rectangle means checking
 * the constants here as well.
 */
#include "editor/scene_layout.h"

#include <algorithm>
#include <cmath>

namespace qvskia {

namespace {
constexpr gfx::Rect kDesignSections[kSectionCount] = {
    {16, 52, 342, 347},   {16, 359, 342, 441},  {354, 52, 822, 441},  {834, 52, 1264, 236},
    {834, 248, 1264, 441}, {16, 456, 342, 622},  {354, 456, 649, 622}, {661, 456, 956, 622},
    {968, 456, 1264, 622}, {16, 640, 1264, 744},
};
// Each entry equals the width of the same section above, such as 342 - 16 = 326. PlaceInSection
// divides by it to get the horizontal scale.
constexpr float kSectionDesignWidths[kSectionCount] = {326, 326, 468, 430, 430, 326, 295, 295, 296, 1248};
constexpr float kWideMinWidth = 1100.0f;
constexpr float kTallMinHeight = 900.0f;
constexpr float kLowHeight = 750.0f;
constexpr float kBand = 74.0f; // the band under the top rows that layout variant 1 removes
constexpr gfx::Rect kWholeVisual = {0, 0, 468, 389};
constexpr int kVoicesSection = 1;
constexpr int kEffectsSection = 4;

// Halves away from zero.
float Round(float v) {
    return std::round(v);
}

gfx::Rect GenericPlace(const gfx::Rect& s, float g, float a, const gfx::Rect& d) {
    gfx::Rect r;
    r.left = s.left + g * d.left;
    r.right = s.left + g * d.right;
    if (a == 1.0f) {
        r.top = s.top + d.top;
        r.bottom = s.top + d.bottom;
        return r;
    }
    // Only controls of at least 150 by 40 grow in height; smaller ones keep theirs and just have
    // their centre scaled. With a at 1.2 and the section's top at 52, a control from 100 to 130
    // has its centre at 138 and lands at 175 to 205.
    float h = d.Height();
    if (d.Width() >= 150.0f && d.Height() >= 40.0f) {
        h = d.Height() * a;
    }
    r.top = s.top + (d.top + d.Height() / 2) * a - h / 2;
    r.bottom = r.top + h;
    return r;
}
} // namespace

gfx::Rect DesignSectionRect(int type) {
    return type >= 0 && type < kSectionCount ? kDesignSections[type] : kDesignSections[kBottomStripSection];
}

float LayoutWideScale(const SceneLayout& l) {
    if (l.Narrow() || l.visualMaximized) {
        return 1.0f;
    }
    // Growth starts above a height of 760 and stops near 1037; a height of 900 gives about 1.2.
    return std::clamp((l.height - 68.0f) / 692.0f, 1.0f, 1.4f);
}

gfx::Rect SceneLayout::SectionRect(int type) const {
    const float o = layoutVariant == 1 ? 0.0f : kBand;
    if (visualMaximized && type == kVisualSection) {
        return {0, 0, width, height};
    }
    // In compact views the strip is fixed to the view's bottom, 12 below ContentBottom. This must
    // come before the narrow table, whose strip scrolls with the page.
    if (Compact() && type == kBottomStripSection) {
        return {16, height - 138, width - 16, height - 34};
    }
    if (Narrow()) {
        // Two equal columns with margins of 16 and a gap of 12.
        const float half = (width - 44) / 2;
        const float leftR = half + 16;
        const float rightL = half + 28;
        const float rightR = 2 * half + 28;
        switch (type) {
        case 0: return {16, 52, leftR, 441};
        case 1: return {16, 359, leftR, 441};
        case 2: return {rightL, 52, rightR, std::min(ContentBottom(), 441.0f)};
        case 3: return {16, 453, leftR, layoutVariant == 1 ? 637.0f : 711.0f};
        case 4: return {rightL, 453, rightR, 646};
        case 5: return {16, 658 + o, leftR, 824 + o};
        case 6: return {rightL, 658 + o, rightR, 824 + o};
        case 7: return {16, 836 + o, leftR, 1002 + o};
        case 8: return {rightL, 836 + o, rightR, 1002 + o};
        default: return {16, 1020 + o, width - 16, 1124 + o};
        }
    }
    gfx::Rect r = DesignSectionRect(type);
    if (type == kVisualSection && height < kLowHeight) {
        r.bottom = std::min(ContentBottom(), r.bottom);
    }
    if (type == 0 && (width < kWideMinWidth || height < kTallMinHeight)) {
        r.bottom = 441;
    }
    // The band goes to section 3 and is taken from section 4, so their border moves from 236 and
    // 248 to 310 and 322.
    if (type == 3) {
        r.bottom += o;
    } else if (type == 4) {
        r.top += o;
    }
    const float sx = (width - 32) / 1248;
    const float sy = LayoutWideScale(*this);
    return {16 + (r.left - 16) * sx, 52 + (r.top - 52) * sy, 16 + (r.right - 16) * sx, 52 + (r.bottom - 52) * sy};
}

float LayoutHeroSplit(const SceneLayout& layout, int section) {
    if (section != 0) {
        return LayoutWideScale(layout);
    }
    // Section 0 also grows over the voices section when that merges away.
    const float h = layout.SectionRect(0).Height();
    // When section 0 takes over the voices section at scale 1, this is 389 / 295, about 1.32.
    return h > 0 ? h / DesignSectionRect(0).Height() : 1.0f;
}

gfx::Rect SceneLayout::PlaceInSection(int section, const gfx::Rect& design) const {
    gfx::Rect d = design;
    // The voices controls move into the effects section before the scales are taken. Those with a
    // negative top become a row of buttons: a left of 132 gives column 2, so 205 to 299. The tops
    // 76 and 89 are matched again below.
    if (section == kVoicesSection && (width < kWideMinWidth || height < kTallMinHeight)) {
        const float h = d.Height();
        if (d.top < 0) {
            d.left = Round(d.left / 66) * 98 + 9;
            d.right = d.left + 94;
            d.top = 76;
        } else {
            d.left = 214;
            d.right = 416;
            d.top = 89;
        }
        d.bottom = d.top + h;
        section = kEffectsSection;
    }
    const gfx::Rect s = SectionRect(section);
    const float g = s.Width() / kSectionDesignWidths[section];
    const float a = LayoutHeroSplit(*this, section);
    switch (section) {
    case kVisualSection:
        if (d == kWholeVisual) {
            return s;
        }
        if (visualMaximized) {
            // Controls keep their size over a maximised visual, and those on the right hold their
            // distance from the right edge: in a view 1280 wide, 400 to 460 becomes 1212 to 1272.
            if (d.right > 390) {
                return {width - (468 - d.left), d.top, width - (468 - d.right), d.bottom};
            }
            return d;
        }
        break;
    case 3:
        if (layoutVariant != 1 && d.top >= 182) {
            d = d.Offset(0, -8);
        }
        break;
    case kEffectsSection:
        if (width >= kWideMinWidth && layoutVariant != 1) {
            if (d.top == 0 && d.right == 430) {
                d.right = 168;
            } else if (d.top == 76 || d.top == 89) {
                d = d.Offset(0, -44);
            } else if (d.top == 39) {
                d.top = 0;
                d.bottom = 25;
            }
        }
        break;
    case 6:
    case 7:
    case 8:
        if (layoutVariant == 2 && d.top == 44 && d.left >= 73) {
            // The added 0.1 keeps rounding from dropping a column. The first k columns give up
            // their room: in section 7 with k at 2, columns 2 and 3 become 147.5 wide, starting at
            // 0 and 147.5.
            const int c = int(d.left / 73 + 0.1f);
            const int k = stretchHeadsLocked && section != 6 ? 2 : 1;
            if (c >= k) {
                const float f = kSectionDesignWidths[section] / float(4 - k);
                d.left = float(c - k) * f;
                d.right = d.left + f;
            }
        }
        break;
    case kBottomStripSection: {
        const auto stretch = [&](float x) {
            // The first 144 units keep their size and the rest share the remaining width: in a
            // strip 1800 wide, x 696 lands at 972.
            return x <= 144 ? s.left + x : s.left + (x - 144) * (s.Width() - 144) / 1104 + 144;
        };
        gfx::Rect r = GenericPlace(s, g, a, d);
        r.left = stretch(d.left);
        r.right = stretch(d.right);
        return r;
    }
    default:
        break;
    }
    return GenericPlace(s, g, a, d);
}

gfx::Rect SceneLayout::PlacePageControl(float W, float H, int group, const gfx::Rect& design) {
    if (group == -3) {
        return {W - 198, H - 29, W - 108, H - 5};
    }
    if (group == -4) {
        return {W - 100, H - 29, W - 16, H - 5};
    }
    if (group != 1) {
        return design;
    }
    if (W >= kWideMinWidth) {
        const auto sx = [&](float x) { return (x - 16) * (W - 32) / 1068 + 16; };
        return {sx(design.left), design.top, sx(design.right), design.bottom};
    }
    const float d = W - 48;
    const float q = d / 4;
    gfx::Rect r = design;
    float h = r.Height();
    if (std::fabs(h - 102.0f) <= 0.1f) {
        h -= 6; // the setup knobs are drawn a little shorter in one column
    }
    // Controls sit 130 apart in the design and are refilled four to a row: a left of 684 is number
    // 5, so row 1, column 1.
    const int i = int(Round((r.left - 34) / 130));
    const int row = i / 4;
    const int col = i % 4;
    const auto box = [&](float x, float w, float y, float hh) {
        return gfx::Rect::MakeXYWH(x, y, w < 0 ? r.Width() : w, hh);
    };
    const auto full = [&](float y, float hh) { return box(24, d, y, hh); };
    const float y0 = r.top;
    if (y0 == 156) {
        return box(W - 24 - r.Width(), r.Width(), 156, h);
    }
    if (y0 == 192) {
        const int n = int((r.left - 34) / 260 + 0.1f);
        // Here the pitch is 260 and two controls share a row, each column being half the width
        // less a gap of 16.
        const float rr = (d - 16) / 2 / 244;
        const float x = (r.left - 34 - 260.0f * float(n)) * rr + (d + 16) * float(n % 2) / 2 + 24;
        return box(x, r.Width() * rr, float(n / 2) * 56 + 192, h);
    }
    if (y0 == 250) {
        return box(float(col) * q + 24, q, float(row) * 110 + 320, h);
    }
    if (y0 == 386) {
        return box(float(col) * q + 24, q, float(row) * 110 + 585, h);
    }
    if (y0 == 389) {
        return gfx::Rect::MakeLTRB(24, 825, d + 24, 924);
    }
    if (y0 == 420) {
        return full(750, h);
    }
    if (y0 == 526) {
        return box(float(i) * q + 24, q, 970, h);
    }
    if (y0 == 635) {
        return box(float(i) * q + 24, q - 8, 1079, h);
    }
    if (y0 == 537) {
        return full(1125, h);
    }
    // A control whose top matches none of the rows keeps its design rectangle.
    return design;
}

} // namespace qvskia
