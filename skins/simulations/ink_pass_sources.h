#pragma once
// The ink fluid's GPU programs (GLSL 330 for gfx runtime effects), the rewrite every source goes
// through before it is compiled, and the CPU twins of the programs' sine and weather noise.
#include <string>
#include <utility>

inline constexpr int kInkEffectCount = 15; // 0..12 simulation, 13 trail decay, 14 presentation
inline constexpr int kInkPresentEffect = 14;
inline constexpr int kInkTrailDecayEffect = 13;

// The source text of effect `index` (empty outside 0..14).
const char* InkPassSource(int index);

// The presentation's source with its choice of look fixed: the look's test holds, the tests before
// it fail, and the sheen test holds as given. Software rasterisers run every branch of a program, so
// the fixed choice lets the compiler drop the looks a skin never shows; the pixels stay the same.
// mode: the place of the look in the presentation's chain of tests (0..7, 7 the plain look).
// bakedCells: the halftone and ascii looks read their cells' weather from the cells pass's target
// (child `cells`) instead of working it out at every pixel of the cell.
std::string InkPresentSourceFor(int mode, bool sheen, bool bakedCells = false);

// The cells pass: what the presentation takes from the weather once a halftone or ascii cell (the
// dot's size or the glyph's place), into a float target.
std::string InkWeatherCellsSource(bool halftone);

// Replaces the noise hash's GPU sine by ink_accurate_sin, so every GPU computes the same hashes;
// a source without the hash comes back unchanged.
std::string MakePortableInkSource(const std::string& source);

// The GLSL of ink_sine_poly, ink_cosine_poly and ink_accurate_sin, which other skins' programs
// share so that every GPU computes the same hashes.
const char* InkAccurateSineSource();

// The polynomial sine the rewrite inserts, in the same float arithmetic.
float InkAccurateSin(float x);

// Mean and inverse standard deviation of the presentation's weather noise over a 20 by 20 grid of
// the rect, for the looks that normalise it. Any thread.
std::pair<float, float> EstimateInkFieldStats(float clock, float rate, float scale, float aspect);
