#pragma once

#include <vector>

// The four built-in Scala banks (constant; any thread).
struct TuningBank {
    const char* fileName;    // "12tet.scl"
    const char* category;    // "Equal temperament"
    const char* displayName; // "12-TET"; the patch's "tuningBankName"
    const char* text;        // the Scala text, every line ended by CR LF
};

const std::vector<TuningBank>& GetTuningBanks();
// By file name first, then by display name; null for a null or empty name or no match.
const TuningBank* FindTuningBank(const char* name);
// The text of the bank with that display name, or null.
const char* FindTuningBankText(const char* displayName);
