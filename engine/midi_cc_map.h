#pragma once

#include "engine/engine_api.h"

// Maps MIDI controllers onto parameters. The full table and map text arrive with the CC map itself;
// until then it holds the callback and takes no controllers.
class MidiCcMap {
public:
    void SetCallback(EngineParamCallback callback, void* context) {
        callback_ = callback;
        context_ = context;
    }
    void Load(const char* text); // UI thread
    bool Handle(int channel, int cc, int value); // audio thread
    void ProcessBlock(int frames, double sampleRate); // audio thread, once a block

private:
    EngineParamCallback callback_ = nullptr;
    void* context_ = nullptr;
};
