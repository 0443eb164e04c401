/*
 * Keeps messages sorted by offset in a fixed array, the live ones starting at head_. Removal
 * advances head_, and Compact reclaims the space in front.
 */
#include "framework/midi_queue.h"

#include <algorithm>

namespace qvf {

void MidiQueue::Reserve(int capacity) {
    storage_.assign(std::size_t(std::max(1, capacity)), MidiMessage{});
    head_ = size_ = 0;
}

void MidiQueue::Compact() {
    if (head_ == 0) {
        return;
    }
    // Copying forwards suits this overlap, as the destination lies before the source.
    std::copy(storage_.begin() + head_, storage_.begin() + head_ + size_, storage_.begin());
    head_ = 0;
}

bool MidiQueue::Add(const MidiMessage& message) {
    if (head_ + size_ == int(storage_.size())) {
        Compact();
    }
    if (size_ == int(storage_.size())) {
        ++dropped_;
        return false;
    }
    // Messages nearly always arrive in order, so the insertion scan from the back is short.
    int at = head_ + size_;
    // Equal offsets stop the scan, preserving arrival order.
    while (at > head_ && storage_[std::size_t(at - 1)].offset > message.offset) {
        storage_[std::size_t(at)] = storage_[std::size_t(at - 1)];
        --at;
    }
    storage_[std::size_t(at)] = message;
    ++size_;
    return true;
}

// After a block of 512 frames, a message at 520 moves to 8.
void MidiQueue::Flush(int frames) {
    Compact();
    for (int i = 0; i < size_; ++i) {
        storage_[std::size_t(i)].offset -= frames;
    }
}

} // namespace qvf
