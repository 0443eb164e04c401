#pragma once

#include <vector>

// Maps ribbon positions and step numbers to pitches for a root, a built-in scale and a number of
// octaves, or for an explicit pitch list. A plain value; any thread.
class ScaleMap {
public:
    ScaleMap() = default;
    // Takes the pitch list only when it holds at least two entries.
    ScaleMap(int rootNote, int scaleId, int octaves, int gridMode, std::vector<float> pitches = {});

    int DegreeNote(int degree) const;
    int StepCount() const;
    float StepPitch(int step) const;
    int StepNote(int step) const;
    int StepAt(double position) const;
    float PitchAt(double position) const;
    int CellCount() const;
    int CellAt(double position) const;
    float CellPitch(int cell) const;
    bool IsMajorGridLine(int cell) const;
    int CellsPerStep() const;

    // The same operations in the form (map, ...) that the engine and the editor call.
    static int DegreeNote(const ScaleMap& map, int degree) { return map.DegreeNote(degree); }
    static int StepCount(const ScaleMap& map) { return map.StepCount(); }
    static float StepPitch(const ScaleMap& map, int step) { return map.StepPitch(step); }
    static int StepNote(const ScaleMap& map, int step) { return map.StepNote(step); }
    static int StepAt(const ScaleMap& map, double position) { return map.StepAt(position); }
    static float PitchAt(const ScaleMap& map, double position) { return map.PitchAt(position); }
    static int CellCount(const ScaleMap& map) { return map.CellCount(); }
    static int CellAt(const ScaleMap& map, double position) { return map.CellAt(position); }
    static float CellPitch(const ScaleMap& map, int cell) { return map.CellPitch(cell); }
    static bool IsMajorGridLine(const ScaleMap& map, int cell) { return map.IsMajorGridLine(cell); }

    int rootNote = 48;
    int scaleId = 5;
    int octaves = 2;
    int gridMode = 1;
    std::vector<float> pitches;
};

struct Engine;
// The map's notes (its step count plus one, clamped 0..127) become the auto-player's note pool.
// The owner is not used. UI thread.
void engine_apply_scale(void* owner, Engine* engine, const ScaleMap& map);

// Note velocity of a ribbon gesture's speed: 35 + 6.5 |speed|, at most 124; 30 for a non-finite speed.
int RibbonVelocity(double speed);
