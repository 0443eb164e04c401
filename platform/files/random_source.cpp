/*
 * Tries getrandom, then the device file, then the clock, so a value comes back even when both
 * kernel sources fail.
 */
#include "platform/files/random_source.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sys/random.h>

std::uint32_t RandomU32() {
    std::uint32_t value = 0;
    for (;;) {
        const ssize_t got = getrandom(&value, sizeof value, 0);
        if (got == ssize_t(sizeof value)) {
            return value;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        break;
    }
    if (std::FILE* f = std::fopen("/dev/urandom", "rb")) {
        const bool ok = std::fread(&value, sizeof value, 1, f) == 1;
        std::fclose(f);
        if (ok) {
            return value;
        }
    }
    // Names only need to differ, not to be secret: fall back to the clock.
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    // The product is taken modulo 2^64 before the shift, which keeps its upper half: a tick count
    // of 1 gives 0x9E3779B9, 2 gives 0x3C6EF372.
    return std::uint32_t(std::uint64_t(ticks) * 0x9E3779B97F4A7C15ull >> 32);
}
