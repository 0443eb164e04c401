#pragma once
// The contents of the host's window (with the view inside it) read from the offscreen storage the
// X server keeps for it, so that a window larger than the screen is read whole.
#include <vector>

namespace qvhost {

// Asks the server to keep the window's drawing (its children's too) offscreen as well as showing
// it; false without the Composite extension (reads then fall back to the screen).
bool KeepWindowContents(void* display, unsigned long window);
// The kept contents as RGBA rows, top row first; empty on failure.
std::vector<unsigned char> ReadKeptContents(void* display, unsigned long window, int* width, int* height);

} // namespace qvhost
