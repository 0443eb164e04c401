#pragma once

#include <climits>

struct Engine;

// What an exciter value reads as when the patch has no number for its key (NaN) or a number no int
// holds: the most negative int, which no exciter setting uses and the callers' range checks replace.
inline constexpr int kMissingExciterValue = INT_MIN;

// A patch number as an exciter value: truncated towards zero, without the undefined conversion.
int ExciterValueFromNumber(double v);

// Loads a state text into a fresh patch, applies it to the engine and reads back its exciter values
// (kMissingExciterValue for a missing one); false (outputs untouched) when the engine is null or the
// text does not load as a patch. On the thread that resets or pushes the state.
bool PeekExciterModes(Engine* engine, double sampleRate, const char* text, int length, int* exciterMode,
                      int* slotBKind, int* slotAKind);
