#pragma once
// Skin 34 "Tidepool": a smoothed-particle fluid of 9,000 to 20,000 droplets run in GPU passes. The
// GPU has no storage buffers here, so every droplet value is an IEEE float carried bit for bit
// through half-float targets, one byte a channel. Each frame the CPU reads the positions back, bins
// the droplets into a 48 x 48 neighbour grid for the next step and draws them as lit spheres. A probe
// checks the packed path on the running GL before the first step; where it fails the skin says so
// rather than drawing wrong droplets.
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"

#include "gfx/image.h"
#include "gfx/runtime_effect.h"
#include "gfx/surface.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr int kTidepoolGrid = 48;  // neighbour cells per side
inline constexpr int kTidepoolSlots = 48; // droplets listed per cell
inline constexpr int kTidepoolImpulses = 48;
inline constexpr int kTidepoolRowDroplets = 256;

inline constexpr const char* kTidepoolProbePass =
    "PASS SPH production packed IEEE float32 through raw RGBA_F16:8 bit-exact sentinels plus6 float32 "
    "arithmetic results; signed/UV/HDR/+0/-0 preserved";

// A float as four channel values 0..255 (its bytes, lowest first) and back (channels truncated).
void PackTidepoolFloat(float value, float* texel);
float UnpackTidepoolFloat(const float* texel);

// Droplets for the detail level: 9,000 below 192, 14,000 below 256, else 20,000.
int TidepoolDropletCount(int sampleCount);

// Checks that packed floats survive the running GL's half-float targets bit for bit, through an
// identity pass and an arithmetic pass. True with kTidepoolProbePass in status, else false with
// the first failure. UI thread, GL context current.
bool TidepoolProbe(gfx::Surface* base, std::string& status);

// What the impulses remember between frames.
struct TidepoolOnsetState {
    float onsetY = 0.5f;
    double lastOnsetTime = -10.0;
};
// The frame's impulses (x, y, strength, radius): one per audible grain, then up to three per new
// note, at most 48. Returns their count.
int BuildTidepoolImpulses(const FrameContext& context, TidepoolOnsetState& state,
                          std::array<float, kTidepoolImpulses * 4>& out);

// Bins n droplets (x, y pairs) into the 48 x 48 grid: cellCounts gets each cell's droplets, grid
// (48 x 2,304 RGBA texels) the packed i + 1 of the first 48 of each cell.
void BinTidepoolDroplets(const float* positions, int n, std::vector<int>& cellCounts,
                         std::vector<float>& grid);

// Which droplets change no pixel: those whose disc lies wholly under the opaque cores of droplets
// drawn after them (an opaque source-over pixel replaces what is under it). centres holds n (x, y)
// pairs in pixels, drawn in order; radius is a disc's, core the radius within which a droplet is
// opaque; nothing outside bounds shows. A coverage grid over bounds is kept in covered; hidden[i]
// becomes 1 for a droplet left out.
// The test is conservative: a droplet touching a cell not wholly under a later core is kept.
void FindHiddenTidepoolDroplets(const float* centres, int n, float radius, float core,
                                const gfx::Rect& bounds, std::vector<std::uint8_t>& covered,
                                std::vector<std::uint8_t>& hidden);

class TidepoolRenderer : public SkinRenderer {
public:
    // countOverride: a droplet count in place of the detail level's (tests use fewer).
    explicit TidepoolRenderer(int countOverride = 0);

    int Count() const { return count_; }
    bool Qualified() const { return qualified_; }
    const std::string& ProbeText() const { return probeText_; }
    const std::vector<float>& Positions() const { return positions_; }
    int Steps() const { return steps_; }
    // Places droplet i at (xy[2i], xy[2i + 1]), at rest, on the next step; the rest keep their seed.
    void PlaceDroplets(std::vector<float> xy) {
        placed_ = std::move(xy);
        needsSeed_ = true;
    }

protected:
    void Reset() override { needsSeed_ = true; }
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    bool EnsureCapacity(gfx::Surface* source, int count);
    bool Seed();
    bool RunPass(int pass, gfx::Surface& target, const FrameContext& context);
    // Writes pairs_ packed into target, two columns a droplet.
    bool SpreadPairs(gfx::Surface& target);

    std::shared_ptr<gfx::Surface> state_, nextState_, densities_, acceleration_;
    std::shared_ptr<gfx::Surface>
        pairs_; // a droplet's density and pressure, then its acceleration, as floats
    std::shared_ptr<gfx::Image> cells_;
    std::uintptr_t contextId_ = 0;
    std::vector<float> grid_, seed_, readback_, positions_;
    std::vector<int> cellCounts_;
    std::array<float, kTidepoolImpulses * 4> impulses_{};
    int impulseCount_ = 0;
    int count_ = 0, rows_ = 0;
    int countOverride_;
    bool needsSeed_ = true;
    bool qualified_ = false;
    std::string probeText_;
    std::vector<float> placed_;
    TidepoolOnsetState onsets_;
    std::vector<gfx::Point> spherePositions_, sphereTexCoords_;
    std::vector<float> sphereCentres_;
    std::vector<std::uint8_t> coverage_, hidden_;
    int steps_ = 0;
};

std::unique_ptr<SkinRenderer> MakeTidepoolRenderer(const SkinMakeArgs& args);
