#pragma once

// The values outside the host's parameter list, all named with a "__" prefix: status values the
// plug-in computes, two that live in auto-player parameters, and settings kept in the store and
// the user's preferences. Any thread; pure.

enum class HiddenKind { Status, StatusSettable, Parameter, Setting, Transient, Unknown };

HiddenKind HiddenValueKind(const char* name);
// The value before any set or preference (0 for names outside the table).
double HiddenValueDefault(const char* name);
// True for the five transient names, which start from their default in every instance.
bool IsHiddenValueOverride(const char* name);
// "__skinFavorite" followed by an index 0..48 in decimal without leading zeros.
bool IsSkinFavoriteName(const char* name);
// The value a set stores for a setting or transient name (bool, int and clamp rules).
double HiddenValueStored(const char* name, double value);
// Settings whose set re-applies the hidden settings to the engine.
bool HiddenValueAppliesSettings(const char* name);
