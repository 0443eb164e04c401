#pragma once

// The editor's design size and the window sizes it accepts, at a screen scale of 1.
namespace editor_size {
inline constexpr int kDesignWidth = 1280;
inline constexpr int kDesignHeight = 760;
inline constexpr int kMinWidth = 780;
inline constexpr int kMaxWidth = 2560;
inline constexpr int kMinHeight = 480;
inline constexpr int kMaxHeight = 1600;
} // namespace editor_size
