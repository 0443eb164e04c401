#pragma once

// The engine functions and records that the patch pushes into.

#include "engine/engine_api.h"
#include "engine/engine_getters.h"
#include "engine/mod_targets.h"
#include "engine/modulation.h"
