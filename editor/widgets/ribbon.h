#pragma once
// The pitch ribbon: two octaves of the current scale (or tuning ladder) under the pointer. Keys mode
// plays one note per step, glide mode holds one note and sends its pitch as "ribbonPitch", strum mode
// plucks every cell the pointer crosses. The velocity follows the pointer's speed. UI thread.
#include <cstdint>

#include "content/scale_map.h"
#include "framework/graphics/control.h"

struct EditorBridge;

namespace qvskia {

class WidgetHost;

inline constexpr const char* const kRibbonNoteNames[12] = {"C",  "Db", "D",  "Eb", "E",  "F",
                                                           "Gb", "G",  "Ab", "A",  "Bb", "B"};

class Ribbon : public qvg::Control {
public:
    enum Mode { kKeys = 0, kGlide = 1, kStrum = 2 };

    Ribbon(WidgetHost& editor, const gfx::Rect& rect);
    ~Ribbon() override;

    void Draw(gfx::Canvas& canvas) override;
    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dx, float dy, const qvg::MouseMod& mod) override;
    void OnMouseUp(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseOut() override;

    // Stops the held note (note-off with the pitch it started with) and forgets the step and cell.
    void Release();
    // The scale the ribbon plays now, from the root, scale, grid density and the auto-player's notes.
    static ScaleMap BuildScaleMap(const EditorBridge& bridge);

    // What Draw would show now, from the values the scale map and the mode are made of (a new
    // tuning or auto-player note list arrives with a refresh, which redraws everything).
    std::uint64_t PictureKey() const;

    float HeldPitch() const { return heldPitch_; }
    int LastStep() const { return lastStep_; }
    int LastCell() const { return lastCell_; }

private:
    void Update(float x, bool pressed);
    Mode CurrentMode() const;

    WidgetHost& editor_;
    float heldPitch_ = -1;
    float lastX_ = 0;
    int lastStep_ = -1;
    int lastCell_ = -1;
    double lastTime_ = 0;
};

} // namespace qvskia
