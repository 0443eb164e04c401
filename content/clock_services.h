#pragma once

// The plug-in core's clock records and functions that the patch drives; the plug-in owns them.

#include "plugin/clock/host_clock.h"

using ClockHeadValues = ClockParamSnapshot;
