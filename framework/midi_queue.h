#pragma once

#include "framework/midi_message.h"

#include <cstdint>
#include <vector>

namespace qvf {

// Host MIDI waiting for its block, ordered by sample offset. Storage is reserved up front; a full
// queue drops the message and counts it instead of growing on the audio thread.
class MidiQueue {
public:
    explicit MidiQueue(int capacity = 512) { Reserve(capacity); }

    void Reserve(int capacity); // control thread; clears the queue

    // Audio thread. A message goes after every queued message whose offset is not greater.
    bool Add(const MidiMessage& message);
    bool Empty() const { return size_ == 0; }
    int Size() const { return size_; }
    int Capacity() const { return int(storage_.size()); }
    const MidiMessage& Peek() const { return storage_[std::size_t(head_)]; }
    void Remove() {
        ++head_;
        --size_;
    }
    // Moves the unconsumed messages to the front and shifts their offsets into the next block.
    void Flush(int frames);
    void Clear() { head_ = size_ = 0; }
    std::uint64_t DroppedCount() const { return dropped_; }

private:
    void Compact();

    std::vector<MidiMessage> storage_;
    int head_ = 0;
    int size_ = 0;
    std::uint64_t dropped_ = 0;
};

} // namespace qvf
