/*
 * Releases what the skins keep when the skin changes or the state is destroyed. SelectSkin empties
 * the renderer slots through ReplaceRenderer in a fixed order, resets group states between the two
 * lists and records the new index last. It builds no renderer, so the slots stay empty until one
 * is installed.
 */
#include "skins/framework/visual_skin_state.h"

#include <new>

namespace {

// The release order of the skin switch: these slots first, then the group states, then the rest.
constexpr SkinSlot kFirstReleased[] = {SkinSlot::kMandala,   SkinSlot::kWeave,    SkinSlot::kTidepool,
                                       SkinSlot::kCloth,     SkinSlot::kAurora,   SkinSlot::kFrost,
                                       SkinSlot::kFilaments, SkinSlot::kStrings,  SkinSlot::kJulia,
                                       SkinSlot::kNewton,    SkinSlot::kObsidian, SkinSlot::kSpiral};
constexpr SkinSlot kLaterReleased[] = {
    SkinSlot::kInk,          SkinSlot::kKoi,          SkinSlot::kCloud,       SkinSlot::kSignalFlow,
    SkinSlot::kRipple,       SkinSlot::kCymatic,      SkinSlot::kCoral,       SkinSlot::kTuring,
    SkinSlot::kFireflies,    SkinSlot::kTree,         SkinSlot::kScope,       SkinSlot::kTrace,
    SkinSlot::kHarmonograph, SkinSlot::kOscilloscope, SkinSlot::kSeismograph, SkinSlot::kSpectrograph,
    SkinSlot::kRosette};
// Compares counts only, so a slot listed twice could hide a missing one; a new slot belongs in
// exactly one list.
static_assert(std::size(kFirstReleased) + std::size(kLaterReleased) == kSkinSlotCount);

} // namespace

VisualSkinState::~VisualSkinState() {
    // Reverse order of construction: the renderer slots from the last to the first.
    for (std::size_t i = slots_.size(); i-- > 0;) {
        slots_[i].reset();
    }
    rasterOffscreen.reset();
    nacreUpload.reset();
}

void VisualSkinState::ReplaceRenderer(SkinSlot slot, std::unique_ptr<SkinRenderer> object) {
    // The slot already holds the new object when the old one's destructor runs.
    std::unique_ptr<SkinRenderer> old = std::move(slots_[std::size_t(slot)]);
    slots_[std::size_t(slot)] = std::move(object);
    old.reset();
}

void VisualSkinState::SelectSkin(int index) {
    // A fresh state holds -1, so kReleaseAllSkins (-2) still passes this test.
    if (index == currentSkin) {
        return;
    }
    for (SkinSlot slot : kFirstReleased) {
        ReplaceRenderer(slot, nullptr);
    }
    waves = TouchWaveState{};
    nacre = NacreMobileState{};
    canvasStates[std::size_t(CanvasGroup::kMasses)].reset();
    canvasStates[std::size_t(CanvasGroup::kScopes)].reset();
    pendingVoicePassage = -1;
    for (SkinSlot slot : kLaterReleased) {
        ReplaceRenderer(slot, nullptr);
    }
    rasterOffscreen.reset();
    nacreUpload.reset();
    // Pressure is kept; with flag at 0, VisualSkinLayer::Draw lets it decay.
    pointer.flag = 0;
    pointer.touchDX = 0.0f;
    pointer.touchDY = 0.0f;
    pointer.speed = 0.0f;
    currentSkin = index;
}

int VisualSkinState::LiveRendererCount() const {
    int n = 0;
    for (const auto& slot : slots_) {
        n += slot != nullptr ? 1 : 0;
    }
    return n;
}

std::unique_ptr<VisualSkinState> CreateVisualSkinState() {
    return std::unique_ptr<VisualSkinState>(new (std::nothrow) VisualSkinState());
}
