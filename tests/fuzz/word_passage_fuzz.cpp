// Words for the split-flap board (the sung voice's text, a passage index from a message): laid out
// within the board or refused, every placed letter on a cell of the board.
#include "skins/canvas/passage_table.h"
#include "skins/canvas/word_flip_board.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> words = qvskia::SplitWords(text);
    const int width = 1 + int(size % 40);
    std::size_t wrapped = 0;
    for (const auto& line : qvskia::WrapWords(words, width)) {
        qvfuzz::Require(!line.empty(), "no line is empty");
        wrapped += line.size();
    }
    qvfuzz::Require(wrapped == words.size(), "every word is on a line");

    qvskia::WordFlipBoard board;
    board.Layout(100.0f + float(size % 700), 80.0f + float((size / 7) % 500));
    if (board.LayoutPassage(words)) {
        const int cells = int(board.cells.size());
        for (std::int32_t cell : board.placedCells) {
            qvfuzz::Require(cell >= 0 && cell < cells, "a placed letter is on the board");
        }
    }
    if (size >= 8) {
        long long index = 0;
        std::memcpy(&index, data, 8);
        const int wrappedIndex = qvskia::WrapPassageIndex(index);
        qvfuzz::Require(wrappedIndex >= 0 && wrappedIndex < qvskia::kPassageCount, "a passage index wraps");
        board.ShowPassage(wrappedIndex);
    }
    return 0;
}
