#pragma once
// The split-flap word board of the Word Flipper skins and of their preview in the skin panel: a
// grid of flaps that spells the built-in passages letter by letter (in time with notes or at a
// steady pace), follows the passage the sung voice sings, types sung syllables, spins under a
// swipe and never lets a blocked word stand still. Stepping is separate from drawing and takes
// the frame time, so a test steps it deterministically. UI thread.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/editor_bridge.h"

namespace qvskia {

// Glyph 0 is the blank flap, 1..26 the letters A..Z.
inline constexpr int kFlapGlyphCount = 27;

struct FlapCell {
    std::int32_t glyph = 0;  // the flap shown
    std::int32_t target = 0; // the glyph the cell turns to
    float phase = 0;         // 0..1 of the flap now turning
    float spin = 0;          // free spin in flaps per second; 0: not spinning
};

struct RevealStep {
    std::int32_t cell = 0;
    std::int32_t glyph = 0;
};

// The whitespace-separated words of a text.
std::vector<std::string> SplitWords(const std::string& text);
// Greedy line breaking at width characters (a word longer than the width stands alone).
std::vector<std::vector<std::string>> WrapWords(const std::vector<std::string>& words, int width);
// The length of the shortest passage of the table.
int ShortestPassageLength();

struct WordFlipBoard {
    WordFlipBoard(); // starts at a passage taken from the steady clock

    std::int32_t columns = 21, rows = 8;
    std::int32_t topRows = 1, bottomRows = 1; // free rows; the author label stands in the last
    std::vector<FlapCell> cells;              // row-major
    std::vector<RevealStep> revealQueue;
    std::uint64_t revealIndex = 0;
    std::int32_t passageIndex = 0;
    std::string label;
    bool touchDown = false;
    bool notesSeeded = false;
    float idleSeconds = 0, burstCooldown = 0, revealTimer = 0;
    float touchX = 0, touchY = 0, touchDeltaX = 0, touchDeltaY = 0, touchSpeed = 0;
    double lastTime = -1;
    std::int32_t mode = 0;                 // 0 ambient, 1 following a sung passage, 2 typing sung syllables
    std::vector<std::int32_t> placedCells; // every placed letter, word after word
    std::vector<std::int32_t> wordEnds;    // per word: the placedCells count up to its last letter
    std::vector<std::uint8_t> highlight;   // per cell: part of the word being sung
    std::vector<float> pulse;              // per cell re-flip timer; kIdlePulse when idle
    bool highlightDirty = false, pulsesActive = false, tapTracking = false;
    std::int32_t lastWord = -1;
    std::int32_t lineRow = 0, lineColumn = 0;
    std::int32_t requestedPassage = -1;
    std::int32_t pendingVoicePassage = -1; // read and cleared by the editor's skin layer
    std::int32_t lastSerial = 0;
    float tapStartX = 0, tapStartY = 0, tapMaxDistance = 0;
    double tapStartTime = 0;
    std::array<bool, 16> noteSeen{};
    std::array<std::int32_t, 16> noteState{};

    static constexpr float kIdlePulse = -1000;

    // Fits the grid to the board's rectangle in pixels.
    void Layout(float width, float height);
    int Band() const { return rows - topRows - bottomRows; }
    // Letters the text band holds (one column kept free).
    int Capacity() const;
    void NextPassage();
    void ShowPassage(int index);
    bool LayoutPassage(const std::vector<std::string>& words);
    void ShowSingleWord();
    void ClearWords();
    void HighlightWord(int word);

    // One frame. revealCount < 0: one letter per new note; dt < 0: derived from time.
    void Step(double time, const ActiveNoteList& notes, float width, float height, int revealCount, float dt,
              const SyllableDisplay& syllable);

private:
    void ApplyNextReveal();
    void ClearTargets();
    void FollowVoicePassage(const SyllableDisplay& syllable, bool tap);
    void TypeSyllable(const SyllableDisplay& syllable);
    void ApplySwipe();
    void ScrambleBlockedWords();
    bool AnySpinning() const;
};

// The skin panel's preview of the Word Flipper skins: a 620 x 660 board without notes or voice,
// stepped 121 times at 60 frames a second with four letters on every sixth step.
void WarmUpPreviewBoard(WordFlipBoard& board);
inline constexpr float kPreviewBoardWidth = 620, kPreviewBoardHeight = 660;

} // namespace qvskia
