#pragma once

// Diagnostic switches read from the environment.
// Route lines print when QV_D4_ROUTE_LOG exists and starts with "1"; read once at library load.
bool RouteLogEnabled();
bool RouteLogSwitchFromText(const char* value);
// Performance diagnostics run only when QV_PERF_DIAG is exactly "1".
bool PerfDiagSwitchFromText(const char* value);
