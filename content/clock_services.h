#pragma once

// The plug-in core's clock records and functions that the patch drives; the plug-in owns them.

#include "bridge/host_clock.h"

using ClockHeadValues = ClockParamSnapshot;
