/*
 * Parses environment text into diagnostic switches and caches the route one.
 */
#include "plugin/route_log.h"

#include <cstdlib>
#include <cstring>

namespace {
const bool kRouteLog = RouteLogSwitchFromText(std::getenv("QV_D4_ROUTE_LOG"));
}

// Null, from an unset variable, means off; "10" counts as on.
bool RouteLogSwitchFromText(const char* value) { return value != nullptr && value[0] == '1'; }
bool PerfDiagSwitchFromText(const char* value) { return value != nullptr && std::strcmp(value, "1") == 0; }
bool RouteLogEnabled() { return kRouteLog; }
