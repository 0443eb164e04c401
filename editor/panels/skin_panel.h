#pragma once
// Overlay 3, the skin chooser: every skin of the catalogue as a card in fixed groups, the
// favourites listed first, scrolled by wheel, scroll bar or touch with a decaying fling. The
// choice and the favourites are hidden values written through the bridge. UI thread.
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "bridge/editor_bridge.h"
#include "framework/graphics/control.h"
#include "gfx/image.h"
#include "skins/canvas/word_flip_board.h"
#include "skins/framework/visual_skin_catalogue.h"

namespace qvskia {

struct SkinListEntry {
    int skin;
    const char* heading; // null: the card continues the group above
};

// The catalogue part of the list, in order, with the heading of each group on its first card.
extern const std::array<SkinListEntry, kVisualSkinCount> kSkinListOrder;
// The order favourites are listed in (it differs from the catalogue part).
extern const std::array<int, kVisualSkinCount> kFavoriteSkinOrder;
// The thumbnail image each skin shows; null: the skin has none and gets a live tile.
extern const std::array<const char*, kVisualSkinCount> kSkinThumbnailForSkin;

// The favourites group (favourite skins in kFavoriteSkinOrder, "FAVORITES" on the first), then the
// 49 catalogue entries.
std::vector<SkinListEntry> BuildSkinEntries(const std::function<bool(int skin)>& isFavourite);

// The decoded thumbnail of that name from the program's resources; null when there is none yet.
std::shared_ptr<gfx::Image> LoadSkinThumbnail(const char* name);
// Skins the panel renders live, once, for want of a built-in thumbnail: Nacre Mobile.
constexpr bool HasLiveThumbnail(int skin) {
    return skin == kNacreMobileSkin;
}

// The list's vertical layout: cards 88 tall, 96 apart, a heading adds 28 above its card.
struct SkinListLayout {
    static constexpr float kListTop = 104;   // below the panel's top
    static constexpr float kListBottom = 38; // above the panel's bottom
    static constexpr float kCardHeight = 88;
    static constexpr float kCardPitch = 96;
    static constexpr float kHeadingSpace = 28;

    // Card tops relative to the list's content top (before scrolling), one per entry.
    std::vector<float> cardOffsets;
    float contentHeight = 0;

    static SkinListLayout Make(const std::vector<SkinListEntry>& entries);
};

class SkinPanel final : public qvg::Control {
public:
    SkinPanel(const EditorBridge& bridge, const gfx::Rect& rect, std::function<void()> close,
              std::function<void()> openRecording);

    void Draw(gfx::Canvas& canvas) override;
    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dx, float dy, const qvg::MouseMod& mod) override;
    void OnMouseUp(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseWheel(float x, float y, const qvg::MouseMod& mod, float delta) override;
    void OnResize() override;

    // The kinetic step of the editor's idle tick (seconds since the last tick).
    void StepInertia(double dt);
    // Stops a fling and any drag (the editor's pointer reset).
    void StopMotion();

    std::vector<SkinListEntry> Entries() const;
    float ListHeight() const;
    float FavoritesHeight() const;
    float MaxScroll() const;
    float ThumbHeight() const;
    float ThumbTop() const;
    void DragScrollTo(float y);
    // The card rectangle of entry k at the current scroll.
    gfx::Rect CardRect(int k) const;

    float scrollOffset = 0;
    float velocity = 0;        // px/s of the fling
    float trackedVelocity = 0; // smoothed drag speed
    // Steady-clock seconds; tests replace it.
    std::function<double()> now;

private:
    double Value(const char* name) const;
    bool IsFavourite(int skin) const;
    bool Standalone() const;
    void SetHiddenValue(const char* name, double value);
    void PressAt(float x, float y);
    const gfx::Image* Thumbnail(int skin);
    const gfx::Image* LiveTile(gfx::Canvas& canvas, int skin);
    std::shared_ptr<gfx::Image> LiveThumbnail(gfx::Canvas& canvas, int skin);
    void DrawCard(gfx::Canvas& canvas, int skin, const gfx::Rect& card, bool selected, bool favourite);
    void DrawWordBoardTile(gfx::Canvas& canvas, int skin, const gfx::Rect& tile);

    EditorBridge bridge_;
    std::function<void()> close_, openRecording_;
    float thumbGrabOffset_ = 0;
    bool thumbDragging_ = false, touchScrolling_ = false, touchMoved_ = false, pressStoppedFling_ = false;
    float lastY_ = 0, pressX_ = 0, pressY_ = 0, scrollAtPress_ = 0;
    double lastMoveTime_ = 0, releaseTime_ = 0;
    std::array<std::shared_ptr<gfx::Image>, kVisualSkinCount> thumbnails_{};
    std::array<bool, kVisualSkinCount> thumbnailTried_{};
    std::array<std::shared_ptr<gfx::Image>, kVisualSkinCount> liveThumbnails_{};
    // The Word Flipper skins' tiles: a board warmed up once, as the skin would show it.
    std::array<std::unique_ptr<WordFlipBoard>, 2> previewBoards_;
};

} // namespace qvskia
