#pragma once

#include "platform/files/inter_process_lock.h"

// One program per user: an advisory lock on a file in the user's runtime folder, held while the program
// runs and released by the system when it ends, however it ends.
class SingleInstance {
public:
    // False when another instance holds the lock. A lock folder that cannot be used lets the program run.
    bool Acquire();
    bool Owned() const { return lock_.Owned(); }

private:
    InterProcessLock lock_;
};

// Brings the running instance's window to the front; false when no such window was found.
bool RaiseRunningInstance();
