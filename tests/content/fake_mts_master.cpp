// A tiny MTS-ESP master library for the client tests: a master is present while at least one client
// is registered, and its table tunes every note a quarter tone above 12-tone equal temperament.

#include <cmath>

namespace {
int clients = 0;
double table[128];
} // namespace

extern "C" {
__attribute__((visibility("default"))) void MTS_RegisterClient() {
    ++clients;
    for (int i = 0; i < 128; ++i) {
        table[i] = 440.0 * std::exp2((i - 69 + 0.5) / 12.0);
    }
}
__attribute__((visibility("default"))) void MTS_DeregisterClient() {
    --clients;
}
__attribute__((visibility("default"))) bool MTS_HasMaster() {
    return clients > 0;
}
__attribute__((visibility("default"))) const double* MTS_GetTuningTable() {
    return table;
}
}
