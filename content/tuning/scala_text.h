#pragma once

#include "content/tuning/tuning_scale.h"

#include <string>
#include <string_view>

// Readers of Scala tuning text (".scl"). A byte-order mark and CR, CRLF or LF line ends all read
// alike. Any thread; none of them fails or throws.

// The scale of a text; valid is false when a pitch line gives no finite value, a ratio is not
// positive or the count is above kMaxTuningDegrees.
TuningScale ParseScalaText(const char* text);
// Cents of one pitch value: "9/8" or "2" are ratios, "100.0" cents; NaN when it does not convert.
double ScalaPitchToCents(std::string_view pitch);
// The count line of a text, 0 unless it reads as 1..4096.
int ScalaNoteCount(const char* text);
// The count line's integer as an imported file gives it, -1 when there is none.
int ReadScalaNoteCount(const char* text);
// The degrees a text tunes to: its count when the whole text is usable (count 1..128, every pitch
// finite), else 0. The pitch context takes a text only when this is 1 or more.
int ScalaTuningDegreeCount(std::string_view text);
// Empty when a file's text may be imported, else "Invalid Scala tuning".
std::string ValidateScalaImport(std::string_view text);
