// The split-flap word board: layout and passage placement, the reveal order, the motion of the
// flaps, notes, taps and the voice, blocked words and the skin panel's preview.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "skins/canvas/passage_table.h"
#include "skins/canvas/word_flip_board.h"

namespace {

using namespace qvskia;

// A board at a fixed passage (the constructor takes one from the clock).
WordFlipBoard Board(float width, float height, int passage = 0) {
    WordFlipBoard b;
    b.passageIndex = passage;
    b.Layout(width, height);
    return b;
}

// With targets set, the row reads as it will settle; without, as the flaps stand now. Glyph 0 is
// blank and 1 to 26 are A to Z, so 3 reads as C.
std::string Row(const WordFlipBoard& b, int row, bool targets = true) {
    std::string s;
    for (int c = 0; c < b.columns; ++c) {
        const FlapCell& cell = b.cells[std::size_t(row * b.columns + c)];
        const int g = targets ? cell.target : cell.glyph;
        s += g == 0 ? ' ' : char('A' + g - 1);
    }
    return s;
}

// Applies the whole queue at once without a step. The targets change but the flaps have not turned
// yet, and the index at the end marks the passage as fully revealed.
void RevealAll(WordFlipBoard& b) {
    for (const RevealStep& s : b.revealQueue) {
        b.cells[std::size_t(s.cell)].target = s.glyph;
    }
    b.revealIndex = b.revealQueue.size();
}

// A negative passage gives an active voice without a passage, and word -1 means that no word is
// being sung.
SyllableDisplay Voice(int passage, int word = -1) {
    SyllableDisplay s;
    s.active = 1;
    s.hasPassage = passage >= 0;
    s.passage = passage;
    s.lyricId = word;
    return s;
}

const ActiveNoteList kNoNotes{};
const SyllableDisplay kSilent{};

TEST(WordFlipBoard, LayoutAtTheBoardSizes) {
    struct Case {
        float w, h;
        int columns, rows, top, bottom, capacity;
    };
    // The capacity is the rows between top and bottom times one column less than the width: 17 x
    // 10 with one row off each end gives 8 * 16. In the last case the 3 + 2 reserved rows exceed
    // the 2 present, so the capacity is 0 and not negative.
    const Case cases[] = {
        {620, 660, 17, 10, 1, 1, 8 * 16},  {756, 200, 21, 3, 1, 1, 20}, {396, 200, 11, 3, 1, 1, 10},
        {300, 900, 11, 19, 2, 1, 16 * 10}, {5000, 60, 21, 2, 3, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        const WordFlipBoard b = Board(c.w, c.h);
        EXPECT_EQ(b.columns, c.columns);
        EXPECT_EQ(b.rows, c.rows);
        EXPECT_EQ(b.topRows, c.top);
        EXPECT_EQ(b.bottomRows, c.bottom);
        EXPECT_EQ(b.Capacity(), c.capacity);
        EXPECT_EQ(b.cells.size(), std::size_t(c.columns * c.rows));
    }
    WordFlipBoard b = Board(620, 660);
    // A marker that shows whether either of the next two calls rebuilt the cells.
    b.cells[3].target = 7;
    b.Layout(0, 660);   // nothing without a size
    b.Layout(625, 660); // the same grid: the cells stay
    EXPECT_EQ(b.cells[3].target, 7);
}

TEST(WordFlipBoard, WrapWordsBreaksGreedily) {
    // TO BE takes 5 characters and OR would make it 8, so the line breaks; OR NOT fills the 6
    // exactly and stays together. The extra blanks make no empty words.
    const auto lines = WrapWords(SplitWords("  TO BE OR  NOT TO BE "), 6);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], (std::vector<std::string>{"TO", "BE"}));
    EXPECT_EQ(lines[1], (std::vector<std::string>{"OR", "NOT"}));
    EXPECT_EQ(lines[2], (std::vector<std::string>{"TO", "BE"}));
    EXPECT_EQ(WrapWords({"UNACKNOWLEDGED", "POETS"}, 6).size(), 2u) << "a long word stands alone";
    EXPECT_TRUE(WrapWords({}, 10).empty());
}

TEST(WordFlipBoard, PassagePlacementAndRevealOrder) {
    for (int p : {0, 1, 57, 369}) {
        SCOPED_TRACE(p);
        WordFlipBoard a = Board(620, 660), b = Board(620, 660);
        // The second board gets the same passage to show that the reveal order depends on the
        // passage and not on chance or the clock.
        a.ShowPassage(p);
        b.ShowPassage(p);
        ASSERT_EQ(a.passageIndex, p);
        ASSERT_EQ(a.revealQueue.size(), b.revealQueue.size());
        for (std::size_t i = 0; i < a.revealQueue.size(); ++i) {
            EXPECT_EQ(a.revealQueue[i].cell, b.revealQueue[i].cell);
            EXPECT_EQ(a.revealQueue[i].glyph, b.revealQueue[i].glyph);
        }
        // The label comes last, right-aligned in the last row; before it every letter of the text.
        const std::string label = PassageLabels[std::size_t(p)];
        const std::size_t letters = a.revealQueue.size() - label.size();
        EXPECT_EQ(letters, a.placedCells.size());
        for (std::size_t i = 0; i < label.size(); ++i) {
            // On the 17 x 10 board a label of 5 letters takes cells 165 to 169, the end of the
            // last row, from left to right.
            EXPECT_EQ(a.revealQueue[letters + i].cell,
                      (a.rows - 1) * a.columns + a.columns - int(label.size()) + int(i));
        }
        // Read back in reading order, the rows spell the passage.
        RevealAll(a);
        std::string text;
        // The top and bottom rows are left out, since the label in the last row would otherwise be
        // read as part of the text.
        for (int row = a.topRows; row < a.rows - a.bottomRows; ++row) {
            for (const std::string& w : SplitWords(Row(a, row))) {
                text += (text.empty() ? "" : " ") + w;
            }
        }
        EXPECT_EQ(text, PassageTable[std::size_t(p)]);
        EXPECT_EQ(a.label, label);
        EXPECT_EQ(a.wordEnds.size(), SplitWords(PassageTable[std::size_t(p)]).size());
    }
}

TEST(WordFlipBoard, PassageWalkSkipsAuthorsAndWordsThatDoNotFit) {
    WordFlipBoard b = Board(620, 660, 100);
    // The board has been laid out but has shown no passage yet; this call gives it a first label
    // for the loop to compare with.
    b.NextPassage();
    for (int i = 0; i < 60; ++i) {
        const std::string before = b.label;
        b.NextPassage();
        EXPECT_NE(b.label, before) << "step " << i;
        EXPECT_EQ(b.label, PassageLabels[std::size_t(b.passageIndex)]);
    }
    // An 11-column board skips a passage with a 12-letter word.
    int wide = -1;
    for (int p = 0; p < kPassageCount && wide < 0; ++p) {
        for (const std::string& w : SplitWords(PassageTable[std::size_t(p)])) {
            // The limit of 160 is the capacity of the 300 x 900 board, so the passage found is
            // refused for its long word and not for its total length.
            if (w.size() > 11 && std::strlen(PassageTable[std::size_t(p)]) <= 160) {
                wide = p;
            }
        }
    }
    ASSERT_GE(wide, 0);
    WordFlipBoard narrow = Board(300, 900);
    // A passage that does not fit is replaced by another one, so the board is not left empty.
    narrow.ShowPassage(wide);
    EXPECT_NE(narrow.passageIndex, wide);
    EXPECT_FALSE(narrow.revealQueue.empty());
}

TEST(WordFlipBoard, TooSmallBoardsShowSingleWordsCentred) {
    WordFlipBoard b = Board(396, 200, 10);
    // The capacity of 10 is below the shortest passage, which is what makes the walk fall back to
    // single words.
    ASSERT_LT(b.Capacity(), ShortestPassageLength());
    b.NextPassage();
    ASSERT_FALSE(b.revealQueue.empty());
    RevealAll(b);
    const std::string row = Row(b, 1);
    const auto words = SplitWords(row);
    ASSERT_EQ(words.size(), 1u);
    const std::size_t start = row.find(words[0]);
    // The spare columns are halved and rounded down: a word of 4 letters on 11 columns starts at
    // (11 - 4) / 2 = 3.
    EXPECT_EQ(start, std::size_t(std::max((11 - int(words[0].size())) / 2, 0)));
    for (const char* e : SingleWordExclusions) {
        EXPECT_NE(words[0], e);
    }
    EXPECT_TRUE(b.label.empty()) << "no label on a single word";
    // Without a band there is nothing to show.
    WordFlipBoard none = Board(5000, 60);
    none.NextPassage();
    EXPECT_TRUE(none.revealQueue.empty());
}

TEST(WordFlipBoard, FrameStepsAndFlaps) {
    WordFlipBoard b = Board(620, 660);
    b.ShowPassage(5);
    // Cell 0 is in the reserved top row, so the passage gives it no target of its own and the pair
    // 5 and 3 stays in place. The passage shown before it fills the queue, so the first step does
    // not start a walk.
    b.cells[0] = {5, 3, 0, 0};
    // A step length of -1 makes the board work it out from the times; a positive one is used as
    // given.
    b.Step(1.0, kNoNotes, 620, 660, 0, -1, kSilent);
    EXPECT_FLOAT_EQ(b.cells[0].phase, 13.0f / 60) << "the first step is 1/60 s";
    const FlapCell after = b.cells[0];
    b.Step(1.0, kNoNotes, 620, 660, 0, -1, kSilent);
    EXPECT_EQ(b.cells[0].phase, after.phase) << "the same time does nothing";
    b.Step(1.5, kNoNotes, 620, 660, 0, -1, kSilent);
    EXPECT_EQ(b.cells[0].glyph, 6) << "one flap turned";
    // Flaps turn at 13 per second. The phase reaches 13/60 + 13/15 = 1.083, so one flap turns and
    // 0.083 is carried over.
    EXPECT_NEAR(b.cells[0].phase, 13.0f / 60 + 13.0f / 15 - 1, 1e-5) << "a 0.5 s gap counts as 1/15 s";
    // Glyph 5 to target 3 turns forwards through 6..26, blank, 1, 2, 3.
    WordFlipBoard f = Board(620, 660);
    f.ShowPassage(5);
    f.cells[0] = {5, 3, 0, 0};
    int flaps = 0, last = 5;
    // At 13/60 of a flap per step no step can turn two, so each change must be to the next glyph.
    // The 25 flaps need about 116 steps, well inside the limit of 400.
    for (int i = 1; i < 400 && f.cells[0].glyph != 3; ++i) {
        f.Step(i / 60.0, kNoNotes, 620, 660, 0, 1.0f / 60, kSilent);
        if (f.cells[0].glyph != last) {
            EXPECT_EQ(f.cells[0].glyph, (last + 1) % 27);
            last = f.cells[0].glyph;
            ++flaps;
        }
    }
    EXPECT_EQ(flaps, 25);
    // The clock going back clears the board.
    f.Step(0.5, kNoNotes, 620, 660, 0, -1, kSilent);
    EXPECT_EQ(f.cells[0].glyph, 0);
}

TEST(WordFlipBoard, AmbientRevealsFollowNotesOrAPace) {
    WordFlipBoard b = Board(620, 660, 20);
    double t = 0;
    // A count of -1 leaves the board to find the onsets in the list; zero or more states their
    // number directly.
    auto step = [&](double dt, const ActiveNoteList& notes, int count = -1) {
        t += dt;
        b.Step(t, notes, 620, 660, count, float(dt), kSilent);
    };
    ActiveNoteList invalid{};
    invalid.valid = 0;
    step(1.0 / 60, invalid);
    ASSERT_FALSE(b.revealQueue.empty());
    EXPECT_EQ(b.revealIndex, 0u);
    // With the step above this makes 50 steps, or 0.83 s: past the first letter at 0.8 s and well
    // short of a second.
    for (int i = 0; i < 49; ++i) {
        step(1.0 / 60, invalid);
    }
    EXPECT_EQ(b.revealIndex, 1u) << "one letter every 0.8 s without notes";
    // The first valid list only seeds; then each new slot or changed state is an onset.
    ActiveNoteList notes{};
    notes.count = 1;
    notes.notes[0] = {0, 11, 60, 0.8f, 1};
    step(1.0 / 60, notes);
    EXPECT_EQ(b.revealIndex, 1u);
    notes.count = 6;
    // Slot 0 changes from 11 to 20 and five slots are new, so there are six onsets, of which four
    // count.
    for (int i = 0; i < 6; ++i) {
        notes.notes[i] = {i, 20 + i, 60, 0.8f, 1};
    }
    step(1.0 / 60, notes);
    EXPECT_EQ(b.revealIndex, 5u) << "four onsets counted, four letters";
    step(1.0 / 60, notes, 10);
    EXPECT_EQ(b.revealIndex, 5u) << "the next burst waits 0.07 s";
    // Together with the step above, five steps have passed since the last burst, or 0.083 s. After
    // four it was 0.067 s, still below 0.07, so just one burst fits in.
    for (int i = 0; i < 4; ++i) {
        step(1.0 / 60, notes, 10);
    }
    EXPECT_EQ(b.revealIndex, 9u) << "at most four at once";
}

TEST(WordFlipBoard, FinishedPassagesMoveOnOnlyInAmbientMode) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        WordFlipBoard b = Board(620, 660, 30);
        const SyllableDisplay voice = mode == 1 ? Voice(30) : kSilent;
        b.Step(0, kNoNotes, 620, 660, 0, 1.0f / 60, voice);
        const int first = b.passageIndex;
        // Finishing the passage here starts the wait at once, and the loop then gives it 16 s,
        // long enough for the ambient walk to move on.
        RevealAll(b);
        double t = 0;
        for (int i = 0; i < 16 * 30; ++i) {
            t += 1.0 / 30;
            b.Step(t, kNoNotes, 620, 660, 0, 1.0f / 30, voice);
        }
        EXPECT_EQ(b.passageIndex != first, mode == 0);
    }
}

TEST(WordFlipBoard, TapsAndTheSungVoice) {
    // Following passage 40: a tap moves on and asks the voice to follow.
    WordFlipBoard b = Board(620, 660);
    double t = 0;
    auto step = [&](const SyllableDisplay& s) {
        t += 1.0 / 60;
        b.Step(t, kNoNotes, 620, 660, 0, 1.0f / 60, s);
    };
    step(Voice(40, 1));
    EXPECT_EQ(b.passageIndex, 40);
    EXPECT_EQ(b.mode, 1);
    // The same passage again is no request from the board, so the pending passage stays at -1.
    step(Voice(40, 1));
    EXPECT_EQ(b.pendingVoicePassage, -1);
    int highlighted = 0;
    for (auto h : b.highlight) {
        highlighted += h;
    }
    // The word ends are running letter counts, so the difference of two neighbours is the length
    // of the second word: ends of 2 and 4 would give 2 lit cells for word 1.
    EXPECT_EQ(highlighted, b.wordEnds[1] - b.wordEnds[0]) << "the sung word lights";
    // A tap takes two steps, since the board acts when it sees the touch lifted after a step with
    // it down.
    b.touchDown = true;
    b.touchX = b.touchY = 0.5f;
    step(Voice(40));
    b.touchDown = false;
    step(Voice(40));
    EXPECT_NE(b.passageIndex, 40);
    // The voice still reports 40 in that step. The pending passage keeps the board on its own
    // choice until the voice follows.
    EXPECT_EQ(b.pendingVoicePassage, b.passageIndex);

    // The voice stops: every flap turns to blank and the ambient walk starts.
    RevealAll(b);
    step(kSilent);
    EXPECT_EQ(b.mode, 0);
    for (int row = 0; row < b.rows; ++row) {
        EXPECT_EQ(Row(b, row), std::string(std::size_t(b.columns), ' ')) << "targets cleared at row " << row;
    }
    // A tap in ambient mode does nothing.
    const int ambient = b.passageIndex;
    b.touchDown = true;
    step(kSilent);
    b.touchDown = false;
    step(kSilent);
    EXPECT_EQ(b.passageIndex, ambient);
}

TEST(WordFlipBoard, BlockedWordsNeverStandStill) {
    WordFlipBoard b = Board(620, 660);
    b.revealQueue = {{0, 1}}; // no walk: the board keeps what it has
    const std::string word = "FUCK";
    const int row = 3;
    for (std::size_t i = 0; i < word.size(); ++i) {
        FlapCell& c = b.cells[std::size_t(row * b.columns + 4) + i];
        // Equal glyph and target make the letters start at rest, and subtracting 64 turns A, code
        // 65, into glyph 1.
        c.glyph = c.target = word[i] - 64;
    }
    int settled = 0;
    for (int i = 1; i <= 600; ++i) {
        b.Step(i / 60.0, kNoNotes, 620, 660, 0, 1.0f / 60, kSilent);
        // Reads the flaps as they stand and not the targets, since the targets may still spell the
        // word.
        settled += Row(b, row, false).find(word) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(settled, 0) << "the word never shows after a step";
    // After 10 s the first flap is still off its target, so the word is held back and not just
    // slow to form.
    EXPECT_NE(b.cells[std::size_t(row * b.columns + 4)].glyph,
              b.cells[std::size_t(row * b.columns + 4)].target);
}

TEST(WordFlipBoard, SwipesSpinTheFlapsTheyCross) {
    WordFlipBoard b = Board(620, 660);
    b.ShowPassage(3);
    b.touchDown = true;
    // The touch came from 0.9 - 0.8 = 0.1, a path of 0.8 * 17 = 13.6 columns, hence at least 13
    // spinning cells. A height of 0.55 on 10 rows falls in row 5.
    b.touchX = 0.9f;
    b.touchY = 0.55f;
    b.touchDeltaX = 0.8f;
    b.touchSpeed = 2;
    b.Step(0, kNoNotes, 620, 660, 0, 1.0f / 60, kSilent);
    int spinning = 0;
    for (int c = 0; c < b.columns; ++c) {
        spinning += b.cells[std::size_t(5 * b.columns + c)].spin > 0 ? 1 : 0;
    }
    EXPECT_GE(spinning, 13);
    b.touchDown = false;
    for (int i = 1; i < 300; ++i) {
        b.Step(i / 60.0, kNoNotes, 620, 660, 0, 1.0f / 60, kSilent);
    }
    for (const FlapCell& c : b.cells) {
        // The exact comparison needs the spin to end at zero within 5 s, not just shrink towards
        // it.
        EXPECT_EQ(c.spin, 0) << "spins decay and stop";
    }
}

TEST(WordFlipBoard, PreviewIsTheSameEveryRun) {
    WordFlipBoard a, b;
    // Both boards need the same passage set by hand, because the constructor picks one from the
    // clock.
    a.passageIndex = b.passageIndex = 200;
    WarmUpPreviewBoard(a);
    WarmUpPreviewBoard(b);
    ASSERT_EQ(a.cells.size(), std::size_t(17 * 10));
    int shown = 0;
    for (std::size_t i = 0; i < a.cells.size(); ++i) {
        EXPECT_EQ(a.cells[i].glyph, b.cells[i].glyph);
        // Exact equality of the phases shows that the warm-up runs on fixed step lengths and takes
        // nothing from the real time.
        EXPECT_EQ(a.cells[i].phase, b.cells[i].phase);
        shown += a.cells[i].target != 0 ? 1 : 0;
    }
    // 21 steps of four letters make 84, or the whole queue when it is shorter.
    EXPECT_EQ(a.revealIndex, std::min<std::uint64_t>(84, a.revealQueue.size())) << "four letters on 21 steps";
    EXPECT_GT(shown, 40);
}

} // namespace
