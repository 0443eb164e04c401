#pragma once

// Read-back functions of the engine's control surface; any thread, null engine gives 0.

struct Engine;

// Seconds the cloud's tape holds in a tape mode 0..3; 0 for other modes or a non-positive rate.
float engine_cloud_buffer_seconds(const Engine* engine, int mode);

// Head 0..2 position as stored by engine_set_head_position; 0 for other heads.
float engine_get_head_anchor(const Engine* engine, int head);
// Head 0..2 playback phase on the tape; 0 for other heads.
float engine_get_head_phase(const Engine* engine, int head);

bool engine_get_cloud_freeze(const Engine* engine);
