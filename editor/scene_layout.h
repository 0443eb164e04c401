#pragma once
// The main view's geometry: where each of its ten sections lies for the current size and mode, and
// how a control's design rectangle maps into its section or onto the setup page. Pure functions of
// the layout key; any thread.
#include "bridge/editor_size.h"
#include "gfx/rect.h"

namespace qvskia {

inline constexpr float kDesignWidth = float(editor_size::kDesignWidth);
inline constexpr float kDesignHeight = float(editor_size::kDesignHeight);
inline constexpr int kSectionCount = 10;
inline constexpr int kVisualSection = 2;
inline constexpr int kBottomStripSection = 9;

struct SceneLayout {
    float width = kDesignWidth;
    float height = kDesignHeight;
    bool visualMaximized = false;
    int layoutVariant = 0;        // the cloud engine mode: 1 removes the band under the top rows
    bool stretchHeadsLocked = true;

    bool Compact() const { return width < 1100.0f || height < 750.0f; }
    bool Narrow() const { return width < 1100.0f; }
    // The rectangle of a section (0..9) in the current view.
    gfx::Rect SectionRect(int type) const;
    float ContentBottom() const { return Compact() ? height - 150.0f : height - 16.0f; }
    // A section-relative design rectangle in the current view (before scrolling).
    gfx::Rect PlaceInSection(int section, const gfx::Rect& design) const;
    // A setup-page (group 1) or scroll-button (-3 "UP", -4 "DOWN") rectangle in a view of the size.
    static gfx::Rect PlacePageControl(float viewWidth, float viewHeight, int group, const gfx::Rect& design);
};

// The design rectangle of a section and its design width.
gfx::Rect DesignSectionRect(int type);
// The vertical scale of the wide layout: 1 when narrow or maximised, else (height - 68) / 692 in 1..1.4.
float LayoutWideScale(const SceneLayout& layout);
// The vertical scale of a section's content: the wide scale, and for section 0 (which reaches over
// the merged voices section) its height now over its design height.
float LayoutHeroSplit(const SceneLayout& layout, int section);

} // namespace qvskia
