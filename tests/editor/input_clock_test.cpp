#include "editor/input_clock.h"

#include <gtest/gtest.h>

namespace {

struct Step {
    unsigned long stampMs; // 0: an event without a stamp
    double handledAt;      // steady seconds when the editor handles it
    double expected;       // the input's time
};

// Events stamped by the window system, handled when the UI thread gets to them.
TEST(InputClock, LaysTheStampsOntoTheSteadyClock) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a burst handled late keeps its spacing",
         {{1000, 10.0, 10.0}, {1040, 10.9, 10.04}, {1080, 10.9, 10.08}}},
        {"a late first stamp moves the clock back once a later one comes at once",
         {{1000, 10.0, 10.0}, {3000, 11.5, 11.5}, {3100, 11.6, 11.6}}},
        {"the stamps wrap at 2^32 milliseconds", {{0xFFFFFF00ul, 5.0, 5.0}, {0x100ul, 5.6, 5.512}}},
        {"a slightly older stamp steps back", {{2000, 1.0, 1.0}, {1990, 1.2, 0.99}}},
        {"an event without a stamp is handled now", {{1000, 3.0, 3.0}, {0, 3.7, 3.7}, {1100, 3.8, 3.1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvskia::InputClock clock;
        EXPECT_DOUBLE_EQ(clock.Time(2.0), 2.0) << "before any event";
        for (const Step& s : c.steps) {
            clock.Note(s.stampMs, s.handledAt);
            EXPECT_NEAR(clock.Time(s.handledAt), s.expected, 1e-9);
        }
    }
}

} // namespace
