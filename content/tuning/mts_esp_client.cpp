/*
 * Connects to a tuning master through a library opened at run time, and answers note queries from
 * it or from equal temperament. Registration opens the library at the configured path and resolves
 * four functions; queries then go through the stored pointers. Deregistering undoes this and frees
 * the client.
 */
#include "content/tuning/mts_esp_client.h"

#include <dlfcn.h>

#include <cmath>
#include <mutex>
#include <new>
#include <string>

namespace {

// The master library's C entry points.
using RegisterFn = void (*)();
using DeregisterFn = void (*)();
using HasMasterFn = bool (*)();
using TuningTableFn = const double* (*)();

constexpr int kMidiNotes = 128;

std::mutex& PathMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& LibraryPath() {
    static std::string path = kMtsEspDefaultLibrary;
    return path;
}

} // namespace

// Either all four members are set or all are null, so a non-null function pointer means the
// library is still open.
struct MTSClient {
    void* library = nullptr;
    DeregisterFn deregister = nullptr;
    HasMasterFn hasMaster = nullptr;
    TuningTableFn tuningTable = nullptr;
};

void SetMtsEspLibraryPath(const char* path) {
    std::lock_guard<std::mutex> lock(PathMutex());
    LibraryPath() = path != nullptr && path[0] != '\0' ? path : kMtsEspDefaultLibrary;
}

MTSClient* MTS_RegisterClient() {
    auto* client = new (std::nothrow) MTSClient();
    if (client == nullptr) {
        return nullptr;
    }
    std::string path;
    {
        // The path is copied so that the mutex is not held while dlopen loads the library.
        std::lock_guard<std::mutex> lock(PathMutex());
        path = LibraryPath();
    }
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return client;
    }
    const auto reg = reinterpret_cast<RegisterFn>(dlsym(library, "MTS_RegisterClient"));
    const auto dereg = reinterpret_cast<DeregisterFn>(dlsym(library, "MTS_DeregisterClient"));
    const auto has = reinterpret_cast<HasMasterFn>(dlsym(library, "MTS_HasMaster"));
    const auto table = reinterpret_cast<TuningTableFn>(dlsym(library, "MTS_GetTuningTable"));
    if (reg == nullptr || dereg == nullptr || has == nullptr || table == nullptr) {
        dlclose(library); // not a master library we can use: work without one
        return client;
    }
    // Called only once all four functions are found, so there is always a deregister to undo it.
    reg();
    client->library = library;
    client->deregister = dereg;
    client->hasMaster = has;
    client->tuningTable = table;
    return client;
}

void MTS_DeregisterClient(MTSClient* client) {
    if (client == nullptr) {
        return;
    }
    if (client->library != nullptr) {
        // Must come before dlclose, after which the function pointer may no longer be valid.
        client->deregister();
        dlclose(client->library);
    }
    delete client;
}

bool MTS_HasMaster(const MTSClient* client) {
    return client != nullptr && client->hasMaster != nullptr && client->hasMaster();
}

double MTS_NoteToFrequency(const MTSClient* client, char midiNote, char /*midiChannel*/) {
    // The mask keeps the index in 0..127 even where char is signed: -1 becomes 127.
    const int note = int(midiNote) & (kMidiNotes - 1);
    if (MTS_HasMaster(client)) {
        const double* table = client->tuningTable();
        if (table != nullptr && std::isfinite(table[note]) && table[note] > 0.0) {
            return table[note];
        }
    }
    // Note 69 gives 440 Hz and note 81 twice that; an unusable table entry also ends here.
    return 440.0 * std::exp2((note - 69) / 12.0);
}
