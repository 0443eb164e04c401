/*
 * Runs the split-flap board: it chooses a text, places it on the grid and turns each cell forwards
 * to its target glyph. Step is the per-frame entry and its order matters: grid, new notes, mode,
 * then the text for that mode, and the flaps last. Modes 0 and 1 work through revealQueue, paced
 * by notes and time or at a fixed rate behind the voice, while mode 2 types syllables directly
 * into the targets. placedCells and wordEnds record which cells each word occupies, so that a sung
 * word can be lit.
 */
#include "skins/canvas/word_flip_board.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sstream>

#include "skins/canvas/passage_table.h"

namespace qvskia {

namespace {

constexpr float kCellPixels = 36;   // board width per column
constexpr float kRowAspect = 0.58f; // rows per column for a square board
constexpr int kMinColumns = 11, kMaxColumns = 21, kMinRows = 2, kMaxRows = 128;
constexpr float kTopMarginPixels = 64, kBottomMarginPixels = 44;
constexpr int kPassageStride = 7;
constexpr int kAttemptsPerPass = 24;
constexpr int kSingleWordAttempts = 40;
constexpr int kLettersPerLine = 9; // the wrap aims for lines about this long
constexpr int kMaxOnsetEntries = 4;
constexpr int kMaxBurst = 4;
constexpr float kBurstGap = 0.07f;        // s between note bursts
constexpr float kAmbientRevealGap = 0.8f; // s between letters without notes
constexpr float kIdleBeforeNext = 15.0f;  // s a finished passage stays up
constexpr int kFollowRevealsPerFrame = 3;
constexpr float kFlapsPerSecond = 13;
// The factor left after one second. The strongest swipe spin of 45 takes about 1.8 s to fall below
// kSpinStop.
constexpr float kSpinDecayPerSecond = 0.08f;
constexpr float kSpinStop = 0.5f;
constexpr double kTapSeconds = 0.35;
constexpr float kTapDistance = 0.03f;
constexpr float kSwipeSpeed = 0.05f, kSwipeGain = 14, kMaxSwipeSpin = 45;
constexpr int kMaxSwipeSamples = 64;
constexpr float kPulseRate = 7;       // a pulse lasts 1/7 s
constexpr float kRippleStep = 0.035f; // s between the letters of a sung word's ripple
constexpr double kMaxFrameStep = 1.0 / 15, kFirstFrameStep = 1.0 / 60;

// The code of A is 65, so A gives 1 and Z gives 26. Everything else, lower case included, becomes
// the blank.
int GlyphOf(char c) {
    return c >= 'A' && c <= 'Z' ? c - 64 : 0;
}

// Counts the letters plus one blank between neighbouring words; an empty line has length 0.
int WordLength(const std::vector<std::string>& line) {
    int n = 0;
    for (const std::string& w : line) {
        n += int(w.size());
    }
    return n + std::max(int(line.size()) - 1, 0);
}

} // namespace

std::vector<std::string> SplitWords(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

// Greedy wrap: a word joins the line as long as it fits with one blank before it. A word longer
// than width is not split but gets an overlong line of its own, so callers must not go below their
// longest word.
std::vector<std::vector<std::string>> WrapWords(const std::vector<std::string>& words, int width) {
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> line;
    int length = 0;
    for (const std::string& w : words) {
        const int grown = length + int(w.size()) + (line.empty() ? 0 : 1);
        if (grown > width && !line.empty()) {
            lines.push_back(std::move(line));
            // This also gives the line a definite content again after it was moved from.
            line = {w};
            length = int(w.size());
        } else {
            line.push_back(w);
            length = grown;
        }
    }
    if (!line.empty()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

// The length in characters of the shortest text in the table, computed once. A board with less
// capacity than this cannot hold any passage, which is how NextPassage knows to fall back to a
// single word.
int ShortestPassageLength() {
    static const int shortest = [] {
        std::size_t n = std::strlen(PassageTable[0]);
        for (const char* p : PassageTable) {
            n = std::min(n, std::strlen(p));
        }
        return int(n);
    }();
    return shortest;
}

// The clock picks the first passage, so boards made at different times can start with different
// texts.
WordFlipBoard::WordFlipBoard()
    : passageIndex(
          WrapPassageIndex(std::chrono::steady_clock::now().time_since_epoch().count() % kPassageCount)) {
}

void WordFlipBoard::Layout(float width, float height) {
    // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
    if (!(width > 0) || !(height > 0)) {
        return;
    }
    const int c = std::clamp(int(std::lround(width / kCellPixels)), kMinColumns, kMaxColumns);
    // A view of 720 x 1280 gets 20 columns and 20 x 0.58 x 1280 / 720 = 20.6, so 21 rows. The
    // limit of 1e6 below keeps the rounding in range for an extremely narrow view.
    const double r = double(c) * kRowAspect * height / width;
    const int rr = std::clamp(int(std::lround(std::min(r, 1e6))), kMinRows, kMaxRows);
    // Cell indices depend on the column count, so a new grid invalidates the queue, the word
    // records, the pulses and the highlights together.
    if (c != columns || rr != rows || cells.empty()) {
        columns = c;
        rows = rr;
        const std::size_t n = std::size_t(columns) * std::size_t(rows);
        cells.assign(n, FlapCell{});
        revealQueue.clear();
        revealIndex = 0;
        pulse.assign(n, kIdlePulse);
        highlight.assign(n, 0);
        highlightDirty = pulsesActive = false;
        ClearWords();
        lineRow = lineColumn = 0;
    }
    // The margins are fixed in pixels but kept free in whole rows. With 21 rows over 1280 px a
    // cell is about 61 px high, so the 64 px at the top take two rows and the 44 px at the bottom
    // take one.
    const float cellHeight = std::max(height / float(rows), 1.0f);
    const int top = std::max(1, int(std::ceil(kTopMarginPixels / cellHeight)));
    const int bottom = std::max(1, int(std::ceil(kBottomMarginPixels / cellHeight)));
    // Queued cells were placed for the old margins. Emptying the queue makes the passage modes lay
    // out a text again.
    if (top != topRows || bottom != bottomRows) {
        topRows = top;
        bottomRows = bottom;
        revealQueue.clear();
        revealIndex = 0;
    }
}

// An upper limit in characters, used as a cheap test before wrapping. A text within it can still
// fail in LayoutPassage because of where its words break.
int WordFlipBoard::Capacity() const {
    const int band = Band();
    return band < 1 ? 0 : band * std::max(columns - 1, 1);
}

// Forgets only which cells belong to which word; letters already on the board stay there.
void WordFlipBoard::ClearWords() {
    placedCells.clear();
    wordEnds.clear();
}

// The letters do not vanish at once: each cell keeps turning forwards until it reaches the blank.
void WordFlipBoard::ClearTargets() {
    for (FlapCell& c : cells) {
        c.target = 0;
    }
}

// Searches from the current index for a passage that fits. The first pass skips texts with the
// label now showing, and the second accepts them, so a repeated label is better than nothing.
void WordFlipBoard::NextPassage() {
    const int capacity = Capacity();
    if (capacity < ShortestPassageLength()) {
        ShowSingleWord();
        return;
    }
    const std::string previous = label;
    for (int pass = 0; pass < 2; ++pass) {
        for (int j = 0; j < kAttemptsPerPass; ++j) {
            // The stride grows by one with each attempt: from index 10 the search goes to 17, 25
            // and 34, before any wrap. The index is set before LayoutPassage because that takes
            // its seed and its author label from it.
            passageIndex = (passageIndex + kPassageStride + j) % kPassageCount;
            const std::size_t p = std::size_t(passageIndex);
            if (pass == 0 && previous == PassageLabels[p]) {
                continue;
            }
            if (int(std::strlen(PassageTable[p])) > capacity) {
                continue;
            }
            if (LayoutPassage(SplitWords(PassageTable[p]))) {
                revealIndex = 0;
                idleSeconds = 0;
                label = PassageLabels[p];
                return;
            }
        }
    }
    revealQueue.clear(); // the cells keep their targets
    revealIndex = 0;
}

// Shows the wanted passage if it fits and otherwise moves on to another. In that case passageIndex
// differs from the wanted one, which FollowVoicePassage uses to notice the change.
void WordFlipBoard::ShowPassage(int index) {
    passageIndex = WrapPassageIndex(index);
    const std::size_t p = std::size_t(passageIndex);
    const int capacity = Capacity();
    if (capacity >= ShortestPassageLength() && int(std::strlen(PassageTable[p])) <= capacity &&
        LayoutPassage(SplitWords(PassageTable[p]))) {
        revealIndex = 0;
        idleSeconds = 0;
        label = PassageLabels[p];
        return;
    }
    NextPassage();
}

// Wraps the words, spreads the lines over the free band and fills the reveal queue. The scatter is
// derived from passageIndex alone, so a passage looks the same each time on the same grid. When it
// fails, the queue and the word records are left as they were.
bool WordFlipBoard::LayoutPassage(const std::vector<std::string>& words) {
    const int band = Band();
    if (band < 1 || words.empty()) {
        return false;
    }
    const std::uint64_t p = std::uint64_t(passageIndex);
    // Starting at -1 cancels the blank counted after the last word: two words of two letters give
    // -1 + 3 + 3 = 5.
    int longest = 1, total = -1;
    for (const std::string& w : words) {
        longest = std::max(longest, int(w.size()));
        total += int(w.size()) + 1;
    }
    // Rounds up: 50 characters give (50 + 8) / 9 = 6 lines.
    const int wanted = std::max((total + kLettersPerLine - 1) / kLettersPerLine, 2);
    const int parity = int((p * 31) % 2);
    // Passages with an odd index aim for at most one line less than the band, which leaves them a
    // spare row.
    const int minLines = std::max(2, std::min(wanted, band - parity));
    // Narrow the text until it spreads over at least minLines lines.
    std::vector<std::vector<std::string>> best;
    // A word longer than the board is wide keeps this loop from running at all, and the layout
    // fails.
    for (int width = columns; width >= longest; --width) {
        auto wrap = WrapWords(words, width);
        // Narrower lines can only need more rows, so there is no point in going on.
        if (int(wrap.size()) > band) {
            break;
        }
        // Replaced only by a wrap with more lines, so of several widths with the same line count
        // the widest is kept.
        if (best.empty() || wrap.size() > best.size()) {
            best = std::move(wrap);
        }
        if (int(best.size()) >= minLines) {
            break;
        }
    }
    if (best.empty()) {
        return false;
    }
    ClearWords();
    const int n = int(best.size());
    const int spare = band - n;
    // All spare rows go into a single gap between two lines. With 4 lines and index 5 the gap is 1
    // + 85 % 3 = 2, so two lines stand at the top and two at the bottom. A gap of n shifts no
    // line.
    const int gap = spare > 0 ? 1 + int((p * 17) % std::uint64_t(std::max(n - 1, 1))) : n;
    std::vector<RevealStep> queue;
    for (int k = 0; k < n; ++k) {
        const int row = topRows + k + (k >= gap ? spare : 0);
        const int slack = std::max(columns - WordLength(best[std::size_t(k)]), 0);
        const std::uint64_t h = (p * 40503u) ^ (std::uint64_t(k) * 0x9E3779B1u);
        // The hash of passage and line number picks an indent from 0 to slack, so the line still
        // ends within the row.
        int c = slack == 0 ? 0 : int((h / 977) % std::uint64_t(slack + 1));
        for (const std::string& w : best[std::size_t(k)]) {
            for (char letter : w) {
                if (c < columns) {
                    const int cell = row * columns + c;
                    queue.push_back({cell, GlyphOf(letter)});
                    placedCells.push_back(cell);
                }
                ++c;
            }
            ++c;
            // Each entry is the end, exclusive, of a word in placedCells: words of 2 and 3 letters
            // give 2 and 5. placedCells keeps the reading order, as only the queue is shuffled
            // below.
            wordEnds.push_back(int(placedCells.size()));
        }
    }
    // The same order every time for a passage: Fisher-Yates on a xorshift seeded by its index.
    std::uint64_t s = (p * 0x5851F42D4C957F2Dull) | 1u;
    for (std::size_t i = queue.size(); i >= 2; --i) {
        // The low bit forced on in the seed keeps the state from being zero, where a xorshift
        // would stay for good.
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        const std::size_t r = std::size_t((s * 0x2545F4914F6CDD1Dull) % i);
        std::swap(queue[i - 1], queue[r]);
    }
    // The author label comes last, right-aligned in the last row.
    const std::string author = PassageLabels[std::size_t(passageIndex)];
    // The label is queued after the shuffle so that it really comes last. Its cells are not added
    // to placedCells, so it is not lit as part of a word.
    const int start = std::max(columns - int(author.size()), 0);
    for (std::size_t i = 0; i < author.size() && start + int(i) < columns; ++i) {
        queue.push_back({(rows - 1) * columns + start + int(i), GlyphOf(author[i])});
    }
    revealQueue = std::move(queue);
    return !revealQueue.empty();
}

// For a board too small for any passage: takes the longest word that fits the width and is not
// excluded, and centres it in the middle row of the band. Of equally long words the first wins. No
// word record is made, so nothing here can be highlighted.
void WordFlipBoard::ShowSingleWord() {
    ClearWords();
    const int band = Band();
    if (band < 1) {
        revealQueue.clear();
        revealIndex = 0;
        return;
    }
    for (int a = 0; a < kSingleWordAttempts; ++a) {
        passageIndex = (passageIndex + kPassageStride + a) % kPassageCount;
        std::string chosen;
        for (const std::string& w : SplitWords(PassageTable[std::size_t(passageIndex)])) {
            const bool excluded = std::any_of(SingleWordExclusions.begin(), SingleWordExclusions.end(),
                                              [&](const char* e) { return w == e; });
            if (!excluded && int(w.size()) <= columns && w.size() > chosen.size()) {
                chosen = w;
            }
        }
        if (chosen.empty()) {
            continue;
        }
        const int row = topRows + band / 2;
        // Five letters on 11 columns start at column 3.
        const int start = std::max((columns - int(chosen.size())) / 2, 0);
        revealQueue.clear();
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            revealQueue.push_back({row * columns + start + int(i), GlyphOf(chosen[i])});
        }
        revealIndex = 0;
        idleSeconds = 0;
        return;
    }
    revealQueue.clear();
    revealIndex = 0;
}

// Lights a word for the current frame only. highlightDirty makes the next Step wipe it, so a word
// that is to stay lit has to be marked again in each frame.
void WordFlipBoard::HighlightWord(int word) {
    if (word < 0 || word >= int(wordEnds.size()) || highlight.size() != cells.size()) {
        return;
    }
    const int begin = word == 0 ? 0 : wordEnds[std::size_t(word - 1)];
    const int end = std::min(wordEnds[std::size_t(word)], int(placedCells.size()));
    for (int i = std::max(begin, 0); i < end; ++i) {
        const int cell = placedCells[std::size_t(i)];
        if (cell >= 0 && cell < int(cells.size())) {
            highlight[std::size_t(cell)] = 1;
        }
    }
    highlightDirty = true;
}

// Sets only the target; the flap animation in Step brings the letter round. A finished queue is
// not emptied: an index at its end means all letters are out, while an empty queue means no text
// is laid out.
void WordFlipBoard::ApplyNextReveal() {
    if (revealIndex >= revealQueue.size()) {
        return;
    }
    const RevealStep& step = revealQueue[std::size_t(revealIndex++)];
    if (step.cell >= 0 && step.cell < int(cells.size())) {
        cells[std::size_t(step.cell)].target = step.glyph;
    }
}

bool WordFlipBoard::AnySpinning() const {
    return std::any_of(cells.begin(), cells.end(), [](const FlapCell& c) { return c.spin > 0; });
}

// A negative revealCount lets newly struck notes decide how many letters appear, and a negative
// dtIn takes the step from the clock. A repeated time returns after the layout, so a second call
// for the same frame does not move the flaps twice.
void WordFlipBoard::Step(double time, const ActiveNoteList& notes, float width, float height, int revealCount,
                         float dtIn, const SyllableDisplay& syllable) {
    Layout(width, height);
    if (cells.empty() || !std::isfinite(time) || time == lastTime) {
        return;
    }
    if (lastTime >= 0 && time < lastTime) { // the clock went back: start afresh
        cells.assign(cells.size(), FlapCell{});
        revealQueue.clear();
        revealIndex = 0;
        noteSeen.fill(false);
        noteState.fill(0);
        notesSeeded = false;
        burstCooldown = revealTimer = idleSeconds = 0;
        ClearWords();
        lineRow = lineColumn = 0;
        pulse.assign(cells.size(), kIdlePulse);
        pulsesActive = false;
        // Marks the clock as not started, so that without a given dtIn the step below is the
        // first-frame length.
        lastTime = -1;
    }
    // The limit of 1/15 s keeps a pause between frames from turning the flaps far in one jump.
    const float dt = dtIn >= 0      ? dtIn
                     : lastTime < 0 ? float(kFirstFrameStep)
                                    : float(std::clamp(time - lastTime, 0.0, kMaxFrameStep));
    lastTime = time;

    int onsets = 0;
    if (notes.valid != 0) {
        const int count = std::min(std::max(notes.count, 0), kMaxOnsetEntries);
        for (int i = 0; i < count; ++i) {
            const ActiveNote& n = notes.notes[i];
            if (n.slot < 0 || n.slot >= 16) {
                continue;
            }
            const std::size_t s = std::size_t(n.slot);
            // The first valid list is only recorded, so notes already held at the start reveal
            // nothing. After that a new slot or a changed state counts as one onset.
            if (notesSeeded && (!noteSeen[s] || noteState[s] != n.state)) {
                ++onsets;
            }
            noteSeen[s] = true;
            noteState[s] = n.state;
        }
        notesSeeded = true;
    }
    const int lettersAtOnce = revealCount >= 0 ? revealCount : onsets;
    burstCooldown = std::max(burstCooldown - dt, 0.0f);
    if (pulse.size() != cells.size()) {
        pulse.assign(cells.size(), kIdlePulse);
        highlight.assign(cells.size(), 0);
        highlightDirty = pulsesActive = false;
    }

    // 0 when no syllable is active, 1 when the voice sings a passage, 2 when its syllables are
    // typed one by one.
    const int newMode = syllable.active == 0 ? 0 : syllable.hasPassage != 0 ? 1 : 2;
    // Nothing carries over between modes. The emptied queue is what makes modes 0 and 1 choose a
    // text further down.
    if (newMode != mode) {
        mode = newMode;
        ClearTargets();
        revealQueue.clear();
        revealIndex = 0;
        idleSeconds = 0;
        ClearWords();
        lineRow = topRows;
        lineColumn = 0;
        requestedPassage = pendingVoicePassage = -1;
    }

    bool tap = false;
    if (touchDown) {
        if (!tapTracking) {
            tapStartX = touchX;
            tapStartY = touchY;
            tapStartTime = time;
            tapMaxDistance = 0;
        } else {
            // The greatest distance is kept, not the last one, so a drag that returns to its start
            // is not taken for a tap.
            tapMaxDistance = std::max(tapMaxDistance, std::hypot(touchX - tapStartX, touchY - tapStartY));
        }
        tapTracking = true;
    } else if (tapTracking) {
        // Decided on release; only mode 1 makes use of it.
        tap = time >= tapStartTime && time - tapStartTime < kTapSeconds && tapMaxDistance < kTapDistance;
        tapTracking = false;
    }
    // Has to come before the mode code, which lights the current word again for this frame.
    if (highlightDirty) {
        std::fill(highlight.begin(), highlight.end(), 0);
        highlightDirty = false;
    }

    if (mode == 2) {
        TypeSyllable(syllable);
        ApplySwipe();
    } else {
        if (mode == 1) {
            FollowVoicePassage(syllable, tap);
        } else if (revealQueue.empty()) {
            NextPassage();
        }
        ApplySwipe();
        if (revealIndex >= revealQueue.size()) {
            // The waiting time stands still while a swipe has flaps spinning, so playing with the
            // board keeps the passage up.
            if (!AnySpinning()) {
                idleSeconds += dt;
            }
            if (mode == 0 && idleSeconds > kIdleBeforeNext) {
                ClearTargets();
                NextPassage();
            }
        } else if (mode == 1) {
            // Following the voice does not wait for notes: at 60 frames a second this reveals up
            // to 180 letters a second.
            for (int i = 0; i < kFollowRevealsPerFrame; ++i) {
                ApplyNextReveal();
            }
        } else {
            revealTimer += dt;
            // New notes release up to four letters, then the cooldown holds for 0.07 s. Notes that
            // arrive during it are not saved up.
            if (lettersAtOnce > 0 && burstCooldown <= 0) {
                for (int i = 0; i < std::min(lettersAtOnce, kMaxBurst); ++i) {
                    ApplyNextReveal();
                }
                burstCooldown = kBurstGap;
                // The slow reveal also starts counting again, so it only adds a letter after 0.8 s
                // without a burst.
                revealTimer = 0;
            } else if (revealTimer >= kAmbientRevealGap) {
                ApplyNextReveal();
                revealTimer = 0;
            }
        }
    }

    for (FlapCell& c : cells) {
        if (c.spin > 0) {
            // A spinning cell runs past its target on purpose. Once the spin has died down the
            // branches below bring it home from wherever it stopped.
            c.phase += c.spin * dt;
            while (c.phase >= 1) {
                c.glyph = (c.glyph + 1) % kFlapGlyphCount;
                c.phase -= 1;
            }
            // The power of dt makes the decay independent of the frame rate.
            c.spin *= std::pow(kSpinDecayPerSecond, dt);
            if (c.spin < kSpinStop) {
                c.spin = 0;
            }
        } else if (c.glyph == c.target) {
            c.phase = 0;
        } else {
            // At 13 flaps a second, A to D takes about 0.23 s. Going from B back to A means almost
            // the whole wheel, 26 flaps or 2 s.
            c.phase += kFlapsPerSecond * dt;
            // Flaps only turn forwards; a long step stops at the target rather than passing it.
            while (c.phase >= 1 && c.glyph != c.target) {
                c.glyph = (c.glyph + 1) % kFlapGlyphCount;
                c.phase -= 1;
            }
            if (c.glyph == c.target) {
                c.phase = 0;
            }
        }
    }
    // Must follow the turning above, so that a word formed in this step is broken up before the
    // board is drawn.
    ScrambleBlockedWords();
    // The flag is cleared and set again only if some pulse is still running, which saves this pass
    // over the cells on quiet frames.
    if (pulsesActive) {
        pulsesActive = false;
        for (float& p : pulse) {
            // Waiting pulses are negative and count up through 0; from there the flutter lasts 1/7
            // s and the cell returns to idle.
            if (p > kIdlePulse) {
                p += dt;
                if (p * kPulseRate >= 1) {
                    p = kIdlePulse;
                } else {
                    pulsesActive = true;
                }
            }
        }
    }
}

// Keeps the board on the passage the voice asks for and lights the word being sung. When the board
// ends up on another passage, after a tap or because the wanted one does not fit,
// pendingVoicePassage holds the new index as a request to the voice.
void WordFlipBoard::FollowVoicePassage(const SyllableDisplay& syllable, bool tap) {
    const int want = syllable.passage < 0 ? -1 : syllable.passage % kPassageCount;
    if (tap) {
        ClearTargets();
        NextPassage();
        // Remembering the old wish matters: the voice may go on naming it for some frames, and
        // without this the board would be pulled straight back.
        requestedPassage = want;
        if (!revealQueue.empty()) {
            pendingVoicePassage = passageIndex; // the board moves on and asks the voice to follow
        }
    } else {
        bool changed = false;
        if (want < 0) {
            if (revealQueue.empty()) {
                ClearTargets();
                NextPassage();
                changed = true;
            }
        } else if (revealQueue.empty() || (want != requestedPassage && want != passageIndex)) {
            ClearTargets();
            ShowPassage(want);
            changed = passageIndex != want; // the wanted passage did not fit
        }
        requestedPassage = want;
        if (changed && !revealQueue.empty()) {
            pendingVoicePassage = passageIndex;
        }
    }
    const int word = syllable.lyricId;
    // Word numbers count within the voice's own passage, so they only match wordEnds while the
    // board shows that same passage.
    if (want == passageIndex && word >= 0 && word < int(wordEnds.size())) {
        HighlightWord(word);
        // The word is lit in each frame, but its ripple starts only when the word changes.
        if (word != lastWord) {
            const int begin = word == 0 ? 0 : wordEnds[std::size_t(word - 1)];
            const int end = std::min(wordEnds[std::size_t(word)], int(placedCells.size()));
            for (int i = begin; i < end; ++i) {
                const int cell = placedCells[std::size_t(i)];
                if (cell >= 0 && cell < int(pulse.size())) {
                    // Each letter starts 0.035 s after the one before it: the third begins at
                    // -0.07 and so waits 0.07 s.
                    pulse[std::size_t(cell)] = -kRippleStep * float(i - begin);
                    pulsesActive = true;
                }
            }
        }
    }
    lastWord = word;
}

// Adds a new syllable at the end of the typed line as a word of its own. The timer value serves as
// its serial number: while it stays the same, the last word is only lit again.
void WordFlipBoard::TypeSyllable(const SyllableDisplay& syllable) {
    if (Band() < 1 || syllable.timer == lastSerial) {
        if (!wordEnds.empty()) {
            HighlightWord(int(wordEnds.size()) - 1);
        }
        return;
    }
    lastSerial = syllable.timer;
    // The length is bounded by the array, as a text that fills it completely may have no
    // terminator.
    const std::string text(syllable.text, strnlen(syllable.text, sizeof syllable.text));
    const int length = int(text.size());
    // A syllable wider than a row is dropped. Its serial is already stored, so it is not tried
    // again.
    if (length == 0 || length > columns) {
        return;
    }
    // The top margin may have grown since the last syllable.
    lineRow = std::max(lineRow, topRows);
    if (lineColumn + length > columns) {
        ++lineRow;
        lineColumn = 0;
    }
    if (lineRow >= rows - bottomRows) { // full: wipe and start again at the top
        ClearTargets();
        ClearWords();
        lineRow = topRows;
        lineColumn = 0;
    }
    for (int i = 0; i < length; ++i) {
        char ch = text[std::size_t(i)];
        if (ch >= 'a' && ch <= 'z') {
            ch = char(ch - 'a' + 'A');
        }
        if (ch != ' ' && (ch < 'A' || ch > 'Z')) {
            // A skipped character still uses up its column, because the cell is computed from i.
            continue;
        }
        const int cell = lineRow * columns + lineColumn + i;
        if (cell >= 0 && cell < int(cells.size())) {
            cells[std::size_t(cell)].target = GlyphOf(ch);
            placedCells.push_back(cell);
        }
    }
    // Leaves one blank: four letters from column 0 put the next syllable at column 5.
    lineColumn += length + 1;
    wordEnds.push_back(int(placedCells.size()));
    HighlightWord(int(wordEnds.size()) - 1);
}

// Spins the cells along the path of the latest touch movement. touchX and touchY are its end
// point, so the path starts at that point minus the delta.
void WordFlipBoard::ApplySwipe() {
    const float dx = touchDeltaX, dy = touchDeltaY;
    if (!touchDown || !(touchSpeed > kSwipeSpeed) || !(std::hypot(dx, dy) > 0.0001f)) {
        return;
    }
    // A speed of 1 gives 14 flaps a second; the limit of 45 is reached at a speed of about 3.2.
    const float strength = std::min(touchSpeed * kSwipeGain, kMaxSwipeSpin);
    if (strength < 0.5f) {
        return;
    }
    // The path length counted in cells, so that samples lie no more than about a cell apart. A
    // move of 0.25 across 20 columns gives 5 steps and 6 samples; very long moves stop at 64
    // steps.
    const float reach = std::fabs(dx) * float(columns) + std::fabs(dy) * float(rows);
    const int n = std::clamp(int(std::ceil(std::min(reach, 1e6f))), 1, kMaxSwipeSamples);
    for (int i = 0; i <= n; ++i) {
        const float t = float(i) / float(n);
        const float x = touchX - dx + t * dx, y = touchY - dy + t * dy;
        // Negative positions are refused before the cast, which rounds towards zero and would put
        // -0.3 into column 0.
        if (!(x >= 0) || !(y >= 0)) {
            continue;
        }
        const int column = int(x * float(columns)), row = int(y * float(rows));
        if (column < columns && row < rows) {
            FlapCell& c = cells[std::size_t(row * columns + column)];
            // A slower swipe across a cell that already spins does not slow it down.
            c.spin = std::max(c.spin, strength);
        }
    }
}

// Reads the glyphs now showing, not the targets, so words that turning flaps form by chance count
// too. Moving the first letter one glyph on breaks the word; a cell that was on its target then
// has to go round the wheel again. Only words along a row are looked for.
void WordFlipBoard::ScrambleBlockedWords() {
    std::string text(std::size_t(columns), ' ');
    for (int row = 0; row < rows; ++row) {
        for (int c = 0; c < columns; ++c) {
            const int g = cells[std::size_t(row * columns + c)].glyph;
            text[std::size_t(c)] = g == 0 ? ' ' : char('A' + g - 1);
        }
        for (const char* word : BlockedWords) {
            const std::size_t at = text.find(word);
            if (at != std::string::npos) {
                FlapCell& cell = cells[std::size_t(row * columns) + at];
                cell.glyph = (cell.glyph + 1) % kFlapGlyphCount;
                cell.phase = 0;
            }
        }
    }
}

// Runs two seconds of board time at once so that a preview opens with text on it. Four letters are
// released every sixth frame, and these 0.1 s are longer than the burst cooldown, so up to 21 x 4
// = 84 letters come out. The other frames pass 0, not a negative count, so the empty note list
// plays no part.
void WarmUpPreviewBoard(WordFlipBoard& board) {
    board.revealQueue.clear();
    board.revealIndex = 0;
    board.ClearWords();
    const ActiveNoteList noNotes{};
    const SyllableDisplay silent{};
    for (int i = 0; i <= 120; ++i) {
        board.Step(double(i) / 60.0, noNotes, kPreviewBoardWidth, kPreviewBoardHeight, i % 6 == 0 ? 4 : 0,
                   1.0f / 60.0f, silent);
    }
}

} // namespace qvskia
