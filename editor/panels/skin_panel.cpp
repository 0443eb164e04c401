/*
 * Draws a scrolling list of skin cards and turns mouse, touch and wheel input into named values
 * sent through the bridge. The chosen skin and the favourites are not stored here: they are read
 * back by name whenever the list is built, measured or drawn, so a press shows up on the next
 * draw. Drawing, hit testing and the scroll bar all take card positions from the same layout and
 * shift them by scrollOffset, and must stay in step. Touch presses in the list wait for the
 * release to tell a tap from a scroll, while other presses act at once. After a flick, StepInertia
 * has to be called with the frame time to carry the list on.
 */
#include "editor/panels/skin_panel.h"

#include "resources/skin_thumbnails.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "drawing/drawing_helpers.h"
#include "editor/panels/panel_drawing.h"
#include "gfx/path.h"
#include "gfx/shader.h"
#include "gfx/surface.h"
#include "skins/canvas/split_flap_renderer.h"
#include "skins/framework/skin_dispatcher.h"
#include "skins/framework/visual_skin_state.h"

namespace qvskia {

namespace {

// Colours are 0xAARRGGBB, the order in which TileColour packs its result.
constexpr uint32_t kTitle = 0xFFE8DCC4;
constexpr uint32_t kMuted = 0xFFB8A98B;
constexpr uint32_t kDim = 0xFF8D7F65;
constexpr uint32_t kAmber = 0xFFD4A44A;
constexpr uint32_t kCardShadow = 0x55000000;
constexpr uint32_t kCardFace = 0xFF101113;
constexpr uint32_t kCardFaceSelected = 0xFF17181A;
constexpr uint32_t kCardBorder = 0xFF242529;
constexpr uint32_t kCardBorderSelected = 0xFF8E4B2E;
constexpr uint32_t kTickDisc = 0xFF8FD8B4;
constexpr uint32_t kTickMark = 0xFF13382B;
constexpr uint32_t kThumbOutline = 0x12FFFFFF;
constexpr float kCardRadius = 10;
constexpr float kThumbRadius = 8;
constexpr float kThumbSize = 62;
constexpr float kLiveThumbHeight = 66;
constexpr double kLiveThumbTime = 3.0; // s: the moment a live thumbnail shows
constexpr float kLiveThumbLevel = 0.35f;
constexpr float kStarOuter = 9, kStarInner = 4;
// The press area for closing: the top 42 px of the panel, within 80 px of its right edge.
constexpr float kCloseBand = 42, kCloseWidth = 80;
// Offsets from the panel's top. The recording label is drawn at 82, so it lies inside this band.
constexpr float kRecordBandTop = 62, kRecordBandBottom = 98;
// In px. A touch that strays further than this from its press point becomes a scroll and can no
// longer be a tap.
constexpr float kTapSlop = 6;
constexpr float kFlingStopSpeed = 8;  // px/s
constexpr float kMaxDragSpeed = 1800; // px/s
// Time constant in seconds for averaging the drag speed: a sample 0.035 s after the last one gets
// a weight of about 0.63.
constexpr double kDragSmoothing = 0.035;
constexpr double kFlingDecay = 5.5; // 1/s
// In seconds. A longer gap between steps ends a fling instead of making the list jump.
constexpr double kMaxInertiaStep = 0.15;
// In seconds. A finger held still this long before lifting leaves the list where it is.
constexpr double kRestBeforeLift = 0.1;
// Scroll distance in px for a wheel delta of 1.
constexpr float kWheelStep = 42;

// A steady clock cannot jump when the system time is changed, which would spoil the drag speeds
// worked out from time differences.
double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

constexpr const char* kFavouritePrefix = "__skinFavorite";

// Gives the bridge name that holds one skin's favourite flag, for example "__skinFavorite18" for
// skin 18.
std::string FavouriteName(int skin) {
    return kFavouritePrefix + std::to_string(skin);
}

// A placeholder colour per skin: hues a golden angle apart so neighbours differ.
uint32_t TileColour(int skin, float value) {
    // The hue is scaled to 0 up to but not including 6, so its whole part picks one of six colour
    // sectors and default stands for sector 5. Skin 1 gives 137.508 / 60 = 2.29, which is sector
    // 2: green strongest, some blue.
    const float hue = std::fmod(float(skin) * 137.508f, 360.0f) / 60.0f;
    const float s = 0.55f, c = value * s;
    const float x = c * (1 - std::fabs(std::fmod(hue, 2.0f) - 1));
    float r = 0, g = 0, b = 0;
    switch (int(hue)) {
    case 0:
        r = c, g = x;
        break;
    case 1:
        r = x, g = c;
        break;
    case 2:
        g = c, b = x;
        break;
    case 3:
        g = x, b = c;
        break;
    case 4:
        r = x, b = c;
        break;
    default:
        r = c, b = x;
        break;
    }
    // Adding m lifts the strongest channel to exactly value. Skin 1 at 0.42 has c = 0.231 and m =
    // 0.189, giving 0.189, 0.42 and 0.256, packed as 0xFF306B41.
    const float m = value - c;
    auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return 0xFF000000u | byte(r + m) << 16 | byte(g + m) << 8 | byte(b + m);
}

// Takes the first letter of up to two words, so "Ink Cherry" gives "IC" and "Frost" gives "F".
// Repeated or leading spaces are skipped and an empty name gives an empty string; name must not be
// null.
std::string Initials(const char* name) {
    std::string out;
    bool start = true;
    for (const char* p = name; *p != '\0' && out.size() < 2; ++p) {
        if (start && *p != ' ') {
            out += *p;
        }
        start = *p == ' ';
    }
    return out;
}

// The tile a skin shows until its thumbnail image exists: its colour, three waves and initials.
void DrawPlaceholderTile(gfx::Canvas& canvas, int skin, const gfx::Rect& r) {
    const gfx::RRect shape = gfx::RRect::MakeRectXY(r, kThumbRadius, kThumbRadius);
    const gfx::Color stops[2] = {TileColour(skin, 0.42f), TileColour(skin, 0.12f)};
    gfx::Paint fill;
    fill.antiAlias = true;
    fill.SetShader(gfx::Shader::MakeLinearGradient({r.left, r.top}, {r.right, r.bottom}, stops, nullptr, 2));
    canvas.DrawRRect(shape, fill);
    // The waves run to the tile's edges and would show outside the rounded corners without this
    // clip.
    canvas.Save();
    canvas.ClipRRect(shape);
    for (int w = 0; w < 3; ++w) {
        gfx::Path wave;
        // The waves sit at 30, 50 and 70 percent of the height. The phase depends on the skin
        // number, so a skin keeps the same pattern on every draw.
        const float y0 = r.top + r.Height() * (0.3f + 0.2f * float(w));
        const float phase = float(skin) * 0.7f + float(w) * 1.9f;
        for (int i = 0; i <= 16; ++i) {
            const float x = r.left + r.Width() * float(i) / 16.0f;
            const float y = y0 + 5.0f * std::sin(phase + float(i) * 0.55f);
            i == 0 ? wave.MoveTo(x, y) : wave.LineTo(x, y);
        }
        gfx::Paint line;
        // The tile colour's own alpha is masked off and replaced with 0x50, 0x78 or 0xA0, making
        // each lower wave more opaque.
        MakeStrokePaint(line, (TileColour(skin, 0.9f) & 0x00FFFFFFu) | (0x50u + 0x28u * uint32_t(w)) << 24,
                        1.2f);
        canvas.DrawPath(wave, line);
    }
    canvas.Restore();
    DrawUiText(&canvas, Initials(VisualSkinRow(skin).name), r.CenterX(), r.CenterY() + 6, 16, 0xDDE8DCC4,
               true, true);
    // Drawn after Restore so that the clip does not cut off the outer half of the outline.
    StrokeRoundRect(canvas, r, kThumbRadius, kThumbOutline, 1);
}

void DrawStar(gfx::Canvas& canvas, float cx, float cy, bool filled) {
    gfx::Point points[10];
    for (int k = 0; k < 10; ++k) {
        // Ten corners 36 degrees apart alternate between the outer and inner radius. Starting at
        // -90 puts the first outer point at the top, since y grows downwards.
        const float a = float(k) * 36.0f - 90.0f;
        const float radius = k % 2 == 0 ? kStarOuter : kStarInner;
        const float rad = a * 3.14159265f / 180.0f;
        points[k] = {cx + radius * std::cos(rad), cy + radius * std::sin(rad)};
    }
    gfx::Path star;
    star.AddPolygon(points, 10, true);
    gfx::Paint p;
    if (filled) {
        MakePaint(p, kAmber);
    } else {
        MakeStrokePaint(p, kDim, 1.3f);
    }
    canvas.DrawPath(star, p);
}

} // namespace

// One group a line.
// clang-format off
const std::array<SkinListEntry, kVisualSkinCount> kSkinListOrder = {{
    {18, "FREE"}, {2, nullptr}, {19, nullptr}, {1, nullptr}, {48, nullptr}, {17, nullptr},
    {20, "FLOW PACK"}, {21, nullptr}, {22, nullptr}, {23, nullptr}, {24, nullptr}, {25, nullptr}, {26, nullptr},
    {37, "SCIENTIFIC PACK"}, {38, nullptr}, {39, nullptr}, {5, nullptr}, {32, nullptr}, {11, nullptr},
        {40, nullptr}, {41, nullptr}, {42, nullptr},
    {45, "FRACTAL PACK"}, {14, nullptr}, {10, nullptr}, {13, nullptr}, {15, nullptr}, {46, nullptr}, {47, nullptr},
    {8, "COMPLETE COLLECTION"}, {0, nullptr}, {33, nullptr}, {34, nullptr}, {3, nullptr}, {35, nullptr},
        {36, nullptr},
    {12, "BLACK & WHITE"}, {28, nullptr}, {29, nullptr}, {43, nullptr}, {44, nullptr}, {30, nullptr},
        {31, nullptr}, {27, nullptr},
    {7, "EXPERIMENTAL"}, {6, nullptr}, {9, nullptr},
    {4, "WINDOWS COLLECTION"}, {16, nullptr},
}};
// clang-format on

const std::array<int, kVisualSkinCount> kFavoriteSkinOrder = {
    18, 2,  19, 20, 21, 22, 23, 1, 24, 25, 26, 8,  12, 28, 29, 43, 44, 30, 31, 27, 37, 38, 39, 48, 5,
    0,  32, 33, 34, 3,  35, 36, 7, 6,  9,  11, 40, 41, 45, 14, 10, 13, 15, 46, 47, 42, 17, 4,  16};

// Indexed by skin number, so an entry's position matters: inserting one in the middle would give
// every later skin the wrong picture. Several skins share a picture, and the null at 16 means
// there is no built-in one.
const std::array<const char*, kVisualSkinCount> kSkinThumbnailForSkin = {"SkinThumbHarmonicFilaments",
                                                                         "SkinThumbInkCurrent",
                                                                         "SkinThumbCymaticBasin",
                                                                         "SkinThumbAuroraLoom",
                                                                         "SkinThumbCymaticBasin",
                                                                         "SkinThumbRippleTank",
                                                                         "SkinThumbKoiPond",
                                                                         "SkinThumbFireflies",
                                                                         "SkinThumbCoralBloom",
                                                                         "SkinThumbFrost",
                                                                         "SkinThumbAuroraLoom",
                                                                         "SkinThumbHarmonograph",
                                                                         "SkinThumbBands",
                                                                         "SkinThumbChladniDust",
                                                                         "SkinThumbInkMagma",
                                                                         "SkinThumbHarmonograph",
                                                                         nullptr,
                                                                         "SkinThumbSignalBench",
                                                                         "SkinThumbCloud",
                                                                         "SkinThumbLiquidMercury",
                                                                         "SkinThumbInk",
                                                                         "SkinThumbInkCherry",
                                                                         "SkinThumbInkSquid",
                                                                         "SkinThumbInkCreamsicle",
                                                                         "SkinThumbInkBio",
                                                                         "SkinThumbInkJetStream",
                                                                         "SkinThumbInkMagma",
                                                                         "SkinThumbTuring",
                                                                         "SkinThumbHalftone",
                                                                         "SkinThumbRorschach",
                                                                         "SkinThumbAscii",
                                                                         "SkinThumbRorschachWall",
                                                                         "SkinThumbChladniDust",
                                                                         "SkinThumbTidalGlass",
                                                                         "SkinThumbTidepool",
                                                                         "SkinThumbStringSheet",
                                                                         "SkinThumbClothMesh",
                                                                         "SkinThumbScope",
                                                                         "SkinThumbTrace",
                                                                         "SkinThumbSpectrograph",
                                                                         "SkinThumbSeismograph",
                                                                         "SkinThumbOscilloscope",
                                                                         "SkinThumbScope",
                                                                         "SkinThumbWordFlipper",
                                                                         "SkinThumbWordFlipperPaper",
                                                                         "SkinThumbCoralBloom",
                                                                         "SkinThumbInkSquid",
                                                                         "SkinThumbFrost",
                                                                         "SkinThumbSignalFlow"};

// Puts the favourites in front of the complete list, so a favourite skin appears twice and an
// index into the result is not a skin number. An empty isFavourite counts as no favourites.
std::vector<SkinListEntry> BuildSkinEntries(const std::function<bool(int skin)>& isFavourite) {
    std::vector<SkinListEntry> entries;
    // Enough for the worst case, where every skin is a favourite and is listed twice.
    entries.reserve(2 * kVisualSkinCount);
    for (int skin : kFavoriteSkinOrder) {
        if (isFavourite && isFavourite(skin)) {
            // Only the first favourite found carries the heading. With no favourites the group and
            // its heading are absent.
            entries.push_back({skin, entries.empty() ? "FAVORITES" : nullptr});
        }
    }
    entries.insert(entries.end(), kSkinListOrder.begin(), kSkinListOrder.end());
    return entries;
}

std::shared_ptr<gfx::Image> LoadSkinThumbnail(const char* name) {
    // A skin not yet rendered into a thumbnail has none: its card shows the placeholder tile.
    const EmbeddedFile* file = FindSkinThumbnailFile(name);
    return file != nullptr ? gfx::Image::MakeFromPNGData(file->data, file->size) : nullptr;
}

// Adds up card tops measured from the start of the content, before scrolling. With heading space
// H, pitch P and headings on the first and third of three cards, the offsets are H, H + P and 2H +
// 2P, and the content height is 2H + 3P.
SkinListLayout SkinListLayout::Make(const std::vector<SkinListEntry>& entries) {
    SkinListLayout layout;
    layout.cardOffsets.reserve(entries.size());
    float a = 0;
    for (const SkinListEntry& e : entries) {
        if (e.heading != nullptr) {
            // The space goes in before the card's offset is stored, so the offset is the card's
            // top and the heading lies above it.
            a += kHeadingSpace;
        }
        layout.cardOffsets.push_back(a);
        a += kCardPitch;
    }
    layout.contentHeight = a;
    return layout;
}

SkinPanel::SkinPanel(const EditorBridge& bridge, const gfx::Rect& rect, std::function<void()> close,
                     std::function<void()> openRecording)
    : qvg::Control(rect), now(SteadySeconds), bridge_(bridge), close_(std::move(close)),
      openRecording_(std::move(openRecording)) {
}

// Without a read callback each value is 0, which makes favourites and the standalone switch read
// as off and skin 0 as selected.
double SkinPanel::Value(const char* name) const {
    return bridge_.getValueByName != nullptr ? bridge_.getValueByName(bridge_.userData, name, -1) : 0.0;
}

bool SkinPanel::IsFavourite(int skin) const {
    return Value(FavouriteName(skin).c_str()) > 0.5;
}

bool SkinPanel::Standalone() const {
    return Value("__standalone") > 0.5;
}

std::vector<SkinListEntry> SkinPanel::Entries() const {
    return BuildSkinEntries([this](int skin) { return IsFavourite(skin); });
}

// Kept at 1 or more so that a panel too short for its margins still gives the scroll calculations
// a positive height.
float SkinPanel::ListHeight() const {
    return std::max(GetRect().Height() - SkinListLayout::kListTop - SkinListLayout::kListBottom, 1.0f);
}

// The height the favourites group adds above the full list: three favourites take three card
// pitches and one heading, none take nothing. It has to agree with how BuildSkinEntries and
// SkinListLayout::Make lay out that group.
float SkinPanel::FavoritesHeight() const {
    int count = 0;
    for (int skin = 0; skin < kVisualSkinCount; ++skin) {
        count += IsFavourite(skin) ? 1 : 0;
    }
    return count == 0 ? 0.0f : float(count) * SkinListLayout::kCardPitch + SkinListLayout::kHeadingSpace;
}

// The largest valid scrollOffset, or 0 when the whole list fits. It is worked out from the current
// entries, so it changes when a favourite is added or removed.
float SkinPanel::MaxScroll() const {
    return std::max(SkinListLayout::Make(Entries()).contentHeight - ListHeight(), 0.0f);
}

float SkinPanel::ThumbHeight() const {
    const float h = ListHeight();
    const float content = std::max(SkinListLayout::Make(Entries()).contentHeight, 1.0f);
    // The thumb takes the same share of the track as the visible part takes of the content: 500 px
    // of 5000 gives 50 px. It stops shrinking at 24 px to stay easy to grab, and the inner min
    // keeps the lower limit from exceeding h in a very short list.
    return std::clamp(h * h / content, std::min(24.0f, h), h);
}

// Maps a scrollOffset of 0 to MaxScroll onto the thumb's free travel, the list height less the
// thumb height. DragScrollTo is the inverse and must change along with it.
float SkinPanel::ThumbTop() const {
    const float m = MaxScroll();
    const float top = GetRect().top + SkinListLayout::kListTop;
    return m > 0 ? top + (ListHeight() - ThumbHeight()) * (scrollOffset / m) : top;
}

void SkinPanel::DragScrollTo(float y) {
    const float track = ListHeight() - ThumbHeight();
    const float top = GetRect().top + SkinListLayout::kListTop;
    // Subtracting the grab offset keeps the thumb under the pointer where it was taken. With a 450
    // px track and a MaxScroll of 4500, moving the pointer 45 px scrolls 450 px. A thumb that
    // fills the track has nowhere to go, so the offset is 0.
    scrollOffset =
        track > 0 ? MaxScroll() * std::clamp((y - thumbGrabOffset_ - top) / track, 0.0f, 1.0f) : 0.0f;
    SetDirty();
}

// k is an index into Entries(), not a skin number; one out of range gives an empty rectangle. The
// result can lie outside the visible list, so a caller testing a press has to check the list's
// limits first.
gfx::Rect SkinPanel::CardRect(int k) const {
    const SkinListLayout layout = SkinListLayout::Make(Entries());
    const gfx::Rect& r = GetRect();
    if (k < 0 || k >= int(layout.cardOffsets.size())) {
        return {};
    }
    const float top = r.top + SkinListLayout::kListTop + layout.cardOffsets[std::size_t(k)] - scrollOffset;
    // The insets of 12 and 20 are the ones Draw uses. If they differed, presses would miss the
    // cards as drawn.
    return gfx::Rect::MakeLTRB(r.left + 12, top, r.right - 20, top + SkinListLayout::kCardHeight);
}

void SkinPanel::SetHiddenValue(const char* name, double value) {
    if (bridge_.setValueByName != nullptr) {
        bridge_.setValueByName(bridge_.userData, name, value, -1);
    }
    SetDirty();
}

// Ends a fling, a thumb drag and a touch scroll together but leaves scrollOffset as it is. A touch
// cancelled here no longer counts as a tap on release.
void SkinPanel::StopMotion() {
    velocity = trackedVelocity = 0;
    thumbDragging_ = touchScrolling_ = touchMoved_ = false;
}

void SkinPanel::OnMouseDown(float x, float y, const qvg::MouseMod& mod) {
    // Has to be read before the speed is cleared below. It lets OnMouseUp treat a touch that
    // catches a moving list as a stop, not as a tap on whatever card is there.
    pressStoppedFling_ = std::fabs(velocity) >= kFlingStopSpeed;
    velocity = trackedVelocity = 0;
    lastY_ = y;
    lastMoveTime_ = now();
    touchScrolling_ = touchMoved_ = false;
    const gfx::Rect& r = GetRect();
    const float listTop = r.top + SkinListLayout::kListTop,
                listBottom = r.bottom - SkinListLayout::kListBottom;
    const bool inList = y >= listTop && y < listBottom;
    // The strip that takes scroll bar presses is 14 px wide, and exists only while there is
    // something to scroll. PressAt tests the same strip.
    const bool onScrollBar = MaxScroll() > 0 && x >= r.right - 17 && x < r.right - 3 && inList;
    // A touch on the list may become a scroll, so nothing is chosen yet: OnMouseUp calls PressAt
    // if it turns out to be a tap. A touch on the scroll bar or outside the list acts at once.
    if (mod.IsTouch() && inList && !onScrollBar) {
        touchScrolling_ = true;
        pressX_ = x;
        pressY_ = y;
        // Dragging works from this offset and the press point, so rounding or skipped events do
        // not add up.
        scrollAtPress_ = scrollOffset;
        return;
    }
    PressAt(x, y);
}

// Carries out a press, straight from OnMouseDown or, for a touch in the list, from OnMouseUp. The
// areas are tested in a fixed order, close, recording, scroll bar, then cards, and the first match
// ends the press.
void SkinPanel::PressAt(float x, float y) {
    const gfx::Rect& r = GetRect();
    if (y < r.top + kCloseBand && x > r.right - kCloseWidth) {
        if (close_) {
            close_();
        }
        return;
    }
    if (Standalone() && y >= r.top + kRecordBandTop && y < r.top + kRecordBandBottom) {
        if (openRecording_) {
            openRecording_();
        }
        return;
    }
    const float listTop = r.top + SkinListLayout::kListTop,
                listBottom = r.bottom - SkinListLayout::kListBottom;
    // Cards scrolled partly under the header or footer still have rectangles there, so without
    // this check a press on the footer could choose a hidden card.
    if (y < listTop || y >= listBottom) {
        return;
    }
    if (MaxScroll() > 0 && x >= r.right - 17 && x < r.right - 3) {
        const float thumbTop = ThumbTop(), thumbHeight = ThumbHeight();
        // A press on the thumb keeps the distance to its top, so it does not jump. A press
        // elsewhere on the track uses half the thumb's height, which centres the thumb on the
        // pointer: 25 px for a 50 px thumb.
        thumbGrabOffset_ = y >= thumbTop && y < thumbTop + thumbHeight ? y - thumbTop : thumbHeight * 0.5f;
        thumbDragging_ = true;
        DragScrollTo(y);
        return;
    }
    const std::vector<SkinListEntry> entries = Entries();
    for (int k = 0; k < int(entries.size()); ++k) {
        const gfx::Rect card = CardRect(k);
        if (!card.Contains(x, y)) {
            continue;
        }
        const int skin = entries[std::size_t(k)].skin;
        // The card's top right corner, 40 by 48 px, toggles the favourite and leaves the panel
        // open. The star is drawn 26 px from the right and 30 px down, well inside it. A press
        // elsewhere on the card selects the skin and closes the panel.
        if (x > card.right - 40 && y < card.top + 48) {
            const std::string name = FavouriteName(skin);
            SetHiddenValue(name.c_str(), Value(name.c_str()) > 0.5 ? 0.0 : 1.0);
        } else {
            SetHiddenValue("__visualSkin", skin);
            if (close_) {
                close_();
            }
        }
        return;
    }
}

void SkinPanel::OnMouseDrag(float x, float y, float dx, float dy, const qvg::MouseMod& mod) {
    (void)dx, (void)dy, (void)mod;
    if (thumbDragging_) {
        DragScrollTo(y);
    }
    if (!touchScrolling_) {
        return;
    }
    // Once set, this stays set for the rest of the touch, so returning to the press point does not
    // turn a scroll back into a tap.
    if (!touchMoved_ && std::hypot(x - pressX_, y - pressY_) > kTapSlop) {
        touchMoved_ = true;
    }
    if (!touchMoved_) {
        return;
    }
    const double t = now();
    const double elapsed = t - lastMoveTime_;
    // Events less than 1 ms apart would give wild speeds, or divide by zero. They leave lastY_ and
    // lastMoveTime_ alone, so the next sample measures over the longer span.
    if (elapsed >= 0.001) {
        // Moving the finger up gives a positive speed, the direction in which scrollOffset grows.
        const float v = std::clamp(float((lastY_ - y) / elapsed), -kMaxDragSpeed, kMaxDragSpeed);
        // The weight grows with the time covered, so the averaging does not depend on how often
        // events arrive: 16 ms gives about 0.37.
        const float weight = float(1.0 - std::exp(-elapsed / kDragSmoothing));
        trackedVelocity += (v - trackedVelocity) * weight;
        lastMoveTime_ = t;
        lastY_ = y;
    }
    // A press at y = 300 with an offset of 100, dragged to y = 260, gives 140.
    scrollOffset = std::clamp(scrollAtPress_ + pressY_ - y, 0.0f, MaxScroll());
    SetDirty();
}

void SkinPanel::OnMouseUp(float x, float y, const qvg::MouseMod& mod) {
    // Worked out before the flags are cleared below. The distance is tested again because the
    // release can be further away than the last drag event.
    const bool tap = mod.IsTouch() && touchScrolling_ && !touchMoved_ && !pressStoppedFling_ &&
                     std::hypot(x - pressX_, y - pressY_) <= kTapSlop;
    const double t = now();
    // Only a touch that scrolled and was still moving just before the lift starts a fling;
    // otherwise the list stays put.
    velocity = touchScrolling_ && touchMoved_ && t - lastMoveTime_ < kRestBeforeLift ? trackedVelocity : 0.0f;
    releaseTime_ = t;
    touchScrolling_ = touchMoved_ = thumbDragging_ = false;
    if (tap) {
        // Called last, after the touch state is reset, because PressAt may start a new action or
        // close the panel.
        PressAt(x, y);
    }
}

void SkinPanel::OnMouseWheel(float x, float y, const qvg::MouseMod& mod, float delta) {
    (void)x, (void)y, (void)mod;
    // The wheel takes over from a running fling, which would otherwise go on moving the list.
    StopMotion();
    // A positive delta scrolls towards the start of the list.
    scrollOffset = std::clamp(scrollOffset - kWheelStep * delta, 0.0f, MaxScroll());
    SetDirty();
}

// A new height changes the scroll range, and positions saved at the press no longer fit it, so
// motion ends before the offset is brought back into range.
void SkinPanel::OnResize() {
    StopMotion();
    scrollOffset = std::clamp(scrollOffset, 0.0f, MaxScroll());
}

// Moves a fling on by dt seconds. It does nothing while the list is at rest, so it can be called
// on every frame.
void SkinPanel::StepInertia(double dt) {
    if (velocity == 0) {
        return;
    }
    // Hiding the panel or touching the list ends the fling for good; it does not resume
    // afterwards.
    if (IsHidden() || touchScrolling_ || dt <= 0 || dt > kMaxInertiaStep) {
        velocity = 0;
        return;
    }
    // At 1000 px/s a step of 0.016 s gives a decay of about 0.916, so the list moves about 15.3 px
    // and the speed falls to about 916. Using the exponential makes the distance independent of
    // the frame rate.
    const double decay = std::exp(-kFlingDecay * dt);
    const float before = scrollOffset;
    const float m = MaxScroll();
    // The exact travel of a speed decaying as exp(-5.5 t) over the step.
    scrollOffset = std::clamp(float(scrollOffset + (1.0 - decay) * velocity / kFlingDecay), 0.0f, m);
    velocity = float(velocity * decay);
    // Reaching either end stops the fling at once, as does a speed too low to notice.
    if (std::fabs(velocity) < kFlingStopSpeed || scrollOffset <= 0 || scrollOffset >= m) {
        velocity = 0;
    }
    if (scrollOffset != before) {
        SetDirty();
    }
}

// skin must be a valid skin number, as it indexes the arrays unchecked. The panel keeps the image
// and the caller only borrows it; null means there is no built-in picture.
const gfx::Image* SkinPanel::Thumbnail(int skin) {
    const std::size_t i = std::size_t(skin);
    if (!thumbnailTried_[i]) {
        // Set before loading, so a picture that is missing or fails to decode is tried once and
        // not on each draw.
        thumbnailTried_[i] = true;
        if (const char* name = kSkinThumbnailForSkin[i]) {
            thumbnails_[i] = LoadSkinThumbnail(name);
        }
    }
    return thumbnails_[i].get();
}

// A skin without a built-in thumbnail drawn once, small, with a state of its own that goes with
// the call; null when no surface can be made (tried again on the next draw).
std::shared_ptr<gfx::Image> SkinPanel::LiveThumbnail(gfx::Canvas& canvas, int skin) {
    if (canvas.GetSurface() == nullptr) {
        return nullptr;
    }
    const auto surface = canvas.GetSurface()->MakeSurface(
        gfx::ImageInfo::Make(int(kThumbSize), int(kLiveThumbHeight), gfx::kN32_ColorType));
    std::unique_ptr<VisualSkinState> state = CreateVisualSkinState();
    if (!surface || !state) {
        return nullptr;
    }
    VisualFrameInput input;
    // Time and level are fixed, so the picture does not depend on the sound playing or on when the
    // panel was opened.
    input.Reset();
    input.time = kLiveThumbTime;
    input.level = kLiveThumbLevel;
    // Starts from full transparency, so the card shows through wherever the skin does not paint.
    surface->GetCanvas()->Clear(gfx::Color(0));
    DrawVisualSkin(surface->GetCanvas(), gfx::Rect::MakeWH(kThumbSize, kLiveThumbHeight), input, skin,
                   state.get());
    state->SelectSkin(kReleaseAllSkins);
    return surface->MakeImageSnapshot();
}

// Keeps the picture after the first successful draw, since running a whole skin for each card on
// each frame would be costly. Null tells DrawCard to try its next choice.
const gfx::Image* SkinPanel::LiveTile(gfx::Canvas& canvas, int skin) {
    const std::size_t i = std::size_t(skin);
    if (!HasLiveThumbnail(skin)) {
        return nullptr;
    }
    if (!liveThumbnails_[i]) {
        liveThumbnails_[i] = LiveThumbnail(canvas, skin);
    }
    return liveThumbnails_[i].get();
}

void SkinPanel::DrawCard(gfx::Canvas& canvas, int skin, const gfx::Rect& card, bool selected,
                         bool favourite) {
    gfx::Canvas* c = &canvas;
    const float x0 = card.left, x1 = card.right, top = card.top;
    FillRoundRect(canvas, card.Offset(0, 2), kCardRadius, kCardShadow);
    FillRoundRect(canvas, card, kCardRadius, selected ? kCardFaceSelected : kCardFace);
    StrokeRoundRect(canvas, card, kCardRadius, selected ? kCardBorderSelected : kCardBorder,
                    selected ? 1.2f : 1.0f);
    // The tile comes from the first source that has one: built-in picture, live picture, word
    // board, then placeholder. The picture is 62 px square at 19, the others 66 px tall at 17, so
    // all are centred 50 px below the card's top.
    if (const gfx::Image* image = Thumbnail(skin)) {
        const gfx::Rect square = gfx::Rect::MakeXYWH(x0 + 12, top + 19, kThumbSize, kThumbSize);
        canvas.Save();
        canvas.ClipRRect(gfx::RRect::MakeRectXY(square, kThumbRadius, kThumbRadius));
        canvas.DrawImageRect(image, gfx::Rect::MakeWH(float(image->Width()), float(image->Height())), square,
                             gfx::SamplingOptions(gfx::FilterMode::kLinear, gfx::MipmapMode::kLinear));
        canvas.Restore();
        StrokeRoundRect(canvas, square, kThumbRadius, kThumbOutline, 1);
    } else if (const gfx::Image* live = LiveTile(canvas, skin)) {
        canvas.DrawImage(live, x0 + 12, top + 17);
    } else if (skin == kWordFlipperSkin || skin == kWordFlipperPaperSkin) {
        DrawWordBoardTile(canvas, skin, gfx::Rect::MakeXYWH(x0 + 12, top + 17, kThumbSize, kLiveThumbHeight));
    } else {
        DrawPlaceholderTile(canvas, skin,
                            gfx::Rect::MakeXYWH(x0 + 12, top + 17, kThumbSize, kLiveThumbHeight));
    }
    const VisualSkinInfo& info = VisualSkinRow(skin);
    DrawUiText(c, info.name, x0 + 86, top + 31, 16, kTitle, true, false);
    DrawUiText(c, info.description1, x0 + 86, top + 53, 12, kMuted, false, false);
    DrawUiText(c, info.description2, x0 + 86, top + 70, 12, kMuted, false, false);
    DrawStar(canvas, x1 - 26, top + 30, favourite);
    if (selected) {
        gfx::Paint disc;
        MakePaint(disc, kTickDisc);
        canvas.DrawCircle(x1 - 26, top + 65, 7, disc);
        // The tick is two lines meeting at the bottom: a short one down to the right, then a
        // longer one up.
        DrawLine(c, x1 - 29, top + 65, x1 - 26, top + 68, kTickMark, 1.4f);
        DrawLine(c, x1 - 26, top + 68, x1 - 22, top + 62, kTickMark, 1.4f);
    }
}

void SkinPanel::DrawWordBoardTile(gfx::Canvas& canvas, int skin, const gfx::Rect& tile) {
    const bool paper = skin == kWordFlipperPaperSkin;
    // Each of the two variants has its own board, built and warmed up when first drawn and then
    // reused, so that work is not repeated on each frame.
    auto& board = previewBoards_[paper ? 1 : 0];
    if (board == nullptr) {
        board = std::make_unique<WordFlipBoard>();
        board->passageIndex = skin; // the same tile every time
        WarmUpPreviewBoard(*board);
    }
    // The skin's own drawing of the warmed-up board, scaled from the board's size into the tile.
    canvas.Save();
    canvas.ClipRRect(gfx::RRect::MakeRectXY(tile, kThumbRadius, kThumbRadius), true);
    canvas.Translate(tile.left, tile.top);
    // Applied after the move to the tile's corner, so the renderer can draw at the board's full
    // size from (0, 0).
    canvas.Scale(tile.Width() / kPreviewBoardWidth, tile.Height() / kPreviewBoardHeight);
    SplitFlapRenderer::Draw(&canvas, gfx::Rect::MakeWH(kPreviewBoardWidth, kPreviewBoardHeight), *board, paper);
    // Undoes the scale and the clip before the outline, which would otherwise be thinned and cut.
    canvas.Restore();
    StrokeRoundRect(canvas, tile, kThumbRadius, kThumbOutline, 1);
}

void SkinPanel::Draw(gfx::Canvas& canvas) {
    gfx::Canvas* c = &canvas;
    const gfx::Rect& r = GetRect();
    const float L = r.left, T = r.top, R = r.right, B = r.bottom;
    DrawPanelFrame(c, r);
    DrawUiText(c, "VISUAL SKINS", L + 20, T + 29, 15, kTitle, true, false);
    DrawCloseButton(c, R, T);
    DrawUiText(c, "VISUAL COLLECTION", L + 20, T + 53, 10, kDim, true, false);
    if (Standalone()) {
        DrawUiText(c, "RECORD AUDIO / WAV...", L + 20, T + 82, 13, kAmber, true, false);
    }
    // Built once here and used for the whole draw, so headings, cards and the scroll bar agree on
    // the same list.
    const std::vector<SkinListEntry> entries = Entries();
    const SkinListLayout layout = SkinListLayout::Make(entries);
    const float V = ListHeight();
    const float M = std::max(layout.contentHeight - V, 0.0f);
    // Removing a favourite shortens the list and can leave the old offset past the end.
    scrollOffset = std::clamp(scrollOffset, 0.0f, M);
    const float listTop = T + SkinListLayout::kListTop, listBottom = B - SkinListLayout::kListBottom;
    const double selectedValue = Value("__visualSkin");
    // lround on a NaN or infinity has no defined result, so such a value is shown as skin 0.
    const int selected = std::isfinite(selectedValue) ? int(std::lround(selectedValue)) : 0;

    canvas.Save();
    // Cards and headings are drawn whole even when partly scrolled out; the clip keeps them off
    // the header and footer.
    canvas.ClipRect(gfx::Rect::MakeLTRB(L + 4, listTop, R - 4, listBottom));
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const float top = listTop + layout.cardOffsets[k] - scrollOffset;
        const float bottom = top + SkinListLayout::kCardHeight;
        // Tested apart from the card, because a heading above a card can be in view while the card
        // itself is still below the list's end.
        if (entries[k].heading != nullptr && top - 9 >= listTop - 20 && top - 30 <= listBottom) {
            DrawUiText(c, entries[k].heading, L + 16, top - 9, 11, kAmber, true, false);
        }
        if (bottom < listTop || top > listBottom) {
            continue;
        }
        const int skin = entries[k].skin;
        // A favourite skin has two cards, and both show the selection and the filled star.
        DrawCard(canvas, skin, gfx::Rect::MakeLTRB(L + 12, top, R - 20, bottom), skin == selected,
                 IsFavourite(skin));
    }
    canvas.Restore();

    if (M > 0) {
        // Gives the same size and position as ThumbHeight and ThumbTop, worked out from the layout
        // already at hand. They must match, or PressAt would look for the thumb somewhere other
        // than where it is drawn.
        const float h = std::min(V, std::max(24.0f, V * V / layout.contentHeight));
        const float y = listTop + (V - h) * scrollOffset / M;
        // The bar is only 3 px wide and lies inside the wider strip that takes its presses.
        FillRoundRect(canvas, gfx::Rect::MakeLTRB(R - 10, y, R - 7, y + h), 1.5f, kDim);
    }
    DrawUiText(c, "Visual choice does not change the sound.", L + 20, B - 16, 11, kMuted, false, false);
}

} // namespace qvskia
