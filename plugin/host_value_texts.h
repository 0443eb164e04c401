#pragma once

#include <string>
#include <vector>

// What a host's generic editor shows for the 71 parameters, read as the plug-in's own knobs read
// them: model, chord and division names, seconds and milliseconds, percentages, pans, tone words.
// Texts that depend on the running clock fall back to their plain reading. Any thread; pure.

// The value labels of a list parameter (resonator model, chord, auto division, Turing length), or
// empty for the others.
std::vector<std::string> HostValueLabels(int index);

// The text of parameter index at a plain value. delaySynced: "Delay Sync" is on, so "Delay Time"
// reads as a note division.
std::string HostValueText(int index, double plain, bool delaySynced);

// A host's text back to a plain value (the forms HostValueText writes, and plain numbers in the
// same unit); false when it does not read as one.
bool HostValueFromText(int index, const std::string& text, bool delaySynced, double& plain);
