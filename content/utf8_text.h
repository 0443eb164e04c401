#pragma once

#include <string>
#include <string_view>

// Text from files (Scala files, names) may hold bytes that are not UTF-8; the patch writer is strict,
// so such text is repaired where it enters the document. Any thread.

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or code points above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD; valid text comes back unchanged.
std::string RepairUtf8(std::string_view text);
