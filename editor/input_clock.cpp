#include "editor/input_clock.h"

namespace qvskia {

void InputClock::Note(unsigned long stampMs, double now) {
    if (stampMs == 0) {
        current_ = false;
        return;
    }
    const auto stamp = std::uint32_t(stampMs);
    if (!started_) {
        started_ = true;
        base_ = now;
    } else {
        // Signed, so a stamp a little older than the last (another device) steps back.
        elapsedMs_ += std::int32_t(stamp - lastStamp_);
    }
    lastStamp_ = stamp;
    time_ = base_ + double(elapsedMs_) / 1000.0;
    if (time_ > now) {
        // The first stamp was handled late: nothing happens before it is handled.
        base_ -= time_ - now;
        time_ = now;
    }
    current_ = true;
}

} // namespace qvskia
