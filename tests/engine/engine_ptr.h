#pragma once

#include "engine/engine_api.h"

#include <memory>

// An engine from engine_create, destroyed when the test lets go of it.
struct EngineDeleter {
    void operator()(Engine* e) const { engine_destroy(e); }
};
using EnginePtr = std::unique_ptr<Engine, EngineDeleter>;
