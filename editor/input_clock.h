#pragma once
// The time of the input being handled, from the window system's own stamps (milliseconds that wrap
// at 2^32) laid onto the steady clock's seconds. Events handled late in a burst, after a slow frame
// or while the host was busy, keep the spacing the user gave them: a quick drag is not taken for a
// hold. UI thread.
#include <cstdint>

namespace qvskia {

class InputClock {
public:
    // An event stamped `stampMs` is handled at `now` (seconds); a stamp of 0 is no stamp.
    void Note(unsigned long stampMs, double now);
    // The handled event's time, or `now` when it carried no stamp.
    double Time(double now) const { return current_ ? time_ : now; }

private:
    bool started_ = false;
    bool current_ = false;
    std::uint32_t lastStamp_ = 0;
    double base_ = 0.0; // steady seconds at stamp 0 of the unwrapped count
    std::int64_t elapsedMs_ = 0;
    double time_ = 0.0;
};

} // namespace qvskia
