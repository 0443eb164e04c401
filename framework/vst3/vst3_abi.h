#pragma once

// The one place that brings in the VST3 ABI declarations (the C "travesty" headers installed by
// Debian's dpf-source package). Everything else in the binding and the test host includes this.
#include "travesty/audio_processor.h"
#include "travesty/base.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/events.h"
#include "travesty/factory.h"
#include "travesty/host.h"
#include "travesty/message.h"
#include "travesty/unit.h"
#include "travesty/view.h"

static_assert(V3_COM_COMPAT == 0, "the binding is built for the Linux (non-COM) VST3 ABI");
