#pragma once

struct Engine;

// Loads a state text into a fresh patch, applies it to the engine and reads back its exciter values;
// false (outputs untouched) when the engine is null or the text does not load as a patch.
bool PeekExciterModes(Engine* engine, double sampleRate, const char* text, int length, int* exciterMode,
                      int* slotBKind, int* slotAKind);
