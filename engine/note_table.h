#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

// Pairs the release of a note with the press that caused it: each entry keeps the note number, the
// press's id and a serial from the table's own counter. Used by one thread.
template <int Size> struct NoteTable {
    struct Entry {
        std::int32_t note = -1; // -1 free
        std::uint32_t id = 0;
        std::uint32_t serial = 0;
    };
    std::array<Entry, Size> entries{};
    std::uint32_t counter = 0;

    void Clear() { *this = NoteTable{}; }
};

// Takes the first free entry, else the one with the smallest serial (the earliest index among equals).
template <int Size> void RecordNoteEntry(NoteTable<Size>& table, int note, std::uint32_t id) {
    int slot = -1;
    for (int i = 0; i < Size && slot < 0; ++i) {
        if (table.entries[std::size_t(i)].note == -1) {
            slot = i;
        }
    }
    if (slot < 0) {
        slot = 0;
        for (int i = 1; i < Size; ++i) {
            if (table.entries[std::size_t(i)].serial < table.entries[std::size_t(slot)].serial) {
                slot = i;
            }
        }
    }
    auto& entry = table.entries[std::size_t(slot)];
    entry.note = std::clamp(note, 0, 127);
    entry.id = id;
    entry.serial = ++table.counter;
}

// Frees the newest entry holding note (the earliest index among equals) and returns its id; 0 when none.
template <int Size> std::uint32_t ReleaseNoteEntry(NoteTable<Size>& table, int note) {
    int slot = -1;
    for (int i = 0; i < Size; ++i) {
        const auto& entry = table.entries[std::size_t(i)];
        if (entry.note == note && (slot < 0 || entry.serial > table.entries[std::size_t(slot)].serial)) {
            slot = i;
        }
    }
    if (slot < 0) {
        return 0;
    }
    table.entries[std::size_t(slot)].note = -1;
    return table.entries[std::size_t(slot)].id;
}
