/*
 * Calls two Patch methods so both must link; empty JSON text exits with 1.
 */
#include "content/patch.h"
int main() { Patch p; p.ApplyToEngine(nullptr, 120.0); return p.ToJsonText().empty(); }
