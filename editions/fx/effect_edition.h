#pragma once

// What only the effect edition adds to the shared plug-in.

// Process-wide: set by the effect edition's constructor before anything reads the preset count.
void SetEffectEditionFlag(bool on);
bool IsEffectEdition();
