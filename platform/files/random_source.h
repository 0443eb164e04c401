#pragma once

#include <cstdint>

// 32 bits from the kernel's non-deterministic source (getrandom, else /dev/urandom). Any thread.
std::uint32_t RandomU32();
