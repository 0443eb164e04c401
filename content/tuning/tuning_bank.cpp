/*
 * Holds the built-in tunings as Scala text and finds them by name. The table is built on the first
 * GetTuningBanks call, and the lookups walk it in order. In each text the starting 1/1 is left out
 * and the last pitch line is the period, as ParseScalaText expects.
 */
#include "content/tuning/tuning_bank.h"

#include <cstring>

namespace {

constexpr const char* k12TetText = "! 12tet.scl\r\n12-tone equal temperament\r\n 12\r\n!\r\n"
                                   " 100.0\r\n 200.0\r\n 300.0\r\n 400.0\r\n 500.0\r\n 600.0\r\n"
                                   " 700.0\r\n 800.0\r\n 900.0\r\n 1000.0\r\n 1100.0\r\n 2/1\r\n";

constexpr const char* kJustMajorText =
    "! just_major.scl\r\nPtolemy's intense diatonic (5-limit just major)\r\n"
    " 7\r\n!\r\n 9/8\r\n 5/4\r\n 4/3\r\n 3/2\r\n 5/3\r\n 15/8\r\n 2/1\r\n";

// The ratios use powers of 2 and 3 only, for example 729/512 = 3^6 / 2^9.
constexpr const char* kPythagoreanText = "! pythagorean.scl\r\nPythagorean 12-tone (3-limit)\r\n 12\r\n!\r\n"
                                         " 256/243\r\n 9/8\r\n 32/27\r\n 81/64\r\n 4/3\r\n 729/512\r\n"
                                         " 3/2\r\n 128/81\r\n 27/16\r\n 16/9\r\n 243/128\r\n 2/1\r\n";

// The period is 3/1, about 1901.955 cents, so one of 13 equal steps is 146.304 cents.
constexpr const char* kBohlenPierceText =
    "! bohlen_pierce.scl\r\nBohlen-Pierce equal (13 steps of the tritave)\r\n 13\r\n!\r\n"
    " 146.304\r\n 292.608\r\n 438.913\r\n 585.217\r\n 731.521\r\n 877.826\r\n 1024.130\r\n"
    " 1170.434\r\n 1316.738\r\n 1463.043\r\n 1609.347\r\n 1755.651\r\n 3/1\r\n";

bool Equal(const char* a, const char* b) {
    // Compares the characters, case included; neither pointer may be null.
    return std::strcmp(a, b) == 0;
}

const TuningBank* FindByDisplayName(const char* name) {
    for (const TuningBank& bank : GetTuningBanks()) {
        if (Equal(bank.displayName, name)) {
            return &bank;
        }
    }
    return nullptr;
}

} // namespace

const std::vector<TuningBank>& GetTuningBanks() {
    // Not changed after construction, so the bank pointers that the lookups return stay valid
    // while the program runs.
    static const std::vector<TuningBank> banks = {
        {"12tet.scl", "Equal temperament", "12-TET", k12TetText},
        {"just_major.scl", "Just intonation", "5-limit Just Major", kJustMajorText},
        {"pythagorean.scl", "Historical", "Pythagorean", kPythagoreanText},
        {"bohlen_pierce.scl", "Non-octave", "Bohlen-Pierce", kBohlenPierceText},
    };
    return banks;
}

const TuningBank* FindTuningBank(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    for (const TuningBank& bank : GetTuningBanks()) {
        if (Equal(bank.fileName, name)) {
            return &bank;
        }
    }
    return FindByDisplayName(name);
}

const char* FindTuningBankText(const char* displayName) {
    // File names are not tried here: "12tet.scl" gives null, "12-TET" gives the text.
    const TuningBank* bank = displayName != nullptr ? FindByDisplayName(displayName) : nullptr;
    return bank != nullptr ? bank->text : nullptr;
}
