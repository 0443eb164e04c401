/*
 * Holds the shared generator state in one atomic word; relaxed ordering is enough because it
 * publishes no other data.
 */
#include "engine/sources/shared_noise.h"

namespace shared_noise {
namespace {
std::atomic<std::uint32_t> state{kInitialState};
} // namespace

std::uint32_t Load() {
    return state.load(std::memory_order_relaxed);
}
void Store(std::uint32_t value) {
    state.store(value, std::memory_order_relaxed);
}
void Reseed(std::uint32_t value) {
    Store(value);
}

} // namespace shared_noise
