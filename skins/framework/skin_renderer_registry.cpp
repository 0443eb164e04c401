/*
 * Turns a skin number into the slot of the renderer that draws it, and supplies the default
 * sources of random words and clock ticks that seeds are drawn from.
 */
#include "skins/framework/skin_renderer_registry.h"

#include "skins/framework/visual_skin_catalogue.h"

#include <chrono>
#include <random>

std::optional<SkinSlot> SkinSlotOf(int skin) {
    // Tested before the switch, so a number that IsInkSkin accepts goes to the ink slot even if a
    // case names it.
    if (IsInkSkin(skin)) {
        return SkinSlot::kInk;
    }
    switch (skin) {
    case 0:
        return SkinSlot::kFilaments;
    case 2:
    case 19:
        return SkinSlot::kCymatic;
    case 3:
        return SkinSlot::kAurora;
    case 5:
        return SkinSlot::kRipple;
    case 6:
        return SkinSlot::kKoi;
    case 7:
        return SkinSlot::kFireflies;
    case 8:
        return SkinSlot::kCoral;
    case 9:
        return SkinSlot::kFrost;
    case 10:
        return SkinSlot::kTree;
    case 11:
        return SkinSlot::kHarmonograph;
    case 13:
        return SkinSlot::kMandala;
    case 14:
        return SkinSlot::kSpiral;
    case 15:
        return SkinSlot::kWeave;
    case 18:
        return SkinSlot::kCloud;
    case 27:
        return SkinSlot::kTuring;
    case 34:
        return SkinSlot::kTidepool;
    case 35:
        return SkinSlot::kStrings;
    case 36:
        return SkinSlot::kCloth;
    case 37:
        return SkinSlot::kScope;
    case 38:
        return SkinSlot::kTrace;
    case 39:
        return SkinSlot::kSpectrograph;
    case 40:
        return SkinSlot::kSeismograph;
    case 41:
        return SkinSlot::kOscilloscope;
    case 42:
        return SkinSlot::kRosette;
    case 45:
        return SkinSlot::kJulia;
    case 46:
        return SkinSlot::kNewton;
    case 47:
        return SkinSlot::kObsidian;
    case 48:
        return SkinSlot::kSignalFlow;
    default:
        return std::nullopt;
    }
}

SkinEntropy::SkinEntropy()
    : randomWord([] {
          // One device per thread, made on that thread's first draw and reused afterwards.
          static thread_local std::random_device device;
          return std::uint32_t(device());
      }),
      steadyTicks([] { return std::int64_t(std::chrono::steady_clock::now().time_since_epoch().count()); }) {
}

std::uint64_t SkinEntropy::Seed64() const {
    // Separate statements fix the order of the draws, which operands of a single | would not.
    // Words 1 then 2 give 0x0000000100000002, so replaced sources stay repeatable. The 64-bit type
    // is needed for the shift by 32.
    const std::uint64_t high = randomWord();
    const std::uint64_t low = randomWord();
    return (high << 32) | low;
}
