#pragma once
// DrawVisualSkin sends one skin to exactly one drawing path (tier), makes the tier's renderer on
// first use, and shows a failure panel when a GPU renderer cannot draw; it never falls back to a
// canvas painter. UI thread with the GL context current.
#include "skins/framework/visual_frame_input.h"
#include "skins/framework/visual_skin_state.h"

#include "gfx/canvas.h"
#include "gfx/rect.h"

#include <cstdint>
#include <optional>

// The failure panel's look, and each tier's message.
inline constexpr std::uint32_t kSkinFailureFill = 0xFF200D14;
inline constexpr std::uint32_t kSkinFailureText = 0xFFE5B4BA;
inline constexpr std::uint32_t kKoiFailureFill = 0xFF081C1A;
inline constexpr std::uint32_t kKoiFailureText = 0xFFCBD7CE;
inline constexpr float kSkinFailureTextSize = 11.0f;
inline constexpr float kSkinFailureTextX = 8.0f;
inline constexpr float kSkinFailureTextY = 20.0f;
inline constexpr const char* kPhosphorUnavailable = "Phosphor renderer unavailable";
inline constexpr const char* kSourceUnavailable = "Source renderer unavailable";
inline constexpr const char* kKoiUnavailable = "Koi renderer unavailable";
inline constexpr const char* kInkUnavailable = "Ink renderer unavailable";
inline constexpr const char* kSignalFlowFailed = "Signal Flow shader/binding failed";
inline constexpr const char* kCloudUnavailable = "Cloud renderer unavailable";
inline constexpr const char* kSignalBenchUnavailable = "Signal Bench unavailable";
inline constexpr const char* kCanvasSkinUnavailable = "Canvas skin unavailable";

// Draws skin into rect from the frame input. With a state the skin is selected on it first and
// its GPU-ok flag and status text describe this call; without one (a preview) everything made is
// destroyed before returning.
void DrawVisualSkin(gfx::Canvas* canvas, const gfx::Rect& rect, const VisualFrameInput& input, int skin,
                    VisualSkinState* state);

// The frame input as the canvas painters get it: a non-finite time is 0 (skin 4's wraps every
// 10 hours), the level is clamped to 0..1 and each mid sample to -1..1 (non-finite ones are 0).
VisualFrameInput CanvasTierInput(const VisualFrameInput& input, int skin);

// The dark red panel of a failed renderer with its message.
void DrawSkinFailurePanel(gfx::Canvas* canvas, const gfx::Rect& rect, const char* message,
                          std::uint32_t fill = kSkinFailureFill, std::uint32_t text = kSkinFailureText);

// Whether the failure of a skin records its renderer's own status text rather than the tier's.
bool SkinReportsRendererStatus(int skin);

// Skin 4's offscreen on a raster canvas: the rect scaled so its longer side is 256 pixels, or none
// when the longer side is at most 257.
struct SkinOffscreenSize {
    int width = 0;
    int height = 0;
};
std::optional<SkinOffscreenSize> BoundedSkinOffscreenSize(float width, float height);
