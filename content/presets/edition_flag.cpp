/*
 * Keeps the edition choice in one atomic, false until set; release pairs with acquire.
 */
#include "content/presets/edition_flag.h"

#include <atomic>

namespace {
std::atomic<bool> gEffectEdition{false};
}

void SetEffectEditionFlag(bool on) { gEffectEdition.store(on, std::memory_order_release); }
bool IsEffectEdition() { return gEffectEdition.load(std::memory_order_acquire); }
