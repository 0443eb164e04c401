/*
 * Rectangles computed from a SceneLayout, a plain value of width, height, maximised flag and
 * layout variant, are compared with numbers worked out from the 1280 x 760 design. SectionRect
 * gives the frame of a section, and PlaceInSection maps a control's section-relative design
 * rectangle into that frame, so its expected values build on the first. PlacePageControl needs no
 * layout object, only the window size, a control number and a design rectangle. LayoutWideScale
 * and LayoutHeroSplit give the vertical stretch used on taller windows.
 */
#include "editor/scene_layout.h"

#include <gtest/gtest.h>

namespace {

using qvskia::SceneLayout;

// Edges are compared within 1e-3 to absorb float rounding, and a failed edge does not stop the
// others from being reported.
void ExpectRect(const gfx::Rect& r, float l, float t, float rr, float b, const char* what) {
    EXPECT_NEAR(r.left, l, 1e-3) << what;
    EXPECT_NEAR(r.top, t, 1e-3) << what;
    EXPECT_NEAR(r.right, rr, 1e-3) << what;
    EXPECT_NEAR(r.bottom, b, 1e-3) << what;
}

TEST(SceneLayoutTest, SectionsAtTheDesignSizeAndBeyond) {
    SceneLayout l;
    l.layoutVariant = 1;
    // Section 0 is left out because below 900 high it is taller than its design rectangle: 389
    // instead of 295.
    for (int s = 1; s < 10; ++s) {
        EXPECT_EQ(l.SectionRect(s), qvskia::DesignSectionRect(s)) << s;
    }
    ExpectRect(l.SectionRect(0), 16, 52, 342, 441, "section 0 reaches over the voices below 900 high");
    l.height = 900;
    EXPECT_FLOAT_EQ(l.SectionRect(0).bottom, 52 + (347 - 52) * qvskia::LayoutWideScale(l));
    l.width = 1920;
    l.height = 1000;
    // The width ratio is shown beside the wide scale to make clear that they differ: width
    // stretches sections sideways, while the wide scale follows height.
    EXPECT_NEAR((l.width - 32) / 1248, 1.5128, 1e-4);
    EXPECT_NEAR(qvskia::LayoutWideScale(l), 1.3468, 1e-4);
    l.visualMaximized = true;
    ExpectRect(l.SectionRect(2), 0, 0, 1920, 1000, "maximised visual");
    SceneLayout maximized{1280, 760, true, 1};
    // Maximising changes section 2 alone; the others must keep the rectangles they have in the
    // normal layout.
    for (int s = 0; s < 10; ++s) {
        if (s != 2) {
            EXPECT_EQ(maximized.SectionRect(s), (SceneLayout{1280, 760, false, 1}).SectionRect(s)) << s;
        }
    }

    SceneLayout narrow{1099, 760, false, 0};
    SceneLayout wide{1100, 760, false, 0};
    EXPECT_TRUE(narrow.Narrow());
    EXPECT_FALSE(wide.Narrow());
    // Two columns share the width left after 16 px margins and a 12 px gap: (1099 - 44) / 2 =
    // 527.5. The right one starts at 16 + 527.5 + 12 = 555.5 and ends at 1083, 16 short of the
    // edge.
    const float half = (1099 - 44) / 2.0f;
    ExpectRect(narrow.SectionRect(4), half + 28, 453, 2 * half + 28, 646, "right column");
    ExpectRect(narrow.SectionRect(9), 16, 760 - 138, 1099 - 16, 760 - 34, "compact bottom strip");
    ExpectRect(wide.SectionRect(3), 16 + (834 - 16) * (1068 / 1248.0f), 52, 16 + (1264 - 16) * (1068 / 1248.0f),
               52 + (236 + 74 - 52), "variant 0 keeps the band");
}

TEST(SceneLayoutTest, PlaceInSectionRules) {
    SceneLayout l; // 1280 x 760, cloud mode 0
    struct Case {
        int section;
        gfx::Rect design, expected;
        const char* what;
    };
    // Section 0's stretch at this height, 389 over its design height of 295, about 1.319. The
    // small control centred at y 30 moves to 52 + 39.56 = 91.56 but stays 20 tall, while the 200 x
    // 50 one has both edges scaled.
    const float a0 = 389.0f / 295.0f;
    const Case cases[] = {
        {2, {0, 0, 468, 389}, l.SectionRect(2), "exact visual rect covers the section"},
        {2, {0, 0, 467, 389}, {354, 52, 354 + 467, 52 + 389}, "one unit smaller is placed as any other"},
        {5, {10, 20, 110, 60}, {26, 476, 126, 516}, "scale 1 keeps widths and offsets"},
        {0, {10, 20, 60, 40}, {26, 52 + 30 * a0 - 10, 76, 52 + 30 * a0 + 10}, "small: height kept about a scaled centre"},
        {0, {0, 10, 200, 60}, {16, 52 + 10 * a0, 216, 52 + 60 * a0}, "150 x 40 or more grows with the section"},
        {3, {0, 190, 50, 210}, {834, 52 + 182, 884, 52 + 202}, "particles below 182 move up by 8"},
    };
    for (const Case& c : cases) {
        const gfx::Rect r = l.PlaceInSection(c.section, c.design);
        ExpectRect(r, c.expected.left, c.expected.top, c.expected.right, c.expected.bottom, c.what);
    }
    // Voices merge into the effects section below 900 high.
    const gfx::Rect s4 = l.SectionRect(4);
    const gfx::Rect up = l.PlaceInSection(1, {132, -10, 190, 20});
    EXPECT_NEAR(up.left, s4.left + 2 * 98 + 9, 1e-3);
    EXPECT_NEAR(up.right - up.left, 94, 1e-3);
    EXPECT_NEAR(up.top, s4.top + 76 - 44, 1e-3) << "then the wide effects rule lifts y 76 by 44";
    // The lower voice control takes a fixed span of 202 px, whatever its design width of 50.
    const gfx::Rect low = l.PlaceInSection(1, {0, 5, 50, 25});
    EXPECT_NEAR(low.left, s4.left + 214, 1e-3);
    EXPECT_NEAR(low.right, s4.left + 416, 1e-3);

    SceneLayout stretch = l;
    stretch.layoutVariant = 2;
    // Design columns are 73 px wide, so x 219 is column 3. Head 2 then has two columns of 147.5 px
    // in its 295, and head 1 below has three.
    const gfx::Rect head2 = stretch.PlaceInSection(7, {219, 44, 292, 80});
    EXPECT_NEAR(head2.left, stretch.SectionRect(7).left + 295 / 2.0f, 1e-3) << "column 3 of head 2 lands in column 1";
    const gfx::Rect head1 = stretch.PlaceInSection(6, {146, 44, 219, 80});
    EXPECT_NEAR(head1.left, stretch.SectionRect(6).left + 295 / 3.0f, 1e-3) << "head 1 drops one column";
}

TEST(SceneLayoutTest, SetupPageReflowsBelow1100) {
    const gfx::Rect knob = {164, 250, 264, 352}; // design height 102
    const gfx::Rect wide = SceneLayout::PlacePageControl(1100, 760, 1, knob);
    EXPECT_NEAR(wide.left, (164 - 16) * 1068 / 1068.0f + 16, 1e-3);
    EXPECT_FLOAT_EQ(wide.Height(), 102);
    const gfx::Rect at1280 = SceneLayout::PlacePageControl(1280, 760, 1, knob);
    EXPECT_NEAR(at1280.left, (164 - 16) * (1280 - 32) / 1068.0f + 16, 1e-3);
    const gfx::Rect narrow = SceneLayout::PlacePageControl(1000, 760, 1, knob);
    // Four columns share the width inside 24 px margins: (1000 - 48) / 4 = 238, so knob 1 runs
    // from 262 to 500. Rows are 110 apart, which puts the fifth knob at 430.
    const float q = (1000 - 48) / 4.0f;
    ExpectRect(narrow, 1 * q + 24, 320, 2 * q + 24, 320 + 96, "knob 1 of the first row, 96 high");
    const gfx::Rect fifth = SceneLayout::PlacePageControl(1000, 760, 1, {554, 250, 654, 352});
    EXPECT_NEAR(fifth.top, 430, 1e-3) << "the fifth knob starts the second row of four";
    // Negative numbers select the two page buttons, which are placed without a design rectangle,
    // hence the empty one.
    ExpectRect(SceneLayout::PlacePageControl(1000, 760, -3, {}), 802, 731, 892, 755, "UP");
    ExpectRect(SceneLayout::PlacePageControl(1000, 760, -4, {}), 900, 731, 984, 755, "DOWN");
}

} // namespace

namespace {

// The scales the scene and the gesture layer over the visual share.
TEST(SceneLayoutTest, WideScaleAndHeroSplitCases) {
    struct Case {
        float width, height;
        bool maximized;
        float wide, hero;
    };
    // Up to 760 high the wide scale is 1, and it stops at 1.4 however tall the window gets. Narrow
    // or maximised layouts keep it at 1 regardless of height.
    const Case cases[] = {
        {1280, 760, false, 1.0f, 389.0f / 295.0f},
        {1280, 1036.8f, false, 1.4f, 1.4f},
        {1280, 1036.8f, true, 1.0f, 1.0f},
        {1000, 1200, false, 1.0f, 389.0f / 295.0f},
        {1920, 2000, false, 1.4f, 1.4f},
    };
    for (const Case& c : cases) {
        SceneLayout l{c.width, c.height, c.maximized, 0};
        EXPECT_NEAR(qvskia::LayoutWideScale(l), c.wide, 1e-5) << c.width << "x" << c.height;
        if (!c.maximized) {
            EXPECT_NEAR(qvskia::LayoutHeroSplit(l, 0), c.hero, 1e-4) << c.width << "x" << c.height;
        }
        // Split 3 must equal the wide scale in every row, the maximised one included.
        EXPECT_EQ(qvskia::LayoutHeroSplit(l, 3), qvskia::LayoutWideScale(l));
    }
}

} // namespace
