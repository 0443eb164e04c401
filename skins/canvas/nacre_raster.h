#pragma once
// Nacre Mobile's software rasteriser: triangles with a perspective-correct colour and a depth
// test into a supersampled grid, resolved into a premultiplied RGBA bitmap whose edge pixels carry
// the fraction of their samples covered. The buffers live in the NacreMobileState. UI thread.
#include "skins/framework/skin_group_states.h"

#include <cstdint>

inline constexpr float kNacreEyeDistance = 1.9f; // the eye sits at z = 1.9 and looks along -z

// A vertex in sample coordinates, with its 3D depth and opaque ARGB colour.
struct NacreRasterVertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    std::uint32_t colour = 0;
};

// The sample grid a triangle is drawn into: width x height samples, row after row.
struct NacreRasterTarget {
    float* depth = nullptr;          // 1 / (eye distance) of the nearest triangle, 0 = empty
    std::uint32_t* colour = nullptr; // ARGB, alpha 0 = empty
    int width = 0;
    int height = 0;
};

// Each channel clamped to 0..255 and truncated (NaN gives 0), as ARGB.
std::uint32_t PackArgbClamped(float red, float green, float blue, float alpha);

// Sizes the sample buffers for a width x height bitmap at q x q samples a pixel and clears them;
// the bitmap is reallocated only when its size changes. False when an allocation fails.
bool EnsureNacreRaster(NacreMobileState& buffers, int width, int height, int q);

// The state's sample grid after EnsureNacreRaster.
NacreRasterTarget NacreSampleGrid(NacreMobileState& buffers, int q);

// Draws one triangle of either winding; a degenerate one (area below 1e-5 samples) draws nothing.
// Ties in depth keep the sample drawn first.
void RasterNacreTriangle(const NacreRasterTarget& target, const NacreRasterVertex& t0,
                         const NacreRasterVertex& t1, const NacreRasterVertex& t2);

// Averages every pixel's q x q samples into rasterBitmap (RGBA bytes, premultiplied): alpha is
// 255 x covered / q^2, colour the mean of the covered samples.
void ResolveNacreRaster(NacreMobileState& buffers, int q);
