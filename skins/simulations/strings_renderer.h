#pragma once
// Loose Strings (skin 35): a sheet of vertical luminous strings, each ringing in its first three
// modes; grains, note onsets and a finger dragged across the sheet pluck them. One additive mesh.
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"
#include "skins/simulations/attribute_mesh.h"

#include <array>
#include <cstdint>

struct LooseString {
    float amplitude = 0;
    float frequency = 3.0f; // radians a second of the mode phase
    float glow = 0;
};

inline constexpr int kMaxLooseStrings = 64;
inline constexpr int kLooseStringRows = 65;

// Strings drawn for a detail level: 36, 48 or 64.
int LooseStringCount(int detail);

class StringsRenderer : public SkinRenderer {
public:
    StringsRenderer();
    // One step of the strings for n drawn strings (the Step of a frame whose time advanced).
    void Advance(const FrameContext& frame, int n);
    const LooseString& String(int i) const { return strings_[std::size_t(i)]; }
    float Energy() const { return energy_; }

protected:
    void Reset() override;
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    void SeedFrequencies();

    std::array<LooseString, kMaxLooseStrings> strings_{};
    bool initialised_ = false;
    float energy_ = 0;
    int lastTouched_ = -1;
    std::uint32_t grainCounter_ = 0;
    AttributeMesh mesh_;
};

std::unique_ptr<SkinRenderer> MakeStringsRenderer(const SkinMakeArgs& args);
