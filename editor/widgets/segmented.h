#pragma once
// A row of mutually exclusive segments: the selection comes from a callback on every frame, a press
// picks the segment under the pointer, hovering lights it. A list that starts with "FREE" draws its
// selection gold. UI thread.
#include <functional>
#include <string>
#include <vector>

#include "framework/graphics/control.h"

namespace qvskia {

class WidgetHost;

class Segmented : public qvg::Control {
public:
    Segmented(WidgetHost& editor, const gfx::Rect& rect, std::vector<std::string> segments,
              std::function<int()> selected, std::function<void(int)> onSelect);

    void Draw(gfx::Canvas& canvas) override;
    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseOver(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseOut() override;

    // The segment under x, clamped into the row; -1 without segments.
    int SegmentAt(float x) const;
    int HoverIndex() const { return hoverIndex_; }
    // The label size the default look fits every pair of neighbours into.
    float FittedLabelSize() const;

    bool largeLook = false;

private:
    WidgetHost& editor_;
    std::vector<std::string> segments_;
    std::function<int()> selected_;
    std::function<void(int)> onSelect_;
    int hoverIndex_ = -1;
};

} // namespace qvskia
