/*
 * Turns one note and a control value into pitches for several strings. SympatheticNotes branches
 * at a control value of 2: below it the strings spread over fixed intervals around the note and
 * some are doubled with a small detune; from 2 up, the whole part selects a row of a chord table.
 * Table picks the array by kind and polyphony, and chord_count and chord_intervals both go through
 * it, so the counts and rows they give agree. Nothing is kept between calls.
 */
#include "engine/sources/sympathetic_notes.h"

#include "engine/sources/snap_pitch_to_scale.h"

#include <algorithm>
#include <cmath>

namespace {

// Kind 0: 11 chords.
constexpr float kKind0Poly1[11][8] = {{-12, -0.01f, 0, 0.01f, 0.02f, 11.98f, 11.99f, 12},
                                      {-12, -5, 0, 6.99f, 7, 11.99f, 12, 19},
                                      {-12, -5, 0, 5, 7, 11.99f, 12, 17},
                                      {-12, -5, 0, 3, 7, 3.01f, 12, 19},
                                      {-12, -5, 0, 3, 7, 3.01f, 10, 19},
                                      {-12, -5, 0, 3, 14, 3.01f, 10, 19},
                                      {-12, -5, 0, 3, 7, 3.01f, 10, 17},
                                      {-12, -5, 0, 2, 7, 9, 16, 19},
                                      {-12, -5, 0, 4, 7, 11, 14, 19},
                                      {-12, -5, 0, 4, 7, 11, 10.99f, 19},
                                      {-12, -5, 0, 4, 7, 11.99f, 12, 19}};
// Rows follow the chord order of kKind0Poly1, so an index keeps its meaning between polyphony 1
// and 2. Pairs such as 6.99 and 7 are one cent apart.
constexpr float kKind0Poly2[11][4] = {{-12, 0, 0.01f, 12},  {-12, 6.99f, 7, 12}, {-12, 5, 7, 12},
                                      {-12, 3, 11.99f, 12}, {-12, 3, 10, 12},    {-12, 3, 10, 14},
                                      {-12, 3, 10, 17},     {-12, 2, 9, 16},     {-12, 4, 11, 14},
                                      {-12, 4, 7, 11},      {-12, 4, 7, 12}};
// These rows do not follow the chords above: index 3 is {0, 4} here but holds an interval of 3 in
// kKind0Poly2. Only the count of 11 is shared.
constexpr float kKind0Poly4[11][2] = {{0, -12}, {0, 2},  {0, 3},  {0, 4},  {0, 5},   {0, 7},
                                      {0, 9},   {0, 10}, {0, 11}, {0, 12}, {-12, 12}};

// Kind 1: 17 chords.
constexpr float kKind1Poly1[17][8] = {{-12, -0.01f, 0, 0.01f, 0.02f, 11.98f, 11.99f, 12},
                                      {-12, -5, 0, 6.99f, 7, 11.99f, 12, 19},
                                      {-12, -5, 0, 3, 3.01f, 7, 12, 19},
                                      {-12, -5, 0, 3, 3.01f, 7, 10, 19},
                                      {-12, -5, 0, 3, 3.01f, 10, 14, 19},
                                      {-12, -5, 0, 3, 3.01f, 7, 10, 17},
                                      {-12, -5, 0, 4, 7, 11.99f, 12, 19},
                                      {-12, -5, 0, 4, 7, 10.99f, 11, 19},
                                      {-12, -5, 0, 4, 7, 11, 14, 19},
                                      {-12, -5, 0, 5, 7, 11.99f, 12, 17},
                                      {-12, -5, 0, 2, 7, 9, 16, 19},
                                      {-12, -5, 0, 4, 7, 9, 12, 19},
                                      {-12, -5, 0, 4, 7, 12, 16, 23},
                                      {-12, -5, 0, 4, 7, 10, 12, 19},
                                      {-12, -5, 0, 4, 7, 10, 13, 19},
                                      {-12, 0, 3, 6, 10, 12, 15, 18},
                                      {-12, 0, 3, 6, 9, 12, 15, 18}};
constexpr float kKind1Poly2[17][4] = {
    {-12, 0, 0.01f, 12}, {-12, 6.99f, 7, 12}, {-12, 3, 11.99f, 12}, {-12, 3, 9.99f, 10}, {-12, 3, 10, 14},
    {-12, 3, 10, 17},    {-12, 4, 7, 12},     {-12, 4, 7, 11},      {-12, 4, 11, 14},    {-12, 5, 7, 12},
    {-12, 2, 9, 16},     {-12, 4, 7, 9},      {-12, 7, 16, 23},     {-12, 4, 7, 10},     {-12, 7, 10, 13},
    {-12, 3, 6, 10},     {-12, 3, 6, 9}};
// From row 1 on, the second interval equals the row index; row 0 uses 0.01 instead of an exact
// unison.
constexpr float kKind1Poly4[17][2] = {{0, 0.01f}, {0, 1},  {0, 2},  {0, 3},  {0, 4},  {0, 5},
                                      {0, 6},     {0, 7},  {0, 8},  {0, 9},  {0, 10}, {0, 11},
                                      {0, 12},    {0, 13}, {0, 14}, {0, 15}, {0, 16}};

// Kind 2: 15, 21 and 23 chords at polyphony 1, 2 and 4.
constexpr float kKind2Poly1[15][8] = {
    {-12, -5, 0, 6, 11, 15, 20, 26}, {-12, -5, 0, 6, 11, 15, 21, 26},    {-12, -5, 0, 5, 11, 15, 21, 26},
    {-12, -5, 0, 5, 11, 15, 20, 26}, {-12, -5, 0, 5, 10, 15, 20, 26},    {-12, -5, 0, 3, 10, 15, 17, 19},
    {-12, -5, 0, 3, 7, 12, 15, 24},  {-12, -5, 0, 6.99f, 7, 12, 19, 24}, {-12, -5, 0, 4, 7, 12, 16, 24},
    {-12, -5, 0, 4, 7, 9, 14, 16},   {-12, -5, 0, 5, 11, 16, 21, 26},    {-12, -5, 0, 5, 11, 16, 20, 26},
    {-12, -5, 0, 5, 10, 16, 20, 26}, {-12, -5, 0, 5, 10, 16, 20, 25},    {-12, -5, 0, 5, 11, 16, 20, 25}};
constexpr float kKind2Poly2[21][4] = {
    {0, 7, 12, 16},  {-3, 9, 12, 16}, {5, 9, 12, 17},  {2, 9, 14, 17},  {-1, 11, 14, 17}, {-5, 7, 11, 14},
    {4, 7, 11, 16},  {0, 7, 11, 16},  {-3, 7, 12, 16}, {5, 9, 12, 16},  {2, 9, 12, 17},   {-1, 9, 14, 17},
    {-5, 5, 11, 14}, {4, 7, 11, 14},  {0, 7, 11, 17},  {-3, 7, 11, 16}, {5, 9, 11, 16},   {2, 7, 12, 17},
    {-1, 8, 14, 17}, {-5, 5, 11, 13}, {4, 8, 12, 14}};
constexpr float kKind2Poly4[23][2] = {
    {0, 0.01f}, {0, 0.9f},  {0, 1.12f}, {0, 1.82f},  {0, 2.04f},  {0, 2.94f}, {0, 3.16f}, {0, 3.86f},
    {0, 4.08f}, {0, 4.98f}, {0, 5.2f},  {0, 5.9f},   {0, 6.12f},  {0, 7.02f}, {0, 7.92f}, {0, 8.14f},
    {0, 8.84f}, {0, 9.06f}, {0, 9.96f}, {0, 10.18f}, {0, 10.88f}, {0, 11.1f}, {0, 12}};

// View of one table whose rows lie end to end, so row c starts at intervals + c * width. It points
// into the constexpr arrays and owns nothing.
struct ChordRow {
    const float* intervals;
    int width;
    int count;
};

template <std::size_t N, std::size_t W> ChordRow Row(const float (&table)[N][W]) {
    return {&table[0][0], int(W), int(N)};
}

// Polyphony 3 and values below 2 fall back to the eight-wide table, and an unknown kind to kind 0,
// so every argument pair yields a table.
ChordRow Table(int kind, int polyphony) {
    const int p = polyphony >= 4 ? 4 : (polyphony == 2 ? 2 : 1);
    switch (kind) {
    case 1:
        return p == 4 ? Row(kKind1Poly4) : p == 2 ? Row(kKind1Poly2) : Row(kKind1Poly1);
    case 2:
        return p == 4 ? Row(kKind2Poly4) : p == 2 ? Row(kKind2Poly2) : Row(kKind2Poly1);
    default:
        return p == 4 ? Row(kKind0Poly4) : p == 2 ? Row(kKind0Poly2) : Row(kKind0Poly1);
    }
}

constexpr float kDetunes[4] = {0.013f, 0.011f, 0.007f, 0.017f};

// Steep S-curve on 0..1 that rests near both ends and crosses in the middle: 0.25 gives about
// 0.000008, 0.5 gives 0.5. Strings therefore stay close to a table interval over most of the
// control's travel.
float Squash(float t) {
    return t < 0.5f ? std::pow(2.0f * t, 16.0f) * 0.5f : 1.0f - std::pow(2.0f - 2.0f * t, 16.0f) * 0.5f;
}

} // namespace

int chord_count(int kind, int polyphony) {
    return Table(kind, polyphony).count;
}

void chord_intervals(int kind, int polyphony, int chord, float* intervals, int count) {
    const ChordRow row = Table(kind, polyphony);
    // An index past the end picks the last row: for kind 2, index 20 exists at polyphony 2 but
    // becomes 14 at polyphony 1.
    const int c = std::clamp(chord, 0, row.count - 1);
    for (int i = 0; i < count; ++i) {
        // Entries beyond the row width become 0, an interval of no shift: polyphony 4 with count 8
        // gives two table values and six zeros.
        intervals[i] = i < row.width ? row.intervals[c * row.width + i] : 0.0f;
    }
}

void SympatheticNotes(float tonic, float note, float parameter, int count, int chordTableKind, int polyphony,
                      const float* pitchTable, int pitchCount, float* notes) {
    if (parameter >= 2.0f) {
        float intervals[8] = {};
        const int chord = std::max(0, int(parameter - 2.0f));
        chord_intervals(chordTableKind, polyphony, chord, intervals, std::min(count, 8));
        for (int s = 0; s < count && s < 8; ++s) {
            // The interval is snapped before the note is added, so the pitch list moves with the
            // note.
            notes[s] = note + SnapPitchToScale(intervals[s], pitchTable, pitchCount);
        }
        return;
    }
    // The fifths are pure (3:2, 7.01955 semitones). The last entry is repeated so that i + 1 stays
    // inside the table when the control is at 1 and i is 7.
    const float table[9] = {tonic,        note - 12.0f,     note - 7.01955f, note,        note + 7.01955f,
                            note + 12.0f, note + 19.01955f, note + 24.0f,    note + 24.0f};
    const int detuned = (count - 1) / 2;
    // The first strings get their own pitches and the rest double them: count 8 splits into five
    // and three, count 4 into three and one, count 2 into two and none.
    const int first = count - detuned;
    for (int s = 0; s < first; ++s) {
        float x = 3.0f;
        // String 0 keeps x = 3, the note itself. Each later string moves the control a fifth of
        // the way to 1: starting at 0.5 it takes 0.5, 0.6, 0.68, so x is 3.5, 4.2, 4.76 and the
        // strings land about 3.5, 7.02 and 12 semitones above the note.
        if (s > 0) {
            x = std::clamp(parameter, 0.0f, 1.0f) * 7.0f;
            parameter += (1.0f - parameter) * 0.2f;
        }
        const int i = std::clamp(int(x), 0, 7);
        const float t = Squash(x - float(i));
        notes[s] = table[i] + (table[i + 1] - table[i]) * t;
        if (s + first < count) {
            notes[s + first] = notes[s] + kDetunes[s % 4];
        }
    }
}
