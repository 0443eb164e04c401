#pragma once

#include "skins/framework/visual_skin_catalogue.h"

// Strum kind of a skin; an index outside the catalogue reads as skin 0.
constexpr int VisualSkinStrumKind(int skin) {
    return int(VisualSkinRow(skin).strumKind);
}
