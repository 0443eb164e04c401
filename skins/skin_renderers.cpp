// The renderer families and canvas painters that are built, by slot (see the guide in
// skins/framework/skin_renderer_registry.h). A null entry shows its tier's failure panel.
#include "skins/framework/skin_gpu_helpers.h"
#include "skins/framework/skin_renderer_registry.h"

#include <array>

namespace {

constexpr std::array<SkinRendererMaker, kSkinSlotCount> kSkinRendererMakers = {{
    nullptr, // kInk
    nullptr, // kKoi
    nullptr, // kCloud
    nullptr, // kSignalFlow
    nullptr, // kAurora
    nullptr, // kFrost
    nullptr, // kFilaments
    nullptr, // kStrings
    nullptr, // kJulia
    nullptr, // kNewton
    nullptr, // kObsidian
    nullptr, // kSpiral
    nullptr, // kMandala
    nullptr, // kWeave
    nullptr, // kTidepool
    nullptr, // kCloth
    nullptr, // kRipple
    nullptr, // kCymatic
    nullptr, // kCoral
    nullptr, // kTuring
    nullptr, // kFireflies
    nullptr, // kTree
    nullptr, // kScope
    nullptr, // kTrace
    nullptr, // kHarmonograph
    nullptr, // kOscilloscope
    nullptr, // kSeismograph
    nullptr, // kSpectrograph
    nullptr, // kRosette
}};

constexpr CanvasSkinPainters kCanvasSkinPainters{};

} // namespace

SkinRendererMaker FindSkinRendererMaker(SkinSlot slot) {
    const auto i = std::size_t(slot);
    return i < kSkinRendererMakers.size() ? kSkinRendererMakers[i] : nullptr;
}

const CanvasSkinPainters& GetCanvasSkinPainters() {
    return kCanvasSkinPainters;
}

const std::string& KoiPresentEffectErrorText() {
    return qvskia::skin::EmptySkinString();
}
