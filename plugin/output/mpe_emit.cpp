/*
 * Once per block, drains the engine's queued note events into a shared buffer and passes them to
 * the MPE emitter.
 */
#include "plugin/quorvel.h"

#include "engine/engine_api.h"
#include "engine/engine_getters.h"

void Quorvel::EmitMpeOutput(int frames) {
    const int count = engine_drain_events(engine_, engineEvents_.data(), int(engineEvents_.size()));
    mpe_.Emit(engineEvents_.data(), count, frames, engine_event_overflow_count(engine_),
              [](void* context, const qvf::MidiMessage& m) { return static_cast<Quorvel*>(context)->SendMidiMsg(m); },
              this);
}
