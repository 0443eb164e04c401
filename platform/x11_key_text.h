#pragma once

#include <string>

namespace platform {

// The UTF-8 text of a key press: XLookupString's Latin-1 bytes, or the character of a Unicode
// keysym (0x01000100..0x0110FFFF), which XLookupString leaves out. Keyboard layouts and input tools
// give those for letters beyond Latin-1 (Hangul syllables, CJK, most symbols).
std::string KeyPressText(unsigned long keysym, const char* latin1, int count);

} // namespace platform
