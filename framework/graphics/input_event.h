#pragma once
#include <cstdint>
#include <string>

namespace qvg {

// Buttons and modifier keys held during a pointer event. A touch carries its id (-1 for the mouse).
struct MouseMod {
    bool left = false;
    bool right = false;
    bool middle = false;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    int touchId = -1;

    bool IsTouch() const { return touchId >= 0; }
    bool AnyModifier() const { return shift || ctrl || alt; }
};

// One key press: the X keysym, the UTF-8 text it types (empty for function keys) and the modifiers.
struct KeyPress {
    std::uint32_t key = 0;
    std::string text;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool repeat = false;
};

// The keysyms the editor's code names (X11 values, so a window passes them through unchanged).
inline constexpr std::uint32_t kKeyBackSpace = 0xFF08;
inline constexpr std::uint32_t kKeyTab = 0xFF09;
inline constexpr std::uint32_t kKeyReturn = 0xFF0D;
inline constexpr std::uint32_t kKeyEscape = 0xFF1B;
inline constexpr std::uint32_t kKeyHome = 0xFF50;
inline constexpr std::uint32_t kKeyLeft = 0xFF51;
inline constexpr std::uint32_t kKeyUp = 0xFF52;
inline constexpr std::uint32_t kKeyRight = 0xFF53;
inline constexpr std::uint32_t kKeyDown = 0xFF54;
inline constexpr std::uint32_t kKeyPageUp = 0xFF55;
inline constexpr std::uint32_t kKeyPageDown = 0xFF56;
inline constexpr std::uint32_t kKeyEnd = 0xFF57;
inline constexpr std::uint32_t kKeyPadEnter = 0xFF8D;
inline constexpr std::uint32_t kKeyDelete = 0xFFFF;

// A letter key with or without Shift (keysyms of Latin letters are their ASCII codes).
inline bool IsLetterKey(std::uint32_t key, char lower) {
    return key == std::uint32_t(lower) || key == std::uint32_t(lower - 'a' + 'A');
}
inline bool IsEnterKey(std::uint32_t key) {
    return key == kKeyReturn || key == kKeyPadEnter;
}

} // namespace qvg
