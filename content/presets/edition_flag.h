#pragma once

// Which edition this process runs: the factory preset table and the state chunk differ between the
// instrument and the effect edition. Process-wide; any thread.

// Set by the effect edition's constructor before anything reads the preset count.
void SetEffectEditionFlag(bool on);
bool IsEffectEdition();
