#pragma once

// The plug-in core's clock records and functions that the patch drives; the plug-in owns them.

#include "plugin/host_clock.h"

using ClockHeadValues = ClockParamSnapshot;
