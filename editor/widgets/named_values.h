#pragma once
// Reads of the plug-in's values by name through the editor's copy of the bridge. A missing
// callback reads as 0, as every widget expects. UI thread.
#include <cmath>
#include <limits>

#include "bridge/editor_bridge.h"

namespace qvskia {

inline double NamedValue(const EditorBridge& bridge, const char* name, int slot = -1) {
    return bridge.getValueByName != nullptr ? bridge.getValueByName(bridge.userData, name, slot) : 0.0;
}

// The integer part of a value; a non-finite or out-of-range value gives 0.
inline int TruncatedInt(double v) {
    if (!std::isfinite(v) || std::fabs(v) > double(std::numeric_limits<int>::max()))
        return 0;
    return int(v);
}

inline int NamedInt(const EditorBridge& bridge, const char* name, int slot = -1) {
    return TruncatedInt(NamedValue(bridge, name, slot));
}

inline bool NamedFlag(const EditorBridge& bridge, const char* name, int slot = -1) {
    return NamedValue(bridge, name, slot) > 0.5;
}

} // namespace qvskia
