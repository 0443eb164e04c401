/*
 * Runs a table of raw XInput touch events through TranslateTouchEvent and compares the window
 * event that comes out, so no X server is needed. Each row gives the input, whether it is kept,
 * and the fields expected afterwards. Rows that are refused must leave the event with a new
 * event's values.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <X11/X.h>
#include <X11/extensions/XI2.h>

#include "platform/x11_window.h"

namespace {

using platform::WindowEvent;
using Type = WindowEvent::Type;

struct TouchCase {
    const char* what;
    platform::XiDeviceEvent in;
    bool kept;
    Type type;
    float x, y;
    // The id stays non-negative by losing its top bit: 0x80000003 becomes 3, while 7 stays 7. A
    // refused row expects -1.
    int touchId;
    unsigned modifiers;
};

TEST(X11TouchTest, XInputTouchEventsBecomeTheWindowsTouchEvents) {
    const double nan = std::nan("");
    const TouchCase cases[] = {
        {"a finger down", {XI_TouchBegin, 7, 12.5, 40.25, 0, 1000}, true, Type::kTouchBegin, 12.5f, 40.25f, 7, 0},
        {"it moves", {XI_TouchUpdate, 7, 13.0, 41.0, 0, 1010}, true, Type::kTouchUpdate, 13.0f, 41.0f, 7, 0},
        {"it lifts", {XI_TouchEnd, 7, 14.0, 42.0, 0, 1020}, true, Type::kTouchEnd, 14.0f, 42.0f, 7, 0},
        {"a second finger keeps its id", {XI_TouchBegin, 8, 300, 200, 0, 0}, true, Type::kTouchBegin, 300, 200, 8, 0},
        {"ids stay non-negative", {XI_TouchBegin, 0x80000003u, 1, 2, 0, 0}, true, Type::kTouchBegin, 1, 2, 3, 0},
        {"outside the window (a held finger)", {XI_TouchUpdate, 2, -5, 900, 0, 0}, true, Type::kTouchUpdate, -5, 900, 2, 0},
        {"modifiers held", {XI_TouchBegin, 1, 0, 0, ShiftMask | ControlMask, 0}, true, Type::kTouchBegin, 0, 0, 1,
         WindowEvent::kShift | WindowEvent::kControl},
        {"a pointer event is not a touch", {XI_ButtonPress, 1, 5, 5, 0, 0}, false, Type::kExpose, 0, 0, -1, 0},
        {"ownership is not asked for", {XI_TouchOwnership, 1, 5, 5, 0, 0}, false, Type::kExpose, 0, 0, -1, 0},
        {"a position that is not a number", {XI_TouchUpdate, 1, nan, 5, 0, 0}, false, Type::kExpose, 0, 0, -1, 0},
    };
    for (const TouchCase& c : cases) {
        // A new event for each row, so the kExpose, 0 and -1 expected of a refused row cannot be
        // hidden by values from the row before.
        WindowEvent e;
        EXPECT_EQ(platform::TranslateTouchEvent(c.in, &e), c.kept) << c.what;
        EXPECT_EQ(e.type, c.type) << c.what;
        EXPECT_EQ(e.x, c.x) << c.what;
        EXPECT_EQ(e.y, c.y) << c.what;
        EXPECT_EQ(e.touchId, c.touchId) << c.what;
        EXPECT_EQ(e.modifiers, c.modifiers) << c.what;
        if (c.kept) {
            EXPECT_EQ(e.time, c.in.time) << c.what;
        }
    }
}

} // namespace
